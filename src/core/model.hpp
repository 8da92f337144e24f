#pragma once
// One run of the model: parameters, state, the random stream and the output names.
#include "capital/state.hpp"
#include "checks/state.hpp"
#include "climate/state.hpp"
#include "consumption/state.hpp"
#include "core/errors.hpp"
#include "core/params.hpp"
#include "core/run_state.hpp"
#include "core/vintages.hpp"
#include "energy/state.hpp"
#include "finance/state.hpp"
#include "macro/state.hpp"
#include "output/names.hpp"
#include "random/random.hpp"

namespace tarvo {

struct Model : RunState,
               CapitalGoodsState,
               ConsumptionGoodsState,
               BankingState,
               MacroState,
               EnergyState,
               ClimateState,
               CheckState {
  Params p;     // read once; a few scenario values change by rule
  Random rng;   // the single stream
  Vintages mach;
  Outputs out;  // result and error file names
};

}  // namespace tarvo
