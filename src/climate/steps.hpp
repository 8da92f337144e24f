#pragma once
// Climate box, climate policy, damage shocks.
#include "core/model.hpp"

namespace tarvo {

void CLIMATEBOX(Model& m);
void CLIMATEBOX_CUM_EMISS(Model& m);
void UPDATECLIMATE(Model& m);
void CLIMATE_POLICY(Model& m);
void SHOCKS(Model& m);
void SINGLESHOCK(Model& m);

}  // namespace tarvo
