// Expectations, scrapping, expansion, cheapest-first technology and the financing of
// machine orders, on a three-K-firm, twelve-C-firm economy whose numbers are exact in
// binary. A machine is two capital units.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "consumption/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

using testing::fatal_texts;
using Texts = testing::FatalTexts;

class InvestTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Model> model = sized_model(small_document(10), dir.path());
  Model& m = *model;
  int N1 = 0, N2 = 0;

  // Period 5, vintages 1 .. 5. Wage 1, no energy cost, no carbon tax: a machine of
  // labour productivity A runs at 1 / A per unit. Every vintage and every supplier has
  // productivity 1, so nothing pays back unless a test says so. Each C-firm holds ten
  // machines of vintage 3 from K-firm 1, aged 2, and buys from K-firm 1 at price 4.
  void SetUp() override {
    N1 = m.p.N1;
    N2 = m.p.N2;
    m.t = 5;
    m.t0 = 1;
    m.w(2) = 1;
    m.c_en(2) = 0;
    m.t_CO2 = 0;
    m.p.dim_mach = 2;
    m.p.alfa = 0;
    m.p.omicron = 0;
    m.p.u = 0.5;
    m.p.I_max = 0.1;
    m.p.agemax = 20;
    m.p.b = 4;
    m.p.phi2 = 2;
    m.p.flag_scrap_age = 0;
    for (int i = 1; i <= N1; i++) {
      for (int tt = 1; tt <= 5; tt++) {
        m.A(tt, i) = 1;
        m.A_en(tt, i) = 1;
        m.A_ef(tt, i) = 0;
        m.C(tt, i) = 1;
      }
      m.A1(i) = 1;
      m.A1_en(i) = 1;
      m.A1_ef(i) = 0;
      m.p1(i) = 4;
    }
    for (int j = 1; j <= N2; j++) {
      m.fornit(j) = 1;
      m.K(j) = 20;
      set_cell(j, 3, 1, 10, 2);
      m.D2(2, j) = 5;  // Qd 5, Kd 10: no expansion
      m.De(j) = 0;
      m.N(2, j) = 0;
      m.A2(j) = 1;
      m.A2_en(j) = 1;
      m.c2(j) = 1;
      m.Deposits_2(1, j) = 1000;
      // cleared at the start of every period
      m.EId(j) = m.SId(j) = m.SId_age(j) = m.SId_cost(j) = 0;
      m.A2e(j) = m.A2e_en(j) = m.A2e_ef(j) = m.c2e(j) = m.marker_age(j) = 0;
      m.scrap_age(j) = 0;
    }
  }
  void set_cell(int j, int tt, int i, double machines, int age) {
    MachineCell& c = m.mach.at(tt, i, j);
    c.g = c.g_c = machines;
    c.age = age;
  }
  void clear_cells(int j) {
    for (int i = 1; i <= N1; i++)
      for (int tt = 1; tt <= 5; tt++) set_cell(j, tt, i, 0, 0);
  }
};

TEST_F(InvestTest, AdaptiveExpectationsAndPlans) {
  struct Case {
    double alfa, De_prev, D2_prev, N_prev;
    double De, Qd, Kd;
  } cases[] = {
      {0.5, 4, 8, 0, 6, 6 + 1.5, 15},        // Ne = 0.25 x 6
      {0.5, 0, 0, 0, 1, 1.25, 2.5},          // no demand for long: expectation reset to 1
      {0.5, 4, 4, 10, 4, 0, 0},              // inventories beyond plans: nothing produced
      {0.0, 0, 40, 0, 40, 20, 100},          // production capped at capacity, not Kd
      {0.5, -2, 1, 0, 1, 1.25, 2.5},         // negative expectation reset too
  };
  for (const Case& c : cases) {
    SetUp();
    m.p.alfa = c.alfa;
    m.p.omicron = 0.25;
    m.De(2) = c.De_prev;
    m.D2(2, 2) = c.D2_prev;
    m.N(2, 2) = c.N_prev;
    INVEST(m);
    SCOPED_TRACE(::testing::Message() << "De " << c.De_prev << " D2 " << c.D2_prev);
    EXPECT_EQ(m.De(2), c.De);
    EXPECT_EQ(m.Ne(2), 0.25 * c.De);
    EXPECT_EQ(m.Qd(2), c.Qd);
    EXPECT_EQ(m.Kd(2), c.Kd);
  }
}

