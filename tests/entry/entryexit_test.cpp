#include "entry/steps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "entry/entry_fixture.hpp"

namespace tarvo {
namespace {

using testing::EntryEconomy;
using testing::TempDir;
using testing::entry_economy;
using testing::exit_cfirm;
using testing::exit_kfirm;
using testing::read_file;
using testing::set_households;

// Entrant sizes fixed at half the survivors' mean (the size draw still happens).
rapidjson::Document fixed_sizes() {
  auto d = testing::baseline_document();
  testing::set_real(d, "params", "w1inf", 0.5);
  testing::set_real(d, "params", "w1sup", 0.5);
  testing::set_real(d, "params", "w2inf", 0.5);
  testing::set_real(d, "params", "w2sup", 0.5);
  return d;
}

rapidjson::Document with_flag_entry(rapidjson::Document d, int flag_entry) {
  testing::set_int(d, "flags", "flag_entry", flag_entry);
  return d;
}

const EntryEconomy kSmall{3, 12, 3, 5};  // N1, N2, t, T: step 4, one bank

int index_of(double u, int N1, int N2, long M) { return random_index(u, N1, N2, M); }

// ---------------------------------------------------------------------------------------
// K-firm entrants

TEST(EntryKFirms, NoExitMeansNoDrawsAndSharesAreStillRenormalised) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path());
  Model& m = *mp;
  for (int j = 1; j <= 12; j++) {
    m.f2(1, j) = 2.0 / 12;  // rows that do not sum to 1
    m.f2(2, j) = j;
  }
  const double dh = m.Deposits_h(1), deposits = testing::bank_deposits(m);
  ENTRYEXIT(m);
  EXPECT_EQ(m.rng.draws, 0);
  // survivors' mean energy efficiency stands for the exiting ones' too
  EXPECT_DOUBLE_EQ(m.A1p_en_survive, (5.0 + 8.0 + 13.0) / 3);
  EXPECT_EQ(m.A1p_en_dead, m.A1p_en_survive);
  EXPECT_EQ(m.A2_en_dead, m.A2_en_survive);
  for (int j = 1; j <= 12; j++) {
    EXPECT_DOUBLE_EQ(m.f2(1, j), 1.0 / 12);
    EXPECT_DOUBLE_EQ(m.f2(2, j), j / 78.0);
    EXPECT_DOUBLE_EQ(m.f2(3, j), 1.0 / 12);
    EXPECT_EQ(m.Sales2(j), 20 + j);
  }
  EXPECT_DOUBLE_EQ(m.ftot(1), 2.0);
  EXPECT_DOUBLE_EQ(m.ftot(2), 78.0);
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.Sales1(i), 5 * i);
    EXPECT_EQ(m.nclient(i), 4);
  }
  EXPECT_DOUBLE_EQ(m.mD1, 200.0);  // mean of the survivors' deposits
  EXPECT_EQ(m.Deposits_h(1), dh);
  EXPECT_EQ(testing::bank_deposits(m), deposits);
  EXPECT_EQ(m.FirmTransfers, 0);
  EXPECT_EQ(m.mach.secondhand(3, 1).g_secondhand, 0);
}

