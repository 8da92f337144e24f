// The energy sector's capacity sums (which pass over the leading +0 vintages) against the
// literal sums over every vintage: runs of +0 followed by -0, NaN, infinity, tiny values
// and values whose sum rounds, and capacity with none of them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "energy/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::TempDir;

constexpr int kT = 60;

double literal_sum(const RowVector& x, int t) {
  double s = 0.0;
  for (int tt = 1; tt <= t; tt++) s += x(tt);
  return s;
}

TEST(CapacitySums, SameAsTheLiteralSums) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // what follows the leading run of +0 (the rest is random)
  const std::vector<std::vector<double>> heads = {
      {-0.0, 3.5}, {nan, 1.0}, {-0.0, -0.0}, {5e-324, 1e16, 1.0}, {inf, -inf}, {}, {-2.0, 2.0}};
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> value(0.1, 1e6);
  for (std::size_t h = 0; h < heads.size(); h++)
    for (int zeros : {0, 1, 17, 40}) {
      TempDir dir;
      auto owner = testing::energy_sector(dir.path(), kT);
      Model& m = *owner;
      const int t = 50;
      m.t = t;
      for (RowVector* x : {&m.G_ge, &m.G_de, &m.G_ge_n}) {
        for (int tt = 1; tt <= t; tt++) {
          const int k = tt - 1 - zeros;
          (*x)(tt) = k < 0 ? 0.0
                     : k < static_cast<int>(heads[h].size()) ? heads[h][static_cast<std::size_t>(k)]
                     : (h == heads.size() - 1 ? 0.0 : value(gen));
        }
      }
      const double K_ge = literal_sum(m.G_ge, t), K_de = literal_sum(m.G_de, t);
      m.D_en_TOT(1) = 1;  // below any capacity: no expansion
      if (!(m.D_en_TOT(1) < K_ge + K_de)) m.D_en_TOT(1) = -1;
      ENERGY(m);
      const std::string what = "head " + std::to_string(h) + ", " + std::to_string(zeros) +
                               " leading +0";
      EXPECT_TRUE(same_bits(m.K_ge, K_ge)) << what;
      EXPECT_TRUE(same_bits(m.K_de, K_de)) << what;
      EXPECT_TRUE(same_bits(m.CapitalStock_e(1), literal_sum(m.G_ge_n, t))) << what;
    }
}

}  // namespace
}  // namespace tarvo
