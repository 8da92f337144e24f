#include "consumption/steps.hpp"

namespace tarvo {

void COMPET2(Model& m) { (void)m; }

}  // namespace tarvo
