#include "entry/steps.hpp"

namespace tarvo {

void ENTRYEXIT(Model& m) { (void)m; }

}  // namespace tarvo
