#include <algorithm>

#include "macro/steps.hpp"

namespace tarvo {

// The government's deficit and borrowing requirement (scheduled repayments included),
// financed by bonds that banks buy up to their demand, split by after-tax profits, the
// central bank taking the rest; a surplus repays banks first, then the central bank.
// Bond purchases, interest and repayments move reserves through Inflows and Outflows.
void GOV_BUDGET(Model& m) {
  const double NB = m.NB;

  double bank_bonds_prev = 0.0;
  for (int b = 1; b <= NB; b++) bank_bonds_prev += m.GB_b(2, b);

  if (m.GB(2) > 0) {
    // the government is a debtor
    m.TransferCB = m.ProfitCB(2);
    m.InterestBonds = m.r_bonds * m.GB(2);
    m.InterestBonds_cb = m.r_bonds * m.GB_cb(2);
    m.Deficit = m.r_bonds * m.GB(2) + m.G + m.Bailout + m.EntryCosts - m.Taxes - m.TransferCB -
                m.Taxes_CO2 - m.Taxes_e_shock - m.Taxes_f_shock + m.Subsidy_Exp;
    for (int b = 1; b <= NB; b++) m.InterestBonds_b(b) = m.GB_b(2, b) * m.r_bonds;
    if (-m.Deficit > m.GB(2)) {
      // the surplus exceeds the whole debt: no scheduled repayment
      m.PSBR = m.Deficit;
      m.BondRepayments_cb = 0;
      for (int b = 1; b <= NB; b++) m.BondRepayments_b(b) = 0;
    } else if (-m.Deficit > bank_bonds_prev) {
      // the surplus retires every bank bond: only the central bank's are scheduled
      m.PSBR = m.Deficit + m.GB_cb(2) * m.p.bonds_share;
      m.BondRepayments_cb = m.p.bonds_share * m.GB_cb(2);
      for (int b = 1; b <= NB; b++) m.BondRepayments_b(b) = 0;
    } else {
      m.PSBR = m.Deficit + m.GB(2) * m.p.bonds_share;
      m.BondRepayments_cb = m.p.bonds_share * m.GB_cb(2);
      for (int b = 1; b <= NB; b++) m.BondRepayments_b(b) = m.GB_b(2, b) * m.p.bonds_share;
    }
  } else {
    // the government holds a claim on the central bank and earns the reserve rate
    m.InterestBonds = -m.r_cbreserves * m.GB(2);
    m.InterestBonds_cb = -m.r_cbreserves * m.GB_cb(2);
    m.TransferCB = m.ProfitCB(2);
    m.BondRepayments_cb = 0;
    for (int b = 1; b <= NB; b++) {
      m.InterestBonds_b(b) = 0;
      m.BondRepayments_b(b) = 0;
    }
    m.Deficit = m.G - m.r_cbreserves * m.GB(2) + m.Bailout + m.EntryCosts - m.Taxes -
                m.TransferCB - m.Taxes_CO2 - m.Taxes_e_shock - m.Taxes_f_shock + m.Subsidy_Exp;
    m.PSBR = m.Deficit;
  }

  // a claim is used up before any bond is issued
  if (m.PSBR > 0 && m.GB(2) < 0) {
    if (-m.GB(2) >= m.PSBR) {
      m.GB(1) += m.PSBR;
      m.GB_cb(1) += m.PSBR;
      m.PSBR = 0;
    } else {
      m.PSBR = m.PSBR + m.GB(2);
      m.GB_cb(1) = 0;
      m.GB(1) = 0;
    }
  }

  if (m.PSBR >= 0) {
    m.NewBonds = m.PSBR;
    for (int b = 1; b <= NB; b++)
      m.BankProfits_temp(b) = m.BankProfits(b) > 0 ? (1 - m.p.aliqb) * m.BankProfits(b) : 0;
    double demand_tot = 0.0;
    for (int b = 1; b <= NB; b++) {
      m.bonds_dem(b) = std::max(0.0, m.Loans_b(1, b) * m.p.varphi - m.GB_b(1, b));
      demand_tot += m.bonds_dem(b);
    }
    m.bonds_dem_tot = demand_tot;
    double profits_tot = 0.0;
    for (int b = 1; b <= NB; b++) profits_tot += m.BankProfits_temp(b);
    for (int b = 1; b <= NB; b++) {
      // without after-tax profits the shares are 0/0: only the whole-demand case applies
      const double s = m.BankProfits_temp(b) / profits_tot;
      bool buys = true;
      if (m.bonds_dem_tot >= m.PSBR && m.bonds_dem(b) >= m.PSBR * s)
        m.bonds_purchased(b) = s * m.PSBR;
      else if (m.bonds_dem_tot >= m.PSBR && m.PSBR * s > m.bonds_dem(b))
        m.bonds_purchased(b) = m.bonds_dem(b);
      else if (m.PSBR > m.bonds_dem_tot)
        m.bonds_purchased(b) = m.bonds_dem(b);
      else
        buys = false;
      if (buys) {
        m.GB_b(1, b) += m.bonds_purchased(b);
        m.GB(1) += m.bonds_purchased(b);
        m.Outflows(b) += m.bonds_purchased(b);
        m.NewBonds -= m.bonds_purchased(b);
      } else {
        m.bonds_purchased(b) = 0;
      }
    }
    m.GB_cb(1) += std::max(0.0, m.NewBonds);
    m.GB(1) += std::max(0.0, m.NewBonds);
  }

  if (m.PSBR < 0) {
    if (-m.PSBR >= bank_bonds_prev) {
      // banks are repaid in full, the central bank's holdings take the remainder
      for (int b = 1; b <= NB; b++) {
        m.Inflows(b) += m.GB_b(2, b);
        m.GB(1) -= m.GB_b(2, b);
        m.PSBR += m.GB_b(2, b);
        m.GB_b(1, b) = 0;
      }
      m.GB_cb(1) += m.PSBR;
      m.GB(1) += m.PSBR;
    } else {
      for (int b = 1; b <= NB; b++) m.Bond_share(b) = m.GB_b(2, b) / bank_bonds_prev;
      for (int b = 1; b <= NB; b++) {
        m.Inflows(b) -= m.Bond_share(b) * m.PSBR;
        m.GB_b(1, b) += m.Bond_share(b) * m.PSBR;
        m.GB(1) += m.Bond_share(b) * m.PSBR;
      }
    }
  }

  for (int b = 1; b <= NB; b++) {
    if (m.GB_b(1, b) > 0) {
      m.Inflows(b) += m.BondRepayments_b(b) + m.InterestBonds_b(b);
      m.GB_b(1, b) -= m.BondRepayments_b(b);
      m.GB(1) -= m.BondRepayments_b(b);
    } else {
      m.Inflows(b) += m.InterestBonds_b(b);
    }
  }

  if (m.GB_cb(1) > 0) {
    m.GB_cb(1) -= m.BondRepayments_cb;
    m.GB(1) -= m.BondRepayments_cb;
  }
}

}  // namespace tarvo