TEST(EntryKFirms, EntrantCopiesASurvivorTakesItsDepositAndCourtsStepClients) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path());
  Model& m = *mp;
  exit_kfirm(m, 2);
  const double mean_survivor = m.mD1 / m.ns1;  // (100 + 300) / 2
  const double dh = m.Deposits_h(1);

  // the stated order: parent attempts, then the size, then one draw per client attempt
  Random r = m.rng;
  int parent = 0;
  do parent = index_of(r.ran1(), 3, 12, 3);
  while (parent == 2);
  const double multip = m.p.w1inf + (m.p.w1sup - m.p.w1inf) * r.ran1();
  std::set<int> clients;
  while (clients.size() < 4) clients.insert(index_of(r.ran1(), 3, 12, 12));

  ENTRYEXIT(m);
  EXPECT_EQ(m.rng.draws, r.draws);
  EXPECT_EQ(m.ee1(2), parent);
  EXPECT_EQ(m.A1(2), 1 + parent);
  EXPECT_EQ(m.A1p(2), 2 + parent);
  EXPECT_EQ(m.A(3, 2), 1 + parent);
  EXPECT_EQ(m.A1_en(2), 3 + parent);
  EXPECT_EQ(m.A1p_en(2), 4 + parent * parent);
  EXPECT_EQ(m.A1_ef(2), 0.1 * parent);
  EXPECT_EQ(m.A1p_ef(2), 0.2 * parent);
  EXPECT_EQ(m.p1(2), 10 + parent);
  EXPECT_EQ(m.shocks_labprod1(2), 0.01 * parent);
  EXPECT_EQ(m.shocks_eneff1(2), 0.02 * parent);
  EXPECT_EQ(m.f1(1, 2), 0);
  EXPECT_EQ(m.f1(2, 2), 0);
  EXPECT_EQ(m.Ld1rd(2), 0);
  EXPECT_EQ(m.S1(2), (10 + parent) * 4);
  EXPECT_EQ(m.A1p_en_dead, 8);
  EXPECT_EQ(m.A1p_en_survive, 9);

  // the old clients lost their supplier; the entrant courts its own
  for (int j = 5; j <= 8; j++) EXPECT_EQ(m.fornit(j), 0) << j;
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.Match(j, 2), clients.count(j) ? 1 : 0) << j;
  EXPECT_EQ(m.nclient(2), 4);

  const double injection = mean_survivor * multip;
  EXPECT_EQ(m.Deposits_1(1, 2), injection);
  EXPECT_EQ(m.Injection_1(2), injection);
  EXPECT_EQ(m.Deposits_h(1), dh - injection);
  EXPECT_EQ(m.FirmTransfers, injection);
  EXPECT_EQ(m.FirmTransfers_1, injection);
  EXPECT_EQ(m.BankingSupplier_1(2), 1);
  EXPECT_EQ(read_file(m.out.errorfilename), "");
}

TEST(EntryKFirms, WithoutCountedSurvivorsTheSizeFollowsLastPeriodsMeanDeposits) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path(), fixed_sizes());
  Model& m = *mp;
  exit_kfirm(m, 2);
  m.ns1 = 0;
  m.mD1 = 0;
  ENTRYEXIT(m);
  EXPECT_DOUBLE_EQ(m.mD1, 200.0);  // (100 + 200 + 300) / 3, last period
  EXPECT_DOUBLE_EQ(m.Deposits_1(1, 2), 100.0);
}

TEST(EntryKFirms, WhenEveryKFirmExitsEachEntrantCopiesTheFirmItReplaces) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path());
  Model& m = *mp;
  for (int i = 1; i <= 3; i++) exit_kfirm(m, i);
  m.ns1 = 0;
  m.mD1 = 0;
  ENTRYEXIT(m);
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.ee1(i), i);
    EXPECT_EQ(m.A1(i), 1 + i);
    EXPECT_EQ(m.nclient(i), 4);
  }
  EXPECT_TRUE(std::isnan(m.A1p_en_survive));
}

// ---------------------------------------------------------------------------------------
// Financing of entrants

