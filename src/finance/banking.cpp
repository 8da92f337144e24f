// Bank income statements, taxes and dividends, failures and their resolution.
#include <algorithm>

#include "finance/steps.hpp"

namespace tarvo {

void BANKING(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; ++b) {
    m.InterestReserves_b(b) = m.Reserves_b(2, b) * m.r_cbreserves;
    m.Inflows(b) += m.InterestReserves_b(b);
    m.InterestReserves += m.InterestReserves_b(b);
    m.InterestAdvances_b(b) = m.Advances_b(2, b) * m.r;
    m.Outflows(b) += m.InterestAdvances_b(b);
    m.InterestAdvances += m.InterestAdvances_b(b);

    m.BankProfits(b) = m.r_cbreserves * m.Reserves_b(2, b) + m.r_bonds * m.GB_b(2, b) +
                       m.LoanInterest(b) - m.r * m.Advances_b(2, b) - m.InterestDeposits(b) -
                       m.baddebt_b(b) + m.capitalRecovered(b) - m.LossEntry_b(b);
    if (m.BankProfits(b) > 0) {
      m.Dividends_b(b) = m.BankProfits(b) * m.p.db;
      m.Taxes_b(b) = m.BankProfits(b) * m.p.aliqb;
      m.Taxes += m.Taxes_b(b);
      // Dividends go to the households' deposits at the paying bank itself.
      m.Deposits(1, b) += m.Dividends_b(b);
      m.Deposits_hb(1, b) += m.Dividends_b(b);
      m.Deposits_h(1) += m.Dividends_b(b);
      m.Dividends(1) += m.Dividends_b(b);
      m.Outflows(b) += m.Taxes_b(b);
    }
    m.NW_b(1, b) = m.NW_b(2, b) + m.BankProfits(b) - m.Dividends_b(b) - m.Taxes_b(b);
    // Losses relative to net worth make next period's credit ceiling tighter.
    m.Fragility(b) = m.NW_b(1, b) > 0 ? (m.LossEntry_b(b) + m.baddebt_b(b)) / m.NW_b(1, b) : 0;
  }
  double sum_hb = 0.0;
  for (int b = 1; b <= nb; ++b) sum_hb += m.Deposits_hb(1, b);
  const double firms = static_cast<double>(N2 + N1);
  for (int b = 1; b <= nb; ++b)
    m.DepositShare_h(b) =
        sum_hb > 0 ? m.Deposits_hb(1, b) / sum_hb : (m.NL_2(b) + m.NL_1(b)) / firms;
}

namespace {

// Net worth per client capacity of every bank, and the largest of them. The search keeps a
// value only when it is strictly larger, so the undefined 0/0 of a bank without capacity is
// passed over unless it belongs to bank 1.
void equity_per_client(Model& m) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; ++b) m.BankEquity_temp(b) = m.NW_b(1, b) / (m.NL_2(b) + m.NL_1(b));
  m.max_equity = m.BankEquity_temp(1);
  for (int b = 2; b <= nb; ++b)
    if (m.BankEquity_temp(b) > m.max_equity) m.max_equity = m.BankEquity_temp(b);
}

// The government brings the failed bank's net worth up to a target: a multiple of its loans
// or, if larger, a random multiple of the best capitalisation (or of its own last net worth
// when no bank is well capitalised).
void recapitalise(Model& m, int b) {
  double target;
  if (m.max_equity > 0) {
    const double u = m.rng.ran1();
    m.multip_bailout = m.p.b1inf + (m.p.b1sup - m.p.b1inf) * u;
    target = std::max(m.p.credit_multiplier * m.Loans_b(1, b),
                      (m.NL_2(b) + m.NL_1(b)) * m.multip_bailout * m.max_equity);
  } else {
    const double u = m.rng.ran1();
    m.multip_bailout = m.p.b2inf + (m.p.b2sup - m.p.b2inf) * u;
    target = std::max(m.p.credit_multiplier * m.Loans_b(1, b), m.NW_b(2, b) * m.multip_bailout);
  }
  m.Bailout_b(b) = target - m.NW_b(1, b);
  m.Bailout += m.Bailout_b(b);
  m.Inflows(b) += m.Bailout_b(b);
  m.NW_b(1, b) += m.Bailout_b(b);
}

