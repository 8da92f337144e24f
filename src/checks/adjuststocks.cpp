#include "checks/steps.hpp"

namespace tarvo {

void ADJUSTSTOCKS(Model& m) { (void)m; }

}  // namespace tarvo
