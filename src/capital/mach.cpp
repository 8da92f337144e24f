#include "capital/steps.hpp"

namespace tarvo {

void MACH(Model& m) { (void)m; }

void BROCHURE(Model& m) { (void)m; }

}  // namespace tarvo
