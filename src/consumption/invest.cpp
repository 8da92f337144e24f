#include <algorithm>
#include <cmath>
#include <vector>

#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// The three ways a claim of `desired` capital units on the firm's money is met: from
// internal funds when they exceed its cost, else by borrowing the difference when the
// room allows (so funds equal to the cost borrow nothing), else as many whole machines
// as funds and room together pay for, which uses both up. With `use_up` false the claim
// is met the same way but leaves funds and room as they were.
double finance(double desired, double p, double dim_mach, double& funds, double& room,
               bool use_up) {
  const double cost = desired / dim_mach * p;
  if (funds > cost) {
    if (use_up) funds = funds - cost;
    return desired;
  }
  if (room >= cost - funds) {
    if (use_up) {
      room = room - (cost - funds);
      funds = 0;
    }
    return desired;
  }
  double planned = std::floor((funds + room) / p) * dim_mach;
  if (planned < 0) planned = 0;
  if (use_up) {
    funds = 0;
    room = 0;
  }
  return planned;
}

}  // namespace

void INVEST(Model& m) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    // Adaptive expectations, desired inventories, production and capital.
    m.De(j) = m.p.alfa * m.De(j) + (1 - m.p.alfa) * m.D2(2, j);
    if (m.De(j) <= 0) m.De(j) = 1;
    m.Ne(j) = m.p.omicron * m.De(j);
    m.Qd(j) = m.De(j) + m.Ne(j) - m.N(2, j);
    if (m.Qd(j) < 0) m.Qd(j) = 0;
    m.Kd(j) = m.Qd(j) / m.p.u;

    SCRAPPING(m, j);

    // Expansion towards the desired capital, capped at I_max above the capital left
    // after age scrapping, but always at least one machine.
    m.Ktrig(j) = ROUND((m.K(j) - m.scrap_age(j)) / dim_mach) * dim_mach;
    if (m.Kd(j) >= m.Ktrig(j)) {
      if (m.p.I_max > 0) {
        m.K_top = ROUND((1 + m.p.I_max) * m.Ktrig(j) / dim_mach) * dim_mach;
        if (m.K(j) + dim_mach > m.K_top) m.K_top = m.K_top + dim_mach;
      } else {
        m.K_top = m.Kd(j) + 1;
      }
      if (m.Kd(j) > m.K_top) {
        m.EId(j) = m.K_top - m.Ktrig(j);
      } else {
        m.EId(j) = std::floor((m.Kd(j) - (m.K(j) - m.scrap_age(j))) / dim_mach) * dim_mach;
      }
    } else {
      m.EId(j) = 0;
    }
    // A firm whose single machine is worn out but cannot be scrapped buys one more.
    if (m.SId(j) == 0 && m.EId(j) == 0 && m.marker_age(j) == 1) m.EId(j) = dim_mach;

    if (m.Qd(j) > m.K(j)) m.Qd(j) = m.K(j);

    if (m.Qd(j) > 0 && m.K(j) > m.Qd(j)) {
      COSTPROD(m, j);
    } else {
      m.A2e(j) = m.A2(j);
      m.c2e(j) = m.c2(j);
      m.A2e_en(j) = m.A2_en(j);
      m.A2e_ef(j) = m.A2_ef(j);
    }
  }
  ORD(m);
}

void SCRAPPING(Model& m, int j) {
  const double dim_mach = m.p.dim_mach, w2 = m.w(2), c_en2 = m.c_en(2);
  m.K_temp(j) = m.K(j) / dim_mach;
  const int s = static_cast<int>(m.fornit(j));  // the current supplier
  const double agemax = m.p.agemax;
  // the supplier's new machine, the same for every cell (read when a cell first needs it)
  bool supplier_read = false;
  double A1 = 0, A1_en = 0, new_cost = 0;
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
    cell.C_pb = 0;
    cell.g_pb = 0;

    // Too old: scrapped, except that the firm keeps its last machine.
    if (cell.g > 0 && cell.age > agemax) {
      cell.g_pb = std::min(cell.g, m.K_temp(j) - 1);
      cell.C_pb = entry(m.C, tt, i);
      if (m.p.flag_scrap_age == 1) {
        m.scrap_age(j) += cell.g_pb * dim_mach;
      } else {
        m.SId(j) += cell.g_pb * dim_mach;
        m.SId_age(j) += cell.g_pb * dim_mach;
        if (m.SId(j) == 0 && m.K_temp(j) == 1) m.marker_age(j) = 1;
      }
      m.K_temp(j) = m.K_temp(j) - cell.g_pb;
    }

    // Dearer to run than the supplier's new machine: the whole cell is replaced when
    // the new machine pays for itself within b periods.
    if (!(cell.g > 0 && cell.g_pb == 0)) continue;
    if (!supplier_read) {
      A1 = m.A1(s);
      A1_en = m.A1_en(s);
      new_cost = w2 / A1 + c_en2 / A1_en + m.A1_ef(s) * m.t_CO2 / A1_en;
      supplier_read = true;
    }
    const double A = entry(m.A, tt, i);
    if (A1 > A) {
      const double A_en = entry(m.A_en, tt, i);
      if (w2 <= 0 || A <= 0 || A1 <= 0 || A1_en <= 0 || A_en <= 0)
        throw ModelError{
            cat("\n\n ERROR: payback division by zero in period ", m.t, " for C-firm ", j),
            cat("\n Payback division by zero in period ", m.t, " for C-firm ", j)};
      const double old_cost = entry(m.A_ef, tt, i) * m.t_CO2 / A_en + c_en2 / A_en + w2 / A;
      m.payback = m.p1(s) / (old_cost - new_cost);
      if (m.payback > 0 && m.payback <= m.p.b) {
        cell.g_pb = cell.g;
        cell.C_pb = m.C(tt, i);
        m.SId(j) += cell.g_pb * dim_mach;
        m.SId_cost(j) += cell.g_pb * dim_mach;
      }
    }
  }
}

