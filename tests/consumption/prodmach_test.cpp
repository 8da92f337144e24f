#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "consumption/steps.hpp"
#include "consumption/tiny_economy.hpp"
#include "state/steps.hpp"

namespace tarvo::testing {
namespace {

// Orders of 1 .. 12 machines: C-firm j orders j machines, one third of them replacement
// for machines marked in its vintage-2 cell from K-firm 1 (bought at 5).
struct Orders : TinyEconomy {
  Orders() {
    for (int j = 1; j <= m.p.N2; j++) {
      order(j, j - (j / 3), j / 3);
      auto c = hold(2, 1, j, j / 3 + 2, 3, 5);
      c->g_pb = j / 3;
      c->C_pb = 1;
      m.Q2(j) = 10.0 * j;
      m.Ld2(j) = 1;
      m.A2e_en(j) = 4;
    }
  }
};

TEST(Prodmach, KFirmsBuildTheOrderedMachinesWithTheirLabourAndEnergy) {
  Orders e;
  Model& m = e.m;
  m.p.a = 2;
  m.A1p(2) = 5;
  m.A1p_en(3) = 8;
  m.shocks_labprod1(2) = 0.5;
  m.shocks_eneff1(3) = 0.25;
  PRODMACH(m);
  // K-firm i supplies C-firms i, i + 3, i + 6, i + 9.
  const double built[4] = {0, 1 + 4 + 7 + 10, 2 + 5 + 8 + 11, 3 + 6 + 9 + 12};
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.D1(i), built[i]);
    EXPECT_EQ(m.Q1(i), built[i]);
  }
  EXPECT_EQ(m.Ld1(1), 22.0 / 2);
  EXPECT_EQ(m.Ld1(2), 26.0 / (0.5 * 5 * 2));
  EXPECT_EQ(m.D1_en(1), 22);
  EXPECT_EQ(m.D1_en(3), 30.0 / (8 * 0.75));
  EXPECT_EQ(m.D2_en(5), 50.0 / 4);
  // Sales at the supplier's price per machine, split into expansion and replacement.
  EXPECT_EQ(m.S1(1), 22.0 * 10);
  EXPECT_EQ(m.S1(3), 30.0 * 30);
  EXPECT_EQ(m.SI_n(6), 2.0 * 30);
  EXPECT_EQ(m.EI_n(6), 4.0 * 30);
  // The energy demand is totalled last.
  EXPECT_EQ(m.D2_en_TOT, 195);
}

TEST(Prodmach, DeliveriesFormAFreshCurrentVintageWithTheSupplierPrice) {
  Orders e;
  Model& m = e.m;
  e.order(4, 0, 0);                            // nothing ordered
  auto emptied = e.hold(2, 2, 4, 0, 7);  // an empty cell with a stale age
  e.hold(2, 3, 4, 3, 7);
  m.mach.at(m.t, 3, 5).age = 4;  // a vintage-t cell left with an age
  PRODMACH(m);
  double delivered = 0;
  double produced = 0;
  for (int i = 1; i <= 3; i++) produced += m.Q1(i);
  for (int j = 1; j <= m.p.N2; j++) {
    const int s = static_cast<int>(m.fornit(j));
    const MachineCell& c = m.mach.at(m.t, s, j);
    delivered += c.gtemp;
    if (j == 4) continue;
    EXPECT_EQ(c.gtemp, m.I(j) / 2);
    EXPECT_EQ(c.g_price, m.p1(s));
    EXPECT_EQ(c.age, 0);
    // the replaced machines were bought at 5
    EXPECT_EQ(m.deltaCapitalStock(1, j), (m.SI_n(j) - 5 * (j / 3)) + m.EI_n(j));
  }
  EXPECT_EQ(delivered, produced);
  EXPECT_EQ(m.mach.at(m.t, 1, 4).gtemp, 0);
  EXPECT_EQ(emptied->age, 0);
  EXPECT_EQ(m.mach.at(2, 3, 4).age, 7);
  EXPECT_EQ(m.mach.at(m.t, 3, 5).age, 0);
}

// The delivered cell is this period's vintage with age 0; the roll-over at the end of the
// period makes it one period old, so next period's scrapping sees age 1.
TEST(Prodmach, AFreshDeliveryIsAgeZeroAndOnePeriodOldNextPeriod) {
  Orders e;
  Model& m = e.m;
  PRODMACH(m);
  MachineCell& fresh = m.mach.at(m.t, 2, 5);
  ASSERT_EQ(fresh.gtemp, m.I(5) / m.p.dim_mach);
  EXPECT_EQ(fresh.age, 0);
  m.cpi(2) = 1;  // what the roll-over needs to go ahead
  m.Am(2) = 1;
  m.w(1) = m.w(2);
  UPDATE(m);
  EXPECT_EQ(m.mach.at(m.t, 2, 5).age, 1);
  EXPECT_EQ(m.mach.at(m.t, 1, 5).age, 0) << "an empty cell does not age";
}

