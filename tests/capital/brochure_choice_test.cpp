// BROCHURE's choice of supplier takes the candidates a row holds in any order; against the
// literal form (K-firms ascending, strict <) on offers that tie, that are NaN, infinite or
// zero of either sign, with entries other than 0 and 1 and firms without a supplier.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "capital/steps.hpp"
#include "core/report.hpp"
#include "support/literal_steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::literal_brochure;
using testing::same_bits;

void expect_same(const NEWMAT::GeneralMatrix& a, const NEWMAT::GeneralMatrix& b,
                 const std::string& what) {
  ASSERT_EQ(a.Nrows(), b.Nrows());
  ASSERT_EQ(a.Ncols(), b.Ncols());
  for (int k = 0; k < a.Storage(); k++)
    EXPECT_TRUE(same_bits(a.Store()[k], b.Store()[k])) << what << " [" << k << "]";
}

TEST(BrochureChoice, OffersThatTieOrAreNotFinite) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N1", 8);
  testing::set_int(d, "params", "N2", 40);
  std::unique_ptr<Model> base = testing::sized_model(d, dir.path());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 gen(17);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int nan_offers = 0;
  for (int round = 0; round < 300; round++) {
    Model m = *base;
    m.t = 4;
    m.rng.seed = -static_cast<long>(1 + round);
    m.w(2) = 1;
    m.c_en(2) = pick({0, 1});
    m.t_CO2 = 0;
    m.p.b = pick({1, 0});
    m.p.Gamma = pick({0.2, 1, 3});  // up to several brochures a row, often repeated
    for (int i = 1; i <= m.p.N1; i++) {
      // few distinct offers, so most choices meet ties; a NaN A1 passes the check
      m.p1(i) = pick({1, 1, 2, 0, -0.0, nan, inf, -inf});
      m.A1(i) = pick({1, 1, inf, nan});
      m.A1_en(i) = pick({1, 1, 2});
      m.A1_ef(i) = 0;
      nan_offers += std::isnan(m.p1(i)) || std::isnan(m.A1(i));
    }
    m.Match = 0.0;
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = pick({0, 1, 2, 3, 5, 8, 9});  // 0 and 9: without a supplier
      if (m.fornit(j) >= 1 && m.fornit(j) <= m.p.N1) m.Match(j, int(m.fornit(j))) = 1;
      for (int w = 0; w < 2; w++)
        m.Match(j, 1 + static_cast<int>(gen() % m.p.N1)) = pick({0, 1, 1, 2, -0.0, nan});
    }
    Model literal = m;
    BROCHURE(m);
    literal_brochure(literal);
    const std::string what = "round " + std::to_string(round);
    expect_same(m.Match, literal.Match, what + " Match");
    expect_same(m.fornit, literal.fornit, what + " fornit");
    expect_same(m.nclient, literal.nclient, what + " nclient");
    EXPECT_EQ(m.rng.seed, literal.rng.seed) << what;
  }
  EXPECT_GT(nan_offers, 100);
}

}  // namespace
}  // namespace tarvo
