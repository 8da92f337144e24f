#include "consumption/steps.hpp"

namespace tarvo {

void INVEST(Model& m) { (void)m; }

}  // namespace tarvo
