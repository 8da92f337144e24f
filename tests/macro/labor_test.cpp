#include <gtest/gtest.h>

#include <cmath>

#include "consumption/tiny_economy.hpp"
#include "macro/steps.hpp"

namespace tarvo::testing {
namespace {

// Every K-firm has four clients ordering one machine each; C-firms want 10 workers each.
// Research and energy take 18 workers; production labour is 10 % short.
struct ShortLabour : TinyEconomy {
  ShortLabour() {
    for (int j = 1; j <= m.p.N2; j++) {
      order(j, 1, 0);
      m.Ld2(j) = 10;
      m.A2e(j) = 2;
      m.Q2(j) = 20;
    }
    for (int i = 1; i <= m.p.N1; i++) m.Q1(i) = m.Ld1(i) = 4;
    m.LD1rdtot = 10;
    m.LDentot = 8;
    m.LS = 18 + 0.9 * 132;
  }
};

TEST(Labor, ShortageScalesAllProductionLabourAlikeAndCutsOrdersToOutput) {
  ShortLabour e;
  Model& m = e.m;
  const double s = (m.LS - 18) / 132;
  LABOR(m);
  for (int j = 1; j <= m.p.N2; j++) {
    EXPECT_EQ(m.Ld2(j), 10 * s);
    EXPECT_DOUBLE_EQ(m.Ld2(j), 9);
    EXPECT_EQ(m.Q2(j), m.Ld2(j) * 2);
  }
  double ordered[4] = {0, 0, 0, 0};
  for (int j = 1; j <= m.p.N2; j++) ordered[static_cast<int>(m.fornit(j))] += m.I(j) / 2;
  for (int i = 1; i <= m.p.N1; i++) {
    EXPECT_EQ(m.Ld1(i), 4 * s);
    EXPECT_EQ(m.Q1(i), 3);  // floor(3.6)
    EXPECT_EQ(ordered[i], m.Q1(i)) << "order book of K-firm " << i;
  }
  EXPECT_DOUBLE_EQ(m.LD2tot, 108);
  EXPECT_DOUBLE_EQ(m.LD1tot, 10.8);
  EXPECT_EQ(m.LD, m.LD1tot + m.LD2tot + m.LD1rdtot + m.LDentot);
  EXPECT_EQ(m.LD2, m.LD2tot + m.LD1tot);
  EXPECT_NEAR(m.LD, m.LS, 1e-9);
}

TEST(Labor, OrderCutsDrawOneUniformPerAttemptKFirmsInTurn) {
  ShortLabour e;
  Model& m = e.m;
  LABOR(m);
  // The same stream: each K-firm draws until it hits one of its own clients with an order.
  Random r;
  r.seed = -7;
  int cut[4] = {0, 0, 0, 0};
  for (int i = 1; i <= 3; i++) {
    while (cut[i] == 0) {
      const int j = random_index(r.ran1(), 3, 12, 12);
      if ((j - 1) % 3 + 1 == i) cut[i] = j;
    }
  }
  EXPECT_EQ(m.rng.draws, r.draws);
  for (int j = 1; j <= m.p.N2; j++) {
    const bool hit = cut[static_cast<int>(m.fornit(j))] == j;
    EXPECT_EQ(m.I(j), hit ? 0 : 2) << "C-firm " << j;
    EXPECT_EQ(m.EI(1, j), m.I(j));
    EXPECT_EQ(m.SI(j), 0);
  }
  EXPECT_EQ(m.ranj, cut[3]);
}

TEST(Labor, CutFallsOnExpansionOnlyBelowItAndIdleKFirmsDrawNothing) {
  TinyEconomy e;
  Model& m = e.m;
  e.order(1, 8, 2);  // K-firm 1's only order: 10 machines
  e.order(2, 5, 5);  // K-firm 2's only order: 10 machines
  m.Q1(1) = m.Ld1(1) = 10;
  m.Q1(2) = m.Ld1(2) = 10;
  m.Q1(3) = 3;  // overstaffed: its rationed output still rounds to 3
  m.Ld1(3) = 4;
  m.LS = 18;  // s = 0.75
  LABOR(m);
  EXPECT_EQ(m.Q1(1), 7);
  EXPECT_EQ(m.Q1(2), 7);
  EXPECT_EQ(m.Q1(3), 3);
  EXPECT_EQ(m.Ld1(3), 3);
  EXPECT_EQ(m.I(1), e.machines(7));
  EXPECT_EQ(m.EI(1, 1), e.machines(7));
  EXPECT_EQ(m.SI(1), 0);
  EXPECT_EQ(m.I(2), e.machines(7));
  EXPECT_EQ(m.EI(1, 2), e.machines(5));
  EXPECT_EQ(m.SI(2), e.machines(2));
  EXPECT_EQ(m.reduction, 0);  // last firm with a cut: K-firm 2
  // Draws only until K-firm 1 hits client 1 and K-firm 2 hits client 2.
  Random r;
  r.seed = -7;
  while (random_index(r.ran1(), 3, 12, 12) != 1) {
  }
  while (random_index(r.ran1(), 3, 12, 12) != 2) {
  }
  EXPECT_EQ(m.rng.draws, r.draws);
}

TEST(Labor, ExactlyEnoughLabourRationsNothingAndDrawsNothing) {
  ShortLabour e;
  Model& m = e.m;
  m.LS = 18 + 132;
  m.Transfer_shock = 2.5;
  LABOR(m);
  EXPECT_EQ(m.rng.draws, 0);
  EXPECT_EQ(m.LSe, 0);
  EXPECT_EQ(m.Ld2(1), 10);
  EXPECT_EQ(m.Q1(1), 4);
  EXPECT_EQ(m.I(1), e.machines(1));
  EXPECT_EQ(m.LD1tot, 12);
  EXPECT_EQ(m.LD2tot, 120);
  EXPECT_EQ(m.LD, 150);
  EXPECT_EQ(m.G, 2.5);  // full employment: only the compensation transfer
  EXPECT_EQ(m.Benefits, m.G);
}

TEST(Labor, SupplyGrowsFromPeriod201) {
  struct Case {
    int t;
    double LS;
  } cases[] = {{200, 1000}, {201, 1000 * 1.5}, {202, 1000 * 1.5}};
  for (const auto& c : cases) {
    TinyEconomy e;
    e.m.p.g_ls = 1.5;
    e.m.LS = 1000;
    e.m.t = c.t;
    LABOR(e.m);
    EXPECT_EQ(e.m.LS, c.LS) << "t = " << c.t;
    EXPECT_EQ(e.m.LSe, c.LS);
  }
}

TEST(Labor, BenefitsPayTheRateOnUnemploymentPlusTheTransfer) {
  struct Case {
    int flag_desc, t;
    double wu;
  } cases[] = {{0, 250, 0.4}, {2, 199, 0.4}, {2, 200, 0.45}, {3, 199, 0.4}, {3, 200, 0.6}};
  for (const auto& c : cases) {
    TinyEconomy e;
    Model& m = e.m;
    m.p.wu = 0.4;
    m.p.g_ls = 1;
    m.p.flag_desc = c.flag_desc;
    m.t = c.t;
    m.w(2) = 3;
    m.LS = 100;
    m.Ld2(1) = 30;
    m.LD1rdtot = 5;
    m.LDentot = 5;
    m.Transfer_shock = 1;
    LABOR(m);
    EXPECT_EQ(m.p.wu, c.wu) << c.flag_desc << " " << c.t;
    EXPECT_EQ(m.LD, 40);
    EXPECT_EQ(m.G, c.wu * 3 * 60 + 1);
    EXPECT_EQ(m.Benefits, m.G);
  }
}

TEST(Labor, OrderBookThatCanNeverShrinkStops) {
  TinyEconomy e;
  Model& m = e.m;
  m.Q1(2) = m.Ld1(2) = 5;  // output without any client order left to cut
  m.LS = 2;
  expect_model_error(
      [&] { LABOR(m); },
      "\n\n ERROR: Labour rationing: no client order left to cut in period 5 for K-firm 2",
      "\n Labour rationing: no client order left to cut in period 5 for K-firm 2");
}

// A machine size that is no binary fraction leaves a float residue: output falls from just
// above 10 machines to 10, and every client order of 3 machines (3 * 0.1 capital units) is
// cut back onto itself. Drawing those clients again could never shrink the order book.
TEST(Labor, OrderBookThatCutsBackOntoItselfStops) {
  TinyEconomy e(0.1);
  Model& m = e.m;
  for (int j = 1; j <= m.p.N2; j++)
    if (m.fornit(j) == 1) e.order(j, 3, 0);
  m.Q1(1) = std::nextafter(10.0, 11.0);
  m.Ld1(1) = 10.2;
  m.LS = 10.1;  // output floor(10.1) = 10 machines
  expect_model_error(
      [&] { LABOR(m); },
      "\n\n ERROR: Labour rationing: no client order left to cut in period 5 for K-firm 1",
      "\n Labour rationing: no client order left to cut in period 5 for K-firm 1");
  EXPECT_EQ(m.Q1(1), 10);
  for (int j = 1; j <= m.p.N2; j++) {
    if (m.fornit(j) != 1) continue;
    EXPECT_EQ(m.I(j), 3 * 0.1) << j;
  }
}


// Only entries of exactly 1 make clients: other values in a K-firm's column, entries
// written twice and C-firms holding several brochures change no count of open orders.
TEST(Labor, OpenOrdersCountEachClientOnce) {
  {
    TinyEconomy e;
    Model& m = e.m;
    for (int j = 1; j <= m.p.N2; j++) {
      if (m.Match(j, 2) == 1) continue;
      m.Match(j, 2) = j % 3 == 0 ? 2 : j % 3 == 1 ? 0.5 : -0.0;
      m.Match(j, 2) = double(m.Match(j, 2));
    }
    m.Q1(2) = m.Ld1(2) = 5;  // still no client order left to cut
    m.LS = 2;
    expect_model_error(
        [&] { LABOR(m); },
        "\n\n ERROR: Labour rationing: no client order left to cut in period 5 for K-firm 2",
        "\n Labour rationing: no client order left to cut in period 5 for K-firm 2");
  }
  {
    TinyEconomy e(0.1);
    Model& m = e.m;
    for (int j = 1; j <= m.p.N2; j++) {
      if (m.fornit(j) != 1) continue;
      e.order(j, 3, 0);
      m.Match(j, 1) = 1;  // once more
      m.Match(j, m.p.N1) = 1;
    }
    m.Q1(1) = std::nextafter(10.0, 11.0);
    m.Ld1(1) = 10.2;
    m.LS = 10.1;
    expect_model_error(
        [&] { LABOR(m); },
        "\n\n ERROR: Labour rationing: no client order left to cut in period 5 for K-firm 1",
        "\n Labour rationing: no client order left to cut in period 5 for K-firm 1");
  }
}

}  // namespace
}  // namespace tarvo::testing
