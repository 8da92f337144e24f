#pragma once
// Model state: sizing, initial conditions, period bookkeeping.
#include "core/model.hpp"

namespace tarvo {

void RESIZE(Model& m);
void INITIALIZE(Model& m, int Exseed);
// INITIALIZE's initial machines (for tests): sets n_mach, age0 and the vintage-1 cells.
void place_initial_machines(Model& m);
void SETVARS(Model& m);
void UPDATE(Model& m);
void OVERBOOST(Model& m);

}  // namespace tarvo
