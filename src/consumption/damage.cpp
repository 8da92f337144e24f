// Climate damage to K-firm output and to C-firm machines, applied inside PRODMACH, and the
// re-plan of a C-firm that lost machines it meant to run.
#include <algorithm>
#include <cmath>

#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

int draw_kfirm(Model& m) { return random_index(m.rng.ran1(), m.p.N1, m.p.N2, m.p.N1); }
int draw_cfirm(Model& m) { return random_index(m.rng.ran1(), m.p.N1, m.p.N2, m.p.N2); }
int draw_vintage(Model& m) { return random_vintage(m.rng.ran1(), m.t0, m.t); }

[[noreturn]] void stuck(const std::string& what) {
  throw ModelError{"\n\n ERROR: " + what, "\n " + what};
}

// K-firm k's output fell from Qpast to Q1(k): its clients' orders shrink in proportion,
// to whole machines; expansion keeps priority over replacement.
void cut_client_orders(Model& m, int k) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    if (m.Match(j, k) != 1) continue;
    m.I(j) = std::floor(m.Q1(k) * (m.I(j) / dim_mach) / m.Qpast) * dim_mach;
    if (m.EI(1, j) > m.I(j)) m.EI(1, j) = m.I(j);
    m.SI(j) = m.I(j) - m.EI(1, j);
  }
}

// Machines of C-firm j in gtemp, summed cell by cell and truncated after each addition;
// `filled` receives the number of cells holding machines.
int machines_held(const Model& m, int j, int& filled) {
  int held = 0;
  filled = 0;
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
    const double g = cell.gtemp;
    held = static_cast<int>(held + g);
    if (g > 0) filled++;
  }
  return held;
}

// Destroys up to r machines of C-firm j in the cell of vintage v and supplier s, which holds
// machines; returns the number destroyed. Old machines are written off the capital stock and
// this period's capacity; machines delivered this period only lower the period's investment,
// and with it the replacement already counted in K and the expansion still to come.
double destroy_machines(Model& m, int j, int v, int s, double r) {
  MachineCell& c = m.mach.at(v, s, j);
  const double p = c.g_price, dim_mach = m.p.dim_mach;
  const bool whole_request = c.gtemp > r;
  const double d = whole_request ? r : c.gtemp;
  if (v < m.t) {
    const double written_off = std::min(m.CapitalStock(1, j), d * p);
    m.Loss_Capital(j) += written_off;
    m.CapitalStock(1, j) -= written_off;
    m.K(j) -= d * dim_mach;
    m.K_cur(j) -= d * dim_mach;
    if (whole_request)
      c.gtemp -= d;
    else
      c.gtemp = 0;
    c.g_c2 -= d;
    c.g_c3 -= d;
  } else if (whole_request) {
    m.deltaCapitalStock(1, j) -= d * p;
    c.gtemp -= d;
    double e;
    if (m.SI(j) > 0) {
      m.K(j) -= std::min(m.SI(j), d * dim_mach);
      e = std::trunc(std::max(0.0, d * dim_mach - m.SI(j)) / dim_mach);
    } else {
      e = d;
    }
    m.EI(1, j) = std::max(0.0, m.EI(1, j) - e * dim_mach);
  } else {
    m.deltaCapitalStock(1, j) -= d * p;
    if (m.SI(j) > 0) m.K(j) -= (d * dim_mach - m.EI(1, j));
    m.EI(1, j) = 0;
    c.gtemp = 0;
  }
  return d;
}

void output_damage_firm_specific(Model& m) {
  for (int i = 1; i <= m.p.N1; i++) {
    m.Qpast = m.Q1(i);
    if (m.Qpast > 0) {
      m.Q1(i) = m.Q1(i) * (1 - m.shocks_output1(i));
      cut_client_orders(m, i);
    }
  }
}

// The aggregate loss falls on randomly drawn K-firms; with risk weights a drawn firm is
// hit only with its weight's probability.
void output_damage_aggregate(Model& m, bool weighted) {
  double total = 0.0;
  for (int i = 1; i <= m.p.N1; i++) total += m.Q1(i);
  m.loss = static_cast<int>(m.shocks_output1(1) * total);
  int can_be_hit = 0;
  for (int i = 1; i <= m.p.N1; i++)
    if (m.Q1(i) > 0 && (!weighted || m.risk_k(i) > 0)) can_be_hit++;
  while (m.loss > 0) {
    if (can_be_hit == 0)
      stuck(cat("Output damage: no K-firm left that the damage can hit in period ", m.t));
    const int k = draw_kfirm(m);
    m.rani = k;
    if (weighted) {
      m.rnd = m.rng.ran1();
      if (!(m.rnd <= m.risk_k(k))) continue;
    }
    m.Qpast = m.Q1(k);
    if (m.Qpast > 0) {
      if (m.Q1(k) >= m.loss) {
        m.Q1(k) -= m.loss;
        m.loss = 0;
      } else {
        m.loss = static_cast<int>(m.loss - m.Q1(k));
        m.Q1(k) = 0;
        can_be_hit--;
      }
      cut_client_orders(m, k);
    }
  }
}

