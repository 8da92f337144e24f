// The checks' one-pass forms against their entry-by-entry forms: the banks' sums over their
// clients and the negativity scan, on tie-heavy values with -0, NaN and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "checks/steps.hpp"
#include "core/report.hpp"
#include "finance/bank_fixture.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// Values that make ties, signed zeros, overflows and (unless `finite`) non-finite sums.
double awkward(std::mt19937& g, bool finite) {
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, -3.0, 1e308, -1e308, 1e-310,
                         -1e-310, 2.5, 0.1, -0.1, inf, -inf, qnan, -qnan};
  const int last = static_cast<int>(std::size(pool)) - (finite ? 5 : 1);
  return pool[std::uniform_int_distribution<int>(0, last)(g)];
}

// A match entry: mostly 0 and 1, sometimes a value that is not 1 (2, 0.5, -0, NaN).
double match_entry(std::mt19937& g) {
  const double pool[] = {0.0, 0.0, 0.0, 1.0, 1.0, 2.0, 0.5, -0.0, qnan, 1.0};
  return pool[std::uniform_int_distribution<int>(0, std::size(pool) - 1)(g)];
}

TEST(ClientSums, EqualTheLiteralSumsBankByBank) {
  std::mt19937 g(11);
  for (int round = 0; round < 400; ++round) {
    const int n = std::uniform_int_distribution<int>(0, 23)(g);
    const int nb = std::uniform_int_distribution<int>(1, 11)(g);
    Matrix match;
    zeros(match, n == 0 ? 1 : n, nb);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
      x[static_cast<std::size_t>(k - 1)] = round % 3 == 0 ? 1.0 : awkward(g, round % 3 == 1);
      for (int b = 1; b <= nb; ++b) match(k, b) = round % 4 == 0 ? 1.0 : match_entry(g);
    }
    std::vector<double> fast(static_cast<std::size_t>(nb), 0.0);
    add_client_rows(match, x.data(), n, nb, fast.data());
    for (int b = 1; b <= nb; ++b) {
      double literal = 0.0;
      for (int k = 1; k <= n; ++k)
        if (match(k, b) == 1) literal += x[static_cast<std::size_t>(k - 1)];
      // which NaN two NaNs give depends on the compiler's order of the operands (in the
      // literal form as well): any NaN stands for a NaN
      const double got = fast[static_cast<std::size_t>(b - 1)];
      EXPECT_TRUE(same_bits(got, literal) || (std::isnan(got) && std::isnan(literal)))
          << "round " << round << " bank " << b << ": " << fast[static_cast<std::size_t>(b - 1)]
          << " against " << literal;
    }
  }
}

// The negativity check reports a firm's value exactly when it is below 0 (-0 and NaN are
// not), wherever the firm sits among the others.
TEST(NegativityScan, ReportsExactlyTheValuesBelowZero) {
  const double values[] = {-0.0, qnan, -qnan, inf, -inf, -1e-320, -1e300, 0.0, 1e-320};
  TempDir dir;
  auto mp = bank_model(dir, 1);
  Model& m = *mp;
  m.t = 3;
  m.cpi(1) = 1;
  write_file(m.out.errorfilename, "");
  for (double v : values) {
    for (int j : {1, 2, 3, 4, 5, 8, 9, 11, 12}) {
      for (int which = 0; which < 3; ++which) {
        const int i = 1 + j % 3;
        double& slot = which == 0 ? m.Loans_2(1, j) : which == 1 ? m.Taxes_CO2_2(j)
                                                                 : m.InterestDeposits_1(i);
        slot = v;
        ::testing::internal::CaptureStderr();
        NEGATIVITYCHECK(m);
        const std::string got = ::testing::internal::GetCapturedStderr();
        slot = 0;
        std::string want;
        if (v < 0)
          want = which == 0   ? cat("Error loans for C-firm ", j, " in period 3\n")
                 : which == 1 ? cat("Error Taxes_CO2 for C-firm ", j, " in period 3\n")
                              : cat("Error InterestDeposits for K-firm ", i, " in period 3\n");
        EXPECT_EQ(got, want) << "value " << v << " firm " << j << " quantity " << which;
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::testing
