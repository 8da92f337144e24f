#include <algorithm>
#include <vector>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "energy/steps.hpp"
#include "macro/steps.hpp"

namespace tarvo {

namespace {

// The first pass of CANCMACH over C-firm j's cells: worn-out machines marked for
// replacement go first (scrapmax and scrap_n kept in locals while it runs); the literal loop
// ends at the first cell met with nothing left to scrap. With Reset the pass goes on over
// the rest of the cells and sets the age of a cell left without machines (gtemp 0) to 0
// unless it is still marked (then `again` is set). With Sum it also adds up the machines
// the cells hold once the pass has dealt with them, in the order of the cells, from 0.
template <bool Reset, bool Sum>
void scrap_worn_out(Vintages& mach, int j, int t0, int t, double agemax, double& scrapmax_io,
                    double& scrap_n_io, bool& again, double& held_io) {
  double scrapmax = scrapmax_io, scrap_n = scrap_n_io, held = 0.0;
  bool scrapping = scrapmax > 0;  // still in the literal loop
  if (Reset || scrapping)
    mach.each_cell_while(j, t0, t, [&](int, int, MachineCell& c) __attribute__((always_inline)) {
      if (scrapping) {
        if (c.g_pb > 0) {
          if (c.age > agemax) {
            const double r = std::min(c.g_pb, scrapmax);
            c.gtemp -= r;
            c.g_pb -= r;
            scrap_n += r * c.g_price;
            scrapmax -= r;
            // (scrapmax changes only here) at 0 the next cell would end the literal loop
            scrapping = scrapmax > 0;
          }
          if (Reset && c.gtemp == 0) {
            if (c.g_pb > 0)
              again = true;
            else
              c.age = 0;
          }
        } else if (Reset && c.gtemp == 0) {  // not marked, nor left marked
          c.age = 0;
        }
        if constexpr (Sum) held += c.gtemp;
        return Reset || scrapping;
      }
      if (c.gtemp == 0) {
        if (c.g_pb > 0)
          again = true;
        else
          c.age = 0;
      }
      if constexpr (Sum) held += c.gtemp;
      return true;
    });
  scrapmax_io = scrapmax;
  scrap_n_io = scrap_n;
  held_io = held;
}

// CANCMACH for C-firm j; with `reset_ages` it also sets the age of each of the firm's cells
// left without machines (gtemp 0) to 0 afterwards, as the delivery loop does. The first
// pass over the cells does that at once for a cell whose gtemp is 0 once the pass has dealt
// with it, unless a later loop may still change the cell: the search for the dearest marked
// cell changes only cells with g_pb > 0, and the scrapping of worn-out machines only cells
// with gtemp > 0 (it reads no age of a cell without machines). The scrapping of unreplaced
// machines, the last loop to change cells, resets the ages as it goes; when it does not run
// but the search does, or a cell without machines is still marked, every cell is checked
// again at the end. With resets the first pass visits every cell, so when no search follows
// it the machines held that the unreplaced scrapping starts from are summed in it.
void cancel_machines(Model& m, int j, bool reset_ages) {
  const double dim_mach = m.p.dim_mach, agemax = m.p.agemax;

  m.scrapmax = (m.SI(j) + m.scrap_age(j)) / dim_mach;
  m.scrap_n = 0;
  bool check_again = false;
  // SId_age and SI stay as they are in here
  const bool unreplaced = m.SId_age(j) > m.SI(j);
  double held = 0.0;
  bool held_summed = false;

  if (reset_ages) {
    if (unreplaced) {
      scrap_worn_out<true, true>(m.mach, j, m.t0, m.t, agemax, m.scrapmax, m.scrap_n,
                                 check_again, held);
      held_summed = true;
    } else {
      scrap_worn_out<true, false>(m.mach, j, m.t0, m.t, agemax, m.scrapmax, m.scrap_n,
                                  check_again, held);
    }
  } else if (m.scrapmax > 0) {
    scrap_worn_out<false, false>(m.mach, j, m.t0, m.t, agemax, m.scrapmax, m.scrap_n,
                                 check_again, held);
  }

  // Then the marked cell with the highest recorded unit cost, the first among equals.
  if (m.scrapmax > 0) {
    check_again = true;
    held_summed = false;
  }
  while (m.scrapmax > 0) {
    double cmax = 0;
    int ind_i = 0, ind_tt = 0;
    MachineCell* dearest = nullptr;
    m.mach.each_cell(j, m.t0, m.t, [&](int tt, int i, MachineCell& c) {
      if (c.g_pb > 0 && c.C_pb > cmax) {
        cmax = c.C_pb;
        ind_i = i;
        ind_tt = tt;
        dearest = &c;
      }
    });
    m.cmax = cmax;
    m.ind_i = ind_i;
    m.ind_tt = ind_tt;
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
  // replacement; the last machine always stays (the firm's sums kept in locals meanwhile).
  if (unreplaced) {
    if (!held_summed) {
      held = 0.0;
      m.mach.each_cell(j, m.t0, m.t, [&](int, int, MachineCell& c) { held += c.gtemp; });
    }
    double K_temp = held, scrap_n = m.scrap_n, scrap_age = m.scrap_age(j);
    m.mach.each_cell(j, m.t0, m.t, [&](int, int, MachineCell& c) {
      if (c.age > agemax && c.gtemp > 0 && K_temp > 1) {
        const double r = std::min(c.gtemp, K_temp - 1);
        scrap_n += r * c.g_price;
        scrap_age += r * dim_mach;
        c.gtemp -= r;
        K_temp -= r;
      }
      if (reset_ages && c.gtemp == 0) c.age = 0;  // no later loop changes the cell
    });
    m.K_temp(j) = K_temp;
    m.scrap_n = scrap_n;
    m.scrap_age(j) = scrap_age;
    check_again = false;
  }

  m.deltaCapitalStock(1, j) += m.SI_n(j) - m.scrap_n;

  if (reset_ages && check_again)
    m.mach.each_cell(j, m.t0, m.t, [](int, int, MachineCell& c) {
      if (c.gtemp == 0) c.age = 0;
    });
}

// Machine sales, then each C-firm's scrapping and delivery of the new machines, which form
// vintage t. Replacements take the place of the scrapped machines at once; expansion enters
// K with next period's MACH, as does g itself, so this period's production runs on the
// machines held at its start. With R the C-firms' vectors are known to hold N2 entries
// (read straight from storage, at<R> as in PROFIT).
template <bool R>
void sales_and_deliveries(Model& m) {
  const int N2 = m.p.N2;
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= N2; j++) {
    const int s = static_cast<int>(at<R>(m.fornit, j));
    at<R>(m.SI_n, j) = at<R>(m.SI, j) * m.p1(s) / dim_mach;
    at<R>(m.EI_n, j) = at<R>(m.EI, 1, j) * m.p1(s) / dim_mach;
    m.S1(s) += at<R>(m.I, j) * m.p1(s) / dim_mach;
  }
  for (int j = 1; j <= N2; j++) {
    cancel_machines(m, j, true);
    const int s = static_cast<int>(at<R>(m.fornit, j));
    MachineCell& fresh = m.mach.at(m.t, s, j);
    const double I = at<R>(m.I, j);
    fresh.gtemp += I / dim_mach;
    fresh.g_price = m.p1(s);
    at<R>(m.deltaCapitalStock, 1, j) += at<R>(m.EI_n, j);
    if (I > 0 && fresh.gtemp == I / dim_mach) fresh.age = 0;
  }
}

}  // namespace

void PRODMACH(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double dim_mach = m.p.dim_mach;

  // K-firms build exactly the machines their clients ordered (each order book summed over
  // the clients in order). A sum that starts from +0 is never -0, so adding a zero leaves it
  // as it is: a client ordering no machines is passed over. Only entries equal to 1 count,
  // so the client matrix is read at its entries other than +0, row by row and each row's
  // K-firms ascending: every book still adds its clients in order.
  thread_local std::vector<double> ordered, machines;
  ordered.assign(static_cast<std::size_t>(N1) + 1, 0.0);
  machines.resize(static_cast<std::size_t>(N2) + 1);
  for (int j = 1; j <= N2; j++) machines[j] = m.I(j) / dim_mach;
  m.Match.each_nonzero([&](int j, int i, double x) {
    if (j <= N2 && x == 1 && machines[j] != 0) ordered[i] += machines[j];
  });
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

  if (hold(N2, {&m.fornit, &m.SI, &m.SI_n, &m.EI_n, &m.I}, 1, {&m.EI, &m.deltaCapitalStock}))
    sales_and_deliveries<true>(m);
  else
    sales_and_deliveries<false>(m);

  if (m.p.flag_capshocks >= 1 && m.p.flag_capshocks <= 3) damage_capital(m);

  EN_DEM(m);
}

void CANCMACH(Model& m, int j) { cancel_machines(m, j, false); }

}  // namespace tarvo
