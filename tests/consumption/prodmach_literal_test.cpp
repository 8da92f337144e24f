// PRODMACH's delivery loop scraps each C-firm's replaced machines and resets the age of its
// emptied cells in one pass where it can. Against the literal form (CANCMACH cell by cell in
// K-firm, then vintage order, then every cell with gtemp 0 aged 0), on firms with many
// marked, worn-out, empty and odd cells: -0, NaN, equal recorded costs, marked cells
// without machines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "consumption/steps.hpp"
#include "consumption/tiny_economy.hpp"
#include "core/report.hpp"
#include "energy/steps.hpp"
#include "macro/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

using testing::same_bits;

// CANCMACH as the model states it, for C-firm j.
void literal_cancmach(Model& m, int j) {
  const int N1 = m.p.N1;
  const double dim_mach = m.p.dim_mach, agemax = m.p.agemax;
  // Counted in machines, not capacity units: the paid replacement plus whatever scrap_age already
  // holds. With dim_mach 2, SI 6 and scrap_age 2 this gives 4 machines to remove.
  m.scrapmax = (m.SI(j) + m.scrap_age(j)) / dim_mach;
  m.scrap_n = 0;
  auto cell = [&](int tt, int i) { return m.mach.find(tt, i, j); };  // nullptr: nothing in it
  if (m.scrapmax > 0)
    for (int i = 1; i <= N1 && m.scrapmax > 0; i++)
      for (int tt = m.t0; tt <= m.t && m.scrapmax > 0; tt++)
        if (MachineCell* c = cell(tt, i); c && c->g_pb > 0 && c->age > agemax) {
          // Worn-out marked machines go first, whatever their C_pb. The smaller of marks and need
          // is taken, so 3 marks against a need of 2 leave 1 mark and end the pass. A NaN g_pb
          // fails the test for positive marks and is passed over.
          const double r = std::min(c->g_pb, m.scrapmax);
          c->gtemp -= r;
          c->g_pb -= r;
          m.scrap_n += r * c->g_price;
          m.scrapmax -= r;
        }
  // Each turn takes from one cell and either uses up its marks or brings scrapmax to exactly 0, so
  // the loop ends. The search restarts every turn because the previous pick may have no marks
  // left.
  while (m.scrapmax > 0) {
    m.cmax = 0;
    m.ind_i = 0;
    m.ind_tt = 0;
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (MachineCell* c = cell(tt, i); c && c->g_pb > 0 && c->C_pb > m.cmax) {
          // The strict comparison keeps the first of equal costs in K-firm, then vintage order.
          // Since cmax starts at 0, a marked cell with C_pb 0 is never picked here, and the step
          // stops if only such cells remain.
          m.cmax = c->C_pb;
          m.ind_i = i;
          m.ind_tt = tt;
        }
    // K-firms are numbered from 1, so 0 can stand for no cell found.
    if (m.ind_i == 0)
      throw ModelError{
          cat("\n\n ERROR: No machine marked for replacement is left to scrap in period ", m.t,
              " for C-firm ", j),
          cat("\n No machine marked for replacement is left to scrap in period ", m.t,
              " for C-firm ", j)};
    MachineCell* c = cell(m.ind_tt, m.ind_i);
    const double r = std::min(c->g_pb, m.scrapmax);
    c->gtemp -= r;
    c->g_pb -= r;
    m.scrap_n += r * c->g_price;
    m.scrapmax -= r;
  }
  if (m.SId_age(j) > m.SI(j)) {
    // K_temp is rebuilt only for a firm that wanted more replacement than it got, and only after
    // the marked machines are gone; for other firms it keeps its earlier value. One NaN gtemp
    // makes the sum NaN, which fails the test against 1, so nothing more is scrapped.
    m.K_temp(j) = 0;
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (MachineCell* c = cell(tt, i)) m.K_temp(j) += c->gtemp;
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (MachineCell* c = cell(tt, i); c && c->age > agemax && c->gtemp > 0 && m.K_temp(j) > 1) {
          // Stops at one remaining machine: with K_temp 3 and a worn-out cell of 3, r is 2 and one
          // machine stays.
          const double r = std::min(c->gtemp, m.K_temp(j) - 1);
          m.scrap_n += r * c->g_price;
          m.scrap_age(j) += r * dim_mach;
          c->gtemp -= r;
          m.K_temp(j) -= r;
        }
  }
  // Must follow both scrapping stages, since scrap_n gathers the recorded prices from each.
  m.deltaCapitalStock(1, j) += m.SI_n(j) - m.scrap_n;
}

