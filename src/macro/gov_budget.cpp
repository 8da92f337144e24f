#include "macro/steps.hpp"

namespace tarvo {

void GOV_BUDGET(Model& m) { (void)m; }

}  // namespace tarvo
