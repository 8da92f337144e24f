/*
 * Runs ALLOCATEBANKCUSTOMERS on freshly sized models and checks how it splits the C-firms (NL_2)
 * and K-firms (NL_1) over the banks. Each test builds its model through ready, since the step
 * needs a seeded stream and N1r and N2r set. The checks cover exact totals, bounds, repeatability
 * for a given seed, and the error raised when no split can reach the total.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "finance/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::TempDir;

// A sized model with the stream seeded and N1r, N2r set, as the initial conditions
// leave them before the capacities are drawn.
std::unique_ptr<Model> ready(const rapidjson::Document& d, const TempDir& dir, long seed) {
  auto m = testing::sized_model(d, dir.path());
  m->rng.seed = -seed;
  m->N1r = m->p.N1;
  m->N2r = m->p.N2;
  return m;
}

double sum(const RowVector& x) {
  double s = 0;
  for (int k = 1; k <= x.Ncols(); k++) s += x(k);
  return s;
}

TEST(AllocateBankCustomers, OneBankServesEveryFirm) {
  TempDir dir;
  auto m = ready(testing::small_document(), dir, 3);
  ASSERT_EQ(m->NB, 1);
  ALLOCATEBANKCUSTOMERS(*m);
  EXPECT_EQ(m->NL_2(1), 12);
  EXPECT_EQ(m->NL_1(1), 3);
}

TEST(AllocateBankCustomers, TenBanksWholeCapacitiesAddingUpExactly) {
  auto d = testing::baseline_document();
  testing::set_int(d, "params", "T", 2);
  for (long seed : {1L, 2L, 17L}) {
    TempDir dir;
    auto m = ready(d, dir, seed);
    ASSERT_EQ(m->NB, 10);
    ALLOCATEBANKCUSTOMERS(*m);
    for (int b = 1; b <= 10; b++) {
      EXPECT_EQ(m->NL_2(b), std::floor(m->NL_2(b)));
      EXPECT_EQ(m->NL_1(b), std::floor(m->NL_1(b)));
      EXPECT_GE(m->NL_2(b), 5);  // pareto_k
      EXPECT_LE(m->NL_2(b), 60);  // pareto_p
      EXPECT_GE(m->NL_1(b), 1);
      EXPECT_LE(m->NL_1(b), 15);  // ceil(50 * 60 / 200)
    }
    // Exact equality holds because whole numbers of this size add up in doubles without rounding.
    EXPECT_EQ(sum(m->NL_2), 200) << "seed " << seed;
    EXPECT_EQ(sum(m->NL_1), 50) << "seed " << seed;
    // The last value left in pareto_rv is bank 10's K-firm capacity, so the K-firm draws come
    // after the C-firm ones.
    EXPECT_EQ(m->pareto_rv, m->NL_1(10));
  }
}

TEST(AllocateBankCustomers, SameSeedSameCapacitiesAndSameStreamAfterwards) {
  auto d = testing::baseline_document();
  testing::set_int(d, "params", "T", 2);
  TempDir da, db;
  auto a = ready(d, da, 9), b = ready(d, db, 9);
  ALLOCATEBANKCUSTOMERS(*a);
  ALLOCATEBANKCUSTOMERS(*b);
  for (int k = 1; k <= 10; k++) {
    EXPECT_EQ(a->NL_2(k), b->NL_2(k));
    EXPECT_EQ(a->NL_1(k), b->NL_1(k));
  }
  EXPECT_EQ(a->rng.draws, b->rng.draws);
  // Equal counts alone would not show equal states, so the next number is compared too. This comes
  // last because ran1 advances the stream.
  EXPECT_EQ(a->rng.ran1(), b->rng.ran1());
}

// Bounds that cannot produce the exact sum stop the run after a fixed number of
// attempts instead of drawing for ever.
TEST(AllocateBankCustomers, ImpossibleSumsStopWithTheBounds) {
  struct Case {
    const char* name;
    int N1, N2;
    double pareto_k;
    const char* message;
    // One draw per bank and attempt: 1000000 attempts need 1000000 draws with one bank and
    // 10000000 with ten.
    long min_draws;
  } cases[] = {
      {"C-firm capacities above N2", 3, 12, 20.0,
       "bank capacities for C-firms drawn between pareto_k = 20 and pareto_p = 60 cannot add "
       "up to N2 = 12 over NB = 1 banks (no exact sum in 1000000 attempts)",
       1000000},
      // ten K-firm capacities of at least 1 cannot add up to 5
      {"K-firm capacities above N1", 5, 200, 5.0,
       "bank capacities for K-firms drawn between 0.125 and 2 (pareto_k and pareto_p scaled by "
       "N1/N2) cannot add up to N1 = 5 over NB = 10 banks (no exact sum in 1000000 attempts)",
       10000000},
  };
  // NB is not set here; the messages expect 1 bank for 12 C-firms and 10 for 200. In the second
  // case the K-firm bounds are 5 * 5 / 200 = 0.125 and 60 * 5 / 200 = 1.5, rounded up to 2.
  for (const auto& c : cases) {
    auto d = testing::baseline_document();
    testing::set_int(d, "params", "T", 2);
    testing::set_int(d, "params", "N1", c.N1);
    testing::set_int(d, "params", "N2", c.N2);
    testing::set_real(d, "params", "pareto_k", c.pareto_k);
    TempDir dir;
    auto m = ready(d, dir, 1);
    try {
      ALLOCATEBANKCUSTOMERS(*m);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.console_text, std::string("\n\n ERROR: ") + c.message) << c.name;
      EXPECT_EQ(e.file_text, std::string("\n ") + c.message) << c.name;
    }
    // A lower bound, because the second case also spends draws on C-firm capacities before the
    // K-firm attempts begin.
    EXPECT_GE(m->rng.draws, c.min_draws) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
