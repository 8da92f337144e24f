#include "climate/steps.hpp"

namespace tarvo {

void SHOCKS(Model& m) { (void)m; }

void SINGLESHOCK(Model& m) { (void)m; }

}  // namespace tarvo