// Every K-firm's four clients order one machine each and labour is 10 % short: each
// K-firm builds 3 machines, and exactly those 3 reach its clients, at its price.
TEST(Prodmach, UnderLabourRationingTheMachinesDeliveredAreThoseProduced) {
  TinyEconomy e;
  Model& m = e.m;
  for (int j = 1; j <= m.p.N2; j++) {
    e.order(j, 1, 0);
    m.Ld2(j) = 10;
    m.Q2(j) = 10;
  }
  m.LD1rdtot = 10;
  m.LDentot = 8;
  m.LS = 18 + 0.9 * (3 * 4 + 12 * 10);
  PRODMACH(m);
  double delivered[4] = {0, 0, 0, 0};
  for (int j = 1; j <= m.p.N2; j++) {
    const int s = static_cast<int>(m.fornit(j));
    delivered[s] += m.mach.at(m.t, s, j).gtemp;
  }
  for (int i = 1; i <= m.p.N1; i++) {
    EXPECT_EQ(m.D1(i), 4) << "ordered from K-firm " << i;
    EXPECT_EQ(m.Q1(i), 3) << "built by K-firm " << i;
    EXPECT_EQ(delivered[i], m.Q1(i)) << "delivered by K-firm " << i;
    EXPECT_EQ(m.S1(i), m.Q1(i) * m.p1(i));
  }
}

// C-firm 1 replaces 3 machines: 2 worn-out ones are marked in vintage 1, 5 uneconomic ones in
// two cells of unequal cost. Both worn-out machines go, then 1 from the dearer cell.
TEST(Cancmach, WornOutFirstThenTheDearestMarkedCell) {
  TinyEconomy e;
  Model& m = e.m;
  auto worn = e.hold(1, 1, 1, 2, 25, 5);
  worn->g_pb = 2;
  auto cheap = e.hold(3, 2, 1, 3, 4, 8);
  cheap->g_pb = 3;
  cheap->C_pb = 0.5;
  auto dear = e.hold(2, 3, 1, 2, 4, 9);
  dear->g_pb = 2;
  dear->C_pb = 0.75;
  e.order(1, 0, 3);
  m.SId_age(1) = e.machines(2);
  m.SI_n(1) = 3 * m.p1(1);
  CANCMACH(m, 1);
  EXPECT_EQ(worn->gtemp, 0);
  EXPECT_EQ(worn->g_pb, 0);
  EXPECT_EQ(dear->gtemp, 1);
  EXPECT_EQ(dear->g_pb, 1);
  EXPECT_EQ(cheap->gtemp, 3);
  EXPECT_EQ(m.scrap_n, 2 * 5 + 1 * 9);
  EXPECT_EQ(m.deltaCapitalStock(1, 1), 3 * m.p1(1) - (2 * 5 + 1 * 9));
  EXPECT_EQ(m.scrap_age(1), 0);
  EXPECT_EQ(m.scrapmax, 0);
}

TEST(Cancmach, EqualCostsGoToTheFirstCellInKFirmThenVintageOrder) {
  TinyEconomy e;
  Model& m = e.m;
  auto later = e.hold(1, 2, 1, 2);  // K-firm 2: visited after K-firm 1
  later->g_pb = 2;
  later->C_pb = 1;
  auto first = e.hold(4, 1, 1, 2);
  first->g_pb = 2;
  first->C_pb = 1;
  e.order(1, 0, 1);
  CANCMACH(m, 1);
  EXPECT_EQ(first->gtemp, 1);
  EXPECT_EQ(later->gtemp, 2);
  EXPECT_EQ(m.ind_i, 1);
  EXPECT_EQ(m.ind_tt, 4);
}

// The firm wanted to replace its 4 worn-out machines but could pay for 1: that one is
// removed with the replacement, the others are scrapped unreplaced, down to one machine.
TEST(Cancmach, UnreplacedWornOutMachinesGoButOneMachineStays) {
  TinyEconomy e;
  Model& m = e.m;
  auto a = e.hold(1, 1, 1, 2, 22, 4);
  a->g_pb = 2;
  auto b = e.hold(2, 2, 1, 2, 21, 6);
  b->g_pb = 2;
  e.order(1, 0, 1);
  m.SId_age(1) = e.machines(4);
  CANCMACH(m, 1);
  EXPECT_EQ(a->gtemp, 0);
  EXPECT_EQ(b->gtemp, 1);
  EXPECT_EQ(e.held(1), 1);
  EXPECT_EQ(m.K_temp(1), 1);
  EXPECT_EQ(m.scrap_age(1), e.machines(2));
  EXPECT_EQ(m.scrap_n, 4 + 4 + 6);
  // removed = replacement + worn-out scrapping
  EXPECT_EQ(4 - e.held(1), (m.SI(1) + m.scrap_age(1)) / m.p.dim_mach);
}

