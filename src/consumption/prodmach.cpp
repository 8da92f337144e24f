#include "consumption/steps.hpp"

namespace tarvo {

void PRODMACH(Model& m) { (void)m; }

}  // namespace tarvo
