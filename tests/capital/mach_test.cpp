// Machine prices, C-firm costs and prices, brochures and the choice of supplier, on a
// three-K-firm, twelve-C-firm economy whose numbers are exact in binary.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "capital/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

using testing::fatal_texts;
using Texts = testing::FatalTexts;

class MachTest : public ::testing::Test {
 protected:
  static constexpr int kT = 250;
  TempDir dir;
  std::unique_ptr<Model> model = sized_model(small_document(kT), dir.path());
  Model& m = *model;
  int N1 = 0, N2 = 0;

  // Period 4, vintages 2 .. 4. Wage 2, energy price 1 (0.5 before the shock), carbon tax
  // 0.5. Every vintage runs at 1/2 + 2/4 + 0.5/2 = 1.25 per unit, except vintage 3 of
  // K-firm 2 (A 8, A_en 4, A_ef 2): 1/4 + 2/8 + 1/4 = 0.75. Vintage 1 and those after
  // t are zero, outside the range any step may look at.
  void SetUp() override {
    N1 = m.p.N1;
    N2 = m.p.N2;
    m.rng.seed = -5;
    m.t = 4;
    m.t0 = 2;
    m.w(2) = 2;
    m.c_en(2) = 1;
    m.c_en_preshock = 0.5;
    m.t_CO2 = 0.5;
    m.p.a = 1;
    m.p.mi1 = 0.25;
    m.p.pmin = 0.01;
    m.p.theta = 1;
    m.p.dim_mach = 2;
    m.p.deltami2 = 0.5;
    m.p.flag_energyshocks = 0;
    for (int i = 1; i <= N1; i++) {
      for (int tt = 2; tt <= 4; tt++) {
        m.A(tt, i) = 4;
        m.A_en(tt, i) = 2;
        m.A_ef(tt, i) = 1;
      }
      m.A1p(i) = 4;
      m.A1p_en(i) = 2;
      m.A1p_ef(i) = 1;
      m.pass_1(i) = 1;
    }
    m.A(3, 2) = 8;
    m.A_en(3, 2) = 4;
    m.A_ef(3, 2) = 2;
    // Each C-firm: one machine of vintage 2 from K-firm 1, one of vintage 3 from K-firm 2.
    for (int j = 1; j <= N2; j++) {
      m.K(j) = 4;
      m.mach.at(2, 1, j).gtemp = 1;
      m.mach.at(3, 2, j).gtemp = 1;
      m.mu2(2, j) = 0.25;
      m.pass_2(j) = 1;
      // cleared at the start of every period
      m.c2(j) = m.c2p(j) = m.A2(j) = m.A2_en(j) = m.A2_ef(j) = 0;
    }
  }
};

TEST_F(MachTest, ValuesVintagesFirmsAndRevisesEveryPriceAtThetaOne) {
  m.pass_1(2) = 0;  // prices from the pre-shock energy price
  m.pass_2(3) = 0;
  MACH(m);
  for (int i = 1; i <= N1; i++) {
    EXPECT_EQ(m.C(1, i), 0) << "vintage before t0";
    EXPECT_EQ(m.C(5, i), 0) << "vintage after t";
    for (int tt = 2; tt <= 4; tt++) EXPECT_EQ(m.C(tt, i), tt == 3 && i == 2 ? 0.75 : 1.25);
    EXPECT_EQ(m.c1(i), 1.25);
  }
  EXPECT_EQ(m.c1p(1), 1.25);
  EXPECT_EQ(m.c1p(2), 0.25 + 0.5 + 0.25);
  EXPECT_EQ(m.p1(1), 1.25 * 1.25);
  EXPECT_EQ(m.p1(2), 1.25 * 1.0);

  for (int j = 1; j <= N2; j++) {
    EXPECT_EQ(m.n_mach(j), 2);
    EXPECT_EQ(m.c2(j), 0.5 * 1.25 + 0.5 * 0.75);
    EXPECT_EQ(m.A2(j), 0.5 * 4 + 0.5 * 8);
    EXPECT_EQ(m.A2_en(j), 0.5 * 2 + 0.5 * 4);
    EXPECT_EQ(m.A2_ef(j), 0.5 * 1 + 0.5 * 2);
    EXPECT_EQ(m.mu2(1, j), 0.25) << "no share two periods ago: mark-up kept";
  }
  EXPECT_EQ(m.c2p(1), m.c2(1));
  // pre-shock energy 0.5: 0.25 + 0.5 + 0.25 and 0.125 + 0.25 + 0.25
  EXPECT_EQ(m.c2p(3), 0.5 * 1.0 + 0.5 * 0.625);
  EXPECT_EQ(m.p2(1), 1.25 * 1.0);
  EXPECT_EQ(m.p2(3), 1.25 * 0.8125);
  EXPECT_EQ(m.rng.draws, N1 + N2);
}

