#include "energy/steps.hpp"

namespace tarvo {

void EN_DEM(Model& m) { (void)m; }

void EMISS_IND(Model& m) { (void)m; }

}  // namespace tarvo
