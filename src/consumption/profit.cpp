#include <algorithm>

#include "consumption/payments.hpp"
#include "consumption/profit_detail.hpp"
#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// The energy sector's period has its windfall-tax scenarios from period 246 on.
constexpr int windfall_start = 245;

// The loops over the firms are written for both element accesses (at<R>): with R, every
// array the loop reads by firm has been found to hold every firm (once, before the loop);
// otherwise the bounds are checked at each access. The bank of a firm is always checked.

template <bool R>
void k_firm_accounts(Model& m) {
  const int N1 = m.p.N1;
  double sum_Q1 = 0.0;
  for (int i = 1; i <= N1; i++) sum_Q1 += at<R>(m.Q1, i);

  for (int i = 1; i <= N1; i++) {
    const int b = bank_of(at<R>(m.BankingSupplier_1, i));
    double& deposit = at<R>(m.Deposits_1, 1, i);

    m.kpi += at<R>(m.Q1, i) / sum_Q1 * at<R>(m.p1, i);
    at<R>(m.EnergyPayments_1, i) = m.c_en(1) * at<R>(m.D1_en, i);
    at<R>(m.Pi1, i) = at<R>(m.InterestDeposits_1, i) + at<R>(m.S1, i) - at<R>(m.Wages_1, i) -
                      at<R>(m.EnergyPayments_1, i) - at<R>(m.Emiss1, i) * m.t_CO2;

    // A firm short of its energy bill pays what it has; beyond the tolerance it leaves.
    if (deposit >= at<R>(m.EnergyPayments_1, i)) {
      pay_out(m, deposit, b, at<R>(m.EnergyPayments_1, i));
      m.EnergyPayments += at<R>(m.EnergyPayments_1, i);
    } else if (deposit >= 0) {
      m.deviation = (at<R>(m.EnergyPayments_1, i) - deposit) / at<R>(m.EnergyPayments_1, i);
      at<R>(m.EnergyPayments_1, i) = deposit;
      pay_out(m, deposit, b, at<R>(m.EnergyPayments_1, i));
      m.EnergyPayments += at<R>(m.EnergyPayments_1, i);
      if (m.deviation > m.tolerance) at<R>(m.exiting_1, i) = 1;
    }

    if (at<R>(m.exiting_1, i) == 0) {
      at<R>(m.Taxes_CO2_1, i) = capped(at<R>(m.Emiss1, i) * m.t_CO2, deposit);
      pay_out(m, deposit, b, at<R>(m.Taxes_CO2_1, i));
      m.Taxes_CO2 += at<R>(m.Taxes_CO2_1, i);
    } else {
      at<R>(m.Taxes_CO2_1, i) = 0;
    }

    // tax and dividends are both shares of the pre-tax profit
    if (at<R>(m.Pi1, i) > 0 && at<R>(m.exiting_1, i) == 0) {
      at<R>(m.Taxes_1, i) = capped(m.p.aliq * at<R>(m.Pi1, i), deposit);
      pay_out(m, deposit, b, at<R>(m.Taxes_1, i));
      m.Taxes += at<R>(m.Taxes_1, i);
      at<R>(m.Dividends_1, i) = capped(m.p.d1 * at<R>(m.Pi1, i), deposit);
      pay_out(m, deposit, b, at<R>(m.Dividends_1, i));
      m.Divtot_1 += at<R>(m.Dividends_1, i);
      m.Dividends(1) += at<R>(m.Dividends_1, i);
    }

    m.Pitot1 += at<R>(m.Pi1, i);
    if (deposit < 0)
      throw ModelError(cat("\n\n ERROR: K-firm ", i, " has negative deposits in period ", m.t),
                       cat("\n K-firm ", i, " has negative deposits in period ", m.t));

    if (at<R>(m.nclient, i) >= 1 && at<R>(m.exiting_1, i) == 0) {
      m.mD1 += deposit;
      m.ns1 += 1;
    } else {
      at<R>(m.exiting_1, i) = 1;  // a K-firm without clients leaves
    }

    // a leaving K-firm's deposit goes to the households
    if (at<R>(m.exiting_1, i) == 1) {
      m.Deposits_recovered_1 += deposit;
      at<R>(m.baddebt_1, i) = -deposit;
      pay_out(m, deposit, b, deposit);
      deposit = 0;
    }
  }
}

