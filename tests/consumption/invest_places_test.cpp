// An unshocked firm's cells run cheapest first from the places of all vintages' rankings,
// marked word by word. With many K-firms a firm's marks fill several words, many to a word,
// and the number of places changes from period to period; INVEST must leave the same state
// whether the four sums of a block are taken four at a time or in pairs, also where a firm's
// cells cannot cover its plan and the loop ends with every cell used up.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::same_or_nan;
using testing::sized_model;
using testing::small_document;
using testing::TempDir;

std::string invest_error(Model& m) {
  try {
    INVEST(m);
  } catch (const ModelError& e) {
    return e.console_text + "|" + e.file_text;
  }
  return "";
}

TEST(InvestPlaces, ManyMarksToAWordSameStateFourAtATimeAsInPairs) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  TempDir dir;
  rapidjson::Document d = small_document(14);
  d["params"][0]["N1"].SetInt(24);  // up to 24 x 14 places: several words
  std::unique_ptr<Model> base = sized_model(d, dir.path());
  std::mt19937 gen(41);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int used_up = 0, runs = 0;
  for (int round = 0; round < 120; ++round) {
    Model m = *base;
    const int N1 = m.p.N1, N2 = m.p.N2;
    m.t = 6 + static_cast<int>(gen() % 9);
    m.t0 = 1 + static_cast<int>(gen() % 4);
    m.t_CO2 = 0;
    m.w(2) = 1;
    m.c_en(2) = pick({0.5, 1});
    // few distinct technologies (many equal rankings), now and then a NaN, an infinity, a
    // zero or a subnormal
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        m.A(tt, i) = gen() % 12 == 0 ? pick({NAN, INFINITY, 1e-320}) : pick({1, 2, 3});
        m.A_en(tt, i) = gen() % 12 == 0 ? pick({-0.0, NAN, 1e300}) : pick({1, 2});
        m.A_ef(tt, i) = gen() % 12 == 0 ? pick({-NAN, INFINITY, -0.0}) : pick({0.5, 0});
      }
    for (int i = 1; i <= N1; i++) {  // no better machine: the scrapping leaves the cells be
      m.A1(i) = 0.5;
      m.A1_en(i) = 1;
      m.A1_ef(i) = 0.5;
      m.p1(i) = 1;
    }
    for (int j = 1; j <= N2; j++) {
      m.fornit(j) = 1 + static_cast<int>(gen() % N1);
      m.shocks_labprod2(j) = 0;
      m.shocks_eneff2(j) = gen() % 6 == 0 ? 0.25 : 0;  // these run in pairs either way
      const unsigned one_in = 1 + gen() % 3;
      double held = 0;
      for (int tt = 1; tt <= m.t; tt++)
        for (int i = 1; i <= N1; i++)
          if (gen() % one_in == 0) {
            MachineCell& c = m.mach.at(tt, i, j);
            c.g = c.g_c = pick({1, 2, 3, 0.5});
            c.age = static_cast<int>(gen() % 4);
            if (tt >= m.t0) held += c.g;
          }
      // machines in the books beyond those the cells hold let the plan outgrow the cells
      m.K(j) = held + pick({0, 0, 1e4});
      m.D2(2, j) = std::floor(held * pick({0.3, 0.6, 0.95}));
      m.De(j) = m.D2(2, j);
      m.Deposits_2(1, j) = 5;
    }
    Model pairs = m;
    const std::string e = invest_error(m);
    invest_costs_four_at_a_time(false);
    const std::string e_pairs = invest_error(pairs);
    invest_costs_four_at_a_time(true);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_pairs);
    used_up += e.find("no machine left") != std::string::npos;
    runs += m.nmachprod > 0;
    EXPECT_TRUE(same_bits(m.nmachprod, pairs.nmachprod));
    EXPECT_TRUE(same_bits(m.nmp_temp, pairs.nmp_temp));
    EXPECT_TRUE(same_bits(m.cmin, pairs.cmin));
    EXPECT_EQ(m.imin, pairs.imin);
    EXPECT_EQ(m.jmin, pairs.jmin);
    EXPECT_EQ(m.tmin, pairs.tmin);
    for (int j = 1; j <= N2; j++) {
      EXPECT_TRUE(same_or_nan(m.A2e(j), pairs.A2e(j))) << j;
      EXPECT_TRUE(same_or_nan(m.A2e_en(j), pairs.A2e_en(j))) << j;
      EXPECT_TRUE(same_or_nan(m.A2e_ef(j), pairs.A2e_ef(j))) << j;
      EXPECT_TRUE(same_or_nan(m.c2e(j), pairs.c2e(j))) << j;
      for (int tt = 1; tt <= m.t; tt++)
        for (int i = 1; i <= N1; i++) {
          const MachineCell* x = m.mach.find(tt, i, j);
          const MachineCell* y = pairs.mach.find(tt, i, j);
          ASSERT_EQ(x == nullptr, y == nullptr);
          if (x) {
            EXPECT_TRUE(same_bits(x->g_c, y->g_c)) << tt << " " << i << " " << j;
          }
        }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(used_up, 10);
  EXPECT_GT(runs, 40);
}

}  // namespace
}  // namespace tarvo