TEST_F(MachTest, ShocksLowerTheProductivitiesTheFirmsUse) {
  m.shocks_labprod1(1) = 0.5;
  m.shocks_eneff1(1) = 0.5;
  m.shocks_labprod2(1) = 0.5;
  m.shocks_eneff2(1) = 0.75;
  MACH(m);
  // K-firm: energy 1/(2*0.5), labour 2/(1*0.5*4), tax 0.5/(2*0.5)
  EXPECT_EQ(m.c1(1), 1.0 + 1.0 + 0.5);
  EXPECT_EQ(m.c1(2), 1.25);
  // C-firm: L 2 and 4, E 0.5 and 1: units cost 2 + 1 + 1 = 4 and 1 + 0.5 + 1 = 2.5
  EXPECT_EQ(m.A2(1), 0.5 * 2 + 0.5 * 4);
  EXPECT_EQ(m.A2_en(1), 0.5 * 0.5 + 0.5 * 1);
  EXPECT_EQ(m.A2_ef(1), 0.5 * 1 + 0.5 * 2);
  EXPECT_EQ(m.c2(1), 0.5 * 4 + 0.5 * 2.5);
}

TEST_F(MachTest, ThetaZeroKeepsEveryPriceExceptUpToTheFloor) {
  m.p.theta = 0;
  for (int i = 1; i <= N1; i++) m.p1(i) = 7;
  for (int j = 1; j <= N2; j++) m.p2(j) = 9;
  m.p1(3) = 0.001;
  m.p2(5) = 0.005;
  MACH(m);
  EXPECT_EQ(m.p1(1), 7);
  EXPECT_EQ(m.p1(3), 0.01);
  EXPECT_EQ(m.p2(1), 9);
  EXPECT_EQ(m.p2(5), 0.01);
  EXPECT_EQ(m.rng.draws, N1 + N2) << "each firm draws whether it revises";
}

TEST_F(MachTest, OneUniformPerKFirmThenPerCFirmDecidesTheRevision) {
  m.p.theta = 0.5;
  for (int i = 1; i <= N1; i++) m.p1(i) = 7;
  for (int j = 1; j <= N2; j++) m.p2(j) = 9;
  Random replay = m.rng;
  MACH(m);
  int revised = 0;
  for (int i = 1; i <= N1; i++) {
    const bool revise = replay.ran1() <= 0.5;
    revised += revise;
    EXPECT_EQ(m.p1(i), revise ? 1.25 * 1.25 : 7) << "K-firm " << i;
  }
  for (int j = 1; j <= N2; j++) {
    const bool revise = replay.ran1() <= 0.5;
    revised += revise;
    EXPECT_EQ(m.p2(j), revise ? 1.25 * 1.0 : 9) << "C-firm " << j;
  }
  EXPECT_GT(revised, 0);
  EXPECT_LT(revised, N1 + N2);
}