TEST_F(InvestTest, AgeScrappingKeepsTheLastMachine) {
  struct Case {
    int flag_scrap_age;
    double g1, g2;  // machines of vintage 1 (age 25) and vintage 2 (age g2_age)
    int g2_age;
    double gpb1, gpb2;  // machines scrapped from each
  } cases[] = {
      {0, 10, 0, 0, 9, 0},    // one old cell: all but one machine
      {0, 6, 4, 21, 6, 3},    // two old cells: the second keeps one
      {0, 6, 4, 20, 6, 0},    // age equal to agemax is not too old
      {1, 6, 4, 21, 6, 3},
  };
  for (const Case& c : cases) {
    SetUp();
    m.p.flag_scrap_age = c.flag_scrap_age;
    clear_cells(4);
    set_cell(4, 1, 2, c.g1, 25);
    set_cell(4, 2, 3, c.g2, c.g2_age);
    m.K(4) = (c.g1 + c.g2) * 2;
    m.C(1, 2) = 1.5;
    m.C(2, 3) = 2.5;
    INVEST(m);
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    const double scrapped = (c.gpb1 + c.gpb2) * 2;
    EXPECT_EQ(m.mach.at(1, 2, 4).g_pb, c.gpb1);
    EXPECT_EQ(m.mach.at(2, 3, 4).g_pb, c.gpb2);
    EXPECT_EQ(m.mach.at(1, 2, 4).C_pb, 1.5);
    EXPECT_EQ(m.mach.at(2, 3, 4).C_pb, c.g2_age > 20 ? 2.5 : 0);
    EXPECT_EQ(m.K_temp(4), c.g1 + c.g2 - c.gpb1 - c.gpb2);
    EXPECT_EQ(m.marker_age(4), 0);
    if (c.flag_scrap_age == 1) {
      EXPECT_EQ(m.scrap_age(4), scrapped);
      EXPECT_EQ(m.SId(4), 0);
      EXPECT_EQ(m.SId_age(4), 0);
      EXPECT_EQ(m.Ktrig(4), m.K(4) - scrapped);
    } else {
      EXPECT_EQ(m.scrap_age(4), 0);
      EXPECT_EQ(m.SId(4), scrapped);
      EXPECT_EQ(m.SId_age(4), scrapped);
      EXPECT_EQ(m.Ktrig(4), m.K(4));
    }
  }
}

TEST_F(InvestTest, ASingleWornOutMachineSetsTheMarkerAndBuysOneMachine) {
  clear_cells(6);
  set_cell(6, 2, 2, 1, 30);
  m.K(6) = 2;
  m.D2(2, 6) = 0.5;  // Kd 1 below the one machine: no expansion wanted
  INVEST(m);
  EXPECT_EQ(m.mach.at(2, 2, 6).g_pb, 0) << "the last machine is never scrapped for age";
  EXPECT_EQ(m.SId(6), 0);
  EXPECT_EQ(m.marker_age(6), 1);
  EXPECT_EQ(m.EId(6), 2);
  EXPECT_EQ(m.EIp(6), 2);
  EXPECT_EQ(m.Cmach(6), 2 * 4 / 2.0);
  // a firm with the same machine that scraps for age without replacement has no marker
  SetUp();
  m.p.flag_scrap_age = 1;
  clear_cells(6);
  set_cell(6, 2, 2, 1, 30);
  m.K(6) = 2;
  m.D2(2, 6) = 0.5;
  INVEST(m);
  EXPECT_EQ(m.marker_age(6), 0);
  EXPECT_EQ(m.EId(6), 0);
  EXPECT_EQ(m.scrap_age(6), 0);
}