// The step as the model states it (no damage flags in the tiny economy).
void literal_prodmach(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double dim_mach = m.p.dim_mach;
  for (int i = 1; i <= N1; i++) {
    double sum = 0.0;
    for (int j = 1; j <= N2; j++)
      if (m.Match(j, i) == 1) sum += m.I(j) / dim_mach;
    // Only a Match of exactly 1 counts, so entries of 0.5, 2 or NaN add nothing to demand.
    m.D1(i) = sum;
    m.Q1(i) = m.D1(i);
    m.Ld1(i) = m.Q1(i) / ((1 - m.shocks_labprod1(i)) * m.A1p(i) * m.p.a);
  }
  LABOR(m);
  // Energy demand and sales come after LABOR so that they rest on the output and orders it leaves,
  // not on those first asked for.
  for (int i = 1; i <= N1; i++)
    m.D1_en(i) = m.Q1(i) / (m.A1p_en(i) * (1 - m.shocks_eneff1(i)));
  for (int j = 1; j <= N2; j++) m.D2_en(j) = m.Q2(j) / m.A2e_en(j);
  for (int j = 1; j <= N2; j++) {
    const int s = static_cast<int>(m.fornit(j));
    m.SI_n(j) = m.SI(j) * m.p1(s) / dim_mach;
    m.EI_n(j) = m.EI(1, j) * m.p1(s) / dim_mach;
    m.S1(s) += m.I(j) * m.p1(s) / dim_mach;
  }
  for (int j = 1; j <= N2; j++) {
    literal_cancmach(m, j);
    // Runs after scrapping, so cells just emptied are included, and before delivery. A gtemp of -0
    // equals 0 and is reset too; NaN is not.
    for (int i = 1; i <= N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (MachineCell* c = m.mach.find(tt, i, j); c && c->gtemp == 0) c->age = 0;
    const int s = static_cast<int>(m.fornit(j));
    MachineCell& fresh = m.mach.at(m.t, s, j);
    fresh.gtemp += m.I(j) / dim_mach;
    fresh.g_price = m.p1(s);
    m.deltaCapitalStock(1, j) += m.EI_n(j);
    // Equality holds when the cell had no machines before the delivery. A cell holding 1 that
    // receives 2 has 3, not 2, and keeps its age.
    if (m.I(j) > 0 && fresh.gtemp == m.I(j) / dim_mach) fresh.age = 0;
  }
  EN_DEM(m);
}

// C-firm j's cells and figures alike in both models.
void same_firm(Model& m, Model& literal, int j, const std::string& what) {
  std::vector<MachineCell> a, b;
  for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) a.push_back(c);
  for (auto [tt, i, c] : literal.mach.cells(j, m.t0, m.t)) b.push_back(c);
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); k++) {
    // Plain equality would let 0 pass for -0 and would fail on two NaNs, so the doubles are
    // compared with same_bits.
    EXPECT_TRUE(same_bits(a[k].gtemp, b[k].gtemp)) << what << " C-firm " << j;
    EXPECT_TRUE(same_bits(a[k].g_pb, b[k].g_pb)) << what << " C-firm " << j;
    EXPECT_TRUE(same_bits(a[k].g_price, b[k].g_price)) << what << " C-firm " << j;
    EXPECT_EQ(a[k].age, b[k].age) << what << " C-firm " << j << " cell " << k;
  }
  EXPECT_TRUE(same_bits(m.deltaCapitalStock(1, j), literal.deltaCapitalStock(1, j))) << what;
  EXPECT_TRUE(same_bits(m.scrap_age(j), literal.scrap_age(j))) << what;
  EXPECT_TRUE(same_bits(m.K_temp(j), literal.K_temp(j))) << what;
}

template <class Step>
std::string error_of(Step step) {
  try {
    step();
  } catch (const ModelError& e) {
    return e.console_text + "|" + e.file_text;
  }
  return "";
}

