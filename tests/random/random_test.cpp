/*
 * Checks the uniform generator and the deviates built on it, with exact values where the stream is
 * known and with ranges and sample means elsewhere. Some tests run a second Random from the same
 * seed and rebuild the expected deviate from its raw uniforms, so they fix the number and order of
 * the draws as well as the result. Each stream gets its negative seed before the first draw.
 */
#include "random/random.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo {
namespace {

TEST(Ran1, PublishedFirstValuesForSeeds1And7) {
  struct Case {
    long seed;
    double v[3];
  } cases[] = {{-1, {0.41599935685098144, 0.09196489075755929, 0.7564104859514211}},
               {-7, {0.12283649999780417, 0.4284699752128078, 0.643754235302915}}};
  for (const auto& c : cases) {
    Random r;
    r.seed = c.seed;
    for (double v : c.v) EXPECT_EQ(r.ran1(), v) << "seed " << -c.seed;
  }
}

TEST(Ran1, SameSeedSameStreamAndOpenInterval) {
  Random a, b;
  a.seed = b.seed = -12345;
  for (int k = 0; k < 100000; k++) {
    double x = a.ran1();
    ASSERT_EQ(x, b.ran1());
    ASSERT_GT(x, 0.0);
    ASSERT_LE(x, 0.99999988);
  }
}

TEST(Gasdev, DrawsInPairsAndSecondCallDrawsNothing) {
  Random r, u;
  r.seed = u.seed = -3;
  double first = r.gasdev();
  long used = r.draws;
  EXPECT_GE(used, 2);
  EXPECT_EQ(used % 2, 0);
  // the first call returns the deviate of the second-drawn coordinate
  double v1 = 0, v2 = 0, rsq = 0;
  // Replays the pairs the first call consumed. Rejected pairs are overwritten, so the loop ends
  // with the accepted v1, v2 and rsq.
  for (long k = 0; k < used; k += 2) {
    v1 = 2.0 * u.ran1() - 1.0;
    v2 = 2.0 * u.ran1() - 1.0;
    rsq = v1 * v1 + v2 * v2;
  }
  double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
  EXPECT_EQ(first, v2 * fac);
  EXPECT_EQ(r.gasdev(), v1 * fac);
  EXPECT_EQ(r.draws, used);
}

TEST(Bnldev, DirectMethodDrawsExactlyNUniforms) {
  Random r, u;
  r.seed = u.seed = -11;
  double x = r.bnldev(0.7, 10);
  EXPECT_EQ(r.draws, 10);
  int below = 0;
  for (int k = 0; k < 10; k++)
    if (u.ran1() < 0.3) below++;
  // For a probability above 0.5 the uniforms below 1 - 0.7 = 0.3 are counted and the result is n
  // minus that count.
  EXPECT_EQ(x, 10 - below);

  Random z;
  z.seed = -11;
  EXPECT_EQ(z.bnldev(0.4, 0), 0.0);
  EXPECT_EQ(z.draws, 0);
  // a negative probability: n uniforms drawn, none below it
  EXPECT_EQ(z.bnldev(-0.2, 7), 0.0);
  EXPECT_EQ(z.draws, 7);
}

TEST(Bnldev, LargeNMethodsStayInRangeWithPlausibleMean) {
  Random r;
  r.seed = -5;
  double sum = 0;
  for (int k = 0; k < 2000; k++) {
    double x = r.bnldev(0.3, 100);  // rejection method
    ASSERT_GE(x, 0);
    ASSERT_LE(x, 100);
    ASSERT_EQ(x, std::floor(x));
    sum += x;
  }
  EXPECT_NEAR(sum / 2000, 30.0, 1.0);
  double s2 = 0;
  for (int k = 0; k < 2000; k++) s2 += r.bnldev(0.01, 50);  // Poisson-like method
  EXPECT_NEAR(s2 / 2000, 0.5, 0.1);
}

TEST(Betadev, InUnitIntervalWithBetaMean) {
  Random r;
  r.seed = -9;
  double s = 0;
  for (int k = 0; k < 20000; k++) {
    double x = r.betadev(2.0, 6.0);
    ASSERT_GT(x, 0.0);
    ASSERT_LT(x, 1.0);
    s += x;
  }
  // The mean is 2 / (2 + 6) = 0.25; the standard error over 20000 draws is about 0.001.
  EXPECT_NEAR(s / 20000, 0.25, 0.01);
}

TEST(Gammln, MatchesLogGamma) {
  for (double x : {0.5, 1.0, 3.0, 10.5, 100.0}) EXPECT_NEAR(gammln(x), std::lgamma(x), 1e-9);
}

// An exact half goes to the lower whole number on both sides of zero, unlike std::round: 2.5 gives
// 2 and -0.5 gives -1.
TEST(Round, HalvesGoDown) {
  struct {
    double x, r;
  } cases[] = {{2.5, 2}, {2.6, 3}, {-0.5, -1}, {-2.5, -3}, {2.50001, 3}, {3.0, 3}, {-2.4, -2}};
  for (auto c : cases) EXPECT_EQ(ROUND(c.x), c.r) << c.x;
}

}  // namespace
}  // namespace tarvo