void k_firm_accounts(Model& m) {
  const int N1 = m.p.N1;
  if (hold(N1,
           {&m.Q1, &m.BankingSupplier_1, &m.EnergyPayments_1, &m.exiting_1, &m.Pi1, &m.p1, &m.D1_en,
            &m.InterestDeposits_1, &m.S1, &m.Wages_1, &m.Emiss1, &m.Taxes_CO2_1, &m.Taxes_1,
            &m.Dividends_1, &m.nclient, &m.baddebt_1},
           1, {&m.Deposits_1}))
    k_firm_accounts<true>(m);
  else
    k_firm_accounts<false>(m);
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
  if (hold(m.p.N2, {&m.p2}, 1, {&m.f2}))
    for (int j = 1; j <= m.p.N2; j++) cpi += at<true>(m.f2, 1, j) * at<true>(m.p2, j);
  else
    for (int j = 1; j <= m.p.N2; j++) cpi += m.f2(1, j) * m.p2(j);
  m.cpi(1) = cpi;
  if (m.cpi(1) < 0.01)
    throw ModelError(cat("\n\n ERROR: CPI < 0.01 in period ", m.t),
                     cat("\n CPI < 0.01 in period ", m.t));
}

template <bool R>
double c_firm_profit(const Model& m, int j) {
  return at<R>(m.S2, 1, j) + at<R>(m.InterestDeposits_2, j) + at<R>(m.dNm, j) +
         at<R>(m.deltaCapitalStock, 1, j) - at<R>(m.Investment_2, j) - at<R>(m.Wages_2, j) -
         at<R>(m.EnergyPayments_2, j) - at<R>(m.LoanInterest_2, j) - at<R>(m.Emiss2, j) * m.t_CO2;
}

// A C-firm that cannot pay its bills pays no interest, no repayment and no tax and leaves.
template <bool R>
void c_firm_cannot_pay(Model& m, int j) {
  at<R>(m.Taxes_2, j) = 0;
  at<R>(m.LoanInterest_2, j) = 0;
  at<R>(m.DebtRemittances2, j) = 0;
  at<R>(m.exiting_2, j) = 1;
  at<R>(m.exit_payments2, j) = 1;
  at<R>(m.Pi2, j) = c_firm_profit<R>(m, j);
}

// The totals the C-firms' accounts add to, in locals over the loop (each its own
// accumulation in firm order, stored where the step leaves them).
struct CFirmTotals {
  double energy, taxes_co2, taxes, divtot, dividends, pitot;
};

