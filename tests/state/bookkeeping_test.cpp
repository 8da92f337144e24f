// The frame of a period: SETVARS, UPDATE and OVERBOOST.
#include <gtest/gtest.h>

#include <string>

#include "state/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// Gives each test its own model in its own directory. The members are initialized in the order
// written, which matters here: the model needs the directory's path and m refers to the model, so
// dir must stay before model and model before m. In the two-place series index 1 is the current
// period and index 2 the previous one.
struct Bookkeeping : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Model> model = sized_model(small_document(300), dir.path());
  Model& m = *model;
  void SetUp() override {
    // a state in which UPDATE's checks pass, also after a roll-over
    m.cpi(1) = 1;
    m.cpi(2) = 1;
    m.Am(1) = 1;
    m.Am(2) = 1;
    // Equal wages give a growth ratio w(1) / w(2) of 1; w(2) is a divisor in UPDATE from the
    // second period on, so it must not be 0.
    m.w(1) = 1;
    m.w(2) = 1;
    m.t0 = 1;
  }
};

// ---- SETVARS -------------------------------------------------------------------------

TEST_F(Bookkeeping, SetvarsCarriesStocksAndClearsFlows) {
  // Most carried values depend on the firm's index, so a copy taken from the wrong firm would
  // show. Current and previous places get different values to tell a carried stock from one that
  // is kept or cleared.
  for (int j = 1; j <= m.p.N2; j++) {
    m.Loans_2(1, j) = 5;
    m.Loans_2(2, j) = 2 + j;
    m.Deposits_2(2, j) = 3 + j;
    m.CapitalStock(2, j) = 4 + j;
    m.NW_2(1, j) = 7;  // net worth is recomputed, not carried
    m.NW_2(2, j) = 8;
    m.S2(1, j) = 9;
    m.S2(2, j) = 10;
    m.S2_temp(2, j) = 11;
    m.EI(2, j) = 12;
    m.A2(j) = 1.5;
    m.exiting_2(j) = 1;
    m.K_loss(j) = 3;
    m.p2(j) = 1.25;  // a price is kept
    m.EntryShare(j) = 0.5;
    m.CompEntry(j) = 0.5;
  }
  for (int i = 1; i <= m.p.N1; i++) {
    m.Deposits_1(2, i) = 20 + i;
    m.Q1(i) = 4;
    m.S1_temp(1, i) = 6;
    m.S1_temp(2, i) = 7;
    m.exiting_1(i) = 1;
    m.p1(i) = 2;
  }
  m.NW_b(2, 1) = 31;
  m.Reserves_b(2, 1) = 32;
  m.fB(1, 1) = 0.25;  // a share, not carried
  m.fB(2, 1) = 0.75;
  m.baddebt_b(1) = 33;
  m.LossEntry_b(1) = 34;
  m.Deposits_h(2) = 41;
  m.GB(2) = 42;
  m.Reserves(2) = 43;
  m.NW_h(1) = 44;  // not carried
  m.NW_h(2) = 45;
  m.cpi(1) = 1.1;
  m.cpi(2) = 1.2;
  m.Am(1) = 3;
  m.Am(2) = 2;
  m.w(1) = 1.3;
  m.Taxes = 5;
  m.counter_bankfailure = 2;
  m.ns1 = 3;
  m.A2_en_survive = 4;
  m.DebtServiceToSales2_bank = 6.0;
  m.ftot = 0.3;
  m.C_secondhand = 2.0;

  // Three outcomes are told apart below: a stock takes its previous value in the current place, a
  // flow becomes 0, and a value such as p2 or w(1) stays as it was. Previous places must survive
  // the call, since the period still reads them.
  SETVARS(m);

  for (int j = 1; j <= m.p.N2; j++) {
    EXPECT_EQ(m.Loans_2(1, j), 2 + j);
    EXPECT_EQ(m.Deposits_2(1, j), 3 + j);
    EXPECT_EQ(m.CapitalStock(1, j), 4 + j);
    // Still the 7 set above: a carry would give 8 and a clearing 0.
    EXPECT_EQ(m.NW_2(1, j), 7);
    EXPECT_EQ(m.S2(1, j), 0);
    EXPECT_EQ(m.S2(2, j), 10);
    EXPECT_EQ(m.S2_temp(1, j), 0);
    EXPECT_EQ(m.S2_temp(2, j), 11);
    EXPECT_EQ(m.EI(1, j), 0);
    EXPECT_EQ(m.A2(j), 0);
    EXPECT_EQ(m.exiting_2(j), 0);
    EXPECT_EQ(m.K_loss(j), 0);
    EXPECT_EQ(m.p2(j), 1.25);
    EXPECT_EQ(m.EntryShare(j), 0);
    EXPECT_EQ(m.CompEntry(j), 0);
  }
  for (int i = 1; i <= m.p.N1; i++) {
    EXPECT_EQ(m.Deposits_1(1, i), 20 + i);
    EXPECT_EQ(m.Q1(i), 0);
    EXPECT_EQ(m.S1_temp(1, i), 0);
    EXPECT_EQ(m.S1_temp(2, i), 7);
    EXPECT_EQ(m.exiting_1(i), 0);
    EXPECT_EQ(m.p1(i), 2);
  }
  EXPECT_EQ(m.NW_b(1, 1), 31);
  EXPECT_EQ(m.Reserves_b(1, 1), 32);
  EXPECT_EQ(m.fB(1, 1), 0.25);
  EXPECT_EQ(m.baddebt_b(1), 0);
  EXPECT_EQ(m.LossEntry_b(1), 0);
  EXPECT_EQ(m.Deposits_h(1), 41);
  EXPECT_EQ(m.GB(1), 42);
  EXPECT_EQ(m.Reserves(1), 43);
  EXPECT_EQ(m.NW_h(1), 44);
  // The current price level and productivity are cleared while their previous values stay, unlike
  // the wage, whose current value is kept.
  EXPECT_EQ(m.cpi(1), 0);
  EXPECT_EQ(m.cpi(2), 1.2);
  EXPECT_EQ(m.Am(1), 0);
  EXPECT_EQ(m.Am(2), 2);
  EXPECT_EQ(m.w(1), 1.3);
  EXPECT_EQ(m.Taxes, 0);
  EXPECT_EQ(m.counter_bankfailure, 0);
  EXPECT_EQ(m.ns1, 0);
  EXPECT_EQ(m.A2_en_survive, 0);
  EXPECT_EQ(m.DebtServiceToSales2_bank.Maximum(), 0);
  EXPECT_EQ(m.ftot.Maximum(), 0);
  // every vintage and supplier starts without a second-hand offer
  EXPECT_EQ(m.C_secondhand.Minimum(), 1000000);
  // With minimum and maximum both equal to 1000000, every element has that value.
  EXPECT_EQ(m.C_secondhand.Maximum(), 1000000);
}

