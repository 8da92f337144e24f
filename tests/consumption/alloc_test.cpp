#include <gtest/gtest.h>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

// Households with a budget and a preliminary price index, C-firms with shares, prices,
// output and last period's stock.
struct Market {
  double Cons, cpi;
  std::vector<double> f2, p2, Q2, N_prev;
};

std::unique_ptr<Model> market(const TempDir& dir, const Market& s) {
  const int N2 = static_cast<int>(s.f2.size());
  auto m = economy(dir, 2, N2);
  m->Cons = s.Cons;
  m->cpi(1) = s.cpi;
  set_household_deposits(*m, 1000);
  for (int j = 1; j <= N2; j++) {
    m->f2(1, j) = s.f2[j - 1];
    m->p2(j) = s.p2[j - 1];
    m->Q2(j) = s.Q2[j - 1];
    m->N(2, j) = s.N_prev[j - 1];
    m->Inventories(2, j) = s.N_prev[j - 1] * s.p2[j - 1];
  }
  return m;
}

// Shares 0.5 each, budget 100, prices 1, outputs 30 and 80: the first firm is rationed
// in round 1 and its customers' 20 go to the second firm in round 2.
TEST(Alloc, RationedDemandIsRedistributedInFurtherRounds) {
  TempDir dir;
  auto m = market(dir, {100, 1, {0.5, 0.5}, {1, 1}, {30, 80}, {0, 0}});
  m->l2(1) = m->l2(2) = 7;
  ALLOC(*m);
  EXPECT_EQ(m->D2(1, 1), 50);
  EXPECT_EQ(m->D2(1, 2), 70);
  EXPECT_EQ(m->S2(1, 1), 30);
  EXPECT_EQ(m->S2(1, 2), 70);
  EXPECT_EQ(m->l2(1), 21);
  EXPECT_EQ(m->l2(2), 1);
  EXPECT_EQ(m->Consumption, 100);
  EXPECT_EQ(m->Consumption_r, 100);
  EXPECT_EQ(m->cpi(1), 1);
  EXPECT_EQ(m->N(1, 1), 0);
  EXPECT_EQ(m->N(1, 2), 10);
  EXPECT_EQ(m->Deposits_h(1), 900);
  EXPECT_EQ(m->Deposits_hb(1, 1), 900);
  EXPECT_EQ(m->Outflows(1), 100);
  EXPECT_EQ(m->Deposits_2(1, 1), 30);
  EXPECT_EQ(m->Deposits_2(1, 2), 70);
  EXPECT_EQ(m->Inflows(1), 100);
  EXPECT_EQ(m->Deposits(1, 1), 1000);
  EXPECT_EQ(m->S2_temp(1, 2), 70);
}

TEST(Alloc, PriceIndexIsTheAveragePriceActuallyPaid) {
  TempDir dir;
  // the preliminary index is 1.5; the dear firm runs out, so more is bought cheaply
  auto m = market(dir, {120, 1.5, {0.5, 0.5}, {1, 2}, {1000, 10}, {0, 0}});
  ALLOC(*m);
  EXPECT_EQ(m->S2(1, 2), 20);
  EXPECT_DOUBLE_EQ(m->S2(1, 1), 100);
  EXPECT_DOUBLE_EQ(m->Consumption_r, 110);
  EXPECT_DOUBLE_EQ(m->cpi(1), 120.0 / 110);
}

TEST(Alloc, BudgetBelowOneIsNotAllocated) {
  TempDir dir;
  auto m = market(dir, {0.99, 1, {0.5, 0.5}, {1, 1}, {30, 80}, {2, 0}});
  m->l2(1) = 3;
  m->l2(2) = 4;
  ALLOC(*m);
  for (int j = 1; j <= 2; j++) {
    EXPECT_EQ(m->D2(1, j), 0);
    EXPECT_EQ(m->S2(1, j), 0);
  }
  EXPECT_EQ(m->l2(1), 3);
  EXPECT_EQ(m->l2(2), 4);
  EXPECT_EQ(m->Consumption, 0);
  EXPECT_EQ(m->Deposits_h(1), 1000);
  EXPECT_EQ(m->N(1, 1), 32);  // everything produced is stored
  EXPECT_EQ(m->N(1, 2), 80);
}

