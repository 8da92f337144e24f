#pragma once
// Labour market, macro aggregates, government budget, monetary policy.
#include "core/model.hpp"

namespace tarvo {

void LABOR(Model& m);
void MACRO(Model& m);
void WAGE(Model& m);
void GOV_BUDGET(Model& m);
void TAYLOR(Model& m);

}  // namespace tarvo
