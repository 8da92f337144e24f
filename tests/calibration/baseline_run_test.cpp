// The default scenario, shortened to 300 periods (the 200-period burn-in, then 100 periods
// of labour-force growth and 25 years of the climate box), runs to the end on two
// seeds with balanced books: no fatal error and no report of any accounting check.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

constexpr int kPeriods = 300;

class BaselineRun : public ::testing::TestWithParam<int> {};

TEST_P(BaselineRun, CompletesWithoutErrorsOrCheckReports) {
  const int seed = GetParam();
  TempDir dir;
  rapidjson::Document d = baseline_document();
  set_int(d, "params", "T", kPeriods);
  write_file(dir.file("baseline.json"), to_json(d));
  const std::string s = std::to_string(seed);
  RunResult r = run_program({"baseline.json", "-r", "calib", "-s", s}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;

  // The error file may hold the entry step's notices, nothing else.
  for (const std::string& line :
       lines(read_file(dir.file("output/errors/Errors_calib_" + s + ".txt")))) {
    if (line.empty()) continue;
    EXPECT_EQ(line.rfind(" Households cannot ", 0), 0u) << "seed " << seed << ":" << line;
  }

  // One row per period, every value a finite number.
  const std::vector<std::string> rows =
      lines(read_file(dir.file("output/ymc_calib_" + s + ".txt")));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kPeriods));
  for (size_t k = 0; k < rows.size(); k++) {
    std::istringstream in(rows[k]);
    std::string field;
    int n = 0;
    while (in >> field) {
      n++;
      ASSERT_TRUE(std::isfinite(std::stod(field))) << "period " << k + 1 << " column " << n;
    }
    ASSERT_EQ(n, 28) << "period " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BaselineRun, ::testing::Values(1, 2));

}  // namespace
}  // namespace tarvo::testing