TEST(Alloc, WithoutInventoriesUnsoldOutputPerishes) {
  TempDir dir;
  auto m = market(dir, {50, 1, {0.5, 0.5}, {1, 1}, {30, 80}, {4, 6}});
  m->p.flag_inventories = 0;
  ALLOC(*m);
  EXPECT_EQ(m->S2(1, 1), 25);
  EXPECT_EQ(m->N(1, 1), 4);
  EXPECT_EQ(m->N(1, 2), 6);
}

// A rationed firm sells its whole stock, but S2 / p2 can come out one rounding step above
// it; the tiny negative stock is set to 0.
TEST(Alloc, RoundingResidueOfInventoriesIsCleared) {
  const double q = 26.252, n0 = 4.954, p = 1.624;
  ASSERT_LT(n0 + (q - ((q + n0) * p) / p), 0);  // the fixture shows the residue
  TempDir dir;
  auto m = market(dir, {200, 1.312, {0.5, 0.5}, {p, 1}, {q, 1000}, {n0, 0}});
  ALLOC(*m);
  EXPECT_EQ(m->S2(1, 1), (q + n0) * p);
  EXPECT_EQ(m->N(1, 1), 0);
}

// With no firm rationed the round-1 receipts can exceed the budget by rounding; sales are
// cut back so that households never pay more than they meant to.
TEST(Alloc, OverspendingIsCorrected) {
  const double Cons = 994.87, f[] = {0.25, 0.25, 0.5}, p[] = {1.58, 1.48, 2.31};
  double cpi = 0.0, raw = 0.0;
  for (int j = 0; j < 3; j++) cpi += f[j] * p[j];
  for (int j = 0; j < 3; j++) raw += ((Cons / cpi) * f[j]) * p[j];
  ASSERT_GT(raw, Cons);  // the fixture overspends
  TempDir dir;
  auto m =
      market(dir, {Cons, cpi, {0.25, 0.25, 0.5}, {1.58, 1.48, 2.31}, {1e4, 1e4, 1e4}, {0, 0, 0}});
  ALLOC(*m);
  double sum = 0.0;
  for (int j = 1; j <= 3; j++) sum += m->S2(1, j);
  EXPECT_LE(m->Consumption, Cons);
  EXPECT_EQ(m->Consumption, sum);
  EXPECT_NEAR(m->Consumption, Cons, 1e-9);
  EXPECT_EQ(m->Deposits_h(1), 1000 - m->Consumption);
}

TEST(Alloc, OutputDamageModes) {
  {  // proportional
    TempDir dir;
    auto m = market(dir, {100, 1, {0.5, 0.5}, {1, 1}, {40, 80}, {0, 0}});
    m->p.flag_outputshocks = 1;
    m->shocks_output2(1) = 0.25;
    m->shocks_output2(2) = 0.5;
    ALLOC(*m);
    EXPECT_EQ(m->Q2(1), 30);
    EXPECT_EQ(m->Q2(2), 40);
  }
  {  // aggregate: the integer part of share x total output, placed on drawn firms
    TempDir dir;
    auto m = market(dir, {0, 1, {0.5, 0.5}, {1, 1}, {40, 80}, {0, 0}});
    m->p.flag_outputshocks = 2;
    m->shocks_output2(1) = 0.505;  // loss 60
    ALLOC(*m);
    EXPECT_EQ(m->Q2(1) + m->Q2(2), 60);
    EXPECT_GE(m->rng.draws, 1);
  }
}

// The aggregate loss goes to the first drawn firm that has enough, the draw rule being
// the model's random index.
TEST(Alloc, AggregateOutputDamageFollowsTheDraws) {
  TempDir dir;
  auto m =
      market(dir, {0, 1, {0.25, 0.25, 0.25, 0.25}, {1, 1, 1, 1}, {10, 10, 10, 10}, {0, 0, 0, 0}});
  m->p.flag_outputshocks = 2;
  m->shocks_output2(1) = 0.1;  // loss 4
  Random replay;
  replay.seed = m->rng.seed;
  const int first = random_index(replay.ran1(), m->p.N1, 4, 4);
  ALLOC(*m);
  EXPECT_EQ(m->rng.draws, 1);
  for (int j = 1; j <= 4; j++) EXPECT_EQ(m->Q2(j), j == first ? 6 : 10) << j;
}