// ---- UPDATE: fatal checks ------------------------------------------------------------

TEST_F(Bookkeeping, UpdateStopsOnANonPositivePreviousPriceOrProductivity) {
  // The price level is tested before productivity, so the last row, where both are 0, reports only
  // the price. The productivity message says "=0" but is raised for negative values too, as the
  // row with -2 shows. The console text differs from the file text by one more leading newline and
  // the word ERROR.
  struct Case {
    double cpi2, Am2;
    const char *console, *file;
  };
  const Case cases[] = {
      {0, 1, "\n\n ERROR: cpi(t-1)<=0 in period 17", "\n cpi(t-1)<=0 in period 17"},
      {-0.5, 1, "\n\n ERROR: cpi(t-1)<=0 in period 17", "\n cpi(t-1)<=0 in period 17"},
      {1, 0, "\n\n ERROR: Am(t-1)=0 in period 17", "\n Am(t-1)=0 in period 17"},
      {1, -2, "\n\n ERROR: Am(t-1)=0 in period 17", "\n Am(t-1)=0 in period 17"},
      {0, 0, "\n\n ERROR: cpi(t-1)<=0 in period 17", "\n cpi(t-1)<=0 in period 17"},
  };
  for (const auto& c : cases) {
    m.t = 17;
    m.cpi(2) = c.cpi2;
    m.Am(2) = c.Am2;
    try {
      UPDATE(m);
      // Reached only if UPDATE returns normally; without it a missing error would let the row pass
      // unnoticed.
      ADD_FAILURE() << "no error for cpi(2) = " << c.cpi2 << ", Am(2) = " << c.Am2;
    } catch (const ModelError& e) {
      EXPECT_EQ(e.console_text, c.console);
      EXPECT_EQ(e.file_text, c.file);
    }
  }
}

// ---- UPDATE: wage growth and energy prices -------------------------------------------

