// MACH against its literal form on random economies: every K-firm's unit costs and price,
// and every C-firm's averages summed over every K-firm and open vintage (a cell the firm
// does not hold counting as 0 machines), with shocked firms, firms that keep the
// pre-shock energy price, equal technologies, sums that start at -0 and technologies
// that are not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capital/steps.hpp"
#include "capital/vintage_bounds.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::sized_model;
using testing::small_document;
using testing::TempDir;

// The order of operations is part of the result, since the test compares bits: the tax term is (F
// * t_CO2) / E, and the three terms are added from left to right. With w 2, e 1, t_CO2 0.5, L 4, E
// 2 and F 1 the cost is 0.5 + 0.5 + 0.25 = 1.25.
double running_cost(double w, double e, double t_CO2, double L, double E, double F) {
  return e / E + w / L + F * t_CO2 / E;
}

// The reference that MACH is held to. It uses up random numbers in a fixed order: pass-through
// draws for K-firms, then for C-firms, then one price draw per K-firm and one per C-firm. Moving a
// draw changes every later one.
void literal_mach(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w2 = m.w(2), c_en2 = m.c_en(2);
  if (m.p.flag_energyshocks == 1 || m.p.flag_energyshocks == 3 || m.p.flag_energyshocks == 5) {
    // Period 246 also enters the block below, so a firm reset here draws again at once.
    if (m.t == 246) {
      for (int i = 1; i <= N1; i++) m.pass_1(i) = 0;
      for (int j = 1; j <= N2; j++) m.pass_2(j) = 0;
    }
    // A firm that has reached 1 draws no more, so the number of draws depends on the firms' state.
    if (m.t > 245) {
      for (int i = 1; i <= N1; i++)
        if (m.pass_1(i) == 0) {
          m.rnd = m.rng.ran1();
          if (m.rnd <= m.p.passthrough) m.pass_1(i) = 1;
        }
      for (int j = 1; j <= N2; j++)
        if (m.pass_2(j) == 0) {
          m.rnd = m.rng.ran1();
          if (m.rnd <= m.p.passthrough) m.pass_2(j) = 1;
        }
    }
  }
  for (int i = 1; i <= N1; i++) {
    for (int tt = m.t0; tt <= m.t; tt++) {
      // Written as a negation so that a NaN productivity stops the step too, as well as zero or a
      // negative value.
      if (!(m.A(tt, i) > 0 && m.A_en(tt, i) > 0)) throw ModelError{"vintage", "vintage"};
      m.C(tt, i) = running_cost(w2, c_en2, m.t_CO2, m.A(tt, i), m.A_en(tt, i), m.A_ef(tt, i));
    }
    const double E1 = m.A1p_en(i) * (1 - m.shocks_eneff1(i));
    m.c1(i) = c_en2 / E1 + w2 / (m.p.a * (1 - m.shocks_labprod1(i)) * m.A1p(i)) +
              m.A1p_ef(i) * m.t_CO2 / E1;
    // The two unit costs differ in the energy price alone; wage and carbon tax are current in
    // both.
    if (m.pass_1(i) == 1)
      m.c1p(i) = m.c1(i);
    else
      m.c1p(i) = m.c_en_preshock / E1 + w2 / (m.p.a * (1 - m.shocks_labprod1(i)) * m.A1p(i)) +
                 m.A1p_ef(i) * m.t_CO2 / E1;
    // Drawn even if the price then stays as it was. The floor below applies to kept prices as well
    // as revised ones.
    m.rnd = m.rng.ran1();
    if (m.rnd <= m.p.theta) m.p1(i) = (1 + m.p.mi1) * m.c1p(i);
    if (m.p1(i) < m.p.pmin) m.p1(i) = m.p.pmin;
  }
  for (int j = 1; j <= N2; j++) {
    // Capital must be brought up to date before n_mach is taken from it, and scrap_age is cleared
    // only after both uses of the period's scrapping are past. K 4 with 2 delivered and 1 scrapped
    // gives 5, which is 2.5 machines at dim_mach 2.
    m.K(j) = m.K(j) + m.EI(2, j) - m.scrap_age(j);
    m.CapitalStock(1, j) = m.CapitalStock(1, j) + m.deltaCapitalStock(2, j);
    m.scrap_age(j) = 0;
    m.n_mach(j) = m.K(j) / m.p.dim_mach;
    // Stops before n_mach becomes the divisor of omega.
    if (m.n_mach(j) <= 0) throw ModelError{"n_mach", "n_mach"};
    for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
      cell.g = cell.gtemp;
      cell.g_c = cell.g;
      cell.g_c2 = cell.g;
      cell.g_c3 = cell.g;
    }
    const double c_en_pricing = m.pass_2(j) == 1 ? c_en2 : m.c_en_preshock;
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++) {
        const MachineCell* cell = m.mach.find(tt, i, j);
        // An absent cell still adds its term, because a zero weight is not always neutral: 0 times
        // an infinite or NaN cost is NaN, and -0 + 0 is +0. Skipping such cells could change the
        // bits of a sum.
        const double omega = (cell ? cell->g : 0.0) / m.n_mach(j);
        // The shocks scale labour productivity and energy efficiency; emission intensity is used
        // as it is.
        const double L = m.A(tt, i) * (1 - m.shocks_labprod2(j)),
                     E = m.A_en(tt, i) * (1 - m.shocks_eneff2(j)), F = m.A_ef(tt, i);
        // The five sums add to whatever they hold on entry, so the caller sets their start. The
        // loop order, K-firm outside and vintage inside, fixes the rounding.
        m.c2(j) += omega * running_cost(w2, c_en2, m.t_CO2, L, E, F);
        m.c2p(j) += omega * running_cost(w2, c_en_pricing, m.t_CO2, L, E, F);
        m.A2(j) += omega * L;
        m.A2_en(j) += omega * E;
        m.A2_ef(j) += omega * F;
      }
    if (m.f2(3, j) > 0)
      m.mu2(1, j) = std::max(
          0.0, m.mu2(2, j) * (1 + m.p.deltami2 * (m.f2(2, j) - m.f2(3, j)) / m.f2(3, j)));
    else
      m.mu2(1, j) = m.mu2(2, j);
    // The clamp above turns a negative mark-up into exactly 0, which stops here. A normal case:
    // 0.25 with shares 0.2 after 0.1 and deltami2 0.5 becomes 0.25 * 1.5 = 0.375.
    if (m.mu2(1, j) <= 0) throw ModelError{"mark-up", "mark-up"};
    m.rnd = m.rng.ran1();
    if (m.rnd <= m.p.theta) m.p2(j) = (1 + m.mu2(1, j)) * m.c2p(j);
    if (m.p2(j) < m.p.pmin) m.p2(j) = m.p.pmin;
  }
}