TEST(Cancmach, AWornOutSingleMachineIsNeverScrappedUnreplaced) {
  TinyEconomy e;
  Model& m = e.m;
  auto only = e.hold(1, 1, 1, 1, 30);
  m.SId_age(1) = e.machines(1);  // wanted, not financed
  CANCMACH(m, 1);
  EXPECT_EQ(only->gtemp, 1);
  EXPECT_EQ(m.scrap_age(1), 0);
  EXPECT_EQ(m.deltaCapitalStock(1, 1), 0);
}

TEST(Prodmach, MachinesRemovedEqualReplacementPlusWornOutScrapping) {
  Orders e;
  Model& m = e.m;
  for (int j = 1; j <= m.p.N2; j++) {
    auto w = e.hold(1, 1 + j % 3, j, 2 + j % 4, 21 + j % 2, 5);
    w->g_pb = 1 + j % 4;
    auto u = e.hold(3, 1 + (j + 1) % 3, j, 6, 2, 7);
    u->g_pb = 4;
    u->C_pb = 1;
    e.hold(4, 1 + (j + 2) % 3, j, 3, 1, 9);
    e.order(j, 1, j % 3);
    m.SId_age(j) = e.machines(1 + j % 4);
  }
  double before[13];
  for (int j = 1; j <= m.p.N2; j++) before[j] = e.held(j);
  PRODMACH(m);
  for (int j = 1; j <= m.p.N2; j++) {
    const double delivered = m.I(j) / m.p.dim_mach;
    EXPECT_EQ(before[j] + delivered - e.held(j), (m.SI(j) + m.scrap_age(j)) / m.p.dim_mach)
        << "C-firm " << j;
    EXPECT_GE(e.held(j), 1);
  }
}

TEST(Prodmach, ResearchAndEnergyLabourExactlyEqualToSupplyDoesNotStop) {
  Orders e;
  Model& m = e.m;
  for (int j = 1; j <= m.p.N2; j++) e.order(j, 0, 0);
  m.Ld2 = 0;
  m.LD1rdtot = 60;
  m.LDentot = 40;
  m.LS = 100;
  PRODMACH(m);
  EXPECT_EQ(m.LD, 100);
}

TEST(Prodmach, FatalChecksStopWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(Model&)> set;
    std::string console, file;
  } cases[] = {
      {"no labour productivity", [](Model& m) { m.A1p(2) = 0; },
       "\n\n ERROR: A1p(i)=0 in period 5 for K-firm 2", "\n A1p(i)=0 in period 5 for K-firm 2"},
      {"research and energy above supply",
       [](Model& m) {
         m.LS = 100;
         m.LD1rdtot = 60;
         m.LDentot = 40.5;
       },
       "\n\n ERROR: Remaining labour supply is negative in period 5",
       "\n Remaining labour supply is negative in period 5"},
      {"no K-firm energy efficiency", [](Model& m) { m.A1p_en(3) = -1; },
       "\n\n ERROR: A1p_en(i)=0 in period 5 for K-firm 3",
       "\n A1p_en(i) = 0 in period 5 for K-firm 3"},
      {"no C-firm energy efficiency", [](Model& m) { m.A2e_en(11) = 0; },
       "\n\n ERROR: A2e_en(j) = 0 in period 5 for C-firm 11",
       "\n A2e_en(j) = 0 in period 5 for C-firm 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Orders e;
    c.set(e.m);
    expect_model_error([&] { PRODMACH(e.m); }, c.console, c.file);
  }
}

TEST(Cancmach, NoMarkedMachineLeftForTheReplacementStops) {
  TinyEconomy e;
  Model& m = e.m;
  auto c = e.hold(2, 1, 3, 4);
  c->g_pb = 1;
  c->C_pb = 1;
  e.order(3, 0, 2);  // two machines to replace, one marked
  expect_model_error(
      [&] { CANCMACH(m, 3); },
      "\n\n ERROR: No machine marked for replacement is left to scrap in period 5 for C-firm 3",
      "\n No machine marked for replacement is left to scrap in period 5 for C-firm 3");
}

}  // namespace
}  // namespace tarvo::testing
