#pragma once
// Model state: sizing, initial conditions, period bookkeeping.
#include "core/model.hpp"

namespace tarvo {

void RESIZE(Model& m);
void INITIALIZE(Model& m, int Exseed);
void SETVARS(Model& m);
void UPDATE(Model& m);
void OVERBOOST(Model& m);

}  // namespace tarvo