// One C-firm's accounts. With B the firm's bank b is known to be an index of row 1 of
// Deposits, Loans_b and of Outflows and LoanInterest: its four entries run in locals, read
// first and stored last (nothing else reads them in between, and nothing in between can
// stop the step); otherwise each use goes through the checked access. The firm's deposit
// runs in a local, stored before anything else can read it.
template <bool R, bool B>
void c_firm_account(Model& m, int j, int b, CFirmTotals& tot) {
  // with B: the bank's entries, in locals while the firm pays
  double bank_dep = 0, bank_loans = 0, bank_out = 0, bank_int = 0;
  if constexpr (B) {
    bank_dep = m.Deposits.Store()[b - 1];
    bank_loans = m.Loans_b.Store()[b - 1];
    bank_out = m.Outflows.Store()[b - 1];
    bank_int = m.LoanInterest.Store()[b - 1];
  }
  auto bank_deposits = [&]() -> double& { return B ? bank_dep : m.Deposits(1, b); };
  auto bank_loan = [&]() -> double& { return B ? bank_loans : m.Loans_b(1, b); };
  auto bank_outflows = [&]() -> double& { return B ? bank_out : m.Outflows(b); };
  auto bank_interest = [&]() -> double& { return B ? bank_int : m.LoanInterest(b); };
  double deposit = at<R>(m.Deposits_2, 1, j);
  auto pay = [&](double x) {
    deposit -= x;
    bank_deposits() -= x;
    bank_outflows() += x;
  };

  const double p2 = at<R>(m.p2, j), S2 = at<R>(m.S2, 1, j), wages = at<R>(m.Wages_2, j);
  const double inventories = at<R>(m.N, 1, j) * p2;
  at<R>(m.Inventories, 1, j) = inventories;
  const double dNm = inventories - at<R>(m.Inventories, 2, j);
  at<R>(m.dNm, j) = dNm;
  double energy = m.c_en(1) * at<R>(m.D2_en, j);
  at<R>(m.mol, j) = S2 - wages - energy;
  double& loans = at<R>(m.Loans_2, 1, j);
  double interest = at<R>(m.exiting_2, j) == 0 ? at<R>(m.r_deb_h, j) * loans : 0;
  at<R>(m.LoanInterest_2, j) = interest;
  // c_firm_profit with the terms already at hand
  const double interest_in = at<R>(m.InterestDeposits_2, j), dK = at<R>(m.deltaCapitalStock, 1, j),
               investment = at<R>(m.Investment_2, j), emissions = at<R>(m.Emiss2, j);
  auto profit = [&] {
    return S2 + interest_in + dNm + dK - investment - wages - energy - interest -
           emissions * m.t_CO2;
  };
  double pi = profit();
  // c_firm_cannot_pay, with the profit recomputed from the terms as they are then
  auto cannot_pay = [&] {
    at<R>(m.Taxes_2, j) = 0;
    interest = 0;
    at<R>(m.LoanInterest_2, j) = 0;
    at<R>(m.DebtRemittances2, j) = 0;
    at<R>(m.exiting_2, j) = 1;
    at<R>(m.exit_payments2, j) = 1;
    pi = profit();
  };

  if (deposit >= energy) {
    at<R>(m.EnergyPayments_2, j) = energy;
    pay(energy);
    tot.energy += energy;
  } else if (deposit >= 0) {
    energy = deposit;
    at<R>(m.EnergyPayments_2, j) = energy;
    pay(energy);
    tot.energy += energy;
    cannot_pay();
  } else {
    at<R>(m.EnergyPayments_2, j) = energy;
  }

  // Debt service goes to the firm's own bank: the deposit is netted against the loan
  // and the interest income, with no flow between banks.
  if (at<R>(m.exiting_2, j) == 0) {
    const double remittance = m.p.repayment_share * loans;
    at<R>(m.DebtRemittances2, j) = remittance;
    const double service = remittance + interest;
    if (deposit >= service) {
      deposit -= service;
      bank_deposits() -= service;
      at<R>(m.DebtService_2, 1, j) = service;
      loans -= remittance;
      bank_loan() -= remittance;
      bank_interest() += interest;
    } else {
      cannot_pay();
    }
  }

  if (at<R>(m.exiting_2, j) == 0) {
    const double tax = capped(emissions * m.t_CO2, deposit);
    at<R>(m.Taxes_CO2_2, j) = tax;
    pay(tax);
    tot.taxes_co2 += tax;
  } else {
    at<R>(m.Taxes_CO2_2, j) = 0;
  }

  if (pi > 0 && at<R>(m.exiting_2, j) == 0) {
    const double tax = capped(m.p.aliq * pi, deposit);
    at<R>(m.Taxes_2, j) = tax;
    pay(tax);
    tot.taxes += tax;
    const double dividends = capped(m.p.d2 * pi, deposit);
    at<R>(m.Dividends_2, j) = dividends;
    pay(dividends);
    tot.divtot += dividends;
    tot.dividends += dividends;
  }

  at<R>(m.Pi2, j) = pi;
  tot.pitot += pi;
  at<R>(m.Deposits_2, 1, j) = deposit;
  if constexpr (B) {
    m.Deposits.Store()[b - 1] = bank_dep;
    m.Loans_b.Store()[b - 1] = bank_loans;
    m.Outflows.Store()[b - 1] = bank_out;
    m.LoanInterest.Store()[b - 1] = bank_int;
  }
}