TEST(EntryFinancing, HouseholdsPayOrTheSwitchChoosesWhoCoversTheRest) {
  // K-firm 2 leaves; the entrant's target is half the survivors' mean: 100
  struct Case {
    double households;
    int flag_entry;
    bool notice;
    double households_after, loss_bank, entry_costs, transfers, transfers_1;
  } cases[] = {
      {1000, 0, false, 900, 0, 0, 100, 100},  // households can pay
      {100, 0, false, 0, 0, 0, 100, 100},     // exactly the target: still households
      {30, 1, true, 0, 70, 0, 30, 30},        // the bank covers the rest as a loss
      {30, 0, true, 0, 0, 70, 30, 100},       // the government covers the rest
      {0, 1, true, 0, 100, 0, 0, 0},          // nothing from households
      {0, 0, true, 0, 0, 100, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.households << " flag_entry " << c.flag_entry);
    TempDir dir;
    auto mp = entry_economy(kSmall, dir.path(), with_flag_entry(fixed_sizes(), c.flag_entry));
    Model& m = *mp;
    m.NL_1(1) = 2;
    m.NL_2(1) = 7;
    exit_kfirm(m, 2);
    set_households(m, c.households);
    const double deposits = m.Deposits(1, 1);
    ::testing::internal::CaptureStderr();  // notices are checked in the error file
    ENTRYEXIT(m);
    ::testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(m.Deposits_1(1, 2), 100);
    EXPECT_DOUBLE_EQ(m.Injection_1(2), 100);
    EXPECT_DOUBLE_EQ(m.Deposits_h(1), c.households_after);
    EXPECT_DOUBLE_EQ(m.LossEntry_b(1), c.loss_bank);
    EXPECT_DOUBLE_EQ(m.EntryCosts, c.entry_costs);
    EXPECT_DOUBLE_EQ(m.FirmTransfers, c.transfers);
    EXPECT_DOUBLE_EQ(m.FirmTransfers_1, c.transfers_1);
    // the bank gains what households did not pay
    EXPECT_DOUBLE_EQ(m.Deposits(1, 1), deposits + c.loss_bank + c.entry_costs);
    if (c.notice) {
      EXPECT_EQ(m.Deposits_hb(1, 1), 0);
      EXPECT_DOUBLE_EQ(m.DepositShare_h(1), 9.0 / 15);  // capacity share
      EXPECT_EQ(read_file(m.out.errorfilename),
                "\n Households cannot finance K-firm entry in period 3\n");
    } else {
      EXPECT_EQ(m.DepositShare_h(1), 1);
      EXPECT_EQ(read_file(m.out.errorfilename), "");
    }
  }
}

TEST(EntryFinancing, CFirmEntrantsDepositIsSetNotAddedTo) {
  struct Case {
    double households, deposit_left;
    int flag_entry;
    double entry_costs, loss_bank;
  } cases[] = {{1e6, 7, 0, 0, 0}, {10, 7, 0, 15, 0}, {10, 7, 1, 0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.households);
    TempDir dir;
    auto mp = entry_economy(kSmall, dir.path(), with_flag_entry(fixed_sizes(), c.flag_entry));
    Model& m = *mp;
    exit_cfirm(m, 2);
    m.Deposits_2(1, 2) = c.deposit_left;  // a stale balance is overwritten
    set_households(m, c.households);
    ::testing::internal::CaptureStderr();
    ENTRYEXIT(m);
    ::testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(m.Deposits_2(1, 2), 25);  // half the survivors' mean of 50
    EXPECT_DOUBLE_EQ(m.EntryCosts, c.entry_costs);
    EXPECT_DOUBLE_EQ(m.LossEntry_b(1), c.loss_bank);
    EXPECT_DOUBLE_EQ(m.FirmTransfers_2, 25 - c.loss_bank);
  }
}

// ---------------------------------------------------------------------------------------
// Second-hand market

// C-firm 1 leaves with two machines of each vintage 1 .. 3 from K-firm 1, with the given
// running costs by vintage; demand 1 per firm, so the machines needed are
// ceil(12 * share / 0.75).
Model& secondhand_case(std::unique_ptr<Model>& mp, const std::string& dir,
                       std::array<double, 3> cost, double share, double baddebt) {
  mp = entry_economy(kSmall, dir, fixed_sizes());
  Model& m = *mp;
  for (int tt = 1; tt <= 3; tt++) m.C(tt, 1) = cost[tt - 1];
  for (int j = 1; j <= 12; j++) m.D2(1, j) = 1;
  m.f2(1, 1) = share;
  exit_cfirm(m, 1, baddebt);
  return m;
}

