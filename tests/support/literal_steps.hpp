/*
 * Two model steps that change a Model in place and share only its fields. One covers a C-firm's
 * planned output with the cheapest machines left, using up the cell counts in g_c and building the
 * firm's average productivities and unit cost. The other lets K-firms send brochures at random and
 * moves each C-firm to the best offer it holds. Loop order and the order of random draws are part
 * of the result, since they settle ties and the state of the random stream.
 */
#pragma once
// Steps of the model in their literal form (repeated searches, every entry read), as
// references for the tests of the faster forms the program uses.
#include <cmath>

#include "core/model.hpp"
#include "core/report.hpp"
#include "random/random.hpp"

namespace tarvo::testing {

// The step as the model states it: before each block of machines, the cheapest cell with
// machines left over every K-firm and vintage (strict <, starting from 1e16).
inline void literal_costprod(Model& m, int j) {
  const double w2 = m.w(2), c_en2 = m.c_en(2);
  const double keep_L = 1 - m.shocks_labprod2(j), keep_E = 1 - m.shocks_eneff2(j);
  // A part machine counts whole: Qd 5 with dim_mach 2 gives 3 machines. Zero or negative Qd gives
  // no loop at all.
  m.nmachprod = std::ceil(m.Qd(j) / m.p.dim_mach);
  m.nmp_temp = m.nmachprod;
  while (m.nmp_temp > 0) {
    m.cmin = 1e16;
    m.imin = m.jmin = m.tmin = 0;
    for (int i = 1; i <= m.p.N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++) {
        // The negated test also skips a cell whose count is NaN.
        const MachineCell* c = m.mach.find(tt, i, j);
        if (c == nullptr || !(c->g_c > 0)) continue;
        const double ranking = c_en2 / m.A_en(tt, i) + w2 / (m.A(tt, i) * keep_L) +
                               m.A_ef(tt, i) * m.t_CO2 / m.A_en(tt, i);
        // On a tie the first cell met stays, so the lowest K-firm wins, then its earliest vintage.
        if (ranking < m.cmin) {
          m.cmin = ranking;
          m.imin = i;
          m.jmin = j;
          m.tmin = tt;
        }
      }
    if (m.nmachprod <= 0)
      throw ModelError{"\n\n ERROR: nmachprod = 0!!!", cat("\n nmachprod = 0 in period ", m.t)};
    // No ranking came below 1e16, usually because every cell is used up; sums and counts changed
    // by earlier rounds stay as they are.
    if (m.imin == 0)
      throw ModelError{
          cat("\n\n ERROR: no machine left for the planned output in period ", m.t,
              " for C-firm ", j),
          cat("\n no machine left for the planned output in period ", m.t, " for C-firm ", j)};
    MachineCell& cell = m.mach.at(m.tmin, m.imin, j);
    const double n = cell.g_c;
    const double Lm = m.A(m.tmin, m.imin) * keep_L;
    const double Em = m.A_en(m.tmin, m.imin) * keep_E;
    const double Fm = m.A_ef(m.tmin, m.imin);
    const double cm = c_en2 / Em + w2 / Lm + Fm * m.t_CO2 / Em;
    // With 5 machines needed and cells of 3 and then 4, the first adds weight 3/5 and the second
    // 2/5, leaving 2 in it. The weights sum to 1, so the A2e and c2e entries are averages only if
    // they start from zero.
    const double used = n >= m.nmp_temp ? m.nmp_temp : n;
    m.A2e(j) += used * Lm / m.nmachprod;
    m.A2e_en(j) += used * Em / m.nmachprod;
    m.A2e_ef(j) += used * Fm / m.nmachprod;
    m.c2e(j) += used * cm / m.nmachprod;
    if (n >= m.nmp_temp) {
      cell.g_c = n - m.nmp_temp;
      m.nmp_temp = 0;
    } else {
      m.nmp_temp = m.nmp_temp - n;
      cell.g_c = 0;
    }
  }
}

// BROCHURE as the model states it.
inline void literal_brochure(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w2 = m.w(2), c_en2 = m.c_en(2);
  m.ftot = 0.0;
  m.nclient = 0.0;
  for (int j = 1; j <= N2; j++) {
    // Only C-firms without a valid supplier take a draw, so their number shifts every later draw.
    if (m.fornit(j) < 1 || m.fornit(j) > N1) {
      const double draw = m.rng.ran1();
      m.fornit(j) = random_index(draw, N1, N2, N1);
      m.Match(j, static_cast<int>(m.fornit(j))) = 1;
    }
  }
  for (int i = 1; i <= N1; i++) {
    // Counts column i before its own brochures go out; other K-firms write other columns and
    // cannot change it.
    double clients = 0.0;
    for (int j = 1; j <= N2; j++) clients += m.Match(j, i);
    m.nclient(i) = clients;
    int n = static_cast<int>(ROUND(m.p.Gamma * m.nclient(i)));
    if (n == 0) n = 1;
    for (int k = 0; k < n; k++) {
      const double draw = m.rng.ran1();
      // A draw may hit a present client or the same firm twice; the link is set, not added to, so
      // n is an upper bound on new contacts.
      m.Match(random_index(draw, N1, N2, N2), i) = 1;
    }
  }
  auto offer = [&](int i) {
    return m.p1(i) +
           m.p.b * (c_en2 / m.A1_en(i) + w2 / m.A1(i) + m.A1_ef(i) * m.t_CO2 / m.A1_en(i));
  };
  for (int j = 1; j <= N2; j++) {
    // Starting from the present supplier means an equal offer never makes a firm switch.
    int best = static_cast<int>(m.fornit(j));
    double best_offer = offer(best);
    for (int i = 1; i <= N1; i++) {
      if (m.A1(i) <= 0)
        throw ModelError{cat("\n\n ERROR: A1(i) = 0 in period ", m.t, " for K-firm ", i),
                         cat("\n A1(i) = 0 in period ", m.t, " for K-firm ", i)};
      if (m.Match(j, i) == 1) {
        const double offer_i = offer(i);
        if (offer_i < best_offer) {
          best = i;
          best_offer = offer_i;
        }
      }
    }
    m.fornit(j) = best;
    for (int i = 1; i <= N1; i++)
      if (i != best) m.Match(j, i) = 0;
  }
  // Counted again because nclient still holds the numbers from before the switching.
  for (int i = 1; i <= N1; i++) {
    double clients = 0.0;
    for (int j = 1; j <= N2; j++)
      if (m.Match(j, i) == 1) clients += 1;
    m.nclient(i) = clients;
  }
}

}  // namespace tarvo::testing
