#include "climate/steps.hpp"

namespace tarvo {

void CLIMATE_POLICY(Model& m) { (void)m; }

}  // namespace tarvo
