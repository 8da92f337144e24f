#include "consumption/steps.hpp"

namespace tarvo {

void PROFIT(Model& m) { (void)m; }

}  // namespace tarvo