void COSTPROD(Model& m, int j) {
  const double w2 = m.w(2), c_en2 = m.c_en(2);
  const double keep_L = 1 - m.shocks_labprod2(j), keep_E = 1 - m.shocks_eneff2(j);
  m.nmachprod = std::ceil(m.Qd(j) / m.p.dim_mach);
  m.nmp_temp = m.nmachprod;
  if (!(m.nmp_temp > 0)) return;

  // The cheapest cell still unused, the first of equals in loop order, runs next; a cell
  // is used up unless it ends the loop, and rankings do not change meanwhile, so the cells
  // run in the order of (ranking, loop order). Rankings not below 1e16 (and NaN) never win.
  struct Ranked {
    double ranking;
    int order, i, tt;
    MachineCell* cell;
  };
  thread_local std::vector<Ranked> ranked;  // scratch, reused from firm to firm
  ranked.clear();
  int order = 0;
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
    if (!(cell.g_c > 0)) continue;
    const double ranking = c_en2 / entry(m.A_en, tt, i) + w2 / (entry(m.A, tt, i) * keep_L) +
                           entry(m.A_ef, tt, i) * m.t_CO2 / entry(m.A_en, tt, i);
    if (ranking < 1e16) ranked.push_back({ranking, order++, i, tt, &cell});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
    return x.ranking < y.ranking || (x.ranking == y.ranking && x.order < y.order);
  });

  std::size_t next = 0;
  while (m.nmp_temp > 0) {
    const Ranked* cheapest = next < ranked.size() ? &ranked[next++] : nullptr;
    const double cmin = cheapest ? cheapest->ranking : 1e16;
    const int imin = cheapest ? cheapest->i : 0, tmin = cheapest ? cheapest->tt : 0;
    m.cmin = cmin;
    m.imin = imin;
    m.jmin = imin == 0 ? 0 : j;
    m.tmin = tmin;
    if (m.nmachprod <= 0)
      throw ModelError{"\n\n ERROR: nmachprod = 0!!!", cat("\n nmachprod = 0 in period ", m.t)};
    if (imin == 0)
      throw ModelError{
          cat("\n\n ERROR: no machine left for the planned output in period ", m.t,
              " for C-firm ", j),
          cat("\n no machine left for the planned output in period ", m.t, " for C-firm ", j)};

    MachineCell& cell = *cheapest->cell;
    const double n = cell.g_c;
    const double Lm = m.A(tmin, imin) * keep_L;
    const double Em = m.A_en(tmin, imin) * keep_E;
    const double Fm = m.A_ef(tmin, imin);
    const double cm = c_en2 / Em + w2 / Lm + Fm * m.t_CO2 / Em;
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

void ORD(Model& m) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    m.InternalFunds = std::max(0.0, m.Deposits_2(1, j) - m.Loans_2(1, j));
    if (m.Qd(j) > 0) {
      m.prestmax = m.p.phi2 * m.mol(j) - m.Loans_2(1, j);
    } else {
      m.prestmax = 0;
    }
    if (m.prestmax < 0) m.prestmax = 0;

    // Claims on the money in order: planned production, worn-out machines, expansion,
    // uneconomic machines.
    m.InternalFunds = std::max(0.0, m.InternalFunds - m.c2e(j) * m.Qd(j));
    const double p = m.p1(static_cast<int>(m.fornit(j)));
    m.SIp_age(j) = finance(m.SId_age(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.EIp(j) = finance(m.EId(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.SIp_cost(j) = finance(m.SId_cost(j), p, dim_mach, m.InternalFunds, m.prestmax, false);

    m.SIp(j) = m.SIp_age(j) + m.SIp_cost(j);
    m.Ip(j) = m.EIp(j) + m.SIp(j);
    if (m.Ip(j) > 0) {
      m.CmachEI(j) = m.EIp(j) * p / dim_mach;
      m.CmachSI(j) = m.SIp(j) * p / dim_mach;
      m.CmachSI_age(j) = m.SIp_age(j) * p / dim_mach;
      m.CmachSI_cost(j) = m.SIp_cost(j) * p / dim_mach;
      m.Cmach(j) = m.Ip(j) * p / dim_mach;
    } else {
      m.CmachEI(j) = 0;
      m.CmachSI(j) = 0;
      m.CmachSI_age(j) = 0;
      m.CmachSI_cost(j) = 0;
      m.Cmach(j) = 0;
    }
  }
}

}  // namespace tarvo