TEST_F(Bookkeeping, UpdateLeavesWageGrowthAndEnergyPricesAloneInPeriodOne) {
  m.t = 1;
  // Wages of 1.3 and 1 would move dw2 away from 1, and the energy values with it, if the smoothing
  // ran in period 1.
  m.w(1) = 1.3;
  m.w(2) = 1;
  m.dw2 = 1;
  m.mi_en = 0.4;
  m.pf = 0.7;
  m.CF_ge(1) = 2;
  UPDATE(m);
  EXPECT_EQ(m.dw2, 1);
  EXPECT_EQ(m.mi_en, 0.4);
  EXPECT_EQ(m.pf, 0.7);
  EXPECT_EQ(m.CF_ge(1), 2);
}

// The growth factor is computed first and then multiplies each nominal energy value. In the second
// row it is 1.23 x 0.65 / 1.07 + 0.35 x 1.3, about 1.202. The comparisons are exact, so regrouping
// the terms in UPDATE can fail the test through rounding alone.
TEST_F(Bookkeeping, UpdateSmoothsWageGrowthAndIndexesNominalEnergyValues) {
  struct Case {
    double kappa, w1, w2, dw2_before, dw2_after;
  };
  // exact in the written order: (w(1) x (1 - kappa)) / w(2) + kappa x dw2
  const Case cases[] = {
      {0, 1.1, 1.0, 1.3, 1.1 / 1.0},  // no smoothing: this period's ratio
      {0.35, 1.23, 1.07, 1.3, (1.23 * (1 - 0.35)) / 1.07 + 0.35 * 1.3},
      {1, 1.1, 1.0, 1.3, 1.3},  // growth frozen
  };
  for (const auto& c : cases) {
    m.t = 5;
    m.p.kappa = c.kappa;
    m.w(1) = c.w1;
    // Has to be set again for every row, because the roll-over at the end of the previous UPDATE
    // replaced w(2) with w(1).
    m.w(2) = c.w2;
    m.dw2 = c.dw2_before;
    m.mi_en = 0.4;
    m.mi_en_preshock = 0.5;
    m.mi_en_shock = 0.6;
    m.pf = 0.7;
    m.pf_preshock = 0.8;
    m.c_en_preshock = 0.9;
    // Each place holds its own index, so the checks at 1 and T show that the indexing covers both
    // ends of the series.
    for (int tt = 1; tt <= m.p.T; tt++) m.CF_ge(tt) = tt;
    UPDATE(m);
    EXPECT_EQ(m.dw2, c.dw2_after) << "kappa " << c.kappa;
    EXPECT_EQ(m.mi_en, 0.4 * c.dw2_after);
    EXPECT_EQ(m.mi_en_preshock, 0.5 * c.dw2_after);
    EXPECT_EQ(m.mi_en_shock, 0.6 * c.dw2_after);
    EXPECT_EQ(m.pf, 0.7 * c.dw2_after);
    EXPECT_EQ(m.pf_preshock, 0.8 * c.dw2_after);
    EXPECT_EQ(m.c_en_preshock, 0.9 * c.dw2_after);
    EXPECT_EQ(m.CF_ge(1), 1 * c.dw2_after);
    EXPECT_EQ(m.CF_ge(m.p.T), m.p.T * c.dw2_after);
  }
}

// Flag 1 pulls only mi_en and flag 3 only pf, both from period 249 on; flags 0 and 2 pull neither.
// Each period closes 17.5 % of the gap to the pre-shock value.
TEST_F(Bookkeeping, UpdatePullsShockedEnergyPricesBackFromPeriod249) {
  struct Case {
    int flag, t;
    bool mi_en_pulled, pf_pulled;
  };
  const Case cases[] = {{1, 248, false, false}, {1, 249, true, false}, {1, 300, true, false},
                        {2, 249, false, false}, {3, 248, false, false}, {3, 249, false, true},
                        {0, 249, false, false}};
  const double dw2 = 1.2;  // kappa = 0, wage up 20 %
  for (const auto& c : cases) {
    m.p.flag_energyshocks = c.flag;
    m.p.kappa = 0;
    m.t = c.t;
    m.w(1) = 1.2;
    m.w(2) = 1;
    m.mi_en = 1;
    m.mi_en_preshock = 0.5;
    m.pf = 2;
    m.pf_preshock = 1;
    // the pull starts from the values indexed in the same period
    const double mi_en = 1 * dw2, mi_en_preshock = 0.5 * dw2;
    // For flag 1 at period 249, mi_en is indexed to 1.2 and its pre-shock value to 0.6, so the
    // result is 1.2 + (0.6 - 1.2) x 0.175 = 1.095. For flag 3, pf goes from 2.4 towards 1.2 and
    // ends at 2.19.
    const double pf = 2 * dw2, pf_preshock = 1 * dw2;
    UPDATE(m);
    const std::string what = "flag " + std::to_string(c.flag) + ", t " + std::to_string(c.t);
    EXPECT_EQ(m.mi_en, c.mi_en_pulled ? mi_en + (mi_en_preshock - mi_en) * 0.175 : mi_en)
        << what;
    EXPECT_EQ(m.pf, c.pf_pulled ? pf + (pf_preshock - pf) * 0.175 : pf) << what;
  }
}

