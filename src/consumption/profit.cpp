#include <algorithm>

#include "consumption/payments.hpp"
#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// The energy sector's period has its windfall-tax scenarios from period 246 on.
constexpr int windfall_start = 245;

void k_firm_accounts(Model& m) {
  const int N1 = m.p.N1;
  double sum_Q1 = 0.0;
  for (int i = 1; i <= N1; i++) sum_Q1 += m.Q1(i);

  for (int i = 1; i <= N1; i++) {
    const int b = bank_of(m.BankingSupplier_1(i));
    double& deposit = m.Deposits_1(1, i);

    m.kpi += m.Q1(i) / sum_Q1 * m.p1(i);
    m.EnergyPayments_1(i) = m.c_en(1) * m.D1_en(i);
    m.Pi1(i) = m.InterestDeposits_1(i) + m.S1(i) - m.Wages_1(i) - m.EnergyPayments_1(i) -
               m.Emiss1(i) * m.t_CO2;

    // A firm short of its energy bill pays what it has; beyond the tolerance it leaves.
    if (deposit >= m.EnergyPayments_1(i)) {
      pay_out(m, deposit, b, m.EnergyPayments_1(i));
      m.EnergyPayments += m.EnergyPayments_1(i);
    } else if (deposit >= 0) {
      m.deviation = (m.EnergyPayments_1(i) - deposit) / m.EnergyPayments_1(i);
      m.EnergyPayments_1(i) = deposit;
      pay_out(m, deposit, b, m.EnergyPayments_1(i));
      m.EnergyPayments += m.EnergyPayments_1(i);
      if (m.deviation > m.tolerance) m.exiting_1(i) = 1;
    }

    if (m.exiting_1(i) == 0) {
      m.Taxes_CO2_1(i) = capped(m.Emiss1(i) * m.t_CO2, deposit);
      pay_out(m, deposit, b, m.Taxes_CO2_1(i));
      m.Taxes_CO2 += m.Taxes_CO2_1(i);
    } else {
      m.Taxes_CO2_1(i) = 0;
    }

    // tax and dividends are both shares of the pre-tax profit
    if (m.Pi1(i) > 0 && m.exiting_1(i) == 0) {
      m.Taxes_1(i) = capped(m.p.aliq * m.Pi1(i), deposit);
      pay_out(m, deposit, b, m.Taxes_1(i));
      m.Taxes += m.Taxes_1(i);
      m.Dividends_1(i) = capped(m.p.d1 * m.Pi1(i), deposit);
      pay_out(m, deposit, b, m.Dividends_1(i));
      m.Divtot_1 += m.Dividends_1(i);
      m.Dividends(1) += m.Dividends_1(i);
    }

    m.Pitot1 += m.Pi1(i);
    if (deposit < 0)
      throw ModelError(cat("\n\n ERROR: K-firm ", i, " has negative deposits in period ", m.t),
                       cat("\n K-firm ", i, " has negative deposits in period ", m.t));

    if (m.nclient(i) >= 1 && m.exiting_1(i) == 0) {
      m.mD1 += deposit;
      m.ns1 += 1;
    } else {
      m.exiting_1(i) = 1;  // a K-firm without clients leaves
    }

    // a leaving K-firm's deposit goes to the households
    if (m.exiting_1(i) == 1) {
      m.Deposits_recovered_1 += deposit;
      m.baddebt_1(i) = -deposit;
      pay_out(m, deposit, b, deposit);
      deposit = 0;
    }
  }
}

