#include "finance/steps.hpp"

namespace tarvo {

void ALLOCATEBANKCUSTOMERS(Model& m) { (void)m; }

}  // namespace tarvo
