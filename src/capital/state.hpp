#pragma once
// State of the K-firms: technology, costs, prices, research.
#include "core/matrix.hpp"

namespace tarvo {

struct CapitalGoodsState {
  // Matrix T x N1
  Matrix A, C, C_secondhand, A_en, A_ef;
  // Matrix 2 x N1
  Matrix Deposits_1, NW_1, RD, f1, S1_temp;
  // RowVector N1
  RowVector pass_1, NW_1_c, Wages_1, S1, Sales1, p1, Q1, D1, A1, A1inn, A1pinn, A1imm, A1pimm, Pi1,
      Ld1, Ld1rd, ee1, nclient, Dividends_1, EnergyPayments_1, InterestDeposits_1, Taxes_1,
      Taxes_CO2_1, BankingSupplier_1, c1, A1p, RDin, RDim, Inn, Imm, D1_en, A1_en, A1_ef, A1p_en,
      A1p_ef, EE_inn, EEp_inn, EE_imm, EEp_imm, EF_inn, EFp_inn, EF_imm, EFp_imm, Emiss1,
      Injection_1, Balances_1, baddebt_1, exiting_1, c1p, risk_k, shocks_machprod, shocks_techprod,
      shocks_rd, shocks_labprod1, shocks_eneff1, shocks_output1;
  // RowVector N1+1
  RowVector Td;
  // scalars
  double A1pmax = 0, A1_ef_max = 0, A1p_ef_max = 0, p1prova = 0, A1top = 0, A1ptop = 0,
      A1_ef_top = 0, A1p_ef_top = 0, LD1rdtot = 0, A1_en_max = 0, A1p_en_max = 0, A1_en_top = 0,
      A1p_en_top = 0, A1p_en_dead = 0, A1p_en_survive = 0;
  // first beta shapes of the innovation draws after an R&D damage shock
  double b_a1_shock = 0, b_a2_shock = 0, b_a3_shock = 0;
};

}  // namespace tarvo
