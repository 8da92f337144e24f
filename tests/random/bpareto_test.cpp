#include <gtest/gtest.h>

#include <cmath>

#include "random/random.hpp"

namespace tarvo {
namespace {

// With shape 1 the deviate is par_k / (1 - z (1 - par_k / par_p)): for z = 0.41599935...,
// 0.09196489... and 0.75641048... (the first uniforms of seed 1) and bounds 10, 100 that
// is 15.98, 10.90 and 31.33, rounded up.
TEST(Bpareto, InverseDistributionRoundedUpOneUniformEach) {
  Random r;
  r.seed = -1;
  const double expected[] = {16, 11, 32};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(bpareto(r, 1.0, 10.0, 100.0), expected[k]) << "draw " << k + 1;
    EXPECT_EQ(r.draws, k + 1);
  }
}

TEST(Bpareto, WholeNumbersWithinTheBounds) {
  Random r;
  r.seed = -42;
  for (int k = 0; k < 20000; k++) {
    const double x = bpareto(r, 0.08, 5.0, 60.0);
    ASSERT_EQ(x, std::floor(x));
    ASSERT_GE(x, 5.0);
    ASSERT_LE(x, 60.0);
  }
}

}  // namespace
}  // namespace tarvo