// A vintage-3 cell of K-firm 2 with labour productivity 1 against the supplier's 2: the
// old machine runs at 1 per unit, the new at 0.5, so the payback is price / 0.5.
TEST_F(InvestTest, PaybackReplacesTheWholeCellUpToBPeriods) {
  struct Case {
    const char* what;
    double p1, A1, A1_en, c_en;
    int age;
    double gpb, SId_cost;
  } cases[] = {
      {"payback equal to b", 2, 2, 1, 0, 2, 10, 20},
      {"payback just above b", 2.0000001, 2, 1, 0, 2, 0, 0},
      {"payback below b", 1, 2, 1, 0, 2, 10, 20},
      {"new machine dearer to run: negative payback", 2, 2, 0.25, 1, 2, 0, 0},
      {"free machine: zero payback", 0, 2, 1, 0, 2, 0, 0},
      {"not more productive: never compared", 0.01, 1, 100, 1, 2, 0, 0},
      {"too old: scrapped for age instead", 1, 2, 1, 0, 21, 9, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    clear_cells(7);
    set_cell(7, 3, 2, 10, c.age);
    m.C(3, 2) = 1.5;
    m.p1(1) = c.p1;
    m.A1(1) = c.A1;
    m.A1_en(1) = c.A1_en;
    m.c_en(2) = c.c_en;
    INVEST(m);
    const MachineCell& cell = m.mach.at(3, 2, 7);
    EXPECT_EQ(cell.g_pb, c.gpb) << c.what;
    EXPECT_EQ(cell.C_pb, c.gpb > 0 ? 1.5 : 0) << c.what;
    EXPECT_EQ(m.SId_cost(7), c.SId_cost) << c.what;
    EXPECT_EQ(m.SId(7), c.SId_cost + m.SId_age(7)) << c.what;
    EXPECT_EQ(m.K_temp(7), c.age > 20 ? 1 : 10) << c.what;
  }
}

TEST_F(InvestTest, AWornOutLastMachineCanStillBeReplacedForCost) {
  clear_cells(8);
  set_cell(8, 3, 2, 1, 30);
  m.K(8) = 2;
  m.D2(2, 8) = 0.5;
  m.A1(1) = 2;
  m.p1(1) = 1;  // payback 2
  INVEST(m);
  EXPECT_EQ(m.mach.at(3, 2, 8).g_pb, 1);
  EXPECT_EQ(m.marker_age(8), 1);
  EXPECT_EQ(m.SId_cost(8), 2);
  EXPECT_EQ(m.EId(8), 0) << "the machine is replaced already";
}

TEST_F(InvestTest, ExpansionIsCappedAtIMaxButAlwaysAllowsOneMachine) {
  struct Case {
    double I_max, K, Kd;
    double EId;
  } cases[] = {
      {0.1, 200, 1000, 20},  // Ktrig 100 machines: K_top 110 machines
      {0.1, 200, 215, 14},   // below the cap: whole machines towards Kd
      {0.1, 200, 220, 20},   // exactly at the cap
      {0.1, 200, 150, 0},    // more capital than wanted
      {0.1, 200, 200, 0},
      {0.1, 4, 100, 2},      // 2.2 machines round to 2: one machine more is allowed
      {0.0, 200, 1000, 800}, // no cap
      {-1, 200, 1001, 800},
  };
  for (const Case& c : cases) {
    SetUp();
    m.p.I_max = c.I_max;
    clear_cells(9);
    set_cell(9, 3, 1, c.K / 2, 2);
    m.K(9) = c.K;
    m.D2(2, 9) = c.Kd * 0.5;
    INVEST(m);
    EXPECT_EQ(m.Kd(9), c.Kd);
    EXPECT_EQ(m.Ktrig(9), c.K);
    EXPECT_EQ(m.EId(9), c.EId) << "I_max " << c.I_max << " K " << c.K << " Kd " << c.Kd;
  }
}

TEST_F(InvestTest, ExpansionCountsFromTheCapitalLeftAfterAgeScrapping) {
  m.p.flag_scrap_age = 1;
  clear_cells(10);
  set_cell(10, 1, 1, 6, 25);  // 6 old machines, scrapped: 12 capital units
  set_cell(10, 3, 1, 94, 2);
  m.K(10) = 200;
  m.D2(2, 10) = 1000 * 0.5;
  INVEST(m);
  EXPECT_EQ(m.scrap_age(10), 12);
  EXPECT_EQ(m.Ktrig(10), 188);
  // K_top: ROUND(1.1 x 188 / 2) = ROUND(103.4) = 103 machines
  EXPECT_EQ(m.EId(10), 206 - 188);
}

// Three cells of one C-firm with ten machines: K-firm 1's four at productivity 1,
// K-firm 2's three at 2, K-firm 3's three at 4.
class CostprodTest : public InvestTest {
 protected:
  void SetUp() override {
    InvestTest::SetUp();
    clear_cells(3);
    set_cell(3, 1, 1, 4, 2);
    set_cell(3, 2, 2, 3, 2);
    set_cell(3, 4, 3, 3, 2);
    m.A(2, 2) = 2;
    m.A(4, 3) = 4;
    m.A_ef(1, 1) = 1;
    m.A_ef(2, 2) = 2;
    m.A_ef(4, 3) = 3;
    m.A2(3) = 2.5;
    m.c2(3) = 0.5;
    m.A2_en(3) = 1;
    m.A2_ef(3) = 1.5;
  }
  void plan(double Qd) { m.D2(2, 3) = Qd; }
};

TEST_F(CostprodTest, UsesTheCheapestMachinesFirst) {
  struct Case {
    double Qd;
    double A2e, c2e, A2e_ef, A2e_en;
    double left[3];  // g_c of the three cells afterwards
  } cases[] = {
      {5, 4, 0.25, 3, 1, {4, 3, 0}},  // three machines, all from the cheapest cell
      {11, 3.0 * 4 / 6 + 3.0 * 2 / 6, 3 * 0.25 / 6 + 3 * 0.5 / 6, 3.0 * 3 / 6 + 3.0 * 2 / 6,
       3.0 / 6 + 3.0 / 6, {4, 0, 0}},
      {13, 3.0 * 4 / 7 + 3.0 * 2 / 7 + 1.0 * 1 / 7, 3 * 0.25 / 7 + 3 * 0.5 / 7 + 1.0 * 1 / 7,
       3.0 * 3 / 7 + 3.0 * 2 / 7 + 1.0 * 1 / 7, 3.0 / 7 + 3.0 / 7 + 1.0 / 7, {3, 0, 0}},
      {20, 2.5, 0.5, 1.5, 1, {4, 3, 3}},  // all machines in use: the plain averages
  };
  for (const Case& c : cases) {
    SetUp();
    plan(c.Qd);
    INVEST(m);
    SCOPED_TRACE(::testing::Message() << "Qd " << c.Qd);
    EXPECT_EQ(m.A2e(3), c.A2e);
    EXPECT_EQ(m.c2e(3), c.c2e);
    EXPECT_EQ(m.A2e_ef(3), c.A2e_ef);
    EXPECT_EQ(m.A2e_en(3), c.A2e_en);
    EXPECT_EQ(m.mach.at(1, 1, 3).g_c, c.left[0]);
    EXPECT_EQ(m.mach.at(2, 2, 3).g_c, c.left[1]);
    EXPECT_EQ(m.mach.at(4, 3, 3).g_c, c.left[2]);
  }
}

TEST_F(CostprodTest, EqualCostsGoToTheFirstCellKFirmsBeforeVintages) {
  // vintage 5 of K-firm 1 and vintage 2 of K-firm 2 both at productivity 4, as cheap as
  // K-firm 3's; only their emission intensities tell them apart
  set_cell(3, 5, 1, 1, 2);
  set_cell(3, 2, 2, 1, 2);
  set_cell(3, 1, 1, 0, 0);
  set_cell(3, 4, 3, 9, 2);
  m.A(5, 1) = 4;
  m.A(2, 2) = 4;
  m.A_ef(5, 1) = 7;
  m.K(3) = 22;
  plan(2);  // one machine
  INVEST(m);
  EXPECT_EQ(m.A2e_ef(3), 7);
  EXPECT_EQ(m.mach.at(5, 1, 3).g_c, 0);
  EXPECT_EQ(m.mach.at(2, 2, 3).g_c, 1);
  EXPECT_EQ(m.mach.at(4, 3, 3).g_c, 9);
}

TEST_F(CostprodTest, RankingAppliesTheLabourShockButNotTheEnergyShock) {
  // K-firm 1's cell X and K-firm 2's cell Y (A 2, A_en 1), one machine needed, energy
  // price 1. Each case is one where the other shock would reverse the order.
  struct Case {
    const char* what;
    double w, X_A_en, eneff, labprod;
    double A2e, A2e_en, c2e;
  } cases[] = {
      // X runs at 0.5 + 1.5, Y at 1 + 0.75; halved energy efficiency would make X cheaper
      // (1 + 1.5 against 2 + 0.75) but does not enter the ranking
      {"energy shock", 1.5, 2, 0.5, 0, 2, 0.5, 1 / 0.5 + 1.5 / 2},
      // X runs at 0.25 + 1, Y at 1 + 0.5; halved labour productivity makes Y cheaper
      // (0.25 + 2 against 1 + 1)
      {"labour shock", 1, 4, 0, 0.5, 1, 1, 1 / 1.0 + 1 / 1.0},
  };
  for (const Case& c : cases) {
    SetUp();
    m.w(2) = c.w;
    m.c_en(2) = 1;
    set_cell(3, 4, 3, 0, 0);
    set_cell(3, 1, 1, 5, 2);
    set_cell(3, 2, 2, 5, 2);
    m.A_en(1, 1) = c.X_A_en;
    m.shocks_eneff2(3) = c.eneff;
    m.shocks_labprod2(3) = c.labprod;
    plan(2);
    INVEST(m);
    EXPECT_EQ(m.mach.at(2, 2, 3).g_c, 4) << c.what;
    EXPECT_EQ(m.mach.at(1, 1, 3).g_c, 5) << c.what;
    EXPECT_EQ(m.A2e(3), c.A2e) << c.what;
    EXPECT_EQ(m.A2e_en(3), c.A2e_en) << c.what;
    EXPECT_EQ(m.c2e(3), c.c2e) << c.what;
  }
}

// ORD on its own: every C-firm alike, plans production of 4 at unit cost 0.5 (2 of
// money) and buys from K-firm 1 at 4 a machine, so X capital units cost 2 X.
TEST_F(InvestTest, OrdersAreFinancedInTheirOrderOfPriority) {
  struct Case {
    const char* what;
    double deposits, loans, mol, Qd;
    double SId_age, EId, SId_cost;
    double SIp_age, EIp, SIp_cost;
    double funds_left, room_left;
  } cases[] = {
      {"ample funds", 100, 0, 0, 4, 4, 6, 2, 4, 6, 2, 78, 0},
      {"funds equal to the age replacement, no room", 10, 0, 0, 4, 4, 6, 2, 4, 0, 0, 0, 0},
      {"then borrowing exactly the expansion", 10, 0, 6, 4, 4, 6, 2, 4, 6, 0, 0, 0},
      {"room for part of the expansion", 10, 0, 3.5, 4, 4, 6, 2, 4, 2, 0, 0, 0},
      {"production takes everything", 1, 0, 0, 4, 4, 6, 2, 0, 0, 0, 0, 0},
      {"loans above deposits: borrowing only", 5, 10, 10, 4, 4, 6, 2, 4, 0, 0, 0, 0},
      {"no planned production: no borrowing", 2, 0, 100, 0, 4, 6, 2, 0, 0, 0, 0, 0},
      {"nothing wanted for age", 2, 0, 0, 4, 0, 0, 2, 0, 0, 0, 0, 0},
      {"cost replacement uses nothing up", 14, 0, 0, 4, 0, 0, 6, 0, 0, 6, 12, 0},
      {"cost replacement in part", 12, 0, 0, 4, 0, 0, 6, 0, 0, 4, 10, 0},
      {"cost replacement with borrowing", 4, 0, 5, 4, 0, 0, 6, 0, 0, 6, 2, 10},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int j = 1; j <= N2; j++) {
      m.Deposits_2(1, j) = c.deposits;
      m.Loans_2(1, j) = c.loans;
      m.mol(j) = c.mol;
      m.Qd(j) = c.Qd;
      m.c2e(j) = c.Qd > 0 ? 0.5 : 0;
      m.SId_age(j) = c.SId_age;
      m.EId(j) = c.EId;
      m.SId_cost(j) = c.SId_cost;
      m.Cmach(j) = m.CmachEI(j) = m.CmachSI(j) = m.CmachSI_age(j) = m.CmachSI_cost(j) = 99;
    }
    ORD(m);
    for (int j : {1, N2}) {
      EXPECT_EQ(m.SIp_age(j), c.SIp_age) << c.what;
      EXPECT_EQ(m.EIp(j), c.EIp) << c.what;
      EXPECT_EQ(m.SIp_cost(j), c.SIp_cost) << c.what;
      const double SIp = c.SIp_age + c.SIp_cost, Ip = c.EIp + SIp;
      EXPECT_EQ(m.SIp(j), SIp) << c.what;
      EXPECT_EQ(m.Ip(j), Ip) << c.what;
      EXPECT_EQ(m.Cmach(j), Ip * 4 / 2) << c.what;
      EXPECT_EQ(m.CmachEI(j), c.EIp * 4 / 2) << c.what;
      EXPECT_EQ(m.CmachSI(j), SIp * 4 / 2) << c.what;
      EXPECT_EQ(m.CmachSI_age(j), c.SIp_age * 4 / 2) << c.what;
      EXPECT_EQ(m.CmachSI_cost(j), c.SIp_cost * 4 / 2) << c.what;
    }
    // what the last firm left after its claims
    EXPECT_EQ(m.InternalFunds, c.funds_left) << c.what;
    EXPECT_EQ(m.prestmax, c.room_left) << c.what;
  }
}

