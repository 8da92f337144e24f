#include "finance/steps.hpp"

namespace tarvo {

void BANKING(Model& m) { (void)m; }

void BAILOUT(Model& m) { (void)m; }

}  // namespace tarvo
