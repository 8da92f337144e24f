#include <algorithm>
#include <vector>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "energy/steps.hpp"
#include "macro/steps.hpp"

namespace tarvo {

void PRODMACH(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double dim_mach = m.p.dim_mach;

  // K-firms build exactly the machines their clients ordered (each order book summed over
  // the clients in order, the matrix read row by row). A sum that starts from +0 is never
  // -0, so adding a zero leaves it as it is: a client ordering no machines is passed over.
  thread_local std::vector<double> ordered;
  ordered.assign(static_cast<std::size_t>(N1) + 1, 0.0);
  double* book = ordered.data() + 1;  // 0-based by K-firm
  for (int j = 1; j <= N2; j++) {
    const double machines = m.I(j) / dim_mach;
    if (machines == 0) continue;
    const double* row = m.Match.Store() + static_cast<std::size_t>(j - 1) * N1;
    for (int i = 0; i < N1; i++)
      if (row[i] == 1) book[i] += machines;
  }
  for (int i = 1; i <= N1; i++) {
    m.D1(i) = ordered[i];
    m.Q1(i) = m.D1(i);
    if (m.A1p(i) > 0)
      m.Ld1(i) = m.Q1(i) / ((1 - m.shocks_labprod1(i)) * m.A1p(i) * m.p.a);
    else
      throw ModelError{cat("\n\n ERROR: A1p(i)=0 in period ", m.t, " for K-firm ", i),
                       cat("\n A1p(i)=0 in period ", m.t, " for K-firm ", i)};
  }

  if (m.LDentot + m.LD1rdtot > m.LS)
    throw ModelError{cat("\n\n ERROR: Remaining labour supply is negative in period ", m.t),
                     cat("\n Remaining labour supply is negative in period ", m.t)};

  LABOR(m);

  for (int i = 1; i <= N1; i++) {
    if (m.A1p_en(i) > 0)
      m.D1_en(i) = m.Q1(i) / (m.A1p_en(i) * (1 - m.shocks_eneff1(i)));
    else
      throw ModelError{cat("\n\n ERROR: A1p_en(i)=0 in period ", m.t, " for K-firm ", i),
                       cat("\n A1p_en(i) = 0 in period ", m.t, " for K-firm ", i)};
  }
  for (int j = 1; j <= N2; j++) {
    if (m.A2e_en(j) > 0)
      m.D2_en(j) = m.Q2(j) / m.A2e_en(j);
    else
      throw ModelError{cat("\n\n ERROR: A2e_en(j) = 0 in period ", m.t, " for C-firm ", j),
                       cat("\n A2e_en(j) = 0 in period ", m.t, " for C-firm ", j)};
  }

  // Lost output cuts the orders; labour and energy of the K-firms stay as planned.
  if (m.p.flag_outputshocks >= 1 && m.p.flag_outputshocks <= 3) damage_output(m);

  for (int j = 1; j <= N2; j++) {
    const int s = static_cast<int>(m.fornit(j));
    m.SI_n(j) = m.SI(j) * m.p1(s) / dim_mach;
    m.EI_n(j) = m.EI(1, j) * m.p1(s) / dim_mach;
    m.S1(s) += m.I(j) * m.p1(s) / dim_mach;
  }

  // The new machines form vintage t. Replacements take the place of the scrapped machines
  // at once; expansion enters K with next period's MACH, as does g itself, so this
  // period's production runs on the machines held at its start.
  for (int j = 1; j <= N2; j++) {
    CANCMACH(m, j);
    for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t))
      if (c.gtemp == 0) c.age = 0;
    const int s = static_cast<int>(m.fornit(j));
    MachineCell& fresh = m.mach.at(m.t, s, j);
    fresh.gtemp += m.I(j) / dim_mach;
    fresh.g_price = m.p1(s);
    m.deltaCapitalStock(1, j) += m.EI_n(j);
    if (m.I(j) > 0 && fresh.gtemp == m.I(j) / dim_mach) fresh.age = 0;
  }

  if (m.p.flag_capshocks >= 1 && m.p.flag_capshocks <= 3) damage_capital(m);

  EN_DEM(m);
}

void CANCMACH(Model& m, int j) {
  const double dim_mach = m.p.dim_mach, agemax = m.p.agemax;

  m.scrapmax = (m.SI(j) + m.scrap_age(j)) / dim_mach;
  m.scrap_n = 0;

  // Worn-out machines marked for replacement go first (scrapmax and scrap_n kept in locals
  // while the loop runs).
  if (m.scrapmax > 0) {
    double scrapmax = m.scrapmax, scrap_n = m.scrap_n;
    for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) {
      if (!(scrapmax > 0)) break;
      if (c.g_pb > 0 && c.age > agemax) {
        const double r = std::min(c.g_pb, scrapmax);
        c.gtemp -= r;
        c.g_pb -= r;
        scrap_n += r * c.g_price;
        scrapmax -= r;
      }
    }
    m.scrapmax = scrapmax;
    m.scrap_n = scrap_n;
  }

  // Then the marked cell with the highest recorded unit cost, the first among equals.
  while (m.scrapmax > 0) {
    m.cmax = 0;
    m.ind_i = 0;
    m.ind_tt = 0;
    MachineCell* dearest = nullptr;
    for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) {
      if (c.g_pb > 0 && c.C_pb > m.cmax) {
        m.cmax = c.C_pb;
        m.ind_i = i;
        m.ind_tt = tt;
        dearest = &c;
      }
    }
    if (m.ind_i == 0)
      throw ModelError{
          cat("\n\n ERROR: No machine marked for replacement is left to scrap in period ", m.t,
              " for C-firm ", j),
          cat("\n No machine marked for replacement is left to scrap in period ", m.t,
              " for C-firm ", j)};
    MachineCell& c = *dearest;
    const double r = std::min(c.g_pb, m.scrapmax);
    c.gtemp -= r;
    c.g_pb -= r;
    m.scrap_n += r * c.g_price;
    m.scrapmax -= r;
  }

  // Worn-out machines the firm could not afford to replace are scrapped without
  // replacement; the last machine always stays.
  if (m.SId_age(j) > m.SI(j)) {
    double held = 0.0;
    for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) held += c.gtemp;
    m.K_temp(j) = held;
    for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) {
      if (c.age > agemax && c.gtemp > 0 && m.K_temp(j) > 1) {
        const double r = std::min(c.gtemp, m.K_temp(j) - 1);
        m.scrap_n += r * c.g_price;
        m.scrap_age(j) += r * dim_mach;
        c.gtemp -= r;
        m.K_temp(j) -= r;
      }
    }
  }

  m.deltaCapitalStock(1, j) += m.SI_n(j) - m.scrap_n;
}

}  // namespace tarvo
