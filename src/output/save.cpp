// The period's row of each aggregate results file.
#include <algorithm>
#include <cmath>

#include "output/rows.hpp"
#include "output/steps.hpp"

namespace tarvo {

namespace {

// Sum of row 1 (the current period) over columns 1 .. n.
double sum_row1(const Matrix& x, int n) {
  double s = 0.0;
  for (int c = 1; c <= n; c++) s += x(1, c);
  return s;
}

// Sum of row 1 over the banks (the bank count is a double).
double sum_row1_banks(const Model& m, const Matrix& x) {
  double s = 0.0;
  for (int b = 1; b <= m.NB; b++) s += x(1, b);
  return s;
}

double sum_all(const RowVector& x) {
  double s = 0.0;
  for (int c = 1; c <= x.Ncols(); c++) s += x(c);
  return s;
}

void write_out(const Model& m) {
  Row r(m.out.nomefile[1], 4);
  if (!r) return;
  const int N1 = m.p.N1, N2 = m.p.N2;
  constexpr int W = 30;
  r.field(6, m.t)
      .field(W, m.GDP_n(1))
      .field(W, m.GDP_r(1))
      .field(W, m.Investment_r)
      .field(W, m.Q1tot)
      .field(W, m.Q2tot)
      .field(W, m.Consumption_r)
      .field(W, m.Pitot1)
      .field(W, m.Pitot2)
      .field(W, sum_row1(m.Deposits_1, N1))
      .field(W, sum_row1(m.Deposits_2, N2))
      .field(W, m.LD)
      .field(W, m.U(1))
      .field(W, m.w(1))
      .field(W, m.cpi(1))
      .field(W, m.Am(1))
      .field(W, m.A_sd)
      .field(W, m.G)
      .field(W, m.Taxes)
      .field(W, m.Deficit)
      .field(W, m.GB(1))
      .field(W, sum_row1(m.Loans_2, N2))
      .field(W, sum_row1_banks(m, m.NW_b))
      .field(W, sum_all(m.baddebt_b))
      .field(W, m.r_bonds)
      .field(W, m.r)
      .field(W, m.Bailout)
      .field(W, m.GDP_rg)
      .field(W, m.Divtot_1)
      .field(W, m.Divtot_2)
      .field(W, sum_all(m.Dividends_b))
      .field(W, m.Dividends(1))
      .field(W, m.CreditSupply_all)
      .field(W, m.CreditDemand_all)
      .text("\n");
  r.close();
}

void write_ymc(const Model& m) {
  Row r(m.out.nomefile[2], 4);
  if (!r) return;
  const int N2 = m.p.N2;
  constexpr int W = 60;
  r.field(W, m.t)
      .field(W, m.GDP_r(1))
      .field(W, m.Consumption_r)
      .field(W, m.Investment_r)
      .field(W, 1 - m.U(1))
      .field(W, m.cpi(1))
      .field(W, m.cpi(1) / m.cpi(2))
      .field(W, m.Am(1))
      .field(W, m.Deficit)
      .field(W, m.GB(1))
      .field(W, m.w(1))
      .field(W, m.w(1) / m.w(2))
      .field(W, m.r)
      .field(W, m.r_bonds)
      .field(W, sum_row1(m.Loans_2, N2))
      .field(W, sum_row1_banks(m, m.Deposits))
      .field(W, sum_all(m.baddebt_b))
      .field(W, m.CreditSupply_all)
      .field(W, m.CreditDemand_all)
      .field(W, sum_row1(m.Inventories, N2))
      .field(W, sum_row1(m.N, N2))
      .field(W, m.Bailout)
      .field(W, m.GDP_n(1))
      .field(W, m.Q_ge / m.D_en_TOT(1))
      .field(W, m.D_en_TOT(1))
      .field(W, m.Emiss_TOT(1))
      .field(W, m.Cum_emissions)
      .field(W, m.Tmixed(1))
      .text("\n");
  r.close();
}

void write_resultsexp(const Model& m) {
  Row r(m.out.nomefile[3], 10);
  if (!r) return;
  const int N1 = m.p.N1, N2 = m.p.N2;
  constexpr int W = 60;
  // "per annual GDP": a period is a quarter
  const double yearGDP = 4 * m.GDP_n(1);
  const double Deposits_1_sum = sum_row1(m.Deposits_1, N1);
  const double Deposits_2_sum = sum_row1(m.Deposits_2, N2);
  const double NW_1_sum = sum_row1(m.NW_1, N1);
  const double NW_2_sum = sum_row1(m.NW_2, N2);
  const double exit_equity2_sum = sum_all(m.exit_equity2);
  const double exit_payments2_sum = sum_all(m.exit_payments2);
  const double Dividends_1_sum = sum_all(m.Dividends_1);
  const double Dividends_2_sum = sum_all(m.Dividends_2);
  const double BankProfits_sum = sum_all(m.BankProfits);
  r.field(W, m.t)
      .field(W, m.GDP_r(1))
      .field(W, m.Consumption_r)
      .field(W, m.Investment_r)
      .field(W, 1 - m.U(1))
      .field(W, m.cpi(1) / m.cpi(2))
      .field(W, m.Emiss_en + (m.Emiss1_TOT + m.Emiss2_TOT))
      .field(W, m.D_en_TOT(1))
      .field(W, m.LS)
      .field(W, sum_all(m.K))
      .field(W, m.A1p_en_dead / m.A1p_en_survive)
      .field(W, m.A2_en_dead / m.A2_en_survive)
      .field(W, m.Am_en(1))
      .field(W, m.Am_a)
      .field(W, sum_all(m.exit_marketshare2))
      .field(W, exit_payments2_sum)
      .field(W, exit_equity2_sum)
      .field(W, sum_all(m.exiting_1))
      .field(W, m.Bailout)
      .field(W, sum_all(m.baddebt_b) / yearGDP)
      .field(W, m.counter_bankfailure)
      .field(W, sum_row1(m.CapitalStock, N2) / yearGDP)
      .field(W, m.NW_cb(1) / yearGDP)
      .field(W, m.NW_h(1) / yearGDP)
      .field(W, NW_2_sum / yearGDP)
      .field(W, sum_row1_banks(m, m.NW_b) / yearGDP)
      .field(W, BankProfits_sum)
      .field(W, sum_row1(m.Loans_2, N2) / yearGDP)
      .field(W, m.CreditDemand_all / m.CreditSupply_all)
      .field(W, m.NW_gov(1) / yearGDP)
      .field(W, m.NW_e(1) / yearGDP)
      .field(W, NW_1_sum / yearGDP)
      .field(W, std::min(1.0, m.counter_bankfailure))
      .field(W, m.cpi(1))
      .field(W, m.p.exp_quota)
      .field(W, m.w(1) / m.cpi(1))
      .field(W, m.Am2)
      .field(W, m.Am1)
      .field(W, m.GDP_n(1))
      .field(W, m.p.a * (m.Investment_n * m.p.dim_mach))
      .field(W, m.Consumption)
      .field(W, m.t_CO2_en)
      .field(W, m.ReplacementInvestment_r)
      .field(W, m.Emiss1_TOT)
      .field(W, m.Emiss2_TOT)
      .field(W, m.Emiss_en)
      .field(W, m.Tmixed(1))
      .field(W, m.EnergyPayments)
      .field(W, m.FuelCost / m.GDP_n(1))
      .field(W, m.K_gelag / (m.K_delag + m.K_gelag))
      .field(W, m.Deposits_e(1) / yearGDP)
      .field(W, m.CapitalStock_e(1) / yearGDP)
      .field(W, m.Pitot1)
      .field(W, m.Pitot2)
      .field(W, m.ProfitEnergy)
      .field(W, m.Wages / m.cpi(1))
      .field(W, Dividends_1_sum)
      .field(W, Dividends_2_sum)
      .field(W, m.Consumption)
      .field(W, m.c_en(1))
      .field(W, Deposits_2_sum / yearGDP)
      .field(W, Deposits_1_sum / yearGDP)
      .field(W, (Deposits_1_sum + Deposits_2_sum) / yearGDP)
      .field(W, exit_equity2_sum + exit_payments2_sum)
      .field(W, m.Pitot2 + m.Pitot1)
      .field(W, (Dividends_1_sum + Dividends_2_sum) / m.cpi(1))
      .field(W, m.Dividends_e / m.cpi(1))
      .field(W, sum_all(m.Dividends_b) / m.cpi(1))
      .field(W, (NW_1_sum + NW_2_sum) / yearGDP)
      .field(W, m.GB(1) / yearGDP)
      .field(W, m.cpi(1) / m.cpi(5) - 1)
      .field(W, std::pow(m.GDP_r(1) / m.GDP_r(2), 4) - 1)
      .field(W, m.NW_f(1) / yearGDP)
      .field(W, m.Wages / (m.Wages + ((((m.Pitot1 + m.Pitot2) + BankProfits_sum) +
                                        m.ProfitEnergy) +
                                       m.FuelCost)))
      .text("\n");
  r.close();
}

void write_shockpars(const Model& m) {
  Row r(m.out.nomefile[28], 10);
  if (!r) return;
  constexpr int W = 60;
  r.field(W, m.t);
  for (int k = 1; k <= 9; k++) r.field(W, m.X_a(k));
  for (int k = 1; k <= 9; k++) r.field(W, m.X_b(k));
  r.text("\n");
  r.close();
}

void write_validation1(const Model& m) {
  Row r(m.out.nomefile[16], 10);
  if (!r) return;
  const int N1 = m.p.N1, N2 = m.p.N2;
  constexpr int W = 60;
  const double yearGDP = 4 * m.GDP_n(1);
  const double Loans_2_sum = sum_row1(m.Loans_2, N2);
  const double baddebt_b_sum = sum_all(m.baddebt_b);
  const double exit_equity2_sum = sum_all(m.exit_equity2);
  const double exit_payments2_sum = sum_all(m.exit_payments2);
  r.field(W, m.t)
      .field(W, m.GDP_r(1))
      .field(W, m.Consumption_r)
      .field(W, m.Investment_r)
      .field(W, 1 - m.U(1))
      .field(W, m.cpi(1) / m.cpi(2))
      .field(W, m.Emiss2_TOT + m.Emiss1_TOT)
      .field(W, m.D_en_TOT(1))
      .field(W, m.RD_en_ge + (m.RD_en_de + sum_row1(m.RD, N1)))
      .field(W, Loans_2_sum)
      .field(W, baddebt_b_sum)
      .field(W, m.Deposits_h(1) / yearGDP)
      .field(W, m.Deposits_e(1) / yearGDP)
      .field(W, sum_row1(m.Deposits_1, N1) / yearGDP)
      .field(W, sum_row1(m.Deposits_2, N2) / yearGDP)
      .field(W, m.GB(1) / yearGDP)
      .field(W, m.GB_cb(1) / yearGDP)
      .field(W, Loans_2_sum / yearGDP)
      .field(W, m.Advances(1) / yearGDP)
      .field(W, m.Reserves(1) / yearGDP)
      .field(W, sum_row1(m.NW_2, N2) / yearGDP)
      .field(W, sum_row1_banks(m, m.NW_b) / yearGDP)
      .field(W, sum_row1(m.NW_1, N1) / yearGDP)
      .field(W, sum_row1(m.CapitalStock, N2) / yearGDP)
      .field(W, m.EnergyPayments / m.GDP_n(1))
      .field(W, m.GDP_n(1))
      .field(W, m.Am(1))
      .field(W, m.Am_en(1))
      .field(W, m.Am1)
      .field(W, m.Am2)
      .field(W, m.cpi(1))
      .field(W, m.kpi)
      .field(W, sum_all(m.exit_marketshare2))
      .field(W, exit_payments2_sum)
      .field(W, exit_equity2_sum)
      .field(W, sum_all(m.exiting_1))
      .field(W, m.Bailout / m.GDP_n(1))
      .field(W, baddebt_b_sum / m.GDP_n(1))
      .field(W, m.counter_bankfailure)
      .field(W, m.Emiss_en)
      .field(W, m.Tmixed(1))
      .field(W, m.H1)
      .field(W, m.H2)
      .field(W, exit_equity2_sum + exit_payments2_sum)
      .field(W, m.NW_e(1) / yearGDP)
      .field(W, m.NW_gov(1) / yearGDP)
      .field(W, m.NW_f(1) / yearGDP)
      .field(W, m.Balance_h / m.GDP_n(1))
      .field(W, m.Balance_1 / m.GDP_n(1))
      .field(W, m.Balance_2 / m.GDP_n(1))
      .field(W, m.Balance_b / m.GDP_n(1))
      .field(W, m.Balance_e / m.GDP_n(1))
      .field(W, m.Balance_cb / m.GDP_n(1))
      .field(W, m.Balance_g / m.GDP_n(1))
      .field(W, m.Balance_f / m.GDP_n(1))
      .text("\n");
  r.close();
}

}  // namespace

void SAVE(Model& m) {
  if (m.fulloutput == 1) {
    WRITENW(m);
    write_out(m);
  }
  if (m.p.flag_shockexperiment == 1) {
    write_resultsexp(m);
    if (m.p.flag_exogenousshocks == 0) write_shockpars(m);
  } else if (m.p.flag_validation == 1) {
    write_validation1(m);
    if (m.t % 50 == 0) write_validation_files(m);
  } else {
    // without a name (full output) the ymc row is not written
    write_ymc(m);
  }
}

}  // namespace tarvo
