// Sums over a C-firm's cells may skip the cells the firm does not hold only while those
// would add exact zeros; a firm that lost all its productivity or efficiency gets the
// literal sum over every K-firm and open vintage, 0 times an infinite cost included.
#include "capital/vintage_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "capital/steps.hpp"
#include "entry/entry_fixture.hpp"
#include "entry/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

TEST(VintageBounds, EmptyCellsAddNothingWhileEveryTermIsFinite) {
  const VintageBounds b{true, 1, 8, 0.5, 2, 3};  // A in [1, 8], A_en in [0.5, 2], |A_ef| <= 3
  struct Case {
    const char* what;
    VintageBounds b;
    double w, e, t_CO2, keep_L, keep_E;
    bool nothing;
  };
  const Case cases[] = {
      {"ordinary", b, 2, 1, 0.5, 0.9, 0.8, true},
      {"no shock", b, 2, 1, 0, 1, 1, true},
      {"a shock above 1 turns the shares negative", b, 2, 1, 0.5, -0.5, -0.25, true},
      {"all labour productivity lost", b, 2, 1, 0.5, 0, 0.8, false},
      {"all energy efficiency lost", b, 2, 1, 0.5, 0.9, 0, false},
      {"productivity so small the labour cost overflows", b, 2, 1, 0.5, 1e-308, 1, false},
      {"a wage near the largest double", b, kMax / 2, 1, 0.5, 1, 1, false},
      {"a NaN energy price", b, 2, kNaN, 0.5, 1, 1, false},
      {"an infinite carbon tax", b, 2, 1, kInf, 1, 1, false},
      {"a vintage with a non-finite technology", {false, 1, 8, 0.5, 2, 3}, 2, 1, 0.5, 1, 1, false},
      {"a vintage of zero productivity", {true, 0, 8, 0.5, 2, 3}, 2, 1, 0.5, 1, 1, false},
      {"no open vintage (no bounds)", VintageBounds{}, 2, 1, 0.5, 1, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(empty_cells_add_nothing(c.b, c.w, c.e, c.t_CO2, c.keep_L, c.keep_E), c.nothing)
        << c.what;
}

TEST(VintageBounds, BoundsCoverTheOpenVintagesOfEveryKFirm) {
  TempDir dir;
  auto model = sized_model(small_document(10), dir.path());
  Model& m = *model;
  m.t0 = 3;
  m.t = 5;
  for (int tt = 1; tt <= 10; tt++)
    for (int i = 1; i <= m.p.N1; i++) {
      m.A(tt, i) = 2;
      m.A_en(tt, i) = 3;
      m.A_ef(tt, i) = 1;
    }
  m.A(3, 2) = 1.5;
  m.A(5, 3) = 7;
  m.A_en(4, 1) = 0.25;
  m.A_ef(5, 1) = -4;
  m.A(2, 1) = 0.001;  // closed vintages do not count
  m.A_en(6, 3) = 100;
  VintageBounds b = vintage_bounds(m);
  EXPECT_TRUE(b.finite);
  EXPECT_EQ(b.A_min, 1.5);
  EXPECT_EQ(b.A_max, 7);
  EXPECT_EQ(b.A_en_min, 0.25);
  EXPECT_EQ(b.A_en_max, 3);
  EXPECT_EQ(b.A_ef_max, 4);
  m.A_ef(4, 2) = kNaN;
  EXPECT_FALSE(vintage_bounds(m).finite);
}

// The bounds read the open vintages four (where the CPU allows) or two entries at a time;
// both against the cell-by-cell reading
// (vintage, then K-firm, stopping at the first value that is not finite) on stretches full
// of ties, zeros of both signs, infinities and NaN, of odd and even lengths.
TEST(VintageBounds, SameBoundsAsCellByCell) {
  auto literal = [](const Model& m) {
    VintageBounds b;
    bool first = true;
    for (int tt = m.t0; tt <= m.t; tt++)
      for (int i = 1; i <= m.p.N1; i++) {
        const double A = m.A(tt, i), A_en = m.A_en(tt, i), A_ef = m.A_ef(tt, i);
        if (!std::isfinite(A) || !std::isfinite(A_en) || !std::isfinite(A_ef)) {
          b.finite = false;
          return b;
        }
        if (first) {
          b.A_min = b.A_max = A;
          b.A_en_min = b.A_en_max = A_en;
          first = false;
        }
        b.A_min = std::min(b.A_min, A);
        b.A_max = std::max(b.A_max, A);
        b.A_en_min = std::min(b.A_en_min, A_en);
        b.A_en_max = std::max(b.A_en_max, A_en);
        b.A_ef_max = std::max(b.A_ef_max, std::fabs(A_ef));
      }
    return b;
  };
  const double pool[] = {1, 2, 2, 0.5, -3, 0.0, -0.0, kMax, -kMax, 5e-324, kInf, -kInf, kNaN};
  std::mt19937 gen(3);
  int finite = 0, cases = 0;
  for (int N1 : {2, 3, 5}) {
    auto d = small_document(8);
    testing::set_int(d, "params", "N1", N1);
    TempDir dir;
    auto model = sized_model(d, dir.path());
    Model& m = *model;
    for (int round = 0; round < 400; round++) {
      const int kinds = round % 4 == 0 ? 13 : round % 4 == 1 ? 10 : round % 4 == 2 ? 7 : 5;
      auto pick = [&] { return pool[gen() % kinds]; };
      for (int tt = 1; tt <= 8; tt++)
        for (int i = 1; i <= N1; i++) {
          m.A(tt, i) = pick();
          m.A_en(tt, i) = pick();
          m.A_ef(tt, i) = pick();
        }
      m.t0 = 1 + static_cast<int>(gen() % 8);
      m.t = m.t0 - 1 + static_cast<int>(gen() % (10 - m.t0));  // t0 - 1 (none) .. 8
      const VintageBounds y = literal(m);
      cases++;
      finite += y.finite;
      for (const bool wide : {false, true}) {
        const VintageBounds x = vintage_bounds(m, wide);
        const std::string what = std::string(wide ? "wide" : "narrow") + " N1 " +
                                 std::to_string(N1) + " round " + std::to_string(round);
        EXPECT_EQ(x.finite, y.finite) << what;
        EXPECT_TRUE(testing::same_bits(x.A_min, y.A_min)) << what;
        EXPECT_TRUE(testing::same_bits(x.A_max, y.A_max)) << what;
        EXPECT_TRUE(testing::same_bits(x.A_en_min, y.A_en_min)) << what;
        EXPECT_TRUE(testing::same_bits(x.A_en_max, y.A_en_max)) << what;
        EXPECT_TRUE(testing::same_bits(x.A_ef_max, y.A_ef_max)) << what;
      }
    }
  }
  EXPECT_GT(finite, cases / 5);
  EXPECT_LT(finite, cases * 9 / 10);
}

// Period 4, vintages 2 .. 4, three K-firms: each C-firm holds one machine of vintage 2
// from K-firm 1 and one of vintage 3 from K-firm 2 (wage 2, energy price 1, no tax).
class LiteralSums : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Model> model = sized_model(small_document(10), dir.path());
  Model& m = *model;
  void SetUp() override {
    m.t = 4;
    m.t0 = 2;
    m.w(2) = 2;
    m.c_en(2) = 1;
    m.c_en_preshock = 1;
    m.t_CO2 = 0;
    m.p.theta = 1;
    m.p.dim_mach = 1;
    m.p.flag_energyshocks = 0;
    for (int i = 1; i <= m.p.N1; i++) {
      for (int tt = 1; tt <= 10; tt++) {
        m.A(tt, i) = 4;
        m.A_en(tt, i) = 2;
        m.A_ef(tt, i) = 1;
      }
      m.A1p(i) = m.A1p_en(i) = m.A1p_ef(i) = 1;
      m.pass_1(i) = 1;
    }
    for (int j = 1; j <= m.p.N2; j++) {
      m.K(j) = 2;
      m.mach.at(2, 1, j).gtemp = 1;
      m.mach.at(3, 2, j).gtemp = 1;
      m.mu2(2, j) = 0.25;
      m.pass_2(j) = 1;
      m.c2(j) = m.c2p(j) = m.A2(j) = m.A2_en(j) = m.A2_ef(j) = 0;
    }
  }
};

TEST_F(LiteralSums, AFirmWithoutEfficiencyOrProductivityHasAnUndefinedUnitCost) {
  m.shocks_eneff2(1) = 1;    // A_en * 0: every cell costs 1 / 0
  m.shocks_labprod2(2) = 1;  // A * 0
  m.shocks_eneff2(3) = 0.5;
  MACH(m);
  // held cells add inf, the others 0 * inf
  EXPECT_TRUE(std::isnan(m.c2(1)));
  EXPECT_TRUE(std::isnan(m.c2p(1)));
  EXPECT_EQ(m.A2_en(1), 0);
  EXPECT_EQ(m.A2(1), 4);
  EXPECT_TRUE(std::isnan(m.c2(2)));
  EXPECT_EQ(m.A2(2), 0);
  EXPECT_EQ(m.A2_en(2), 2);
  // a partial loss keeps the held-cell sum: 1 / 1 + 2 / 4 per unit
  EXPECT_EQ(m.c2(3), 1.5);
  EXPECT_EQ(m.A2_en(3), 1);
  EXPECT_EQ(m.c2(4), 0.5 * (0.5 + 0.5) + 0.5 * (0.5 + 0.5));
}

TEST(LiteralSumsOfEntrants, AnEntrantWithoutEfficiencyHasAnUndefinedUnitCost) {
  TempDir dir;
  auto mp = testing::entry_economy({3, 12, 3, 5}, dir.path());
  Model& m = *mp;
  // Firm 2 leaves without machines, firm 5 with two of vintage 3 only: each entrant
  // gets one, and holds no other cell.
  for (int tt = 1; tt <= 3; tt++) m.mach.at(tt, 1, 2) = MachineCell{};
  for (int tt = 1; tt <= 2; tt++) m.mach.at(tt, 2, 5) = MachineCell{};
  m.mach.release(m.t0);
  m.t_CO2 = 0.1;  // so that a held machine costs inf, not 0 / 0
  testing::exit_cfirm(m, 2);
  m.shocks_eneff2(2) = 1;
  m.shocks_labprod2(5) = 0.5;
  testing::exit_cfirm(m, 5);
  ENTRYEXIT(m);
  EXPECT_EQ(m.n_mach(2), 1);
  EXPECT_EQ(m.n_mach(5), 1);
  EXPECT_TRUE(std::isnan(m.c2(2)));
  EXPECT_TRUE(std::isfinite(m.c2(5)));
  EXPECT_GT(m.c2(5), 0);
}

}  // namespace
}  // namespace tarvo
