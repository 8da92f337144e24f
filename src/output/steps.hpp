#pragma once
// Output: result files.
#include "core/model.hpp"

namespace tarvo {

void SAVE(Model& m);
void WRITEPROD(Model& m);
void WRITEDEB(Model& m);
void WRITENW(Model& m);

// The validation cross-sections 2 to 12, written by SAVE every 50 periods.
void write_validation_files(Model& m);

}  // namespace tarvo
