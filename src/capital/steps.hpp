#pragma once
// Capital-goods sector: machine prices, brochures, technical change.
#include "core/model.hpp"

namespace tarvo {

void MACH(Model& m);
void BROCHURE(Model& m);
void TECHANGEND(Model& m);
// The same with the imitation weights four firms at a time first (`wide`, only where the
// CPU has AVX2) or two at a time; both give the same results.
void TECHANGEND(Model& m, bool wide);

}  // namespace tarvo
