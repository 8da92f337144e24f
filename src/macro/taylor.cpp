#include "macro/steps.hpp"

namespace tarvo {

void TAYLOR(Model& m) { (void)m; }

}  // namespace tarvo