void household_budget(Model& m) {
  m.Taxes_h = m.p.aliqw * m.Wages;
  m.Deposits_h(1) += m.Divtot_1 + m.Deposits_recovered_1 - m.Taxes_h;
  m.Taxes += m.Taxes_h;
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    const double in = m.DepositShare_h(b) * (m.Deposits_recovered_1 + m.Divtot_1);
    m.Deposits(1, b) += in;
    m.Deposits_hb(1, b) += in;
    m.Inflows(b) += in;
    const double out = m.DepositShare_h(b) * m.Taxes_h;
    m.Deposits(1, b) -= out;
    m.Deposits_hb(1, b) -= out;
    m.Outflows(b) += out;
  }

  m.Cons = (1 - m.shock_cons) *
           (m.p.a1 * (m.Wages + m.Benefits - m.Taxes_h) +
            m.p.a2 * (m.Dividends(2) + m.InterestDeposits_h) + m.p.a3 * m.Deposits_h(2));
  if (m.Cons > m.Deposits_h(1)) m.Cons = m.Deposits_h(1);  // households cannot overdraw

  double cpi = 0.0;
  for (int j = 1; j <= m.p.N2; j++) cpi += m.f2(1, j) * m.p2(j);
  m.cpi(1) = cpi;
  if (m.cpi(1) < 0.01)
    throw ModelError(cat("\n\n ERROR: CPI < 0.01 in period ", m.t),
                     cat("\n CPI < 0.01 in period ", m.t));
}

double c_firm_profit(const Model& m, int j) {
  return m.S2(1, j) + m.InterestDeposits_2(j) + m.dNm(j) + m.deltaCapitalStock(1, j) -
         m.Investment_2(j) - m.Wages_2(j) - m.EnergyPayments_2(j) - m.LoanInterest_2(j) -
         m.Emiss2(j) * m.t_CO2;
}

// A C-firm that cannot pay its bills pays no interest, no repayment and no tax and leaves.
void c_firm_cannot_pay(Model& m, int j) {
  m.Taxes_2(j) = 0;
  m.LoanInterest_2(j) = 0;
  m.DebtRemittances2(j) = 0;
  m.exiting_2(j) = 1;
  m.exit_payments2(j) = 1;
  m.Pi2(j) = c_firm_profit(m, j);
}

void c_firm_accounts(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    const int b = bank_of(m.BankingSupplier_2(j));
    double& deposit = m.Deposits_2(1, j);

    m.Inventories(1, j) = m.N(1, j) * m.p2(j);
    m.dNm(j) = m.Inventories(1, j) - m.Inventories(2, j);
    m.EnergyPayments_2(j) = m.c_en(1) * m.D2_en(j);
    m.mol(j) = m.S2(1, j) - m.Wages_2(j) - m.EnergyPayments_2(j);
    m.LoanInterest_2(j) = m.exiting_2(j) == 0 ? m.r_deb_h(j) * m.Loans_2(1, j) : 0;
    m.Pi2(j) = c_firm_profit(m, j);

    if (deposit >= m.EnergyPayments_2(j)) {
      pay_out(m, deposit, b, m.EnergyPayments_2(j));
      m.EnergyPayments += m.EnergyPayments_2(j);
    } else if (deposit >= 0) {
      m.EnergyPayments_2(j) = deposit;
      pay_out(m, deposit, b, m.EnergyPayments_2(j));
      m.EnergyPayments += m.EnergyPayments_2(j);
      c_firm_cannot_pay(m, j);
    }

    // Debt service goes to the firm's own bank: the deposit is netted against the loan
    // and the interest income, with no flow between banks.
    if (m.exiting_2(j) == 0) {
      m.DebtRemittances2(j) = m.p.repayment_share * m.Loans_2(1, j);
      const double service = m.DebtRemittances2(j) + m.LoanInterest_2(j);
      if (deposit >= service) {
        deposit -= service;
        m.Deposits(1, b) -= service;
        m.DebtService_2(1, j) = service;
        m.Loans_2(1, j) -= m.DebtRemittances2(j);
        m.Loans_b(1, b) -= m.DebtRemittances2(j);
        m.LoanInterest(b) += m.LoanInterest_2(j);
      } else {
        c_firm_cannot_pay(m, j);
      }
    }

    if (m.exiting_2(j) == 0) {
      m.Taxes_CO2_2(j) = capped(m.Emiss2(j) * m.t_CO2, deposit);
      pay_out(m, deposit, b, m.Taxes_CO2_2(j));
      m.Taxes_CO2 += m.Taxes_CO2_2(j);
    } else {
      m.Taxes_CO2_2(j) = 0;
    }

    if (m.Pi2(j) > 0 && m.exiting_2(j) == 0) {
      m.Taxes_2(j) = capped(m.p.aliq * m.Pi2(j), deposit);
      pay_out(m, deposit, b, m.Taxes_2(j));
      m.Taxes += m.Taxes_2(j);
      m.Dividends_2(j) = capped(m.p.d2 * m.Pi2(j), deposit);
      pay_out(m, deposit, b, m.Dividends_2(j));
      m.Divtot_2 += m.Dividends_2(j);
      m.Dividends(1) += m.Dividends_2(j);
    }

    m.Pitot2 += m.Pi2(j);
    if (deposit < 0)
      throw ModelError(cat("\n\n ERROR: C-firm ", j, " has negative deposits in period ", m.t),
                       cat("\n C-firm ", j, " has negative deposits in period ", m.t));
  }
}