constexpr int kT = 250;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One random economy, the same for the same case number. Most technologies, machine
// numbers and shocks come from a few values, so that many cells tie.
void random_economy(Model& m, int c) {
  // Every pick and chance advances this one generator, so adding, removing or reordering a call
  // changes the rest of the economy for that case.
  std::mt19937 gen(static_cast<unsigned>(c));
  auto pick = [&](std::initializer_list<double> xs) {
    return xs.begin()[std::uniform_int_distribution<int>(0, int(xs.size()) - 1)(gen)];
  };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(gen) < p; };
  const int N1 = m.p.N1, N2 = m.p.N2;
  // Runs from -1 to -300 over the cases, and is the same in both models of a case.
  m.rng.seed = -1 - c;
  const bool shock_scenario = chance(0.3);
  m.p.flag_energyshocks = shock_scenario ? 1 : 0;
  m.p.passthrough = 0.5;
  // 246 exercises the reset and the draws, 248 the draws alone, and 6 and 9 neither.
  m.t = shock_scenario ? pick({246, 248}) : pick({6, 9});
  m.t0 = m.t - pick({0, 2, 5});
  m.w(2) = pick({2, 1.5, 3});
  m.c_en(2) = pick({1, 0.75});
  m.c_en_preshock = pick({0.5, 1});
  m.t_CO2 = pick({0.5, 0, 0.1});
  m.p.a = 1;
  m.p.mi1 = 0.25;
  m.p.pmin = 0.01;
  m.p.theta = pick({1, 0.5});
  m.p.dim_mach = pick({2, 40});
  m.p.deltami2 = 0.5;
  // now and then a vintage whose emission intensity is not finite or is -0
  const double odd_F = chance(0.15) ? pick({kNaN, kInf, -0.0}) : 1.0;
  for (int i = 1; i <= N1; i++) {
    for (int tt = m.t0; tt <= m.t; tt++) {
      m.A(tt, i) = pick({4, 8, 1.5, 0.3});
      m.A_en(tt, i) = pick({2, 4, 0.7});
      m.A_ef(tt, i) = pick({1, 2, 0.1, 0});
    }
    m.A1p(i) = pick({4, 5});
    m.A1p_en(i) = pick({2, 3});
    m.A1p_ef(i) = 1;
    m.pass_1(i) = pick({0, 1});
    m.shocks_labprod1(i) = pick({0, 0.25});
    m.shocks_eneff1(i) = 0;
  }
  // Replaces the value drawn for the last K-firm's newest vintage, so an odd value reaches even
  // C-firms that hold no such machine, through a zero weight.
  m.A_ef(m.t, N1) = odd_F;
  for (int j = 1; j <= N2; j++) {
    // At the lowest, 4 + 0 - 1 = 3 remains after the update, so n_mach stays positive. The cell
    // counts are drawn separately from K, so a firm's weights need not add up to 1.
    m.K(j) = pick({4, 6, 80});
    m.EI(2, j) = pick({0, 2});
    m.scrap_age(j) = pick({0, 1});
    m.CapitalStock(1, j) = 10;
    m.deltaCapitalStock(2, j) = pick({0, 1});
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (chance(0.4)) m.mach.at(tt, i, j).gtemp = pick({1, 2, 3, 0, -0.0, 0.5});
    // With t 6 and t0 1 there is no earlier vintage, and the cell set is then inside the range.
    if (chance(0.1)) m.mach.at(m.t0 > 1 ? m.t0 - 1 : m.t0, 1, j).gtemp = 1;  // out of range
    // shocks: none, partial, all productivity or efficiency lost
    m.shocks_labprod2(j) = chance(0.3) ? pick({0.5, 1, 0.25}) : 0;
    // A shock of 1 makes E zero, so the running cost divides by zero and becomes infinite or NaN.
    m.shocks_eneff2(j) = chance(0.3) ? pick({0.5, 1}) : 0;
    m.pass_2(j) = chance(0.7) ? 1 : 0;
    const double start = chance(0.15) ? -0.0 : pick({0, 1.5});
    // One sum at a time gets the special start while the other four begin at +0, so each is tried
    // apart from the others.
    m.c2(j) = m.c2p(j) = m.A2(j) = m.A2_en(j) = m.A2_ef(j) = 0;
    switch (std::uniform_int_distribution<int>(0, 4)(gen)) {
      case 0: m.c2(j) = start; break;
      case 1: m.c2p(j) = start; break;
      case 2: m.A2(j) = start; break;
      case 3: m.A2_en(j) = start; break;
      default: m.A2_ef(j) = start;
    }
    m.mu2(2, j) = 0.25;
    m.f2(2, j) = pick({0.1, 0.2});
    m.f2(3, j) = pick({0, 0.1});
  }
  m.mach.release(m.t0);
}

