#include "output/steps.hpp"

namespace tarvo {

void SAVE(Model& m) { (void)m; }

}  // namespace tarvo
