// floor_of and round_half_down give what std::floor and ROUND give, bit for bit: at
// zeros of either sign, halves, the ends of the range they work in themselves, subnormals,
// infinities and NaN, and at random doubles of every size.
#include "consumption/floor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "random/random.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;

void expect_same(double x) {
  EXPECT_TRUE(same_bits(floor_of(x), std::floor(x))) << x;
  EXPECT_TRUE(same_bits(round_half_down(x), ROUND(x))) << x;
}

TEST(FloorOf, SameAsTheLibraryAtEdges) {
  const double two52 = 4503599627370496.0;
  for (double x : {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 1.0, -1.0,
                   0.49999999999999994, -0.49999999999999994, 0.9999999999999999,
                   -0.9999999999999999, 1e-310, -1e-310, two52, -two52,
                   std::nextafter(two52, 0.0), -std::nextafter(two52, 0.0), two52 + 2,
                   -two52 - 2, 9.3e18, -9.3e18, 1e300, -1e300,
                   std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(),
                   -std::numeric_limits<double>::quiet_NaN()})
    for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, 2 * x + 1)}) expect_same(y);
}

TEST(FloorOf, SameAsTheLibraryAtRandomDoubles) {
  std::mt19937_64 gen(5);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t u = gen();
    double x;
    std::memcpy(&x, &u, sizeof x);  // every exponent
    expect_same(x);
    const double scale = std::ldexp(1.0, static_cast<int>(gen() % 60));
    expect_same(std::ldexp(static_cast<double>(gen() >> 11), -53) * scale *
                (gen() % 2 ? 1 : -1));  // fractions near whole numbers of every size
    expect_same(std::floor(x) + 0.5);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tarvo