// Other exception types pass through and fail the test. After a stop the model keeps the changes
// made up to the throw.
bool stops(Model& m, void (*step)(Model&)) {
  try {
    step(m);
  } catch (const ModelError&) {
    return true;
  }
  return false;
}

TEST(MachLiteral, SameStateAsSummingOverEveryCell) {
  int compared = 0, held_shocked = 0, not_finite = 0;
  for (int c = 0; c < 300; c++) {
    // Each step changes its model in place, so each needs its own copy of the same economy.
    TempDir da, db;
    auto ma = sized_model(small_document(kT), da.path());
    auto mb = sized_model(small_document(kT), db.path());
    Model &a = *ma, &b = *mb;
    random_economy(a, c);
    random_economy(b, c);
    const std::string what = "case " + std::to_string(c);
    const bool stopped = stops(a, MACH);
    // Both must stop or neither; the error texts are not compared, as the literal form throws
    // placeholders.
    ASSERT_EQ(stopped, stops(b, literal_mach)) << what;
    if (stopped) continue;
    compared++;
    not_finite += !std::isfinite(a.A_ef(a.t, a.p.N1));
    // a NaN's sign is that of whichever operand the machine keeps, as the compiler orders
    // them: NaN matches NaN
    auto same = [&](double x, double y, const char* name, int k) {
      EXPECT_TRUE(same_bits(x, y) || (std::isnan(x) && std::isnan(y))) << what << " " << name << "(" << k << "): " << x << " vs " << y;
    };
    for (int i = 1; i <= a.p.N1; i++) {
      for (int tt = a.t0; tt <= a.t; tt++) same(a.C(tt, i), b.C(tt, i), "C", i);
      same(a.c1(i), b.c1(i), "c1", i);
      same(a.c1p(i), b.c1p(i), "c1p", i);
      same(a.p1(i), b.p1(i), "p1", i);
      same(a.pass_1(i), b.pass_1(i), "pass_1", i);
    }
    for (int j = 1; j <= a.p.N2; j++) {
      held_shocked += a.shocks_labprod2(j) == 0.5;
      same(a.K(j), b.K(j), "K", j);
      same(a.CapitalStock(1, j), b.CapitalStock(1, j), "CapitalStock", j);
      same(a.n_mach(j), b.n_mach(j), "n_mach", j);
      same(a.c2(j), b.c2(j), "c2", j);
      same(a.c2p(j), b.c2p(j), "c2p", j);
      same(a.A2(j), b.A2(j), "A2", j);
      same(a.A2_en(j), b.A2_en(j), "A2_en", j);
      same(a.A2_ef(j), b.A2_ef(j), "A2_ef", j);
      same(a.mu2(1, j), b.mu2(1, j), "mu2", j);
      same(a.p2(j), b.p2(j), "p2", j);
      same(a.pass_2(j), b.pass_2(j), "pass_2", j);
      for (int i = 1; i <= a.p.N1; i++)
        for (int tt = 1; tt <= a.t; tt++) {
          const MachineCell *x = a.mach.find(tt, i, j), *y = b.mach.find(tt, i, j);
          ASSERT_EQ(x == nullptr, y == nullptr) << what;
          if (!x) continue;
          same(x->g, y->g, "g", j);
          same(x->g_c, y->g_c, "g_c", j);
          same(x->g_c2, y->g_c2, "g_c2", j);
          same(x->g_c3, y->g_c3, "g_c3", j);
        }
    }
    same(a.rnd, b.rnd, "rnd", 0);
    // Equal next draws show that both generators ended in the same state. This advances them, so
    // it comes last.
    same(a.rng.ran1(), b.rng.ran1(), "next draw", 0);
  }
  // These floors keep the test from passing on too few completed, non-finite or shocked cases.
  EXPECT_GT(compared, 250);
  EXPECT_GT(not_finite, 10);
  EXPECT_GT(held_shocked, 100);
}

