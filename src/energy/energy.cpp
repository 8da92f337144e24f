#include "energy/steps.hpp"

namespace tarvo {

void ENERGY(Model& m) { (void)m; }

}  // namespace tarvo
