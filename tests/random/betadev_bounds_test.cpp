// The beta deviate rejects most pairs of uniforms with tables of lower bounds instead of pow.
// Against Johnk's rejection as written: the same values bit for bit, the same uniforms drawn,
// the same errors, for shapes that are common, degenerate, extreme, repeated (tables get
// built, and evicted when more exponents are in use) and new at every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "random/random.hpp"

namespace tarvo {
namespace {

const double inf = std::numeric_limits<double>::infinity();

// Johnk's rejection, literally, on the reference stream.
double literal_betadev(Random& r, double alfa, double beta, long max_attempts) {
  auto fail = [&](const char* why) {
    std::ostringstream s;
    s << "Beta deviate with shapes " << alfa << " and " << beta << " cannot be drawn (" << why
      << ")";
    throw DrawError{s.str()};
  };
  if (alfa < 0 || beta < 0 || std::isnan(alfa) || std::isnan(beta) || (alfa == 0 && beta == 0))
    fail("a shape is negative, undefined or both are 0");
  double U = r.ran1();
  double V = r.ran1();
  double den = std::pow(U, 1.0 / alfa) + std::pow(V, 1.0 / beta);
  long attempts = 1;
  while (!(den > 0.0 && den <= 1.0)) {
    if (attempts == max_attempts) fail("every attempt was rejected");
    attempts++;
    U = r.ran1();
    V = r.ran1();
    den = std::pow(U, 1.0 / alfa) + std::pow(V, 1.0 / beta);
  }
  return std::pow(U, 1.0 / alfa) / den;
}

// The deviate's bits or the error's text, and the uniforms drawn so far.
struct Outcome {
  std::string what;
  long draws;
  bool operator==(const Outcome&) const = default;
};

template <class Draw>
Outcome outcome(Random& r, Draw draw) {
  std::string what;
  try {
    what = std::to_string(std::bit_cast<std::uint64_t>(draw()));
  } catch (const DrawError& e) {
    what = e.what;
  }
  return {what, r.draws};
}

struct Shapes {
  double a, b;
  long max_attempts;
  int calls;
};

const Shapes cases[] = {
    {3, 3, max_beta_attempts, 300},  {1, 1, max_beta_attempts, 300},
    {0.5, 2, max_beta_attempts, 300}, {2, 0.5, 3, 300},
    {50, 50, 3000, 2},               {3, 3, 1, 50},  // the bound at the first attempt
    {1, 1, 0, 50},                   // no bound
    {0, 1, max_beta_attempts, 100},  {1, 0, max_beta_attempts, 100},
    {0, 3, max_beta_attempts, 100},  {inf, 2, 500, 2},
    {2, inf, 500, 2},                {inf, inf, 500, 2},
    {-0.0, 1, 500, 2},               {1, -0.0, 500, 2},
    {1e-300, 1, max_beta_attempts, 100}, {1e300, 1e300, 500, 2},
    {5e-324, 2, max_beta_attempts, 100}, {1e308, 0.7, 2000, 20},
    {1e-3, 1e-3, max_beta_attempts, 200}, {1e-2, 1e-2, max_beta_attempts, 200},
    {0.0001, 3, max_beta_attempts, 100}, {1, 200, max_beta_attempts, 100},
    {5, 1e-5, max_beta_attempts, 100},  {1.2, 13450, max_beta_attempts, 3},
    {3, 3, max_beta_attempts, 100},  // back after other exponents took the tables
};

TEST(BetadevBounds, SameDeviatesDrawsAndErrorsAsTheLiteralRejection) {
  for (long seed = 1; seed <= 8; seed++) {
    Random fast, ref, shapes;
    fast.seed = ref.seed = -seed;
    shapes.seed = -1000 - seed;
    auto compare = [&](double a, double b, long max_attempts) {
      Outcome f = outcome(fast, [&] { return fast.betadev(a, b, max_attempts); });
      Outcome r = outcome(ref, [&] { return literal_betadev(ref, a, b, max_attempts); });
      ASSERT_EQ(f, r) << "seed " << seed << " shapes " << a << ", " << b;
    };
    for (const Shapes& c : cases)
      for (int k = 0; k < c.calls; k++) compare(c.a, c.b, c.max_attempts);
    // a first shape new at every call (a damaged R&D shape), the second fixed or new too
    for (int k = 0; k < 300; k++) {
      double s = shapes.ran1();
      compare(3 * (1 - s), 3, max_beta_attempts);
      compare(1 + 40 * s, 0.5 + 40 * shapes.ran1(), 400);
    }
    // the streams are in the same state
    for (int k = 0; k < 100; k++) ASSERT_EQ(fast.ran1(), ref.ran1()) << "seed " << seed;
  }
}

// Seeds outside 1 .. 2^31 - 2 set in the middle of a stream (the generator's step maps 2^31 - 1
// to 0, which makes it start afresh; larger ones take it back into range), each followed by
// deviates of several shapes, so that the bounds meet the states the stream reaches after them.
TEST(BetadevBounds, SameAsTheLiteralRejectionAfterUnusualSeeds) {
  const Shapes after[] = {{1, 200, max_beta_attempts, 1}, {3, 3, max_beta_attempts, 6},
                          {0.5, 2, max_beta_attempts, 3}, {2, 0.5, 3, 3}};
  for (long odd : {2147483647L, 2147483647L + 7, 0L, 1000000000000L, -2147483647L - 100}) {
    Random fast, ref;
    fast.seed = ref.seed = -5;
    for (int k = 0; k < 50; k++) {
      fast.betadev(3, 3);
      literal_betadev(ref, 3, 3, max_beta_attempts);
    }
    for (int k = 0; k < 20; k++) {
      fast.seed = ref.seed = odd;
      for (const Shapes& c : after)
        for (int m = 0; m < c.calls; m++) {
          Outcome f = outcome(fast, [&] { return fast.betadev(c.a, c.b, c.max_attempts); });
          Outcome r = outcome(ref, [&] { return literal_betadev(ref, c.a, c.b, c.max_attempts); });
          ASSERT_EQ(f, r) << "seed " << odd << " shapes " << c.a << ", " << c.b;
          ASSERT_EQ(fast.seed, ref.seed);
        }
    }
    for (int k = 0; k < 100; k++) ASSERT_EQ(fast.ran1(), ref.ran1()) << "seed " << odd;
  }
}

// What the bounds rest on: pow(u, e) for e >= 0 does not fall below pow of a smaller u by
// more than 4 ulps relative (plus 4 subnormal ulps absolute); checked against the floor of
// u's cell as betadev uses it: u is the uniform of an integer iy in 1 .. 2^31 - 2, its cell
// is iy >> 21 and the floor is the uniform of the cell's smallest iy (1 in cell 0).
TEST(BetadevBounds, PowIsNonDecreasingInTheBaseWithinAFewUlps) {
  using random_detail::AM, random_detail::IM, random_detail::RNMX;
  auto uniform = [](long iy) { return std::min(AM * iy, RNMX); };
  Random r;
  r.seed = -77;
  std::vector<double> exps = {0, inf, 1.0 / 3, 1, 2, 0.5, 1e-300, 1e300, 1000, 100, 1e4, 1e-5,
                              1.0 / 1.2, 1.0 / 13450};
  for (int k = 0; k < 200; k++) exps.push_back(std::exp(40 * r.ran1() - 20));
  for (double e : exps)
    for (int k = 0; k < 2000; k++) {
      long iy = 1 + static_cast<long>(r.ran1() * (IM - 2));
      if (k % 4 == 0) iy >>= 10;                    // small uniforms too, many in cell 0
      if (k % 4 == 1) iy = iy >> 21 << 21 | k % 3;  // the first few of a cell
      iy = std::clamp(iy, 1L, IM - 1);
      const double u = uniform(iy), floor = uniform(std::max(1L, iy >> 21 << 21));
      ASSERT_LE(floor, u);
      ASSERT_GE(std::pow(u, e), std::pow(floor, e) * (1 - 0x1p-49) - 0x1p-1072)
          << "iy " << iy << " e " << e;
    }
}

}  // namespace
}  // namespace tarvo
