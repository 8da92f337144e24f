/*
 * Holds the banks' balance sheets, flows and rates, which the finance steps and the government
 * budget read and write through the model. Inflows and Outflows gather across those steps until
 * settlement nets them against advances and reserves.
 */
#pragma once
// State of the banks, rates, central bank operations.
#include "core/matrix.hpp"

namespace tarvo {

// In the stocks, row 1 is the period being built and row 2 the one before. LOANRATES walks the N2
// x NB matrices through raw storage, so their shape must stay: with NB = 10, firm 3 at bank 2 is
// element 2 * 10 + 1 = 21.
struct BankingState {
  // Matrix 2 x NB
  Matrix Deposits, Deposits_hb, Deposits_eb, GB_b, Loans_b, Advances_b, Reserves_b, NW_b, fB;
  // Matrix N1 x NB
  Matrix BankMatch_1;
  // Matrix N2 x NB
  Matrix BankMatch_2, DebtServiceToSales2_bank, DS2_rating;
  // RowVector NB
  RowVector NbClient_1, NbClient_2, bonds_dem, NW_b_c, BankCredit, Taxes_b, BaselBankCredit,
      InterestDeposits, BankProfits, Dividends_b, Bailout_b, LossAbsorbed, BankEquity_temp,
      Bank_active, bonds_purchased, BondRepayments_b, NL_1, NL_2, BankProfits_temp, r_deb,
      bankmarkup, Fragility, buffer, Bond_share, InterestBonds_b, LoanInterest, InterestReserves_b,
      InterestAdvances_b, Outflows, Inflows, DepositShare_e, DepositShare_h, baddebt_b,
      capitalRecovered, capitalRecovered2, capitalRecoveredShare, LossEntry_b, ReserveBalance,
      ShareBonds, ShareReserves, ShareAdvances, Adjustment, prior;
  // scalars
  double pareto_rv = 0, r_depo = 0, bonds_dem_tot = 0, prestmax = 0, Cres = 0, Cresbis = 0,
      max_equity = 0, multip_bailout = 0, markdownCapital = 0, InterestBonds = 0,
      InterestBonds_cb = 0, BondRepayments_cb = 0, InterestReserves = 0, InterestAdvances = 0,
      TransferCB = 0, DS2_min = 0, r_bonds = 0, Bailout = 0, NewBonds = 0, BankTransfer = 0,
      r_cbreserves = 0, r_a = 0, r = 0, Adjustment_cb = 0;
};

}  // namespace tarvo
