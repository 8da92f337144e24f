// Johnk's rejection for the beta deviate ends: shapes with which no pair of uniforms can
// ever be accepted stop at once, and shapes so extreme that every attempt is rejected stop
// after a bounded number of attempts. Through the program the message names the period.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "random/random.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

std::string draw_error(double a, double b, long max_attempts, long* draws) {
  Random r;
  r.seed = -3;
  try {
    r.betadev(a, b, max_attempts);
  } catch (const DrawError& e) {
    *draws = r.draws;
    return e.what;
  }
  *draws = r.draws;
  return "no error";
}

TEST(BetadevGuard, ShapesThatCanNeverBeAcceptedStopBeforeAnyDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a, b;
    std::string what;
  } cases[] = {
      {-1, 3, "Beta deviate with shapes -1 and 3 cannot be drawn (a shape is negative, "
              "undefined or both are 0)"},
      {2, -0.5, "Beta deviate with shapes 2 and -0.5 cannot be drawn (a shape is negative, "
                "undefined or both are 0)"},
      {nan, 1, "Beta deviate with shapes nan and 1 cannot be drawn (a shape is negative, "
               "undefined or both are 0)"},
      {1, nan, "Beta deviate with shapes 1 and nan cannot be drawn (a shape is negative, "
               "undefined or both are 0)"},
      {0, 0, "Beta deviate with shapes 0 and 0 cannot be drawn (a shape is negative, "
             "undefined or both are 0)"},
  };
  for (const auto& c : cases) {
    long draws = -1;
    EXPECT_EQ(draw_error(c.a, c.b, max_beta_attempts, &draws), c.what);
    EXPECT_EQ(draws, 0) << c.what;
  }
}

TEST(BetadevGuard, EveryAttemptRejectedStopsAfterTheBound) {
  // Beta(60, 60) accepts a pair with a probability near 1e-35
  long draws = -1;
  EXPECT_EQ(draw_error(60, 60, 1000, &draws),
            "Beta deviate with shapes 60 and 60 cannot be drawn (every attempt was rejected)");
  EXPECT_EQ(draws, 2000);  // two uniforms per attempt
}

TEST(BetadevGuard, DrawsWithinTheBoundAreUnchanged) {
  // A zero shape is a degenerate but possible deviate (a shock of size 0): it is drawn.
  Random r;
  r.seed = -5;
  EXPECT_EQ(r.betadev(0, 5), 0.0);
  EXPECT_EQ(r.draws, 2);
  // Johnk's rejection as written, uniform by uniform, against the bounded one.
  Random a, b;
  a.seed = b.seed = -11;
  for (int k = 0; k < 200; k++) {
    double U = b.ran1(), V = b.ran1();
    double den = std::pow(U, 1.0 / 1.0) + std::pow(V, 1.0 / 200.0);
    while (!(den > 0.0 && den <= 1.0)) {
      U = b.ran1();
      V = b.ran1();
      den = std::pow(U, 1.0 / 1.0) + std::pow(V, 1.0 / 200.0);
    }
    ASSERT_EQ(a.betadev(1.0, 200.0), std::pow(U, 1.0 / 1.0) / den) << k;
  }
  EXPECT_EQ(a.draws, b.draws);
}

// A negative shape in the parameter file reaches the first innovation draw in the closing
// technical change of the initial conditions (period 0): the run stops instead of hanging
// before its time-out is armed.
TEST(BetadevGuard, ProgramStopsWithThePeriodInTheMessage) {
  TempDir dir;
  rapidjson::Document d = small_document(3);
  d["shocks_kfirms"].Erase(d["shocks_kfirms"].Begin() + 3, d["shocks_kfirms"].End());
  set_real(d, "params", "b_a11", -1);
  write_file(dir.file("p.json"), to_json(d));
  for (const char* c : {"0", "1"}) {
    RunResult r = run_program({"p.json", "-r", "beta", "-c", c}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.file("output/errors/Errors_beta_1.txt")),
              "\n Beta deviate with shapes -1 and 3 cannot be drawn (a shape is negative, "
              "undefined or both are 0) in period 0\n");
    EXPECT_EQ(r.err, std::string(c) == "1"
                         ? "\n\n ERROR: Beta deviate with shapes -1 and 3 cannot be drawn (a "
                           "shape is negative, undefined or both are 0) in period 0\n"
                         : "");
  }
}

}  // namespace
}  // namespace tarvo::testing