[[noreturn]] void energy_negative(const Model& m) {
  throw ModelError(cat("\n\n Energy sector has negative deposits in period ", m.t),
                   cat("\n Energy sector has negative deposits in period ", m.t));
}

// The energy sector's deposits are spread over the banks by its deposit shares.
void energy_accounts(Model& m) {
  double& deposit = m.Deposits_e(1);
  deposit += m.EnergyPayments;
  energy_in_at_banks(m, m.EnergyPayments);

  m.ProfitEnergy = (m.CapitalStock_e(1) - m.CapitalStock_e(2)) + m.InterestDeposits_e +
                   m.EnergyPayments - m.Wages_en - m.Emiss_en * m.t_CO2_en - m.FuelCost;

  // Energy-price windfall: revenue above what the energy sold would have earned at the
  // price before the shock.
  if ((m.p.flag_energyshocks == 1 || m.p.flag_energyshocks == 2) && m.t > windfall_start) {
    const double excess = m.EnergyPayments - m.c_en_preshock * (m.EnergyPayments / m.c_en(1));
    m.Taxes_e_shock = m.p.aliqe * excess;
    m.Transfer_shock = m.p.tre * excess;
    if (!(deposit >= m.Taxes_e_shock))
      throw ModelError(cat("\n\n Energy sector cannot pay excess profit tax in period ", m.t),
                       cat("\n Energy sector cannot pay excess profit tax in period ", m.t));
    deposit -= m.Taxes_e_shock;
    energy_out_at_banks(m, m.Taxes_e_shock);
  }

  if (!(deposit >= m.FuelCost))
    throw ModelError(cat("\n\n Energy sector cannot pay for fuel in period ", m.t),
                     cat("\n Energy sector cannot pay for fuel in period ", m.t));
  deposit -= m.FuelCost;
  energy_out_at_banks(m, m.FuelCost);

  deposit += m.Subsidy_Exp;

  const double carbon_tax = m.Emiss_en * m.t_CO2_en;
  if (deposit >= carbon_tax)
    m.Taxes_CO2_e = carbon_tax;
  else if (deposit >= 0)
    m.Taxes_CO2_e = deposit;
  else
    energy_negative(m);
  m.Taxes_CO2 += m.Taxes_CO2_e;
  deposit -= m.Taxes_CO2_e;
  energy_out_at_banks(m, m.Taxes_CO2_e);
  energy_in_at_banks(m, m.Subsidy_Exp);

  if (m.ProfitEnergy - m.Taxes_e_shock > 0) {
    const double payout = m.p.de * (m.ProfitEnergy - m.Taxes_e_shock);
    if (deposit >= payout)
      m.Dividends_e = payout;
    else if (deposit >= 0)
      m.Dividends_e = deposit;
    else
      energy_negative(m);
    m.Dividends(1) += m.Dividends_e;
    deposit -= m.Dividends_e;
    energy_out_at_banks(m, m.Dividends_e);
  } else {
    m.Dividends_e = 0;
  }
}