void capital_damage_firm_specific(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    m.K_cur(j) = m.K(j);
    int filled = 0;
    m.loss = machines_held(m, j, filled);
    m.loss = static_cast<int>(std::floor(m.shocks_capstock(j) * m.loss));
    while (m.loss > 0) {
      if (filled == 0)
        stuck(cat("Capital damage: no machine left to destroy in period ", m.t, " for C-firm ",
                  j));
      m.rani = draw_kfirm(m);
      m.rant = draw_vintage(m);
      const MachineCell* c = m.mach.find(m.rant, m.rani, j);
      if (c != nullptr && c->gtemp > 0) {
        const double d = destroy_machines(m, j, m.rant, m.rani, m.loss);
        m.loss = static_cast<int>(m.loss - d);
        if (!(c->gtemp > 0)) filled--;
      }
    }
    if (m.shocks_capstock(j) > 0) {
      m.Q2(j) = std::min(m.Q2(j), m.K_cur(j));
      ADJUSTEMISSENLAB(m, j);
    }
  }
}

void capital_damage_aggregate(Model& m, bool weighted) {
  const int N2 = m.p.N2;
  // The firms a draw can still take machines from: no other draw can end the loop.
  int can_be_hit = 0;
  m.loss = 0;
  m.K_temp_sum = 0.0;
  for (int j = 1; j <= N2; j++) {
    m.K_cur(j) = m.K(j);
    int own = 0;
    for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
      const double g = cell.gtemp;
      m.loss = static_cast<int>(m.loss + g);
      m.K_temp_sum += g;
      own = static_cast<int>(own + g);
    }
    if (own >= 1 && (!weighted || m.risk_c(j) > 0)) can_be_hit++;
  }
  if (m.loss == N2)
    m.loss = 0;  // every firm holds a single machine
  else
    m.loss = static_cast<int>(
        std::min(m.K_temp_sum - N2, std::floor(m.shocks_capstock(1) * m.loss)));

  while (m.loss > 0) {
    if (can_be_hit == 0)
      stuck(cat("Capital damage: no C-firm left that the damage can hit in period ", m.t));
    const int c = draw_cfirm(m);
    m.ranj = c;
    if (weighted) {
      m.rnd = m.rng.ran1();
      if (!(m.rnd <= m.risk_c(c))) continue;
    }
    int filled = 0;
    m.lossj = std::min(m.loss, machines_held(m, c, filled));
    if (m.lossj <= 0) continue;
    while (m.lossj > 0) {
      if (filled == 0)
        stuck(cat("Capital damage: no machine left to destroy in period ", m.t, " for C-firm ",
                  c));
      m.rani = draw_kfirm(m);
      m.rant = draw_vintage(m);
      const MachineCell* cell = m.mach.find(m.rant, m.rani, c);
      if (cell != nullptr && cell->gtemp > 0) {
        const double d = destroy_machines(m, c, m.rant, m.rani, m.lossj);
        m.K_loss(c) += d;
        m.loss = static_cast<int>(m.loss - d);
        m.lossj = static_cast<int>(m.lossj - d);
        if (!(cell->gtemp > 0)) filled--;
      }
    }
    if (machines_held(m, c, filled) < 1) can_be_hit--;
  }

  double lost = 0.0;
  for (int j = 1; j <= N2; j++) lost += m.K_loss(j);
  if (lost > 0) {
    for (int j = 1; j <= N2; j++) {
      if (m.K_loss(j) > 0) {
        m.Q2(j) = std::min(m.Q2(j), m.K_cur(j));
        ADJUSTEMISSENLAB(m, j);
      }
    }
  }
}

// The cheapest cell of C-firm j still holding machines in `count` (g_c2 or g_c3), ranked
// by the unit running cost with the labour-productivity shock; the first among equals.
// Leaves its position in imin, tmin (imin = 0: none left).
MachineCell* cheapest_cell(Model& m, int j, double MachineCell::*count) {
  m.cmin = 1e16;
  m.imin = m.jmin = m.tmin = 0;
  MachineCell* cheapest = nullptr;
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
    if (!(cell.*count > 0)) continue;
    const double cost = m.c_en(2) / entry(m.A_en, tt, i) +
                        m.w(2) / (entry(m.A, tt, i) * (1 - m.shocks_labprod2(j))) +
                        entry(m.A_ef, tt, i) * m.t_CO2 / entry(m.A_en, tt, i);
    if (cost < m.cmin) {
      m.cmin = cost;
      m.imin = i;
      m.jmin = j;
      m.tmin = tt;
      cheapest = &cell;
    }
  }
  return cheapest;
}

}  // namespace

