#include "state/steps.hpp"

namespace tarvo {

void SETVARS(Model& m) { (void)m; }

void UPDATE(Model& m) { (void)m; }

void OVERBOOST(Model& m) { (void)m; }

}  // namespace tarvo
