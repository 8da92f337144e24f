#include "macro/steps.hpp"

namespace tarvo {

void MACRO(Model& m) { (void)m; }

void WAGE(Model& m) { (void)m; }

}  // namespace tarvo
