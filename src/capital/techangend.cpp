#include "capital/steps.hpp"

namespace tarvo {

void TECHANGEND(Model& m) { (void)m; }

}  // namespace tarvo