double marked_price(int age) { return 11 * std::max(0.0, 1 - age / 20.0); }

TEST(SecondHand, CheapestToRunVintagesGoFirstAtAgeMarkedPrices) {
  TempDir dir;
  std::unique_ptr<Model> mp;
  Model& m = secondhand_case(mp, dir.path(), {4, 3, 5}, 0.25, 0);  // 4 machines needed
  const double dh = m.Deposits_h(1);
  ENTRYEXIT(m);
  EXPECT_EQ(m.n_mach_needed, 4);
  EXPECT_EQ(m.n_mach_exit, 6);
  // vintages 2 and 1 (costs 3 and 4) are sold; vintage 3 stays on offer
  EXPECT_EQ(m.C_secondhand(3, 1), 5);
  EXPECT_EQ(m.C_secondhand(2, 1), 1000000);
  EXPECT_EQ(m.C_secondhand(1, 1), 1000000);
  EXPECT_EQ(m.mach.at(3, 1, 1).g, 0);
  EXPECT_EQ(m.mach.at(2, 1, 1).g, 2);
  EXPECT_EQ(m.mach.at(1, 1, 1).g, 2);
  EXPECT_EQ(m.mach.at(2, 1, 1).age, 1);
  EXPECT_EQ(m.mach.at(1, 1, 1).age, 2);
  EXPECT_EQ(m.mach.at(2, 1, 1).g_price, marked_price(1));
  EXPECT_EQ(m.mach.at(1, 1, 1).g_price, marked_price(2));
  EXPECT_EQ(m.n_mach(1), 4);
  EXPECT_EQ(m.K(1), 4);
  EXPECT_DOUBLE_EQ(m.CapitalStock(1, 1), 2 * marked_price(1) + 2 * marked_price(2));
  EXPECT_EQ(m.mach.secondhand(2, 1).g_secondhand, 0);  // all taken by the entrant
  // a firm without bad debt credits nothing to its bank
  EXPECT_EQ(m.capitalRecovered(1), 0);
  EXPECT_DOUBLE_EQ(m.Deposits_h(1), dh - 25);
  // the survivors' machines are not on the market
  EXPECT_EQ(m.mach.at(3, 1, 2).g, 2);
}

TEST(SecondHand, RepeatedPassesTakeWhatTheEntrantsNeedAndCreditBadDebtOnce) {
  TempDir dir;
  std::unique_ptr<Model> mp;
  // All 6 machines are needed. Walking vintages 3, 2, 1 the first pass admits vintage 3
  // (cost 3) and vintage 1 (cost 4); vintage 2 (cost 5) goes in the second pass, which must
  // not sell vintage 3 again. The bad debt equals the first cell's value.
  Model& m = secondhand_case(mp, dir.path(), {4, 5, 3}, 0.375, 2 * marked_price(0));
  const double dh = m.Deposits_h(1);
  ENTRYEXIT(m);
  EXPECT_EQ(m.n_mach_needed, 6);
  EXPECT_EQ(m.n_mach_exit2, 0);
  EXPECT_EQ(m.n_mach(1), 6);
  for (int tt = 1; tt <= 3; tt++) EXPECT_EQ(m.mach.at(tt, 1, 1).g, 2) << tt;
  for (int tt = 1; tt <= 3; tt++) EXPECT_EQ(m.C_secondhand(tt, 1), 1000000) << tt;
  EXPECT_EQ(m.capitalRecovered(1), 2 * marked_price(0));
  EXPECT_EQ(m.baddebt_2_temp, 0);
  // households pay the recovered value and the entrant's deposit
  EXPECT_DOUBLE_EQ(m.Deposits_h(1), dh - 2 * marked_price(0) - 25);
  EXPECT_DOUBLE_EQ(m.FirmTransfers_2, 2 * marked_price(0) + 25);
}

