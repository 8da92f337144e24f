/*
 * Gathers what the C-firms carry from step to step into one plain struct that Model inherits, so a
 * step taking a Model& reads and writes these members directly and shares them with the other
 * steps.
 */
#pragma once
// State of the C-firms: expectations, capital, production, accounts.
#include "core/client_matrix.hpp"
#include "core/matrix.hpp"

namespace tarvo {

// Model has several such bases, so a name repeated in another of them would make m.name ambiguous.
// The matrices and vectors start out empty and need a size before an element is accessed.
struct ConsumptionGoodsState {
  // Matrix 2 x N2
  Matrix D2, N, Inventories, Deposits_2, NW_2, CapitalStock, deltaCapitalStock, EI, S2, Loans_2,
      DebtService_2, mu2, S2_temp;
  // Matrix 3 x N2
  Matrix f2;
  // RowVector N2
  RowVector De, E2, c2, c2p, Q2, NW_2_c, DebtServiceToSales2, scrap_age, I, EI_n, SI, SI_n, Sales2,
      CreditDemand, p2, DebtServiceToSales2_temp, LoanInterest_2, DebtRemittances2, baddebt_2, EId,
      SId, SId_age, SId_cost, SIp, SIp_age, SIp_cost, EIp, Ip, A2, A2e, c2e, Ld2, Ld2_control, l2,
      n_mach, Qd, K, K_cur, Kd, Ktrig, Pi2, Q2temp, Wages_2, Investment_2, EnergyPayments_2,
      InterestDeposits_2, Taxes_2, Taxes_CO2_2, f_temp2, D_temp2, dN, dNm, fornit, Cmach, CmachEI,
      CmachSI, CmachSI_age, CmachSI_cost, Ne, mol, Dividends_2, BankingSupplier_2, r_deb_h, k,
      D2_en, A2e_en, A2e_ef, A2e2, A2e_en2, A2e_ef2, A2_en, A2_ef, Emiss2, Injection_2, exiting_2,
      exit_payments2, exit_equity2, exit_marketshare2, n_mach_entry, shocks_capstock,
      shocks_invent, Loss_Capital, Loss_Inventories, k_entry, EntryShare, CompEntry, K_temp,
      K_loss, marker_age, risk_c, pass_2, shocks_labprod2, shocks_eneff2, shocks_output2;
  // Matrix N2 x N1
  ClientMatrix Match;
  // scalars
  double A2_en_dead = 0, A2_en_survive = 0;
};

}  // namespace tarvo
