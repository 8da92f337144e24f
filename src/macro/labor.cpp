#include "macro/steps.hpp"

namespace tarvo {

void LABOR(Model& m) { (void)m; }

}  // namespace tarvo
