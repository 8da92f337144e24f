#pragma once
// Output: result files.
#include "core/model.hpp"

namespace tarvo {

void SAVE(Model& m);
void WRITEPROD(Model& m);
void WRITEDEB(Model& m);
void WRITENW(Model& m);

}  // namespace tarvo