TEST_F(InvestTest, PartialClaimsBuyWholeMachines) {
  // 7 of money at 3 a machine: two machines (four capital units), not 4.67 units
  m.p1(1) = 3;
  for (int j = 1; j <= N2; j++) {
    m.Deposits_2(1, j) = 7;
    m.Qd(j) = 0;
    m.EId(j) = 10;
  }
  ORD(m);
  EXPECT_EQ(m.EIp(1), 4);
  EXPECT_EQ(m.Cmach(1), 4 * 3 / 2.0);
}

TEST_F(InvestTest, FatalErrorsNameTheFirmAndPeriod) {
  // C-firm 11's vintage-3 cell of K-firm 2 is compared with a better new machine
  auto payback_case = [](std::function<void(Model&)> breakit) {
    return [breakit](Model& x) {
      x.A1(1) = 2;
      breakit(x);
    };
  };
  const char* payback_console = "\n\n ERROR: payback division by zero in period 5 for C-firm 1";
  const char* payback_file = "\n Payback division by zero in period 5 for C-firm 1";
  struct Case {
    const char* what;
    std::function<void(Model&)> set;
    const char* console;
    const char* file;
  } cases[] = {
      {"no wage", payback_case([](Model& x) { x.w(2) = 0; }), payback_console, payback_file},
      {"old machine without energy efficiency",
       payback_case([](Model& x) { x.A_en(3, 1) = 0; }), payback_console, payback_file},
      {"new machine without energy efficiency",
       payback_case([](Model& x) { x.A1_en(1) = 0; }), payback_console, payback_file},
      {"old machine without labour productivity",
       payback_case([](Model& x) { x.A(3, 1) = -1; }), payback_console, payback_file},
      {"machines in the firm's books that its cells do not hold",
       [](Model& x) {
         x.K(11) = 40;
         x.D2(2, 11) = 30;
       },
       "\n\n ERROR: no machine left for the planned output in period 5 for C-firm 11",
       "\n no machine left for the planned output in period 5 for C-firm 11"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.set(m);
    const Texts got = fatal_texts([&] { INVEST(m); });
    EXPECT_EQ(got.console, c.console) << c.what;
    EXPECT_EQ(got.file, c.file) << c.what;
  }
}

TEST_F(InvestTest, DrawsNoRandomNumbers) {
  m.rng.seed = -3;
  INVEST(m);
  EXPECT_EQ(m.rng.draws, 0);
}

}  // namespace
}  // namespace tarvo