TEST(ProdmachLiteral, ScrappingAndAgesOfEveryCell) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 gen(11);
  // Repeated values act as weights: {0, 0, 0, 0, 1} yields 1 about one time in five.
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int stopped = 0, searched = 0;
  for (int round = 0; round < 300; round++) {
    TinyEconomy e;
    Model& m = e.m;
    for (int j = 1; j <= m.p.N2; j++) {
      for (int i = 1; i <= m.p.N1; i++)
        for (int tt = m.t0; tt <= m.t; tt++) {
          if (gen() % 3 == 0) continue;
          auto c = e.hold(tt, i, j,
                          round % 20 == 7 && gen() % 15 == 0 ? nan
                                                             : pick({0, 0, -0.0, 1, 2, 3, 0.5}),
                          static_cast<int>(pick({0, 3, 20, 21, 30})), pick({5, 7, nan}));
          // Half the marks are capped by the cell's content; the others may exceed it or sit on an
          // empty cell, so scrapping can push gtemp below 0.
          c->g_pb = gen() % 2 ? std::min(c->gtemp, pick({0, 1, 2, 3})) : pick({0, 1, 2, -0.0});
          if (round % 25 == 0 && gen() % 20 == 0) c->g_pb = nan;
          // Repeated 1s and 2s force ties in the cost search, and 0 gives marked cells it cannot
          // pick.
          c->C_pb = pick({0, 0.5, 1, 1, 1, 2, 2});
        }
      for (int i = 1; i <= m.p.N1; i++)  // brochures besides the supplier's, odd ones too
        if (i != static_cast<int>(m.fornit(j)) && gen() % 3 == 0)
          m.Match(j, i) = pick({1, 1, 0.5, -0.0, 2, nan});
      e.order(j, pick({0, 1, 2}), round % 3 ? pick({0, 0, 0, 1, 2}) : pick({0, 1, 3, 5}));
      m.scrap_age(j) = e.machines(pick({0, 0, 0, 0, 1}));
      // About a quarter of the firms want more than they can replace, which opens the unreplaced
      // scrapping branch.
      m.SId_age(j) = gen() % 4 == 0 ? m.SI(j) + e.machines(pick({1, 2})) : m.SI(j);
      m.Q2(j) = 2;
      m.Ld2(j) = 1;
    }
    // Copied before either step runs, so both start from the same state.
    Model literal = *e.model;
    const std::string what = "round " + std::to_string(round);
    {  // CANCMACH alone, firm by firm, resets no age
      Model alone = *e.model, alone_literal = *e.model;
      for (int j = 1; j <= m.p.N2; j++) {
        const std::string err_alone = error_of([&] { CANCMACH(alone, j); });
        ASSERT_EQ(err_alone, error_of([&] { literal_cancmach(alone_literal, j); })) << what;
        // A stop leaves this firm half scrapped, so neither it nor later firms are compared.
        if (!err_alone.empty()) break;
        same_firm(alone, alone_literal, j, what);
      }
    }
    const std::string err = error_of([&] { PRODMACH(m); });
    const std::string err_literal = error_of([&] { literal_prodmach(literal); });
    ASSERT_EQ(err, err_literal) << what;
    if (!err.empty()) {  // the run stops: nothing else of the step counts
      stopped++;
      continue;
    }
    // ind_i holds the result of the last cost search, so a nonzero value shows that a cell was
    // picked by cost.
    searched += m.ind_i != 0;
    for (int j = 1; j <= m.p.N2; j++) same_firm(m, literal, j, what);
    for (int i = 1; i <= m.p.N1; i++) {
      EXPECT_TRUE(same_bits(m.D1(i), literal.D1(i))) << what;
      EXPECT_TRUE(same_bits(m.S1(i), literal.S1(i))) << what;
    }
    EXPECT_TRUE(same_bits(m.scrapmax, literal.scrapmax)) << what;
    EXPECT_TRUE(same_bits(m.scrap_n, literal.scrap_n)) << what;
    EXPECT_TRUE(same_bits(m.cmax, literal.cmax)) << what;
    EXPECT_EQ(m.ind_i, literal.ind_i) << what;
    EXPECT_EQ(m.ind_tt, literal.ind_tt) << what;
  }
  EXPECT_GT(stopped, 0);
  // Fewer than 150 stops out of 300 rounds leaves over half of them compared in full.
  EXPECT_LT(stopped, 150);
  EXPECT_GT(searched, 0);
}

}  // namespace
}  // namespace tarvo::testing
