#pragma once
// Energy sector.
#include "core/model.hpp"

namespace tarvo {

void EN_DEM(Model& m);
void EMISS_IND(Model& m);
void ENERGY(Model& m);

}  // namespace tarvo
