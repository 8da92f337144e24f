#include <cmath>
#include <vector>

#include "macro/steps.hpp"
#include "output/steps.hpp"

namespace tarvo {

namespace {

struct FirmSums {
  double demand, gdp_1, gdp_2;
};

// The sums and means over the firms (at<R> as in PROFIT: with R the rows are known to hold
// every firm).
template <bool R>
FirmSums firm_aggregates(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  // The sums of the period over the firms, each its own accumulation in firm order, in one
  // pass (credit demand and nominal output too: nothing here changes their terms).
  const double dim_mach = m.p.dim_mach, a = m.p.a;
  double ei_r = 0.0, ei_n = 0.0, si_r = 0.0, si_n = 0.0, q2 = 0.0, qd = 0.0, d2 = 0.0;
  double demand = 0.0, gdp_2 = 0.0;
  for (int j = 1; j <= N2; j++) {
    ei_r += at<R>(m.EI, 1, j);
    ei_n += at<R>(m.EI_n, j);
    si_r += at<R>(m.SI, j);
    si_n += at<R>(m.SI_n, j);
    q2 += at<R>(m.Q2, j);
    qd += at<R>(m.Qd, j);
    d2 += at<R>(m.D2, 1, j);
    demand += at<R>(m.CreditDemand, j);
    gdp_2 += at<R>(m.p2, j) * at<R>(m.Q2, j);
  }
  m.ExpansionInvestment_r = ei_r;
  m.ExpansionInvestment_n = ei_n;
  m.ReplacementInvestment_r = si_r;
  m.ReplacementInvestment_n = si_n;
  m.Investment_r = m.ReplacementInvestment_r + m.ExpansionInvestment_r;
  m.Investment_n = m.ReplacementInvestment_n + m.ExpansionInvestment_n;

  double q1 = 0.0, gdp_1 = 0.0;
  for (int i = 1; i <= N1; i++) {
    q1 += at<R>(m.Q1, i);
    gdp_1 += at<R>(m.Q1, i) * dim_mach * at<R>(m.p1, i) * a;
  }
  m.Q2tot = q2;
  m.Q2dtot = qd;
  m.D2tot = d2;
  m.Q1tot = q1;

  // The accumulators go on from their values at the start (in registers, not in the model,
  // which each store would make the compiler write back and read again).
  const double energy_demand = m.D1_en_TOT + m.D2_en_TOT;
  const double LD2 = m.LD2, LD2tot = m.LD2tot, LD1tot = m.LD1tot;
  double am_a = m.Am_a, am2 = m.Am2, am1 = m.Am1, am_en = m.Am_en(1), am = m.Am(1);
  double a_mi = m.A_mi, a2_en_mi = m.A2_en_mi, a2_ef_mi = m.A2_ef_mi, h2 = m.H2;
  std::vector<double> log_A2(static_cast<std::size_t>(N2));  // each firm's, taken once
  if constexpr (R) {
    // The logs first, firm by firm, then the sums: the same terms in the same order, and
    // the loop of sums keeps them in registers (a call would not).
    thread_local std::vector<double> logs;
    logs.resize(2 * static_cast<std::size_t>(N2));
    double *log_en = logs.data(), *log_ef = log_en + N2;
    const double *A2 = m.A2.Store(), *A2_en = m.A2_en.Store(), *A2_ef = m.A2_ef.Store();
    for (int k = 0; k < N2; k++) log_A2[static_cast<std::size_t>(k)] = std::log(A2[k]);
    for (int k = 0; k < N2; k++) log_en[k] = std::log(A2_en[k]);
    for (int k = 0; k < N2; k++) log_ef[k] = std::log(A2_ef[k]);
    const double *Ld2 = m.Ld2.Store(), *A2e = m.A2e.Store(), *A2e_en = m.A2e_en.Store(),
                 *D2_en = m.D2_en.Store(), *f2 = m.f2.Store();
    for (int k = 0; k < N2; k++) {
      if (LD2 > 0) {
        am_a += (Ld2[k] / LD2) * A2e[k];
        if (LD2tot > 0) am2 += (Ld2[k] / LD2tot) * A2e[k];
      }
      if (energy_demand > 0) am_en += A2e_en[k] * D2_en[k] / energy_demand;
      am += A2[k];
      a_mi += log_A2[static_cast<std::size_t>(k)];
      a2_en_mi += log_en[k];
      a2_ef_mi += log_ef[k];
      h2 += f2[k] * f2[k];
    }
  }
  for (int j = 1; !R && j <= N2; j++) {
    if (LD2 > 0) {
      am_a += (at<R>(m.Ld2, j) / LD2) * at<R>(m.A2e, j);
      // a sector that employs nobody has no employment-weighted mean: it stays 0
      if (LD2tot > 0) am2 += (at<R>(m.Ld2, j) / LD2tot) * at<R>(m.A2e, j);
    }
    if (energy_demand > 0) am_en += at<R>(m.A2e_en, j) * at<R>(m.D2_en, j) / energy_demand;
    am += at<R>(m.A2, j);
    log_A2[static_cast<std::size_t>(j - 1)] = std::log(at<R>(m.A2, j));
    a_mi += log_A2[static_cast<std::size_t>(j - 1)];
    a2_en_mi += std::log(at<R>(m.A2_en, j));
    a2_ef_mi += std::log(at<R>(m.A2_ef, j));
    h2 += at<R>(m.f2, 1, j) * at<R>(m.f2, 1, j);
  }
  a_mi = a_mi / m.N2r;
  m.A_mi = a_mi;
  m.A2_en_mi = a2_en_mi / m.N2r;
  m.A2_ef_mi = a2_ef_mi / m.N2r;
  m.H2 = (h2 - 1 / m.N2r) / (1 - 1 / m.N2r);

  // dispersion of log productivity: each squared deviation is divided by N2 inside the sum
  double dev2 = 0.0;
  for (int j = 1; j <= N2; j++) {
    const double d = log_A2[static_cast<std::size_t>(j - 1)] - a_mi;
    dev2 += d * d / N2;
  }
  m.A_sd = std::sqrt(dev2);

  const double Q1tot = m.Q1tot;
  double h1 = m.H1, a1_mi = m.A1_mi, a1_en_mi = m.A1_en_mi, a1_ef_mi = m.A1_ef_mi;
  if constexpr (R) {
    // as for the C-firms: the logs first, then the shares and sums
    thread_local std::vector<double> logs;
    logs.resize(3 * static_cast<std::size_t>(N1));
    double *log_p = logs.data(), *log_en = log_p + N1, *log_ef = log_en + N1;
    const double *A1p = m.A1p.Store(), *A1p_en = m.A1p_en.Store(), *A1p_ef = m.A1p_ef.Store();
    for (int k = 0; k < N1; k++) log_p[k] = std::log(A1p[k]);
    for (int k = 0; k < N1; k++) log_en[k] = std::log(A1p_en[k]);
    for (int k = 0; k < N1; k++) log_ef[k] = std::log(A1p_ef[k]);
    const double *Q1 = m.Q1.Store(), *Ld1 = m.Ld1.Store(), *D1_en = m.D1_en.Store();
    double *f1_now = m.f1.Store(), *f1_prev = f1_now + m.f1.Ncols();
    for (int k = 0; k < N1; k++) {
      if (Q1tot > 0)
        f1_now[k] = Q1[k] / Q1tot;
      else
        f1_now[k] = f1_prev[k];
      h1 += f1_now[k] * f1_now[k];
      a1_mi += log_p[k];
      a1_en_mi += log_en[k];
      a1_ef_mi += log_ef[k];
      if (LD2 > 0) {
        am_a += (Ld1[k] / LD2) * A1p[k] * a;
        if (LD1tot > 0) am1 += (Ld1[k] / LD1tot) * A1p[k];
      }
      am += A1p[k] * a;
      if (energy_demand > 0) am_en += A1p_en[k] * D1_en[k] / energy_demand;
    }
  }
  for (int i = 1; !R && i <= N1; i++) {
    if (Q1tot > 0)
      at<R>(m.f1, 1, i) = at<R>(m.Q1, i) / Q1tot;
    else
      at<R>(m.f1, 1, i) = at<R>(m.f1, 2, i);
    h1 += at<R>(m.f1, 1, i) * at<R>(m.f1, 1, i);
    a1_mi += std::log(at<R>(m.A1p, i));
    a1_en_mi += std::log(at<R>(m.A1p_en, i));
    a1_ef_mi += std::log(at<R>(m.A1p_ef, i));
    if (LD2 > 0) {
      am_a += (at<R>(m.Ld1, i) / LD2) * at<R>(m.A1p, i) * a;
      if (LD1tot > 0) am1 += (at<R>(m.Ld1, i) / LD1tot) * at<R>(m.A1p, i);
    }
    am += at<R>(m.A1p, i) * a;
    if (energy_demand > 0) am_en += at<R>(m.A1p_en, i) * at<R>(m.D1_en, i) / energy_demand;
  }
  m.Am_a = am_a;
  m.Am2 = am2;
  m.Am1 = am1;
  m.Am_en(1) = am_en;
  m.Am(1) = am / (m.N2r + m.N1r);
  m.A1_mi = a1_mi / m.N1r;
  m.A1_en_mi = a1_en_mi / m.N1r;
  m.A1_ef_mi = a1_ef_mi / m.N1r;
  m.H1 = (h1 - 1 / m.N1r) / (1 - 1 / m.N1r);

  return {demand, gdp_1, gdp_2};
}

}  // namespace

// Aggregates of the period: investment, output, productivity, concentration, GDP and
// unemployment; then the wage of the period. The productivity and concentration
// accumulators start the period at 0 (SETVARS).
void MACRO(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  const bool rows =
      hold(N2,
           {&m.EI_n, &m.SI, &m.SI_n, &m.Q2, &m.Qd, &m.CreditDemand, &m.p2, &m.Ld2, &m.A2e,
            &m.A2e_en, &m.D2_en, &m.A2, &m.A2_en, &m.A2_ef},
           1, {&m.EI, &m.D2, &m.f2}) &&
      hold(N1, {&m.Q1, &m.p1, &m.A1p, &m.A1p_en, &m.A1p_ef, &m.Ld1, &m.D1_en}, 2, {&m.f1});
  const FirmSums sums = rows ? firm_aggregates<true>(m) : firm_aggregates<false>(m);

  double supply = 0.0;
  for (int b = 1; b <= m.NB; b++) supply += m.BaselBankCredit(b);
  m.CreditSupply_all = supply;
  m.CreditDemand_all = sums.demand;
  for (int b = 1; b <= m.NB; b++) {
    if (m.CreditSupply_all > 0)
      m.fB(1, b) = m.BaselBankCredit(b) / m.CreditSupply_all;
    else
      m.fB(1, b) = m.fB(2, b);
    m.HB += m.fB(1, b) * m.fB(1, b);
  }

  if (m.fulloutput == 1) {
    WRITEPROD(m);
    WRITEDEB(m);
  }

  m.GDP_r(1) = m.Q1tot * m.p.dim_mach + m.Q2tot;
  m.GDP_n(1) = sums.gdp_1 + sums.gdp_2;
  if (m.t > 1) {
    m.GDP_rg = std::log(m.GDP_r(1)) - std::log(m.GDP_r(2));
    m.GDP_ng = std::log(m.GDP_n(1)) - std::log(m.GDP_n(2));
  }

  m.U(1) = (m.LS - m.LD) / m.LS;

  WAGE(m);
}

// The wage of the period: target inflation plus the responses to inflation, smoothed
// productivity growth and the change of unemployment, clamped, with a floor.
void WAGE(Model& m) {
  if (m.p.u_low == 0.05) {
    // unemployment below the floor counts as the floor (for the rest of the period)
    if (m.U(2) < m.p.u_low) m.U(2) = m.p.u_low;
    m.d_U = (m.U(1) - m.U(2)) / m.U(2);
  } else {
    m.d_U = m.U(1) - m.U(2);
  }
  m.d_cpi = (m.cpi(1) - m.cpi(2)) / m.cpi(2);
  m.d_Am = (1 - m.p.kappa) * (m.Am(1) - m.Am(2)) / m.Am(2) + m.p.kappa * m.d_Am;
  m.dw = m.p.d_cpi_target + m.p.psi1 * (m.d_cpi - m.p.d_cpi_target) + m.p.psi2 * m.d_Am -
         m.p.psi3 * m.d_U;
  if (m.dw > m.p.mdw) m.dw = m.p.mdw;
  if (m.dw < -m.p.mdw) m.dw = -m.p.mdw;
  m.w(1) = m.w(2) * (1 + m.dw);
  if (m.w(1) < m.p.w_min - 0.001) m.w(1) = m.p.w_min;
}

}  // namespace tarvo