// The running costs four at a time against one at a time, on rows of every length mod 4,
// with costs that overflow, cancel to NaN, or meet a technology that is not finite.
TEST(MachLiteral, RunningCostsFourAtATimeAsOneAtATime) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  std::mt19937 gen(7);
  auto pick = [&](std::initializer_list<double> xs) {
    return xs.begin()[std::uniform_int_distribution<int>(0, int(xs.size()) - 1)(gen)];
  };
  for (int c = 0; c < 400; c++) {
    // Lengths run from 1 to 13, covering rows shorter than four and every remainder after whole
    // groups of four.
    const int n = 1 + c % 13;
    const double w = pick({2, 0, -0.0, -1, 1e308}), e = pick({1, 0.5, -0.0, 1e308}),
                 t_CO2 = pick({0.5, 0, -0.0, 0, -3, 1e308});
    std::vector<double> A(n), A_en(n), A_ef(n), C1(n), C2(n);
    for (int k = 0; k < n; k++) {
      // 4.9e-324 is the smallest positive double, so dividing 1 by it overflows to infinity.
      A[k] = pick({4, 1.5, 0.3, 1e-300, 4.9e-324});
      A_en[k] = pick({2, 0.7, 1e-300, 4.9e-324, 2, -0.7, 0.7, kInf, 0, -0.0});
      A_ef[k] = pick({1, 0, -0.0, -2, 1e300, kNaN, kInf});
    }
    std::vector<VintageTerms> t1(n), t2(n);
    // Both calls get the same inputs and differ in the last flag; separate outputs keep one from
    // hiding the other's errors.
    running_costs(w, e, t_CO2, A.data(), A_en.data(), A_ef.data(), C1.data(), t1.data(), n, true);
    running_costs(w, e, t_CO2, A.data(), A_en.data(), A_ef.data(), C2.data(), t2.data(), n, false);
    for (int k = 0; k < n; k++) {
      const std::string what = "case " + std::to_string(c) + " entry " + std::to_string(k);
      // Unlike the first test, no exception is made for NaN here: the bits must match.
      EXPECT_TRUE(same_bits(C1[k], C2[k])) << what << ": " << C1[k] << " vs " << C2[k];
      EXPECT_TRUE(same_bits(t1[k].C, C2[k])) << what;
      EXPECT_TRUE(same_bits(t1[k].L, A[k]) && same_bits(t1[k].E, A_en[k]) &&
                  same_bits(t1[k].F, A_ef[k]))
          << what;
      EXPECT_TRUE(same_bits(t2[k].L, A[k]) && same_bits(t2[k].E, A_en[k]) &&
                  same_bits(t2[k].C, C2[k]) && same_bits(t2[k].F, A_ef[k]))
          << what;
    }
  }
}

}  // namespace
}  // namespace tarvo