TEST(SecondHand, FewerMachinesNeededThanEntrantsGivesEachEntrantOne) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path(), fixed_sizes());
  Model& m = *mp;
  for (int j : {1, 5}) {
    exit_cfirm(m, j);
    m.f2(1, j) = 0;  // shares already zeroed by credit rationing
  }
  ENTRYEXIT(m);
  EXPECT_DOUBLE_EQ(m.f2_exit, 2 * 0.001);
  EXPECT_EQ(m.n_mach_needed, 2);  // ceil(120 * 0.002 / 0.75) = 1, raised to 2
  for (int j : {1, 5}) {
    EXPECT_EQ(m.n_mach_entry(j), 1);
    EXPECT_EQ(m.n_mach(j), 1);
    EXPECT_EQ(m.K(j), 1);
    // both come from the cheapest cell: vintage 3 of K-firm 1
    EXPECT_EQ(m.mach.at(3, 1, j).g, 1);
  }
}

// ---------------------------------------------------------------------------------------
// C-firm entrants

TEST(CFirmEntrant, ReplacesTheLeavingFirmWithMachinesSupplierPriceAndShare) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path(), fixed_sizes());
  Model& m = *mp;
  for (int tt = 1; tt <= 5; tt++)
    for (int i = 1; i <= 3; i++) {
      m.A(tt, i) = 2;
      m.A_en(tt, i) = 4;
      m.A_ef(tt, i) = 0.5;
    }
  m.w(2) = 1;
  m.c_en(2) = 1;
  m.t_CO2 = 0.5;
  exit_cfirm(m, 2);
  m.shocks_labprod2(2) = 0.5;
  m.shocks_eneff2(2) = 0.5;
  m.deltaCapitalStock(1, 2) = 4;
  m.EI(1, 2) = 5;
  m.scrap_age(2) = 3;
  m.DebtService_2(1, 2) = 9;

  // draws: the weight (and any leftover machine), the size, producers until K-firm 1
  // (the only seller), the supplier
  Random r = m.rng;
  const double k = r.ran1();
  for (double left = 5 - std::floor(5 * k / k); left > 0;)
    if (index_of(r.ran1(), 3, 12, 12) == 2) left -= 1;
  r.ran1();
  while (index_of(r.ran1(), 3, 12, 3) != 1) {
  }
  const int supplier = index_of(r.ran1(), 3, 12, 3);

  ENTRYEXIT(m);
  EXPECT_EQ(m.rng.draws, r.draws);
  EXPECT_EQ(m.N(1, 2), 0);
  EXPECT_EQ(m.N(2, 2), 0);
  EXPECT_EQ(m.Inventories(1, 2), 0);
  EXPECT_EQ(m.Inventories(2, 2), 0);
  EXPECT_EQ(m.Deposits_2(1, 2), 25);
  // needed ceil(120 / 12 / 0.75) = 14 > 6 held: the entrant gets all six
  EXPECT_EQ(m.n_mach(2), 6);
  EXPECT_EQ(m.K(2), 6);
  const double capital = 2 * marked_price(2) + 2 * marked_price(1) + 2 * marked_price(0);
  EXPECT_DOUBLE_EQ(m.CapitalStock(1, 2), capital);
  // inventories and old capital written off, deposit and machines put in
  EXPECT_DOUBLE_EQ(m.Injection_2(2), -2 + 25 - (4 + 30) + capital);
  EXPECT_EQ(m.fornit(2), supplier);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.Match(2, i), i == supplier ? 1 : 0) << i;
  EXPECT_EQ(m.EI(1, 2), 0);
  EXPECT_EQ(m.scrap_age(2), 0);
  EXPECT_EQ(m.deltaCapitalStock(1, 2), 0);
  EXPECT_EQ(m.DebtService_2(1, 2), 0);
  // 1 / (2 * 0.5) + 1 / (4 * 0.5) + 0.5 * 0.5 / (4 * 0.5)
  EXPECT_DOUBLE_EQ(m.c2(2), 1.625);
  EXPECT_EQ(m.mu2(1, 2), 0.2);
  EXPECT_DOUBLE_EQ(m.p2(2), 1.2 * 1.625);
  // a single entrant takes the whole exiting share
  EXPECT_DOUBLE_EQ(m.f2(1, 2), 1.0 / 12);
  EXPECT_DOUBLE_EQ(m.f2(2, 2), 1.0 / 12);
  EXPECT_DOUBLE_EQ(m.f2(3, 2), 1.0 / 12);
  EXPECT_EQ(m.D2(1, 2), 6);  // capacity-bound: demand would be 10
  EXPECT_DOUBLE_EQ(m.l2(2), 5);
  EXPECT_EQ(m.De(2), 6);
  EXPECT_DOUBLE_EQ(m.S2(1, 2), 6 * 1.2 * 1.625);
  EXPECT_NEAR(m.mol(2), 6 * 0.2 * 1.625, 1e-12);
}

