#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/report.hpp"
#include "energy/merit_order.hpp"
#include "energy/steps.hpp"

namespace tarvo {

namespace {

// Price path of mark-up scenario 5 for periods 245 .. 260, relative to the pre-shock
// mark-up plus the current marginal cost.
constexpr double kPriceFactor5[16] = {1.1657689, 1.3315378, 1.4973331, 1.663102,
                                      1.8288973, 1.7731569, 1.7174166, 1.6616762,
                                      1.6059358, 1.5502218, 1.4532108, 1.3562262,
                                      1.2592417, 1.1622571, 1.0652725, 1.0};
constexpr int kShockPeriod = 245;

// Unit running cost of every dirty vintage at today's fuel price and carbon tax.
void recompute_dirty_costs(Model& m) {
  for (int tt = 1; tt <= m.t; tt++) m.C_de(tt) = m.pf / m.A_de(tt) + m.EM_de(tt) * m.t_CO2_en;
}

// Serves the demand left after the green plants with dirty vintages, cheapest first (the
// later vintage among equals). Books production cost, emissions and fuel, and leaves the
// unit cost of the last vintage used in c_infra.
void merit_order(Model& m) {
  const int t = m.t;
  for (int tt = 1; tt <= t; tt++) m.G_de_temp(tt) = m.G_de(tt);
  m.Q_de_temp = m.Q_de;
  if (!(m.Q_de_temp > 0)) {
    m.c_infra = m.c_de_min;
    return;
  }
  DirtyMeritOrder order(m.G_de_temp, m.C_de, t);
  while (m.Q_de_temp > 0) {
    m.idmin = order.next(m.G_de_temp, m.C_de, m.c_de_min);
    const int id = m.idmin;
    // A vintage without capacity left serves nothing: the demand could never be met.
    if (!(m.G_de_temp(id) > 0))
      throw ModelError(
          cat("\n\n ERROR: No dirty energy capacity left for the remaining demand in period ",
              t),
          cat("\n No dirty energy capacity left for the remaining demand in period ", t));
    if (m.Q_de_temp > m.G_de_temp(id)) {
      m.PC_en += m.G_de(id) * m.C_de(id);
      m.Emiss_en += m.G_de(id) * m.EM_de(id);
      m.Q_de_temp -= m.G_de_temp(id);
      m.FuelCost += m.G_de(id) * m.pf / m.A_de(id);
    } else {
      m.PC_en += m.C_de(id) * m.Q_de_temp;
      m.Emiss_en += m.EM_de(id) * m.Q_de_temp;
      m.FuelCost += m.Q_de_temp * m.pf / m.A_de(id);
      m.Q_de_temp = 0;
    }
    m.G_de_temp(id) = 0;
    if (m.Q_de_temp < m.tolerance) m.Q_de_temp = 0;
  }
  m.c_infra = m.c_de_min;
}

// Green capacity built this period, with its instalments and book value at the gross cost.
void add_green(Model& m, double X) {
  const int t = m.t;
  m.G_ge(t) += X;
  m.IC_en_quota(t) = X * m.cf_min_ge / m.p.payback_en;
  m.G_ge_n(t) += m.cf_min_ge * X;
}

// Dirty capacity carries no investment cost.
void add_dirty(Model& m, double Y) { m.G_de(m.t) += Y; }

// x(1) + ... + x(t), one sum from 0 in ascending order. The entries of +0 before the first
// other one (vintages scrapped long ago) are passed over: +0 added to the starting +0 leaves
// it +0, so the sum goes on from the first other entry as it would.
double sum_to_t(const RowVector& x, int t) {
  double s = 0.0;
  if (t > x.Ncols()) {  // the literal sum, up to the bound check that stops it
    for (int tt = 1; tt <= t; tt++) s += x(tt);
    return s;
  }
  const double* v = x.Store();
  int k = 0;
  while (k < t && std::bit_cast<std::uint64_t>(v[k]) == 0) k++;
  for (; k < t; k++) s += v[k];
  return s;
}

// New capacity when demand reaches the installed capacity, split by the expansion rule.
void expand_capacity(Model& m) {
  const int t = m.t;
  const double D = m.D_en_TOT(1);
  m.EI_en = D - m.K_ge - m.K_de;

  m.c_de_min = 100000 * m.C_de(1);
  m.cf_min_ge = 100000 * m.CF_ge(1);
  for (int tt = 1; tt <= t; tt++) {
    m.C_de(tt) = m.pf / m.A_de(tt) + m.EM_de(tt) * m.t_CO2_en;
    if (m.C_de(tt) < m.c_de_min) m.c_de_min = m.C_de(tt);
    if (m.CF_ge(tt) < m.cf_min_ge) m.cf_min_ge = m.CF_ge(tt);
  }

  const int payback_en = m.p.payback_en;
  switch (m.p.flag_energy_exp) {
    case 0:
      if (m.cf_min_ge <= payback_en * m.c_de_min) {
        m.EI_en_ge = m.EI_en;
        add_green(m, m.EI_en_ge);
      } else {
        m.EI_en_de = m.EI_en;
        add_dirty(m, m.EI_en_de);
      }
      break;
    case 1:
      if (m.c_de_min * payback_en <= m.cf_min_ge) {
        m.EI_en_de = m.EI_en;
        add_dirty(m, m.EI_en_de);
      } else {
        const double Q = m.p.exp_quota * (m.p.exp_quota * m.K_gelag + (m.K_gelag - m.K_ge));
        if (Q > m.EI_en) {
          m.EI_en_ge = m.EI_en;
          add_green(m, m.EI_en_ge);
        } else {
          m.EI_en_ge = Q;
          m.EI_en_de = m.EI_en - Q;
          add_green(m, m.EI_en_ge);
          add_dirty(m, m.EI_en_de);
        }
      }
      break;
    case 2:
      m.EI_en_ge = m.EI_en * m.p.K_ge0_perc;
      m.EI_en_de = m.EI_en - m.EI_en_ge;
      add_green(m, m.EI_en_ge);
      add_dirty(m, m.EI_en_de);
      break;
    default: {
      m.subsidy_ge_exp = (m.p.flag_desc > 3 && t > 199) ? m.cf_min_ge * m.p.ge_subsidy : 0;
      if (m.p.flag_energy_exp == 4)
        m.p.exp_quota =
            std::max(m.exp_quota_0,
                     std::tanh(((m.c_de_min * payback_en - (m.cf_min_ge - m.subsidy_ge_exp)) /
                                (m.cf_min_ge - m.subsidy_ge_exp)) /
                               m.p.exp_quota_param));
      const double net_green_cost = m.cf_min_ge - m.subsidy_ge_exp;
      if (m.c_de_min * payback_en <= net_green_cost) {
        m.EI_en_ge = m.EI_en * m.p.K_ge0_perc;
        m.EI_en_de = m.EI_en - m.EI_en_ge;
        add_green(m, m.EI_en_ge);
        add_dirty(m, m.EI_en_de);
      } else {
        const double Q = (m.K_gelag - m.K_ge) + m.p.exp_quota * m.K_gelag;
        if (Q > m.EI_en || m.p.exp_quota >= m.K_delag / (m.K_delag + m.K_gelag)) {
          m.EI_en_ge = m.EI_en;
          add_green(m, m.EI_en_ge);
          m.Subsidy_Exp = m.subsidy_ge_exp * m.EI_en;
        } else {
          m.EI_en_ge = Q;
          m.Subsidy_Exp = m.subsidy_ge_exp * Q;
          m.EI_en_de = m.EI_en - Q;
          add_green(m, m.EI_en_ge);
          add_dirty(m, m.EI_en_de);
        }
      }
      break;
    }
  }
  m.K_ge = sum_to_t(m.G_ge, t);
  m.K_de = sum_to_t(m.G_de, t);
}

// Green plants cover all demand: the price is the mark-up alone.
void dispatch_green_only(Model& m) {
  const int t = m.t, shocks = m.p.flag_energyshocks;
  m.Q_de = 0;
  m.Q_ge = m.D_en_TOT(1);
  m.c_infra = 0;
  if ((shocks == 1 || shocks == 2) && t == kShockPeriod) {
    m.mi_en_preshock = m.mi_en;
    m.mi_en = 2 * m.mi_en;
    m.mi_en_shock = m.mi_en;
  }
  if (shocks == 5 && t == kShockPeriod) {
    m.mi_en_preshock = m.mi_en;
    m.mi_en_shock = 2 * m.mi_en;
    m.mi_en += 0.2 * (m.mi_en_shock - m.mi_en_preshock);
  }
  if (shocks == 5 && t > kShockPeriod && t <= 249)
    m.mi_en += 0.2 * (m.mi_en_shock - m.mi_en_preshock);
  m.c_en(1) = m.mi_en;
  m.Emiss_en = 0;
}

// Green plants at full capacity, dirty vintages in merit order, price at the marginal cost.
void dispatch_with_dirty(Model& m) {
  const int t = m.t, shocks = m.p.flag_energyshocks;
  m.Q_ge = m.K_ge;
  recompute_dirty_costs(m);
  merit_order(m);

  if ((shocks == 3 || shocks == 4) && t == kShockPeriod) {
    // The fuel price rises in compound steps of 1 % until the marginal cost reaches the
    // level at which the energy price would be twice last period's.
    m.c_en_preshock = m.mi_en + m.c_infra;
    m.pf_preshock = m.pf;
    m.c_infra_t = 2 * m.c_en(2) - m.mi_en;
    int k = 0;
    while (m.c_infra_t > m.c_infra) {
      k += 1;
      const double pf_before = m.pf;
      m.pf = std::pow(1.01, k) * m.pf_preshock;
      if (!(m.pf > pf_before))
        throw ModelError(
            cat("\n\n ERROR: Fuel price cannot rise to the shock target in period ", t),
            cat("\n Fuel price cannot rise to the shock target in period ", t));
      recompute_dirty_costs(m);
      m.PC_en = 0;
      m.Emiss_en = 0;
      m.FuelCost = 0;
      merit_order(m);
    }
    m.pf_shock = m.pf;
  }

  if ((shocks == 1 || shocks == 2) && t == kShockPeriod) {
    m.c_en_preshock = m.mi_en + m.c_infra;
    m.mi_en_preshock = m.mi_en;
    m.mi_en = 2 * (m.c_infra + m.mi_en) - m.c_infra;
    m.mi_en_shock = m.mi_en;
  }
  if (shocks == 5) {
    if (t == kShockPeriod) m.mi_en_preshock = m.mi_en;
    if (t >= kShockPeriod && t <= 260) {
      m.mi_en_shock = kPriceFactor5[t - kShockPeriod] * (m.mi_en_preshock + m.c_infra) - m.c_infra;
      m.mi_en = m.mi_en_shock;
    }
  }
  m.c_en(1) = m.c_infra + m.mi_en;
}

// Research budget, the success draws and the candidate technologies of the period.
void research_and_innovation(Model& m) {
  const int t = m.t;
  const double D = m.D_en_TOT(1);
  if (m.p.flag_share_END == 1)
    m.share_de = m.K_de / (m.K_ge + m.K_de);
  else if (m.p.flag_share_END == 2)
    m.share_de = 1 - m.Q_ge / D;
  else
    m.share_de = m.p.share_de_0;

  m.Rev_en = D * m.c_en(1);
  const double surplus = m.Rev_en - m.IC_en - m.PC_en;
  if (surplus > m.Rev_en * m.p.share_RD_en) {
    m.RD_en_de = m.Rev_en * (m.p.share_RD_en * m.share_de);
    m.RD_en_ge = m.Rev_en * ((1 - m.share_de) * m.p.share_RD_en);
  } else {
    // the whole surplus is spent, also when it is negative
    m.RD_en_de = m.share_de * surplus;
    m.RD_en_ge = surplus * (1 - m.share_de);
  }
  m.LDrd_de = m.RD_en_de / m.w(2);
  m.LDrd_ge = m.RD_en_ge / m.w(2);

  const double o1_en = m.p.o1_en;
  m.parber_en_de = 1 - std::exp(-o1_en * m.RD_en_de);
  m.Inn_en_de = m.rng.bnldev(m.parber_en_de, 1);

  if (m.p.flag_desc == 5 && t > 199) {
    // public research: the government matches the sector's budget, spent on green labour
    m.Subsidy_Exp += m.RD_en_ge + m.RD_en_de;
    m.LDrd_ge = (2 * m.RD_en_ge + m.RD_en_de) / m.w(2);
    m.parber_en_ge = 1 - std::exp(-o1_en * m.RD_en_ge);
    m.Inn_en_ge = m.rng.bnldev(m.parber_en_ge, 1);
    m.parber_en_ge2 = 1 - std::exp(-o1_en * (m.RD_en_de + m.RD_en_ge));
    m.Inn_en_ge2 = m.rng.bnldev(m.parber_en_ge2, 1);
    if (m.Inn_en_ge2 == 1) {
      m.uu1_en_g += 0.0025;
      m.uu2_en_g = m.uu1_en_g + 0.0025;
    }
  } else {
    m.parber_en_ge = 1 - std::exp(-o1_en * m.RD_en_ge);
    m.Inn_en_ge = m.rng.bnldev(m.parber_en_ge, 1);
    m.uu1_en_g = 0;
    m.uu2_en_g = 0;
  }

  const double uu1_en = m.p.uu1_en, uu2_en = m.p.uu2_en;
  if (m.Inn_en_de == 1) {
    double r = m.rng.betadev(m.p.b_a11, m.p.b_b11);
    double x = uu1_en + (uu2_en - uu1_en) * r;
    m.A_de_inn = (1 + x) * m.A_de(t);
    if (m.A_de_inn > 1) m.A_de_inn = 1;  // a thermal efficiency cannot exceed 1
    r = m.rng.betadev(m.p.b_a11, m.p.b_b11);
    x = uu1_en + (uu2_en - uu1_en) * r;
    m.EM_de_inn = (1 - x) * m.EM_de(t);
    if (m.EM_de_inn < 0) m.EM_de_inn = 0;
  } else {
    m.A_de_inn = m.A_de(t);
    m.EM_de_inn = m.EM_de(t);
  }

  if (m.Inn_en_ge == 1 && m.CF_ge(t) > 0) {
    const double r = m.rng.betadev(m.p.b_a11, m.p.b_b11);
    const double x =
        r * ((m.uu2_en_g + uu2_en) - (m.uu1_en_g + uu1_en)) + (uu1_en + m.uu1_en_g);
    m.CF_ge_inn = (1 - x) * m.CF_ge(t);
    if (m.CF_ge_inn < 0) m.CF_ge_inn = 0;
  } else {
    m.CF_ge_inn = m.CF_ge(t);
  }
}

// Next period's frontier, the running down of the initial park and the scrapping of old
// vintages.
void plant_vintages(Model& m) {
  const int t = m.t, life_plant = m.p.life_plant;
  m.K_gelag = std::max(m.K_ge, m.p.K_ge0_perc * (m.K_ge + m.K_de));
  m.K_delag = m.K_de;

  if (t <= life_plant) {
    m.G_de(1) -= m.G_de_0 / life_plant;
    m.G_ge(1) -= m.G_ge_0 / life_plant;
    m.G_ge_n(1) -= m.G_ge_n_0 / life_plant;
  }

  if (t < m.p.T) {
    const double pf = m.pf, tax = m.t_CO2_en;
    if (tax * m.EM_de(t) + pf / m.A_de(t) > pf / m.A_de_inn + m.EM_de_inn * tax) {
      m.A_de(t + 1) = m.A_de_inn;
      m.EM_de(t + 1) = m.EM_de_inn;
      m.C_de(t + 1) = pf / m.A_de_inn + tax * m.EM_de_inn;
    } else {
      m.A_de(t + 1) = m.A_de(t);
      m.EM_de(t + 1) = m.EM_de(t);
      m.C_de(t + 1) = pf / m.A_de(t) + m.EM_de(t) * tax;
    }
    m.CF_ge(t + 1) = (m.CF_ge(t) > m.CF_ge_inn) ? m.CF_ge_inn : m.CF_ge(t);
    // a vintage of period tt serves demand up to period tt + life_plant + 1
    for (int tt = 1; tt <= t; tt++) {
      if (t - tt > life_plant) {
        m.G_de(tt) = 0;
        m.G_ge(tt) = 0;
        m.G_ge_n(tt) = 0;
      }
    }
  }
}

}  // namespace

void ENERGY(Model& m) {
  const int t = m.t;
  const double D = m.D_en_TOT(1);

  // The initial park matches the first period's demand exactly.
  if (t == 1) {
    m.Q_ge = ROUND(m.p.K_ge0_perc * D);
    m.G_ge(1) = m.Q_ge;
    m.G_ge_n(1) = m.CF_ge(1) * m.G_ge(1);
    m.G_de(1) = D - m.G_ge(1);
    m.C_de(1) = m.pf / m.A_de(1) + m.EM_de(1) * m.t_CO2_en;
    m.K_gelag = m.G_ge(1);
    m.K_delag = m.G_de(1);
    m.G_de_0 = m.G_de(1);
    m.G_ge_0 = m.G_ge(1);
    m.G_ge_n_0 = m.G_ge_n(1);
  }

  m.K_ge = sum_to_t(m.G_ge, t);
  m.K_de = sum_to_t(m.G_de, t);
  if (D >= m.K_ge + m.K_de) expand_capacity(m);

  // Green instalments: due in the period of installation and the payback_en periods after.
  // (the vintages before t - payback_en are past their payback)
  const long first_due = std::max(1L, static_cast<long>(t) - m.p.payback_en);
  for (int tt = static_cast<int>(std::min<long>(first_due, static_cast<long>(t) + 1)); tt <= t;
       tt++)
    if (t - tt <= m.p.payback_en && m.G_ge(tt) > 0) m.IC_en += m.IC_en_quota(tt);
  m.LDexp_en = m.IC_en / m.w(2);

  m.Q_de = D - m.K_ge;
  if (m.Q_de <= 0)
    dispatch_green_only(m);
  else
    dispatch_with_dirty(m);

  research_and_innovation(m);
  plant_vintages(m);

  m.CapitalStock_e(1) = sum_to_t(m.G_ge_n, t);
  m.Emiss_TOT(1) = (m.Emiss_en + m.Emiss2_TOT) + m.Emiss1_TOT;
  m.LDentot = m.LDrd_ge + (m.LDexp_en + m.LDrd_de);
  m.Wages_en = m.LDentot * m.w(2);
}

}  // namespace tarvo
