/*
 * Holds the economy-wide values through which the period's steps pass results to one another.
 * LABOR sets the labour totals and government spending, MACRO derives unemployment from LS and LD
 * and then calls WAGE, and TAYLOR reads prices and unemployment. Some scalars are only working
 * space: Qpast, Ipast and reduction carry one order-book cut between the helpers of LABOR.
 */
#pragma once
// State of the households, government, labour market and macro aggregates.
#include "core/matrix.hpp"

namespace tarvo {

// In the two-element rows used by WAGE and MACRO, element 1 is the current period and 2 the one
// before, as in w(1) = w(2) * (1 + dw). TAYLOR needs cpi(5) to compare prices four periods apart.
// The zeros hold only at construction: LD1tot, Am_a or H1 are added to as they stand, so they must
// be reset before a period's sums, while LS and d_Am feed their own next value and must survive.
struct MacroState {
  // RowVector 2, sized from the start
  RowVector Deposits_h{fixed(2)}, Deposits_e{fixed(2)}, GB_cb{fixed(2)}, GB{fixed(2)},
      Deposits_fuel{fixed(2)}, Deposits_fuel_cb{fixed(2)}, Advances{fixed(2)}, Reserves{fixed(2)},
      CapitalStock_e{fixed(2)}, NW_h{fixed(2)}, NW_gov{fixed(2)}, NW_cb{fixed(2)}, NW_e{fixed(2)},
      NW_f{fixed(2)}, Dividends{fixed(2)}, w{fixed(2)}, U{fixed(2)}, ProfitCB{fixed(2)},
      c_en{fixed(2)}, D_en_TOT{fixed(2)}, Am{fixed(2)}, Em2{fixed(2)}, Am_en{fixed(2)},
      GDP_r{fixed(2)}, GDP_n{fixed(2)};
  // RowVector 3, sized from the start
  RowVector ftot{fixed(3)};
  // RowVector 5, sized from the start
  RowVector cpi{fixed(5)};
  // scalars
  double parber = 0, rnd = 0, age0 = 0, D20 = 0, payback = 0, nmachprod = 0, nmp_temp = 0,
      cmin = 0, InternalFunds = 0, Qpast = 0, Ipast = 0, scrapmax = 0, cmax = 0, scrap_n = 0,
      l2m = 0, p2m = 0, cpi_temp = 0, mD1 = 0, mD2 = 0, injection = 0, injection2 = 0,
      n_mach_exit = 0, n_mach_exit2 = 0, n_mach_needed = 0, n_mach_resid = 0, n_mach_resid2 = 0,
      n_exit2 = 0, baddebt_2_temp = 0, f2_exit = 0, CurrentDemand = 0, CompEntry_m = 0, K_top = 0,
      reduction = 0, K_temp_sum = 0, ptemp = 0, Ldtemp = 0, Wages = 0, Benefits = 0,
      EnergyPayments = 0, Dividends_e = 0, Taxes_h = 0, Taxes_CO2_e = 0, Taxes_CO2 = 0,
      InterestDeposits_h = 0, InterestDeposits_e = 0, Taxes = 0, Consumption = 0,
      FirmTransfers = 0, FirmTransfers_1 = 0, FirmTransfers_2 = 0, FuelCost = 0, TransferFuel = 0,
      Taxes_e_shock = 0, Taxes_f_shock = 0, Transfer_shock = 0, BalanceSum = 0, LS = 0,
      Divtot_1 = 0, Divtot_2 = 0, Cons = 0, Deposits_recovered_1 = 0, Deposits_recovered_2 = 0,
      G = 0, Deficit = 0, PSBR = 0, EntryCosts = 0, d_cpi_target_a = 0, inflation_a = 0, Am_a = 0,
      Am2 = 0, Am1 = 0, kpi = 0, LDentot = 0, Tdtot = 0, LD1tot = 0, LD2tot = 0, LSe = 0, LD = 0,
      LD2 = 0, Pitot1 = 0, Pitot2 = 0, dNtot = 0, dNmtot = 0, ExpansionInvestment_r = 0,
      ExpansionInvestment_n = 0, ReplacementInvestment_r = 0, ReplacementInvestment_n = 0,
      Investment_r = 0, Investment_n = 0, Consumption_r = 0, CreditDemand_all = 0,
      CreditSupply_all = 0, Q2tot = 0, Q1tot = 0, Q2dtot = 0, D2tot = 0, A_mi = 0, A1_mi = 0,
      A2_ef_mi = 0, A1_ef_mi = 0, A_sd = 0, H1 = 0, H2 = 0, HB = 0, GDP_rg = 0, GDP_ng = 0,
      d_U = 0, d_cpi = 0, d_Am = 0, dw = 0, dw2 = 0, A2scr = 0, A1scr = 0, Utilisation = 0,
      counter_bankfailure = 0, multip_entry = 0, p2_entry = 0;
};

}  // namespace tarvo