TEST(Alloc, InventoryDamageLowersUnitsAndValue) {
  {  // proportional
    TempDir dir;
    auto m = market(dir, {0, 1, {0.5, 0.5}, {2, 3}, {0, 0}, {10, 20}});
    m->p.flag_inventshocks = 1;
    m->shocks_invent(1) = 0.1;
    m->shocks_invent(2) = 0.5;
    ALLOC(*m);
    EXPECT_EQ(m->N(2, 1), 9);
    EXPECT_EQ(m->N(2, 2), 10);
    EXPECT_DOUBLE_EQ(m->Loss_Inventories(1), 2);
    EXPECT_DOUBLE_EQ(m->Loss_Inventories(2), 30);
    EXPECT_DOUBLE_EQ(m->Inventories(2, 1), 18);
    EXPECT_DOUBLE_EQ(m->Inventories(2, 2), 30);
  }
  {  // aggregate: 12 units of 30, at each firm's unit value
    TempDir dir;
    auto m = market(dir, {0, 1, {0.5, 0.5}, {2, 3}, {0, 0}, {10, 20}});
    m->p.flag_inventshocks = 2;
    m->shocks_invent(1) = 0.4;
    ALLOC(*m);
    EXPECT_EQ(m->N(2, 1) + m->N(2, 2), 18);
    const double lost_value = (20 - m->Inventories(2, 1)) + (60 - m->Inventories(2, 2));
    EXPECT_DOUBLE_EQ(m->Loss_Inventories(1) + m->Loss_Inventories(2), lost_value);
    EXPECT_DOUBLE_EQ(m->Inventories(2, 1), 2 * m->N(2, 1));
    EXPECT_DOUBLE_EQ(m->Inventories(2, 2), 3 * m->N(2, 2));
  }
}

// Risk-weighted damage accepts a drawn firm with probability risk_c: with every weight 0
// no firm can ever be hit, and the run stops instead of drawing for ever.
TEST(Alloc, DamageThatCanNeverBePlacedStopsTheRun) {
  struct Case {
    int output_mode, invent_mode;
    double share;
    const char* what;
  } cases[] = {
      {3, 0, 0.5, "output damage"},
      {0, 3, 0.5, "inventory damage"},
      {2, 0, 1.5, "output damage"},  // a share above 1 exhausts every firm
      {0, 2, 1.5, "inventory damage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto m = market(dir, {0, 1, {0.5, 0.5}, {1, 1}, {40, 80}, {10, 20}});
    m->p.flag_outputshocks = c.output_mode;
    m->p.flag_inventshocks = c.invent_mode;
    m->shocks_output2(1) = c.share;
    m->shocks_invent(1) = c.share;
    const ModelError e = model_error([&] { ALLOC(*m); });
    EXPECT_EQ(e.console_text,
              std::string("\n\n ERROR: No C-firm left to bear the ") + c.what + " in period 10");
    EXPECT_EQ(e.file_text,
              std::string("\n No C-firm left to bear the ") + c.what + " in period 10");
  }
}

TEST(Alloc, RiskWeightedDamageHitsOnlyExposedFirms) {
  TempDir dir;
  auto m = market(dir, {0, 1, {0.5, 0.5}, {1, 1}, {40, 80}, {10, 20}});
  m->p.flag_outputshocks = 3;
  m->p.flag_inventshocks = 3;
  m->shocks_output2(1) = 0.25;  // 30 units
  m->shocks_invent(1) = 0.2;    // 6 units
  m->risk_c(2) = 1;
  ALLOC(*m);
  EXPECT_EQ(m->Q2(1), 40);
  EXPECT_EQ(m->Q2(2), 50);
  EXPECT_EQ(m->N(2, 1), 10);
  EXPECT_EQ(m->N(2, 2), 14);
}

}  // namespace
}  // namespace tarvo::testing
