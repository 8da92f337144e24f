#pragma once
// A tiny economy for the banking steps: the small model (N1 = 3, N2 = 12) with as many banks
// as a test needs and every firm matched to a bank.
#include <initializer_list>
#include <memory>

#include "support/test_support.hpp"

namespace tarvo::testing {

// Sizes every bank-indexed array of the model for `nb` banks, all zero; every bank active.
inline void set_banks(Model& m, int nb) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  m.NB = nb;
  m.NB_long = nb;
  for (Matrix* x : {&m.Deposits, &m.Deposits_hb, &m.Deposits_eb, &m.GB_b, &m.Loans_b,
                    &m.Advances_b, &m.Reserves_b, &m.NW_b, &m.fB})
    zeros(*x, 2, nb);
  zeros(m.BankMatch_1, N1, nb);
  for (Matrix* x : {&m.BankMatch_2, &m.DebtServiceToSales2_bank, &m.DS2_rating})
    zeros(*x, N2, nb);
  for (RowVector* x :
       {&m.NbClient_1, &m.NbClient_2, &m.bonds_dem, &m.NW_b_c, &m.BankCredit, &m.Taxes_b,
        &m.BaselBankCredit, &m.InterestDeposits, &m.BankProfits, &m.Dividends_b, &m.Bailout_b,
        &m.LossAbsorbed, &m.BankEquity_temp, &m.Bank_active, &m.bonds_purchased,
        &m.BondRepayments_b, &m.NL_1, &m.NL_2, &m.BankProfits_temp, &m.r_deb, &m.bankmarkup,
        &m.Fragility, &m.buffer, &m.Bond_share, &m.InterestBonds_b, &m.LoanInterest,
        &m.InterestReserves_b, &m.InterestAdvances_b, &m.Outflows, &m.Inflows,
        &m.DepositShare_e, &m.DepositShare_h, &m.baddebt_b, &m.capitalRecovered,
        &m.capitalRecovered2, &m.capitalRecoveredShare, &m.LossEntry_b, &m.ReserveBalance,
        &m.ShareBonds, &m.ShareReserves, &m.ShareAdvances, &m.Adjustment, &m.prior})
    zeros(*x, nb);
  for (int b = 1; b <= nb; ++b) m.Bank_active(b) = 1;
}

inline void match_c_firm(Model& m, int j, int b) {
  for (int k = 1; k <= static_cast<int>(m.NB); ++k) m.BankMatch_2(j, k) = 0;
  m.BankMatch_2(j, b) = 1;
  m.BankingSupplier_2(j) = b;
}

inline void match_k_firm(Model& m, int i, int b) {
  for (int k = 1; k <= static_cast<int>(m.NB); ++k) m.BankMatch_1(i, k) = 0;
  m.BankMatch_1(i, b) = 1;
  m.BankingSupplier_1(i) = b;
}

// Every bank's capacities are those of its clients.
inline void count_clients(Model& m) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; ++b) {
    m.NL_1(b) = 0;
    m.NL_2(b) = 0;
    for (int i = 1; i <= m.p.N1; ++i) m.NL_1(b) += m.BankMatch_1(i, b);
    for (int j = 1; j <= m.p.N2; ++j) m.NL_2(b) += m.BankMatch_2(j, b);
  }
}

// The small model with `nb` banks, every firm a client of bank 1 (recount the capacities
// with `count_clients` after moving firms); period 3.
inline std::unique_ptr<Model> bank_model(const TempDir& dir, int nb) {
  auto m = sized_model(small_document(), dir.path());
  set_banks(*m, nb);
  for (int i = 1; i <= m->p.N1; ++i) match_k_firm(*m, i, 1);
  for (int j = 1; j <= m->p.N2; ++j) match_c_firm(*m, j, 1);
  count_clients(*m);
  m->tolerance = 1e-6;
  m->rng.seed = -5;
  m->t = 3;
  return m;
}

}  // namespace tarvo::testing