// ---- UPDATE: roll-over ---------------------------------------------------------------

TEST_F(Bookkeeping, UpdateRollsCurrentIntoPrevious) {
  // A period after the first, so the indexing runs in the same call; the series checked here must
  // still arrive in the previous place with the values set below.
  m.t = 5;
  for (int j = 1; j <= m.p.N2; j++) {
    m.NW_2(1, j) = j;
    m.Loans_2(1, j) = 2 * j;
    m.S2_temp(1, j) = 3 * j;
    // Market shares keep three places, so the shift has to start from the oldest: copying 1 to 2
    // first would lose 0.2 and leave 0.1 in place 3.
    m.f2(1, j) = 0.1;
    m.f2(2, j) = 0.2;
    m.f2(3, j) = 0.3;
    m.mu2(1, j) = 0.25;
  }
  for (int i = 1; i <= m.p.N1; i++) {
    m.NW_1(1, i) = 10 * i;
    m.RD(1, i) = 0.5;
    m.S1_temp(1, i) = 4;
  }
  m.fB(1, 1) = 0.6;
  m.NW_b(1, 1) = 70;
  m.Deposits_hb(1, 1) = 71;
  m.w(1) = 1.5;
  m.U(1) = 0.07;
  m.GDP_n(1) = 90;
  m.NW_f(1) = 91;
  m.c_en(1) = 0.3;
  m.Am(1) = 4;
  m.Am_en(1) = 5;
  for (int k = 1; k <= 5; k++) m.cpi(k) = k;  // current 1, .. four periods back 5
  UPDATE(m);
  for (int j = 1; j <= m.p.N2; j++) {
    EXPECT_EQ(m.NW_2(2, j), j);
    EXPECT_EQ(m.Loans_2(2, j), 2 * j);
    EXPECT_EQ(m.S2_temp(2, j), 3 * j);
    EXPECT_EQ(m.f2(3, j), 0.2);  // two back takes the old previous, not the current
    EXPECT_EQ(m.f2(2, j), 0.1);
    EXPECT_EQ(m.mu2(2, j), 0.25);
  }
  for (int i = 1; i <= m.p.N1; i++) {
    EXPECT_EQ(m.NW_1(2, i), 10 * i);
    EXPECT_EQ(m.RD(2, i), 0.5);
    EXPECT_EQ(m.S1_temp(2, i), 4);
  }
  EXPECT_EQ(m.fB(2, 1), 0.6);
  EXPECT_EQ(m.NW_b(2, 1), 70);
  EXPECT_EQ(m.Deposits_hb(2, 1), 71);
  EXPECT_EQ(m.w(2), 1.5);
  EXPECT_EQ(m.U(2), 0.07);
  EXPECT_EQ(m.GDP_n(2), 90);
  EXPECT_EQ(m.NW_f(2), 91);
  EXPECT_EQ(m.c_en(2), 0.3);
  EXPECT_EQ(m.Am(2), 4);
  EXPECT_EQ(m.Am_en(2), 5);
  // the price history moves back one place
  EXPECT_EQ(m.cpi(1), 1);
  EXPECT_EQ(m.cpi(2), 1);
  EXPECT_EQ(m.cpi(3), 2);
  EXPECT_EQ(m.cpi(4), 3);
  EXPECT_EQ(m.cpi(5), 4);
}

TEST_F(Bookkeeping, UpdateFixesTheTaxBaseAtTheEndOfPeriodTwo) {
  // The current values are 2.5 and 101, then 3.5 and 102, then 4.5 and 103. Only those of period 2
  // may remain: anything stored in period 1 is replaced, and period 3 must not touch the base.
  for (int t : {1, 2, 3}) {
    m.t = t;
    m.cpi(1) = 1.5 + t;
    m.cpi(2) = 1;
    m.GDP_n(1) = 100 + t;
    UPDATE(m);
  }
  EXPECT_EQ(m.cpi_init, 3.5);
  EXPECT_EQ(m.GDP_init, 102);
}

