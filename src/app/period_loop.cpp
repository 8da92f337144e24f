/*
 * Advances the model by one period, running the steps in a fixed sequence on a single shared
 * Model. Steps take no other argument and return nothing, so what one computes reaches the next
 * through that Model, and reordering them changes which values they read. Climate steps run only
 * in some periods, and flags choose between alternative steps.
 */
#include "app/period_loop.hpp"

#include <iostream>

#include "capital/steps.hpp"
#include "checks/steps.hpp"
#include "climate/steps.hpp"
#include "consumption/steps.hpp"
#include "energy/steps.hpp"
#include "entry/steps.hpp"
#include "finance/steps.hpp"
#include "macro/steps.hpp"
#include "output/steps.hpp"
#include "state/steps.hpp"

namespace tarvo {

namespace {
struct Progress {
  const Model& m;
  bool on;
  void operator()(const char* text) const {
    // std::endl flushes each message, so those already printed survive the _exit of the time-out
    // handler.
    if (on) std::cout << text << m.t << std::endl;
  }
  void exiting(const char* step) const {
    if (on) std::cout << "Exiting function " << step << " in period " << m.t << std::endl;
  }
};
}  // namespace

void run_period(Model& m, bool verbose) {
  const Progress progress{m, verbose};
  // If f throws, its exit message and the rest of the period are skipped, and the exception
  // reaches the caller.
  auto step = [&](void (*f)(Model&), const char* name) {
    f(m);
    progress.exiting(name);
  };
  progress("Entering simulation period ");
  step(SETVARS, "SETVARS");
  step(DEPOSITINTEREST, "DEPOSITINTEREST");
  // freqclim is a divisor, so it must not be zero; with 4, this runs in periods 4, 8, 12.
  if (m.t % m.p.freqclim == 0) step(CLIMATE_POLICY, "CLIMATE_POLICY");
  step(MACH, "MACH");
  step(TOTCREDIT, "TOTCREDIT");
  step(LOANRATES, "LOANRATES");
  // Compares offers built from the p1 that MACH sets, so it must follow MACH.
  step(BROCHURE, "BROCHURE");
  step(INVEST, "INVEST");
  step(ALLOCATECREDIT, "ALLOCATECREDIT");
  step(PRODMACH, "PRODMACH");
  step(EMISS_IND, "EMISS_IND");
  step(ENERGY, "ENERGY");
  step(PAY_LAB_INV, "PAY_LAB_INV");
  step(COMPET2, "COMPET2");
  step(PROFIT, "PROFIT");
  step(MACRO, "MACRO");
  step(ENTRYEXIT, "ENTRYEXIT");
  step(BANKING, "BANKING");
  step(BAILOUT, "BAILOUT");
  step(GOV_BUDGET, "GOV_BUDGET");
  step(TAYLOR, "TAYLOR");
  step(SETTLEMENT, "SETTLEMENT");
  step(TECHANGEND, "TECHANGEND");
  // The start is exclusive: with t_start_climbox 10 and freqclim 5, the first run is in period 15.
  if (m.t > m.p.t_start_climbox && m.t % m.p.freqclim == 0) {
    if (m.p.flag_cum_emissions != 0)
      step(CLIMATEBOX_CUM_EMISS, "CLIMATEBOX_CUM_EMISS");
    else
      step(CLIMATEBOX, "CLIMATEBOX");
  }
  if (m.p.flag_exogenousshocks == 1)
    step(SINGLESHOCK, "SINGLESHOCK");
  else
    step(SHOCKS, "SHOCKS");
  step(DEPOSITCHECK, "DEPOSITCHECK");
  step(NEGATIVITYCHECK, "NEGATIVITYCHECK");
  step(CHECKSUMS, "CHECKSUMS");
  step(ADJUSTSTOCKS, "ADJUSTSTOCKS");
  step(SFC_CHECK, "SFC_CHECK");
  step(SAVE, "SAVE");
  step(UPDATE, "UPDATE");
  step(UPDATECLIMATE, "UPDATECLIMATE");
  OVERBOOST(m);
  progress("Exiting function OVERBOOST; end of period ");
}

}  // namespace tarvo