// The fossil-fuel sector banks with the central bank; it passes a share of its deposits
// to the households.
void fuel_accounts(Model& m) {
  if ((m.p.flag_energyshocks == 3 || m.p.flag_energyshocks == 4) && m.t > windfall_start) {
    const double excess = m.FuelCost - m.pf_preshock * (m.FuelCost / m.pf);
    m.Taxes_f_shock = m.p.aliqe * excess;
    // The transfer reaches households with next period's benefits (the labour market adds
    // Transfer_shock to G), as for the energy-price windfall. Counting it in this period's
    // spending as well would charge the government for a payment nobody receives.
    m.Transfer_shock = m.p.tre * excess;
  }
  m.Deposits_fuel(1) += m.FuelCost - m.Taxes_f_shock;
  m.Deposits_fuel_cb(1) += m.FuelCost - m.Taxes_f_shock;
  m.TransferFuel = m.p.d_f * m.Deposits_fuel(1);
  m.Deposits_fuel(1) -= m.TransferFuel;
  m.Deposits_fuel_cb(1) -= m.TransferFuel;

  m.Deposits_h(1) += m.TransferFuel + m.Divtot_2 + m.Dividends_e;
  households_in_at_banks(m, m.Divtot_2 + m.Dividends_e + m.TransferFuel);
}

// The bank takes the deposits against the loan; what the deposits do not cover is its
// loss, what is left over goes to the households.
void liquidate_c_firm(Model& m, int j) {
  const int b = bank_of(m.BankingSupplier_2(j));
  m.baddebt_2(j) = m.Loans_2(1, j) - m.Deposits_2(1, j);
  if (m.Loans_2(1, j) > m.Deposits_2(1, j)) {
    m.baddebt_b(b) += m.Loans_2(1, j) - m.Deposits_2(1, j);
  } else {
    const double surplus = m.Deposits_2(1, j) - m.Loans_2(1, j);
    m.Deposits_recovered_2 += surplus;
    m.Outflows(b) += surplus;
  }
  m.Loans_b(1, b) = std::max(0.0, m.Loans_b(1, b) - m.Loans_2(1, j));
  m.Deposits(1, b) -= m.Deposits_2(1, j);
  m.Deposits_2(1, j) = 0;
  m.Loans_2(1, j) = 0;
}

void c_firm_exits(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    m.NW_2(1, j) = m.Deposits_2(1, j) + m.Inventories(1, j) + m.deltaCapitalStock(1, j) +
                   m.CapitalStock(1, j) - m.Loans_2(1, j);
    if (m.NW_2(1, j) < 0 && m.exit_payments2(j) == 0 && m.exiting_2(j) == 0 &&
        m.exit_marketshare2(j) == 0) {
      m.exit_equity2(j) = 1;
      m.exiting_2(j) = 1;
    }
    if (m.exit_payments2(j) == 1 || m.exit_equity2(j) == 1) liquidate_c_firm(m, j);
    if (m.exit_marketshare2(j) == 1 && m.exit_payments2(j) == 0 && m.exit_equity2(j) == 0) {
      m.exiting_2(j) = 1;
      liquidate_c_firm(m, j);
    }
    // a firm that left earlier in the period for lack of credit
    if (m.exiting_2(j) == 1 && m.exit_payments2(j) == 0 && m.exit_equity2(j) == 0 &&
        m.exit_marketshare2(j) == 0)
      m.exit_payments2(j) = 1;
  }
  m.Deposits_h(1) += m.Deposits_recovered_2;
  households_in_at_banks(m, m.Deposits_recovered_2);
}

}  // namespace

void PROFIT(Model& m) {
  k_firm_accounts(m);
  household_budget(m);
  ALLOC(m);
  if (m.Deposits_h(1) < 0)
    throw ModelError(
        cat("\n\n ERROR: Household deposits negative after consumption in period ", m.t),
        cat("\n  Household deposits negative after consumption in period ", m.t));
  c_firm_accounts(m);
  energy_accounts(m);
  fuel_accounts(m);
  c_firm_exits(m);
}

}  // namespace tarvo