// A cell ages by 1 when gtemp counts a machine in it and its vintage lies in t0 .. t, both ends
// included. The cells at vintages 3 and 20 test the ends, and the one at 20 also the last supplier
// and the last firm.
TEST_F(Bookkeeping, UpdateAgesMachinesInUseInTheOpenVintages) {
  m.t = 20;
  m.t0 = 3;
  // (a cell added to a firm may move the firm's other cells: each is reached anew)
  auto& in_use = m.mach.at(3, 1, 1);
  in_use.gtemp = 2;
  in_use.age = 5;
  auto& last = m.mach.at(20, m.p.N1, m.p.N2);
  last.gtemp = 1;
  last.age = 0;
  auto& held_not_in_use = m.mach.at(10, 2, 4);  // g counts it, gtemp does not
  held_not_in_use.g = 3;
  held_not_in_use.age = 5;
  // Vintages 2 and 21 lie just outside the range 3 .. 20, so their ages must stay at 5 although
  // gtemp counts a machine there.
  auto& before_t0 = m.mach.at(2, 1, 1);
  before_t0.gtemp = 1;
  before_t0.age = 5;
  auto& future = m.mach.at(21, 1, 1);
  future.gtemp = 1;
  future.age = 5;
  UPDATE(m);
  EXPECT_EQ(m.mach.at(3, 1, 1).age, 6);
  EXPECT_EQ(m.mach.at(20, m.p.N1, m.p.N2).age, 1);
  EXPECT_EQ(m.mach.at(10, 2, 4).age, 5);
  EXPECT_EQ(m.mach.at(2, 1, 1).age, 5);
  EXPECT_EQ(m.mach.at(21, 1, 1).age, 5);
}

// ---- OVERBOOST -----------------------------------------------------------------------

TEST_F(Bookkeeping, OverboostAdvancesToTheFirstVintageHoldingAMachine) {
  // The search starts at the current t0, moves up while a vintage has no machine in g or gtemp,
  // and ends at t + 1 if none is found up to t. The old t0 is left in t00, also when t0 does not
  // move.
  struct Case {
    const char* what;
    int t0_before, t;
    int tt, i, j;  // one machine there (tt = 0: none anywhere)
    bool in_g;     // held in g (else only in gtemp)
    int t0_after;
  };
  const Case cases[] = {
      {"vintage 1 emptied, vintage 2 holds one machine", 1, 20, 2, 2, 5, true, 2},
      {"the machine counted only in gtemp", 1, 20, 2, 2, 5, false, 2},
      {"the first vintage still holds one", 1, 20, 1, 3, 12, true, 1},
      {"last K-firm, last C-firm", 4, 20, 9, 3, 12, true, 9},
      {"the newest vintage only", 1, 20, 20, 1, 1, true, 20},
      {"no machine anywhere", 1, 20, 0, 0, 0, true, 21},
      {"no machine anywhere, t0 already advanced", 7, 20, 0, 0, 0, true, 21},
      {"an older vintage is not visited again", 6, 20, 3, 1, 1, true, 21},
  };
  for (const auto& c : cases) {
    // A new model for every row, because a machine left over from an earlier row could stop the
    // search too soon.
    TempDir d;
    auto fresh = sized_model(small_document(30), d.path());
    Model& x = *fresh;
    x.t = c.t;
    x.t0 = c.t0_before;
    if (c.tt > 0) {
      if (c.in_g)
        x.mach.at(c.tt, c.i, c.j).g = 1;
      else
        x.mach.at(c.tt, c.i, c.j).gtemp = 1;
    }
    OVERBOOST(x);
    EXPECT_EQ(x.t0, c.t0_after) << c.what;
    EXPECT_EQ(x.t00, c.t0_before) << c.what;
  }
}

// With no machine up to period 20, t0 becomes 21, one past the current period. That range is empty
// until the period advances, and then holds just the vintage that arrives.
TEST_F(Bookkeeping, AfterAnEmptyStockOnlyTheNewVintageIsVisited) {
  m.t = 20;
  OVERBOOST(m);
  ASSERT_EQ(m.t0, 21);
  // next period a new vintage arrives; UPDATE ages only it
  m.t = 21;
  m.mach.at(21, 1, 1).gtemp = 1;  // arrives
  m.mach.at(20, 1, 1).gtemp = 1;  // older than t0: never visited again
  UPDATE(m);
  EXPECT_EQ(m.mach.at(21, 1, 1).age, 1);
  EXPECT_EQ(m.mach.at(20, 1, 1).age, 0);
  // Vintage 21 holds a machine in gtemp, so the search stops where it starts; the machine in
  // vintage 20 does not bring t0 back.
  OVERBOOST(m);
  EXPECT_EQ(m.t0, 21);
}

}  // namespace
}  // namespace tarvo::testing