// With every firm row known to hold every firm.
void c_firm_accounts_held(Model& m) {
  constexpr bool R = true;
  CFirmTotals tot{m.EnergyPayments, m.Taxes_CO2, m.Taxes, m.Divtot_2, m.Dividends(1), m.Pitot2};
  auto store = [&] {
    m.EnergyPayments = tot.energy;
    m.Taxes_CO2 = tot.taxes_co2;
    m.Taxes = tot.taxes;
    m.Divtot_2 = tot.divtot;
    m.Dividends(1) = tot.dividends;
    m.Pitot2 = tot.pitot;
  };
  const int banks = std::min({m.Deposits.Nrows() >= 1 ? m.Deposits.Ncols() : 0,
                              m.Loans_b.Nrows() >= 1 ? m.Loans_b.Ncols() : 0,
                              m.Outflows.Ncols(), m.LoanInterest.Ncols()});
  for (int j = 1; j <= m.p.N2; j++) {
    const int b = bank_of(at<R>(m.BankingSupplier_2, j));
    try {
      if (in_range(b, banks))
        c_firm_account<R, true>(m, j, b, tot);
      else
        c_firm_account<R, false>(m, j, b, tot);
    } catch (...) {
      store();
      throw;
    }
    if (at<R>(m.Deposits_2, 1, j) < 0) {
      store();
      throw ModelError(cat("\n\n ERROR: C-firm ", j, " has negative deposits in period ", m.t),
                       cat("\n C-firm ", j, " has negative deposits in period ", m.t));
    }
  }
  store();
}

// The accounts with every access checked, for rows that do not hold every firm.
template <bool R>
void c_firm_accounts_literal(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    const int b = bank_of(at<R>(m.BankingSupplier_2, j));
    double& deposit = at<R>(m.Deposits_2, 1, j);

    at<R>(m.Inventories, 1, j) = at<R>(m.N, 1, j) * at<R>(m.p2, j);
    at<R>(m.dNm, j) = at<R>(m.Inventories, 1, j) - at<R>(m.Inventories, 2, j);
    at<R>(m.EnergyPayments_2, j) = m.c_en(1) * at<R>(m.D2_en, j);
    at<R>(m.mol, j) = at<R>(m.S2, 1, j) - at<R>(m.Wages_2, j) - at<R>(m.EnergyPayments_2, j);
    at<R>(m.LoanInterest_2, j) =
        at<R>(m.exiting_2, j) == 0 ? at<R>(m.r_deb_h, j) * at<R>(m.Loans_2, 1, j) : 0;
    at<R>(m.Pi2, j) = c_firm_profit<R>(m, j);

    if (deposit >= at<R>(m.EnergyPayments_2, j)) {
      pay_out(m, deposit, b, at<R>(m.EnergyPayments_2, j));
      m.EnergyPayments += at<R>(m.EnergyPayments_2, j);
    } else if (deposit >= 0) {
      at<R>(m.EnergyPayments_2, j) = deposit;
      pay_out(m, deposit, b, at<R>(m.EnergyPayments_2, j));
      m.EnergyPayments += at<R>(m.EnergyPayments_2, j);
      c_firm_cannot_pay<R>(m, j);
    }

    // Debt service goes to the firm's own bank: the deposit is netted against the loan
    // and the interest income, with no flow between banks.
    if (at<R>(m.exiting_2, j) == 0) {
      at<R>(m.DebtRemittances2, j) = m.p.repayment_share * at<R>(m.Loans_2, 1, j);
      const double service = at<R>(m.DebtRemittances2, j) + at<R>(m.LoanInterest_2, j);
      if (deposit >= service) {
        deposit -= service;
        m.Deposits(1, b) -= service;
        at<R>(m.DebtService_2, 1, j) = service;
        at<R>(m.Loans_2, 1, j) -= at<R>(m.DebtRemittances2, j);
        m.Loans_b(1, b) -= at<R>(m.DebtRemittances2, j);
        m.LoanInterest(b) += at<R>(m.LoanInterest_2, j);
      } else {
        c_firm_cannot_pay<R>(m, j);
      }
    }

    if (at<R>(m.exiting_2, j) == 0) {
      at<R>(m.Taxes_CO2_2, j) = capped(at<R>(m.Emiss2, j) * m.t_CO2, deposit);
      pay_out(m, deposit, b, at<R>(m.Taxes_CO2_2, j));
      m.Taxes_CO2 += at<R>(m.Taxes_CO2_2, j);
    } else {
      at<R>(m.Taxes_CO2_2, j) = 0;
    }

    if (at<R>(m.Pi2, j) > 0 && at<R>(m.exiting_2, j) == 0) {
      at<R>(m.Taxes_2, j) = capped(m.p.aliq * at<R>(m.Pi2, j), deposit);
      pay_out(m, deposit, b, at<R>(m.Taxes_2, j));
      m.Taxes += at<R>(m.Taxes_2, j);
      at<R>(m.Dividends_2, j) = capped(m.p.d2 * at<R>(m.Pi2, j), deposit);
      pay_out(m, deposit, b, at<R>(m.Dividends_2, j));
      m.Divtot_2 += at<R>(m.Dividends_2, j);
      m.Dividends(1) += at<R>(m.Dividends_2, j);
    }

    m.Pitot2 += at<R>(m.Pi2, j);
    if (deposit < 0)
      throw ModelError(cat("\n\n ERROR: C-firm ", j, " has negative deposits in period ", m.t),
                       cat("\n C-firm ", j, " has negative deposits in period ", m.t));
  }
}

