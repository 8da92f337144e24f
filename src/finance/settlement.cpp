#include "finance/steps.hpp"

namespace tarvo {

void SETTLEMENT(Model& m) { (void)m; }

}  // namespace tarvo