TEST(CFirmEntrant, TheCheaperEntrantGetsTheLargerPartOfTheExitingShare) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path(), fixed_sizes());
  Model& m = *mp;
  exit_cfirm(m, 2);
  exit_cfirm(m, 6);
  m.f2(1, 3) = 2.0 / 12;
  ENTRYEXIT(m);
  ASSERT_NE(m.p2(2), m.p2(6));
  const int cheap = m.p2(2) < m.p2(6) ? 2 : 6, dear = 8 - cheap;
  EXPECT_GT(m.EntryShare(cheap), m.EntryShare(dear));
  EXPECT_DOUBLE_EQ(m.EntryShare(2) + m.EntryShare(6), 1);
  // the entrants share what the leavers had; survivors keep their proportions
  EXPECT_DOUBLE_EQ(m.f2(1, 2) + m.f2(1, 6), (2.0 / 12) / m.ftot(1));
  EXPECT_DOUBLE_EQ(m.f2(1, 3), 2 * m.f2(1, 4));
  double total = 0;
  for (int j = 1; j <= 12; j++) total += m.f2(1, j);
  EXPECT_DOUBLE_EQ(total, 1);
}

TEST(CFirmEntrant, AKFirmLeftWithoutClientsCourtsStepFirms) {
  TempDir dir;
  auto mp = entry_economy(kSmall, dir.path());
  Model& m = *mp;
  for (int j = 9; j <= 12; j++) {
    m.Match(j, 3) = 0;
    m.fornit(j) = 0;
  }
  ENTRYEXIT(m);
  EXPECT_GE(m.rng.draws, 4);
  EXPECT_EQ(m.nclient(1), 4);
  EXPECT_EQ(m.nclient(2), 4);
  EXPECT_EQ(m.nclient(3), 4);
}

// ---------------------------------------------------------------------------------------
// Money: every change of deposits is accounted for by the flows booked

