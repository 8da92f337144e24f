#include <cmath>
#include <vector>

#include "macro/steps.hpp"
#include "output/steps.hpp"

namespace tarvo {

// Aggregates of the period: investment, output, productivity, concentration, GDP and
// unemployment; then the wage of the period. The productivity and concentration
// accumulators start the period at 0 (SETVARS).
void MACRO(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  double ei_r = 0.0, ei_n = 0.0, si_r = 0.0, si_n = 0.0;
  for (int j = 1; j <= N2; j++) ei_r += m.EI(1, j);
  for (int j = 1; j <= N2; j++) ei_n += m.EI_n(j);
  for (int j = 1; j <= N2; j++) si_r += m.SI(j);
  for (int j = 1; j <= N2; j++) si_n += m.SI_n(j);
  m.ExpansionInvestment_r = ei_r;
  m.ExpansionInvestment_n = ei_n;
  m.ReplacementInvestment_r = si_r;
  m.ReplacementInvestment_n = si_n;
  m.Investment_r = m.ReplacementInvestment_r + m.ExpansionInvestment_r;
  m.Investment_n = m.ReplacementInvestment_n + m.ExpansionInvestment_n;

  double q2 = 0.0, qd = 0.0, d2 = 0.0, q1 = 0.0;
  for (int j = 1; j <= N2; j++) q2 += m.Q2(j);
  for (int j = 1; j <= N2; j++) qd += m.Qd(j);
  for (int j = 1; j <= N2; j++) d2 += m.D2(1, j);
  for (int i = 1; i <= N1; i++) q1 += m.Q1(i);
  m.Q2tot = q2;
  m.Q2dtot = qd;
  m.D2tot = d2;
  m.Q1tot = q1;

  const double energy_demand = m.D1_en_TOT + m.D2_en_TOT;
  std::vector<double> log_A2(static_cast<std::size_t>(N2));  // each firm's, taken once
  for (int j = 1; j <= N2; j++) {
    if (m.LD2 > 0) {
      m.Am_a += (m.Ld2(j) / m.LD2) * m.A2e(j);
      // a sector that employs nobody has no employment-weighted mean: it stays 0
      if (m.LD2tot > 0) m.Am2 += (m.Ld2(j) / m.LD2tot) * m.A2e(j);
    }
    if (energy_demand > 0) m.Am_en(1) += m.A2e_en(j) * m.D2_en(j) / energy_demand;
    m.Am(1) += m.A2(j);
    log_A2[static_cast<std::size_t>(j - 1)] = std::log(m.A2(j));
    m.A_mi += log_A2[static_cast<std::size_t>(j - 1)];
    m.A2_en_mi += std::log(m.A2_en(j));
    m.A2_ef_mi += std::log(m.A2_ef(j));
    m.H2 += m.f2(1, j) * m.f2(1, j);
  }
  m.A_mi = m.A_mi / m.N2r;
  m.A2_en_mi = m.A2_en_mi / m.N2r;
  m.A2_ef_mi = m.A2_ef_mi / m.N2r;
  m.H2 = (m.H2 - 1 / m.N2r) / (1 - 1 / m.N2r);

  // dispersion of log productivity: each squared deviation is divided by N2 inside the sum
  double dev2 = 0.0;
  for (int j = 1; j <= N2; j++) {
    const double d = log_A2[static_cast<std::size_t>(j - 1)] - m.A_mi;
    dev2 += d * d / N2;
  }
  m.A_sd = std::sqrt(dev2);

  for (int i = 1; i <= N1; i++) {
    if (m.Q1tot > 0)
      m.f1(1, i) = m.Q1(i) / m.Q1tot;
    else
      m.f1(1, i) = m.f1(2, i);
    m.H1 += m.f1(1, i) * m.f1(1, i);
    m.A1_mi += std::log(m.A1p(i));
    m.A1_en_mi += std::log(m.A1p_en(i));
    m.A1_ef_mi += std::log(m.A1p_ef(i));
    if (m.LD2 > 0) {
      m.Am_a += (m.Ld1(i) / m.LD2) * m.A1p(i) * m.p.a;
      if (m.LD1tot > 0) m.Am1 += (m.Ld1(i) / m.LD1tot) * m.A1p(i);
    }
    m.Am(1) += m.A1p(i) * m.p.a;
    if (energy_demand > 0) m.Am_en(1) += m.A1p_en(i) * m.D1_en(i) / energy_demand;
  }
  m.Am(1) = m.Am(1) / (m.N2r + m.N1r);
  m.A1_mi = m.A1_mi / m.N1r;
  m.A1_en_mi = m.A1_en_mi / m.N1r;
  m.A1_ef_mi = m.A1_ef_mi / m.N1r;
  m.H1 = (m.H1 - 1 / m.N1r) / (1 - 1 / m.N1r);

  double supply = 0.0, demand = 0.0;
  for (int b = 1; b <= m.NB; b++) supply += m.BaselBankCredit(b);
  for (int j = 1; j <= N2; j++) demand += m.CreditDemand(j);
  m.CreditSupply_all = supply;
  m.CreditDemand_all = demand;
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
  double gdp_1 = 0.0, gdp_2 = 0.0;
  for (int i = 1; i <= N1; i++) gdp_1 += m.Q1(i) * m.p.dim_mach * m.p1(i) * m.p.a;
  for (int j = 1; j <= N2; j++) gdp_2 += m.p2(j) * m.Q2(j);
  m.GDP_n(1) = gdp_1 + gdp_2;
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