void damage_output(Model& m) {
  switch (m.p.flag_outputshocks) {
    case 1: output_damage_firm_specific(m); break;
    case 2: output_damage_aggregate(m, false); break;
    case 3: output_damage_aggregate(m, true); break;
    default: break;
  }
}

void damage_capital(Model& m) {
  switch (m.p.flag_capshocks) {
    case 1: capital_damage_firm_specific(m); break;
    case 2: capital_damage_aggregate(m, false); break;
    case 3: capital_damage_aggregate(m, true); break;
    default: break;
  }
}

void ADJUSTEMISSENLAB(Model& m, int j) {
  const double dim_mach = m.p.dim_mach;
  const double keep_L = 1 - m.shocks_labprod2(j), keep_en = 1 - m.shocks_eneff2(j);

  // The output that is left, run on the cheapest machines that are left.
  m.nmachprod = std::ceil(m.Q2(j) / dim_mach);
  m.nmp_temp = m.nmachprod;
  while (m.nmp_temp > 0) {
    MachineCell* c = cheapest_cell(m, j, &MachineCell::g_c2);
    if (m.nmachprod <= 0)
      throw ModelError{"\n\n ERROR: nmachprod = 0!!!", cat("\n nmachprod = 0 in period ", m.t)};
    if (c == nullptr)
      stuck(cat("Capital damage: no machine left to run the output in period ", m.t,
                " for C-firm ", j));
    const double used = std::min(c->g_c2, m.nmp_temp);
    m.A2e2(j) += used * m.A(m.tmin, m.imin) * keep_L / m.nmachprod;
    m.A2e_en2(j) += used * m.A_en(m.tmin, m.imin) * keep_en / m.nmachprod;
    m.A2e_ef2(j) += used * m.A_ef(m.tmin, m.imin) / m.nmachprod;
    c->g_c2 -= used;
    m.nmp_temp -= used;
  }

  if (m.A2e2(j) > 0)
    m.Ld2_control(j) = m.Q2(j) / m.A2e2(j);
  else if (m.Q2(j) > 0)
    throw ModelError{"\n\n ERROR: Q2>0 and A2e2 == 0!!!",
                     cat("\n  Q2>0 and A2e2 == 0 in period ", m.t)};
  else
    m.Ld2_control(j) = 0;

  // Too few workers for those machines: the workers hired run as many of the cheapest
  // machines as they can staff (at the productivity without the shock).
  if (m.Ld2_control(j) > m.Ld2(j)) {
    m.A2e2(j) = 0;
    m.A2e_en2(j) = 0;
    m.A2e_ef2(j) = 0;
    m.Ldtemp = m.Ld2(j);
    m.nmachprod = 0;
    bool out_of_machines = false;
    while (m.Ldtemp > 0) {
      MachineCell* c = cheapest_cell(m, j, &MachineCell::g_c3);
      if (c == nullptr) {
        // Workers are left over: the machines in use bound the output.
        out_of_machines = true;
        break;
      }
      const double L = m.A(m.tmin, m.imin);
      double n;
      if (c->g_c3 * dim_mach / L > m.Ldtemp) {
        n = std::ceil(m.Ldtemp * L / dim_mach);
        m.Ldtemp = 0;
      } else {
        n = c->g_c3;
        m.Ldtemp -= c->g_c3 * dim_mach / L;
      }
      m.nmachprod += n;
      m.A2e2(j) += n * L * keep_L;
      m.A2e_en2(j) += n * m.A_en(m.tmin, m.imin) * keep_en;
      m.A2e_ef2(j) += n * m.A_ef(m.tmin, m.imin);
      c->g_c3 -= n;
    }
    m.A2e2(j) = m.A2e2(j) / m.nmachprod;
    m.A2e_en2(j) = m.A2e_en2(j) / m.nmachprod;
    m.A2e_ef2(j) = m.A2e_ef2(j) / m.nmachprod;
    m.Q2(j) = m.A2e2(j) * m.Ld2(j);
    if (out_of_machines) m.Q2(j) = std::min(m.A2e2(j) * m.Ld2(j), dim_mach * m.nmachprod);
  }

  if (m.A2e_en2(j) > 0)
    m.D2_en(j) = m.Q2(j) / m.A2e_en2(j);
  else if (m.Q2(j) > 0)
    throw ModelError{"\n\n ERROR: Q2>0 and A2e_en2 == 0!!!",
                     cat("\n  Q2>0 and A2e_en2 == 0 in period ", m.t)};
  else
    m.D2_en(j) = 0;

  if ((m.A2e_ef2(j) <= 0 || m.A2e_en2(j) <= 0) && m.Q2(j) > 0)
    throw ModelError{"\n\n ERROR: Q2>0 and A2e_ef2 or A2e_en2 == 0!!!",
                     cat("\n  Q2>0 and A2e_ef2 or A2e_en2 == 0 in period ", m.t)};
}

}  // namespace tarvo
