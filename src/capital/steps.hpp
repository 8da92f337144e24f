#pragma once
// Capital-goods sector: machine prices, brochures, technical change.
#include "core/model.hpp"

namespace tarvo {

void MACH(Model& m);
void BROCHURE(Model& m);
void TECHANGEND(Model& m);

}  // namespace tarvo
