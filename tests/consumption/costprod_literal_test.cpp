// COSTPROD runs the firm's cells in the order of their ranking; the literal step searches
// all cells for the cheapest one still unused before every machine block. Both must give
// the same firm averages, the same cells used, the same markers and the same errors, also
// with many equal rankings, rankings of 1e16 and above (never used) and NaN rankings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "support/literal_steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;


using testing::same_bits;
using testing::literal_costprod;

std::string error_of(Model& m, void (*step)(Model&, int), int j) {
  try {
    step(m, j);
  } catch (const ModelError& e) {
    return e.console_text + "|" + e.file_text;
  }
  return "";
}

TEST(CostprodLiteral, RunsTheCellsInTheOrderTheRepeatedSearchFinds) {
  TempDir dir;
  std::unique_ptr<Model> base = sized_model(small_document(12), dir.path());
  std::mt19937 gen(5);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int errors = 0;
  for (int round = 0; round < 300; ++round) {
    Model m = *base;
    const int N1 = m.p.N1, j = 1 + static_cast<int>(gen() % m.p.N2);
    m.t = 6 + static_cast<int>(gen() % 6);
    m.t0 = 1 + static_cast<int>(gen() % 4);
    m.w(2) = pick({1, 2});
    m.c_en(2) = pick({0.5, 1});
    m.t_CO2 = pick({0, 0.25});
    m.p.dim_mach = pick({1, 2});
    m.shocks_labprod2(j) = pick({0, 0.5});
    m.shocks_eneff2(j) = pick({0, 0.25});
    // few technology levels, so that many rankings are equal; some never usable
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        m.A(tt, i) = gen() % 12 == 0 ? 1e-17 : pick({1, 2, 2, 4});
        m.A_en(tt, i) = round % 10 == 0 && gen() % 8 == 0 ? NAN : pick({1, 2, 2});
        m.A_ef(tt, i) = pick({0.5, 1});
      }
    double held = 0;
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++)
        if (gen() % 3 == 0) {
          m.mach.at(tt, i, j).g_c = pick({0, 1, 2, 3});
          if (tt >= m.t0) held += m.mach.at(tt, i, j).g_c;
        }
    m.Qd(j) = std::floor(held * pick({0.3, 0.6, 0.9, 1.2}) * m.p.dim_mach);
    Model literal = m;

    const std::string e = error_of(m, COSTPROD, j);
    const std::string e_literal = error_of(literal, literal_costprod, j);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_literal);
    errors += !e.empty();
    for (double Model::*x : {&Model::cmin, &Model::nmachprod, &Model::nmp_temp})
      EXPECT_TRUE(same_bits(m.*x, literal.*x));
    EXPECT_EQ(m.imin, literal.imin);
    EXPECT_EQ(m.jmin, literal.jmin);
    EXPECT_EQ(m.tmin, literal.tmin);
    for (RowVector Model::*x : {&Model::A2e, &Model::A2e_en, &Model::A2e_ef, &Model::c2e})
      EXPECT_TRUE(same_bits((m.*x)(j), (literal.*x)(j)));
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        const MachineCell* a = m.mach.find(tt, i, j);
        const MachineCell* b = literal.mach.find(tt, i, j);
        EXPECT_TRUE(same_bits(a ? a->g_c : 0.0, b ? b->g_c : 0.0)) << tt << " " << i;
      }
  }
  EXPECT_GT(errors, 0) << "some plans need more machines than the firm can run";
  EXPECT_LT(errors, 150);
}

// The rankings of unshocked firms are placed once for all vintages: equal ones (-0 and +0
// too, and several -inf) must keep the loop order, and rankings crowded in a narrow range
// (beside one far off) must come out in the same order as any others.
TEST(CostprodLiteral, SignedZerosInfinitiesAndCrowdedRankingsKeepTheSearchOrder) {
  TempDir dir;
  rapidjson::Document d = small_document(12);
  d["params"][0]["N1"].SetInt(24);
  std::unique_ptr<Model> base = sized_model(d, dir.path());
  std::mt19937 gen(7);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  std::uniform_real_distribution<double> unit(0, 1);
  int errors = 0;
  for (int round = 0; round < 90; ++round) {
    Model m = *base;
    const int N1 = m.p.N1, j = 1 + static_cast<int>(gen() % m.p.N2), kind = round % 3;
    m.t = 11;
    m.t0 = 1 + static_cast<int>(gen() % 2);
    m.shocks_labprod2(j) = round % 6 < 3 ? 0 : 0.5;
    m.shocks_eneff2(j) = pick({0, 0.25});
    if (kind == 0) {  // every ranking +0, -0 or NaN
      m.w(2) = pick({0.0, -0.0});
      m.c_en(2) = pick({0.0, -0.0});
      m.t_CO2 = pick({0.0, -0.0});
    } else {
      m.w(2) = 1;
      m.c_en(2) = 0.5;
      m.t_CO2 = 0.25;
    }
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        if (kind == 0) {
          m.A(tt, i) = pick({1, -1, 2, -2, 0});
          m.A_en(tt, i) = pick({1, -1, 2});
          m.A_ef(tt, i) = pick({1, -1});
        } else if (kind == 1) {  // -inf, negative, huge and NaN rankings among equal ones
          m.A(tt, i) = pick({1, 2, 2, -1, -0.0, 0.0, 1e-300, INFINITY});
          m.A_en(tt, i) = pick({1, 2, -2, NAN});
          m.A_ef(tt, i) = pick({0.5, 1});
        } else {  // crowded near 2.5, some copied, one far off
          m.A(tt, i) = 1 + 1e-9 * unit(gen);
          m.A_en(tt, i) = 1;
          m.A_ef(tt, i) = 1;
          if (gen() % 4 == 0 && i > 1) m.A(tt, i) = m.A(tt, i - 1);
          if (gen() % 200 == 0) m.A(tt, i) = 1e-15;
        }
      }
    double held = 0;
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++)
        if (gen() % 2 == 0) {
          m.mach.at(tt, i, j).g_c = pick({1, 2, 3});
          if (tt >= m.t0) held += m.mach.at(tt, i, j).g_c;
        }
    m.Qd(j) = std::floor(held * pick({0.3, 0.6, 0.9}) * m.p.dim_mach);
    Model literal = m;

    const std::string e = error_of(m, COSTPROD, j);
    const std::string e_literal = error_of(literal, literal_costprod, j);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_literal);
    errors += !e.empty();
    for (double Model::*x : {&Model::cmin, &Model::nmachprod, &Model::nmp_temp})
      EXPECT_TRUE(same_bits(m.*x, literal.*x)) << m.*x << " " << literal.*x;
    EXPECT_EQ(m.imin, literal.imin);
    EXPECT_EQ(m.tmin, literal.tmin);
    for (RowVector Model::*x : {&Model::A2e, &Model::A2e_en, &Model::A2e_ef, &Model::c2e})
      EXPECT_TRUE(same_bits((m.*x)(j), (literal.*x)(j)));
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        const MachineCell* a = m.mach.find(tt, i, j);
        const MachineCell* b = literal.mach.find(tt, i, j);
        EXPECT_TRUE(same_bits(a ? a->g_c : 0.0, b ? b->g_c : 0.0)) << tt << " " << i;
      }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_LT(errors, 45);
}

}  // namespace
}  // namespace tarvo