TEST(EntryMoney, DepositsChangeOnlyByTheFlowsBookedBankByBank) {
  struct Case {
    const char* name;
    double households_beyond_kfirm;  // household deposits left after the K-firm entrant
    int flag_entry;
    int notices;
  } cases[] = {
      {"households pay everything", 1e6, 0, 0},
      {"households short, government covers", 1.0, 0, 3},
      {"households short, banks cover", 1.0, 1, 3},
      {"households have nothing, banks cover", -1, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // 200 C-firms give 10 banks
    auto mp = entry_economy({4, 200, 3, 5}, dir.path(),
                            with_flag_entry(fixed_sizes(), c.flag_entry));
    Model& m = *mp;
    ASSERT_EQ(m.NB, 10);
    exit_kfirm(m, 3);
    exit_cfirm(m, 5);
    exit_cfirm(m, 17, 1e9);  // bad debt at bank 7
    const double target_k = m.mD1 / m.ns1 * 0.5;
    set_households(m, c.households_beyond_kfirm < 0 ? 0 : target_k + c.households_beyond_kfirm);
    for (int b = 1; b <= 10; b++) {
      m.Loans_b(1, b) = 1000 + b;
      m.GB_b(1, b) = 50 + b;
      m.Reserves_b(1, b) = 20 + b;
      m.Advances_b(1, b) = 5 + b;
    }
    const Model before = m;

    ::testing::internal::CaptureStderr();
    ENTRYEXIT(m);
    ::testing::internal::GetCapturedStderr();

    auto sum1 = [](const Matrix& x, int n) {
      double s = 0;
      for (int k = 1; k <= n; k++) s += x(1, k);
      return s;
    };
    const double tol = 1e-9;
    double flows = 0, created = 0;
    for (int b = 1; b <= 10; b++) {
      const double d = m.Deposits(1, b) - before.Deposits(1, b);
      EXPECT_NEAR(d, m.Inflows(b) - m.Outflows(b) + m.LossEntry_b(b) - m.capitalRecovered(b),
                  tol)
          << "bank " << b;
      flows += m.Inflows(b) - m.Outflows(b);
      created += m.LossEntry_b(b) - m.capitalRecovered(b);
      EXPECT_EQ(m.Loans_b(1, b), before.Loans_b(1, b));
      EXPECT_EQ(m.GB_b(1, b), before.GB_b(1, b));
      EXPECT_EQ(m.Reserves_b(1, b), before.Reserves_b(1, b));
      EXPECT_EQ(m.Advances_b(1, b), before.Advances_b(1, b));
    }
    const double d_banks = testing::bank_deposits(m) - testing::bank_deposits(before);
    const double d_h = m.Deposits_h(1) - before.Deposits_h(1);
    const double d_1 = sum1(m.Deposits_1, 4) - sum1(before.Deposits_1, 4);
    const double d_2 = sum1(m.Deposits_2, 200) - sum1(before.Deposits_2, 200);
    // the banks' books match their depositors'
    EXPECT_NEAR(d_banks, d_h + d_1 + d_2, tol);
    EXPECT_NEAR(d_h, -m.FirmTransfers, tol);
    // reserves move between banks, except what the government pays in
    EXPECT_NEAR(flows, m.EntryCosts, tol);
    // money is created by the government and the banks and destroyed as recovered capital
    EXPECT_NEAR(d_banks, m.EntryCosts + created, tol);
    // the recovered capital is the leaver's six machines
    EXPECT_DOUBLE_EQ(m.capitalRecovered(7),
                     2 * marked_price(2) + 2 * marked_price(1) + 2 * marked_price(0));
    // entrants kept the leavers' banks and their deposits sit there
    EXPECT_EQ(m.BankingSupplier_1(3), 3);
    EXPECT_EQ(m.BankingSupplier_2(5), 5);
    EXPECT_EQ(m.BankingSupplier_2(17), 7);
    EXPECT_NEAR(d_1, target_k, tol);
    EXPECT_NEAR(d_2, 50, tol);
    EXPECT_NEAR(m.Injection_1(3), target_k, tol);
    // every leaver is replaced under its index: the same firm counts, entrants in business
    EXPECT_EQ(m.nclient(3), 50);
    for (int j : {5, 17}) {
      EXPECT_GE(m.n_mach(j), 1) << j;
      EXPECT_GE(m.fornit(j), 1) << j;
      EXPECT_GT(m.f2(1, j), 0) << j;
      EXPECT_EQ(m.Deposits_2(1, j), 25) << j;
    }
    if (c.flag_entry == 0 && c.households_beyond_kfirm > 100) {
      const double R = m.capitalRecovered(7);
      for (int b = 1; b <= 10; b++) {
        double in = (b == 3 ? target_k : 0) + (b == 5 || b == 7 ? 25 : 0);
        if (b == 7) in += R - R * m.DepositShare_h(7);
        EXPECT_NEAR(m.Inflows(b), in, tol) << "bank " << b;
      }
    }
    const auto text = read_file(m.out.errorfilename);
    EXPECT_EQ(static_cast<int>(testing::lines(text).size()), 2 * c.notices) << text;
  }
}

// ---------------------------------------------------------------------------------------
// Messages

TEST(EntryErrors, FatalMessagesOnBothStreams) {
  struct Case {
    const char* name;
    void (*setup)(Model&);
    const char* console;
    const char* file;
  } cases[] = {
      {"K-firm with negative deposits", [](Model& m) { m.Deposits_1(1, 2) = -1; },
       "\n\n ERROR: K-firm 2 has negative deposits in period 3",
       "\n  K-firm 2 has negative deposits in period 3"},
      {"every C-firm exits",
       [](Model& m) {
         for (int j = 1; j <= 12; j++) exit_cfirm(m, j);
       },
       "\n\n ERROR: All C-firms are exiting in period 3",
       "\n All C-firms are exiting in period 3"},
      {"fewer machines than entrants",
       [](Model& m) {
         exit_cfirm(m, 1);
         exit_cfirm(m, 2);
         for (int j = 1; j <= 2; j++)
           for (int tt = 1; tt <= 3; tt++) m.mach.at(tt, 1, j).gtemp = 0;
         m.mach.at(3, 1, 1).gtemp = 1;
       },
       "\n\n ERROR: Not enough second hand capital in period 3",
       "\n Not enough second hand capital in period 3"},
      {"no offer is admitted, the entrant finds no machine",
       [](Model& m) {
         exit_cfirm(m, 1);
         for (int tt = 1; tt <= 3; tt++) m.C(tt, 1) = 2e6;  // above the no-offer mark
       },
       "\n\n ERROR: Not enough second hand capital in period 3",
       "\n Not enough second hand capital in period 3"},
      {"machines handed out beyond the stock",
       [](Model& m) {
         exit_cfirm(m, 1);  // 14 machines needed, 6 held
         Random r = m.rng;
         m.k_entry(3) = -r.ran1() / 2;  // a weight left over from an earlier period
       },
       "\n\n ERROR: Remaining second hand machines are negative in period 3",
       "\n Remaining second hand machines are negative 3"},
      {"negative household deposits",
       [](Model& m) {
         exit_cfirm(m, 1);
         set_households(m, -10);
       },
       "\n\n ERROR: Household deposits are negative in period 3",
       "\n Household deposits are negative in period 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto mp = entry_economy(kSmall, dir.path());
    c.setup(*mp);
    try {
      ENTRYEXIT(*mp);
      ADD_FAILURE() << "no error";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.console_text, c.console);
      EXPECT_EQ(e.file_text, c.file);
    }
  }
}

TEST(EntryErrors, NoticesLetTheRunGoOn) {
  struct Case {
    const char* name;
    void (*setup)(Model&);
    const char* console;
    const char* file;
  } cases[] = {
      {"K-firm entry",
       [](Model& m) {
         exit_kfirm(m, 2);
         set_households(m, 0);
       },
       "\n\n Households cannot finance K-firm entry in period 3\n",
       "\n Households cannot finance K-firm entry in period 3\n"},
      {"C-firm entry",
       [](Model& m) {
         exit_cfirm(m, 2);
         set_households(m, 0);
       },
       "\n\n Households cannot finance C-firm entry in period 3\n",
       "\n Households cannot finance C-firm entry in period 3\n"},
      {"second-hand capital, then C-firm entry",
       [](Model& m) {
         exit_cfirm(m, 2, 1e9);
         set_households(m, 1);
       },
       "\n\n Households cannot purchase second-hand capital in period 3\n"
       "\n\n Households cannot finance C-firm entry in period 3\n",
       "\n Households cannot purchase second-hand capital in period 3\n"
       "\n Households cannot finance C-firm entry in period 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto mp = entry_economy(kSmall, dir.path());
    c.setup(*mp);
    ::testing::internal::CaptureStderr();
    ENTRYEXIT(*mp);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.console);
    EXPECT_EQ(read_file(mp->out.errorfilename), c.file);
  }
}

}  // namespace
}  // namespace tarvo
