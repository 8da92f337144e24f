#include "climate/steps.hpp"

namespace tarvo {

void CLIMATEBOX(Model& m) { (void)m; }

void CLIMATEBOX_CUM_EMISS(Model& m) { (void)m; }

void UPDATECLIMATE(Model& m) { (void)m; }

}  // namespace tarvo
