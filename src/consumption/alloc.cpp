#include "consumption/steps.hpp"

namespace tarvo {

void ALLOC(Model& m) { (void)m; }

}  // namespace tarvo
