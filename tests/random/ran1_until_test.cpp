#include <gtest/gtest.h>

#include "random/random.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// ran1_until draws what ran1 draws, from a fresh seed (the first draw seeds the generator)
// and on: each call stops at the first uniform accepted and counts every draw.
TEST(Ran1Until, SameDrawsAsRan1) {
  for (long seed : {-1L, -7L, -123456789L}) {
    Random a, b;
    a.seed = b.seed = seed;
    for (int k = 0; k < 300; k++) {
      const double limit = (k % 7 + 1) / 8.0;  // accept below limit
      double u;
      do {
        u = a.ran1();
      } while (!(u < limit));
      const double v = b.ran1_until([&](double x) { return x < limit; });
      ASSERT_TRUE(same_bits(u, v)) << seed << " " << k;
      ASSERT_EQ(a.draws, b.draws);
    }
    for (int k = 0; k < 50; k++) ASSERT_TRUE(same_bits(a.ran1(), b.ran1()));
  }
}

}  // namespace
}  // namespace tarvo::testing
