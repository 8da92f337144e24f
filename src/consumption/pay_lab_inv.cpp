#include "consumption/steps.hpp"

namespace tarvo {

void PAY_LAB_INV(Model& m) { (void)m; }

}  // namespace tarvo