void move_stock(Matrix& x, int from, int to) {
  x(1, to) += x(1, from);
  x(2, to) += x(2, from);
  x(1, from) = 0;
  x(2, from) = 0;
}

// Bank `to` takes over bank `from` with its balance sheet, its loss, its clients and its
// capacities. The flows `from` booked this period stay on its books (they are settled by the
// acquirer, which receives them too); everything that moves is cleared at `from`.
void take_over(Model& m, int from, int to) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  m.Inflows(to) += m.Inflows(from);
  m.Outflows(to) += m.Outflows(from);
  m.capitalRecovered(to) += m.capitalRecovered(from);
  m.LossEntry_b(to) += m.LossEntry_b(from);
  m.DepositShare_h(to) += m.DepositShare_h(from);
  m.DepositShare_e(to) += m.DepositShare_e(from);
  m.DepositShare_h(from) = 0;
  m.DepositShare_e(from) = 0;
  move_stock(m.Deposits, from, to);
  move_stock(m.Advances_b, from, to);
  move_stock(m.Reserves_b, from, to);
  move_stock(m.GB_b, from, to);
  move_stock(m.Deposits_hb, from, to);
  move_stock(m.Deposits_eb, from, to);
  move_stock(m.Loans_b, from, to);
  m.NW_b(1, to) -= m.LossAbsorbed(from);
  m.NW_b(2, to) += m.NW_b(2, from);
  m.NW_b(1, from) = 0;
  m.NW_b(2, from) = 0;
  m.NL_2(to) += m.NL_2(from);
  m.NL_1(to) += m.NL_1(from);
  m.NL_2(from) = 0;
  m.NL_1(from) = 0;
  m.Bank_active(from) = 0;
  for (int j = 1; j <= N2; ++j) {
    if (m.BankMatch_2(j, from) == 1) {
      m.BankMatch_2(j, to) = 1;
      m.BankMatch_2(j, from) = 0;
      m.BankingSupplier_2(j) = to;
    }
  }
  for (int i = 1; i <= N1; ++i) {
    if (m.BankMatch_1(i, from) == 1) {
      m.BankMatch_1(i, to) = 1;
      m.BankMatch_1(i, from) = 0;
      m.BankingSupplier_1(i) = to;
    }
  }
}

}  // namespace

void BAILOUT(Model& m) {
  const int nb = static_cast<int>(m.NB);
  equity_per_client(m);
  for (int b = 1; b <= nb; ++b) {
    if (m.Bank_active(b) != 1 || !(m.NW_b(1, b) < 0)) continue;
    m.counter_bankfailure += 1;
    if (m.p.flagbailout == 0) {
      recapitalise(m, b);
      continue;
    }
    m.LossAbsorbed(b) = -m.NW_b(1, b);
    // The richest bank (the last of equals) absorbs the loss if it stays solvent.
    for (int k = 1; k <= nb; ++k) m.BankEquity_temp(k) = m.NW_b(1, k);
    m.max_equity = m.BankEquity_temp.Maximum1(m.maxbank);
    if (m.max_equity > 0 && m.NW_b(1, m.maxbank) - m.LossAbsorbed(b) > 0) {
      take_over(m, b, m.maxbank);
    } else {
      // This draw's multiplier is replaced by the one of the recapitalisation itself.
      const double u = m.rng.ran1();
      m.multip_bailout = m.p.b2inf + (m.p.b2sup - m.p.b2inf) * u;
      equity_per_client(m);
      recapitalise(m, b);
    }
  }
}

}  // namespace tarvo