void c_firm_accounts(Model& m) {
  const int N2 = m.p.N2;
  if (hold(N2,
           {&m.BankingSupplier_2, &m.p2, &m.dNm, &m.EnergyPayments_2, &m.D2_en, &m.mol, &m.Wages_2,
            &m.LoanInterest_2, &m.exiting_2, &m.r_deb_h, &m.Pi2, &m.InterestDeposits_2,
            &m.Investment_2, &m.Emiss2, &m.Taxes_2, &m.DebtRemittances2, &m.exit_payments2,
            &m.Taxes_CO2_2, &m.Dividends_2},
           1, {&m.Deposits_2, &m.N, &m.S2, &m.Loans_2, &m.deltaCapitalStock, &m.DebtService_2}) &&
      m.Inventories.Nrows() >= 2 && m.Inventories.Ncols() >= N2)
    c_firm_accounts_held(m);
  else
    c_firm_accounts_literal<false>(m);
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

template <bool R>
void c_firm_exits_loop(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    at<R>(m.NW_2, 1, j) = at<R>(m.Deposits_2, 1, j) + at<R>(m.Inventories, 1, j) +
                          at<R>(m.deltaCapitalStock, 1, j) + at<R>(m.CapitalStock, 1, j) -
                          at<R>(m.Loans_2, 1, j);
    if (at<R>(m.NW_2, 1, j) < 0 && at<R>(m.exit_payments2, j) == 0 && at<R>(m.exiting_2, j) == 0 &&
        at<R>(m.exit_marketshare2, j) == 0) {
      at<R>(m.exit_equity2, j) = 1;
      at<R>(m.exiting_2, j) = 1;
    }
    if (at<R>(m.exit_payments2, j) == 1 || at<R>(m.exit_equity2, j) == 1) liquidate_c_firm(m, j);
    if (at<R>(m.exit_marketshare2, j) == 1 && at<R>(m.exit_payments2, j) == 0 &&
        at<R>(m.exit_equity2, j) == 0) {
      at<R>(m.exiting_2, j) = 1;
      liquidate_c_firm(m, j);
    }
    // a firm that left earlier in the period for lack of credit
    if (at<R>(m.exiting_2, j) == 1 && at<R>(m.exit_payments2, j) == 0 &&
        at<R>(m.exit_equity2, j) == 0 && at<R>(m.exit_marketshare2, j) == 0)
      at<R>(m.exit_payments2, j) = 1;
  }
}

void c_firm_exits(Model& m) {
  const int N2 = m.p.N2;
  if (hold(N2, {&m.exit_payments2, &m.exiting_2, &m.exit_marketshare2, &m.exit_equity2}, 1,
           {&m.NW_2, &m.Deposits_2, &m.Inventories, &m.deltaCapitalStock, &m.CapitalStock,
            &m.Loans_2}))
    c_firm_exits_loop<true>(m);
  else
    c_firm_exits_loop<false>(m);
  m.Deposits_h(1) += m.Deposits_recovered_2;
  households_in_at_banks(m, m.Deposits_recovered_2);
}

}  // namespace

void profit_detail::c_firm_accounts(Model& m, bool literal) {
  if (literal)
    c_firm_accounts_literal<false>(m);
  else
    c_firm_accounts_held(m);
}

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
