#include "finance/steps.hpp"

namespace tarvo {

void ALLOCATECREDIT(Model& m) { (void)m; }

}  // namespace tarvo