TEST_F(MachTest, PassThroughScenarios) {
  struct Case {
    int flag, t;
    double passthrough;
    double pass_before;  // every firm's, except K-firm 1 and C-firm 1, which are at 1
    double pass_after;   // every firm's, except K-firm 1 and C-firm 1 (see below)
    bool first_reset;    // K-firm 1 and C-firm 1 dropped to 0 and drew again
    long pass_draws;
  } cases[] = {
      {1, 246, 1.0, 1, 1, true, 3 + 12},   // all drop to 0 and draw at once
      {3, 246, 0.0, 1, 0, true, 3 + 12},   // ... and none switches back
      {5, 247, 1.0, 0, 1, false, 2 + 11},  // only firms at 0 draw
      {1, 247, 0.0, 0, 0, false, 2 + 11},
      {1, 245, 1.0, 0, 0, false, 0},  // not yet
      {2, 247, 1.0, 0, 0, false, 0},  // not a pass-through scenario
      {0, 246, 1.0, 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    m.rng.draws = 0;
    m.p.flag_energyshocks = c.flag;
    m.p.passthrough = c.passthrough;
    m.t = c.t;
    m.t0 = 240;
    for (int i = 1; i <= N1; i++)
      for (int tt = 240; tt <= c.t; tt++) {
        m.A(tt, i) = 4;
        m.A_en(tt, i) = 2;
      }
    for (int i = 1; i <= N1; i++) m.pass_1(i) = c.pass_before;
    for (int j = 1; j <= N2; j++) m.pass_2(j) = c.pass_before;
    m.pass_1(1) = 1;
    m.pass_2(1) = 1;
    MACH(m);
    SCOPED_TRACE(::testing::Message() << "flag " << c.flag << " t " << c.t);
    const double first = c.first_reset ? c.pass_after : 1;
    EXPECT_EQ(m.pass_1(1), first);
    EXPECT_EQ(m.pass_2(1), first);
    for (int i = 2; i <= N1; i++) EXPECT_EQ(m.pass_1(i), c.pass_after);
    for (int j = 2; j <= N2; j++) EXPECT_EQ(m.pass_2(j), c.pass_after);
    EXPECT_EQ(m.rng.draws, c.pass_draws + N1 + N2);
  }
}

TEST_F(MachTest, PassThroughDrawsComeFirstKFirmsThenCFirms) {
  m.p.flag_energyshocks = 1;
  m.p.passthrough = 0.5;
  m.t = 246;
  m.t0 = 240;
  for (int i = 1; i <= N1; i++)
    for (int tt = 240; tt <= 246; tt++) {
      m.A(tt, i) = 4;
      m.A_en(tt, i) = 2;
    }
  Random replay = m.rng;
  MACH(m);
  for (int i = 1; i <= N1; i++) EXPECT_EQ(m.pass_1(i), replay.ran1() <= 0.5 ? 1 : 0);
  for (int j = 1; j <= N2; j++) EXPECT_EQ(m.pass_2(j), replay.ran1() <= 0.5 ? 1 : 0);
}

TEST_F(MachTest, CommitsLastPeriodsDeliveriesAndScrapping) {
  m.EI(2, 1) = 6;
  m.scrap_age(1) = 2;
  m.CapitalStock(1, 1) = 10;
  m.deltaCapitalStock(2, 1) = 2.5;
  m.mach.at(4, 3, 1).gtemp = 3;  // delivered last period
  m.mach.at(2, 1, 1).g = 5;      // stale count, replaced by the working copy
  m.mach.at(3, 2, 1).gtemp = 0;  // scrapped last period
  MACH(m);
  EXPECT_EQ(m.K(1), 4 + 6 - 2);
  EXPECT_EQ(m.scrap_age(1), 0);
  EXPECT_EQ(m.CapitalStock(1, 1), 12.5);
  EXPECT_EQ(m.n_mach(1), 4);
  const double expected[][3] = {{2, 1, 1}, {3, 2, 0}, {4, 3, 3}};
  for (const auto& e : expected) {
    const MachineCell& cell = m.mach.at(int(e[0]), int(e[1]), 1);
    EXPECT_EQ(cell.g, e[2]);
    EXPECT_EQ(cell.g_c, e[2]);
    EXPECT_EQ(cell.g_c2, e[2]);
    EXPECT_EQ(cell.g_c3, e[2]);
  }
  // weights: one of four machines at 1.25, three new ones at 1.25 too
  EXPECT_EQ(m.c2(1), 0.25 * 1.25 + 0.75 * 1.25);
}

TEST_F(MachTest, MarkUpFollowsMarketShareGrowth) {
  struct Case {
    double mu_prev, f2_prev, f2_prev2, mu;
  } cases[] = {
      {0.25, 0.375, 0.25, 0.25 * (1 + 0.5 * 0.125 / 0.25)},    // share grew by half
      {0.25, 0.125, 0.25, 0.25 * (1 - 0.5 * 0.125 / 0.25)},    // share fell by half
      {0.25, 0.5, 0.0, 0.25},                                  // no share two periods ago
      {0.25, 0.25, 0.25, 0.25},
  };
  for (const Case& c : cases) {
    SetUp();
    m.mu2(2, 7) = c.mu_prev;
    m.f2(2, 7) = c.f2_prev;
    m.f2(3, 7) = c.f2_prev2;
    MACH(m);
    EXPECT_EQ(m.mu2(1, 7), c.mu) << c.f2_prev << " after " << c.f2_prev2;
    EXPECT_EQ(m.p2(7), (1 + c.mu) * m.c2p(7));
  }
}

TEST_F(MachTest, FatalErrorsNameTheFirmAndPeriod) {
  struct Case {
    const char* what;
    std::function<void(Model&)> set;
    void (*step)(Model&);
    const char* console;
    const char* file;
  } cases[] = {
      {"vintage without labour productivity", [](Model& x) { x.A(3, 2) = 0; }, MACH,
       "\n\n ERROR: A_en(tt,i) = 0 in period 4 for K-firm 2",
       "\n A_en(tt,i) = 0 in period 4 for K-firm 2"},
      {"vintage without energy efficiency", [](Model& x) { x.A_en(4, 3) = -1; }, MACH,
       "\n\n ERROR: A_en(tt,i) = 0 in period 4 for K-firm 3",
       "\n A_en(tt,i) = 0 in period 4 for K-firm 3"},
      {"C-firm without machines", [](Model& x) { x.K(5) = 0; }, MACH,
       "\n\n ERROR n_mach = 0 in period 4 for C-firm 5",
       "\n n_mach = 0 in period 4 for C-firm 5"},
      {"C-firm losing all capital to age scrapping",
       [](Model& x) { x.scrap_age(6) = 6; }, MACH,
       "\n\n ERROR n_mach = 0 in period 4 for C-firm 6",
       "\n n_mach = 0 in period 4 for C-firm 6"},
      {"mark-up driven to zero by a share that vanished",
       [](Model& x) {
         x.p.deltami2 = 2;
         x.f2(2, 8) = 0;
         x.f2(3, 8) = 0.25;
       },
       MACH, "\n\n ERROR: mark-up out of range in period 4 for C-firm 8",
       "\n Mark-up out of range in period 4 for C-firm 8"},
      {"zero mark-up kept", [](Model& x) { x.mu2(2, 2) = 0; }, MACH,
       "\n\n ERROR: mark-up out of range in period 4 for C-firm 2",
       "\n Mark-up out of range in period 4 for C-firm 2"},
      {"supplier without labour productivity",
       [](Model& x) {
         for (int i = 1; i <= x.p.N1; i++) x.A1(i) = 1, x.A1_en(i) = 1;
         for (int j = 1; j <= x.p.N2; j++) x.fornit(j) = 1;
         x.A1(3) = 0;
       },
       BROCHURE, "\n\n ERROR: A1(i) = 0 in period 4 for K-firm 3",
       "\n A1(i) = 0 in period 4 for K-firm 3"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.set(m);
    const Texts got = fatal_texts([&] { c.step(m); });
    EXPECT_EQ(got.console, c.console) << c.what;
    EXPECT_EQ(got.file, c.file) << c.what;
  }
}

// Brochures and supplier choice. Every K-firm offers machines of labour productivity 4,
// energy efficiency 2 and emission intensity 1: at wage 2, energy price 1 and tax 0.5
// their running cost is 1.25, so with b = 1 a price of 2 makes an offer of 3.25.
class BrochureTest : public MachTest {
 protected:
  void SetUp() override {
    MachTest::SetUp();
    m.p.b = 1;
    m.p.Gamma = 0.5;
    for (int i = 1; i <= N1; i++) {
      m.A1(i) = 4;
      m.A1_en(i) = 2;
      m.A1_ef(i) = 1;
      m.p1(i) = 2;
    }
    for (int j = 1; j <= N2; j++) {
      m.fornit(j) = (j - 1) % N1 + 1;
      m.Match(j, int(m.fornit(j))) = 1;
    }
  }
  int links(int j) const {
    int n = 0;
    for (int i = 1; i <= N1; i++) n += m.Match(j, i) == 1;
    return n;
  }
};

TEST_F(BrochureTest, EqualOffersKeepTheCurrentSupplier) {
  // every C-firm already holds every brochure, the earlier K-firms' included
  for (int j = 1; j <= N2; j++)
    for (int i = 1; i <= N1; i++) m.Match(j, i) = 1;
  m.ftot(2) = 5;
  m.nclient(1) = 99;
  BROCHURE(m);
  for (int j = 1; j <= N2; j++) {
    EXPECT_EQ(m.fornit(j), (j - 1) % N1 + 1) << "C-firm " << j;
    EXPECT_EQ(links(j), 1);
    EXPECT_EQ(m.Match(j, int(m.fornit(j))), 1);
  }
  for (int i = 1; i <= N1; i++) EXPECT_EQ(m.nclient(i), 4);
  EXPECT_EQ(m.ftot(2), 0);
  EXPECT_EQ(m.rng.draws, N1 * 6) << "ROUND(0.5 x 12) brochures per K-firm";
}

TEST_F(BrochureTest, AKFirmWithoutClientsStillSendsOneBrochureAndWinsWhenCheapest) {
  // K-firm 3 has no clients but the cheapest offer; K-firms 1 and 2 have six clients each.
  for (int j = 1; j <= N2; j++) {
    for (int i = 1; i <= N1; i++) m.Match(j, i) = 0;
    m.fornit(j) = j % 2 + 1;
    m.Match(j, int(m.fornit(j))) = 1;
  }
  m.p1(3) = 1.5;
  Random replay = m.rng;
  BROCHURE(m);
  EXPECT_EQ(m.rng.draws, 3 + 3 + 1);
  for (int k = 0; k < 6; k++) replay.ran1();
  const int receiver = random_index(replay.ran1(), N1, N2, N2);
  for (int j = 1; j <= N2; j++) {
    EXPECT_EQ(m.fornit(j), j == receiver ? 3 : j % 2 + 1) << "C-firm " << j;
    EXPECT_EQ(links(j), 1);
  }
  EXPECT_EQ(m.nclient(3), 1);
  EXPECT_EQ(m.nclient(1) + m.nclient(2), N2 - 1);
}

TEST_F(BrochureTest, ACheaperOfferCountsOnlyWhenItsBrochureIsHeld) {
  // Gamma 0: one brochure per K-firm. With b = 4, K-firm 1 offers 1.75 + 4 x 1.25 = 6.75,
  // K-firm 2 3 + 4 x 1.25 = 8 and K-firm 3, which runs at 1.0 per unit (A1 8), 3 + 4 = 7.
  m.p.Gamma = 0;
  m.p.b = 4;
  m.A1(3) = 8;
  m.p1(1) = 1.75;
  m.p1(2) = 3;
  m.p1(3) = 3;
  Random replay = m.rng;
  BROCHURE(m);
  int receiver[4] = {0};
  for (int i = 1; i <= N1; i++) receiver[i] = random_index(replay.ran1(), N1, N2, N2);
  for (int j = 1; j <= N2; j++) {
    const int current = (j - 1) % N1 + 1;
    int expected = current;
    if (j == receiver[1]) expected = 1;                    // cheapest of all
    else if (current == 2 && j == receiver[3]) expected = 3;  // beats its current supplier
    EXPECT_EQ(m.fornit(j), expected) << "C-firm " << j;
    EXPECT_EQ(links(j), 1);
  }
  EXPECT_EQ(m.rng.draws, N1);
}

TEST_F(BrochureTest, AFirmWithoutSupplierDrawsOneFirstAndHoldsItsBrochure) {
  for (int i = 1; i <= N1; i++) m.Match(4, i) = m.Match(9, i) = 0;
  m.fornit(4) = 0;
  m.fornit(9) = N1 + 1;
  Random replay = m.rng;
  BROCHURE(m);
  const int first = random_index(replay.ran1(), N1, N2, N1);
  const int second = random_index(replay.ran1(), N1, N2, N1);
  EXPECT_EQ(m.fornit(4), first);
  EXPECT_EQ(m.fornit(9), second);
  EXPECT_EQ(m.Match(4, first), 1);
  EXPECT_EQ(m.Match(9, second), 1);
  double clients = 0;
  for (int i = 1; i <= N1; i++) clients += m.nclient(i);
  EXPECT_EQ(clients, N2);
}

}  // namespace
}  // namespace tarvo
