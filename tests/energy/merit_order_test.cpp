// The dirty vintages taken from a heap come in the order of the literal search, repeated
// after every pick: on tied costs, zeros of both signs, infinities, NaN costs and
// capacities, negative costs and a vintage 1 that fails its own bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "energy/merit_order.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;

int literal_pick(const RowVector& G, const RowVector& C, int t, double& c_min) {
  c_min = 10 * C(1);
  int id = 1;
  for (int tt = 1; tt <= t; tt++) {
    if (G(tt) > 0 && C(tt) <= c_min) {
      id = tt;
      c_min = C(tt);
    }
  }
  return id;
}

TEST(DirtyMeritOrder, SamePicksAsTheSearchRepeatedAfterEveryPick) {
  std::mt19937 gen(5);
  const double costs[] = {0.025, 0.025, 0.03, 0.01, 0.0, -0.0, 1.0, INFINITY, -INFINITY,
                          NAN, -0.02, 0.0250000001, 0.3};
  const double capacities[] = {0.0, 0.0, 1.0, 2.5, 7.0, -1.0, NAN, 1e-9};
  int served = 0, none_left = 0;  // picks with capacity, picks without
  for (int round = 0; round < 3000; round++) {
    const int t = 1 + static_cast<int>(gen() % 40);
    RowVector G(t), C(t);
    for (int tt = 1; tt <= t; tt++) {
      // mostly finite costs, a few rounds with every kind
      const int kinds = round % 4 == 0 ? 13 : 7;
      C(tt) = costs[gen() % kinds];
      G(tt) = capacities[gen() % 8];
    }
    if (round % 5 == 1) C(1) = -0.5;  // vintage 1 above its own bound
    RowVector G_literal = G;
    DirtyMeritOrder order(G, C, t);
    for (int pick = 0; pick < t + 3; pick++) {
      double c = 0, c_literal = 0;
      const int id = order.next(G, C, c);
      const int id_literal = literal_pick(G_literal, C, t, c_literal);
      ASSERT_EQ(id, id_literal) << "round " << round << " pick " << pick;
      ASSERT_TRUE(same_bits(c, c_literal)) << "round " << round << " pick " << pick;
      (G(id) > 0 ? served : none_left)++;
      G(id) = 0;
      G_literal(id) = 0;
    }
  }
  EXPECT_GT(served, 10000);
  EXPECT_GT(none_left, 10000);
}

}  // namespace
}  // namespace tarvo
