#pragma once
// Accounting checks.
#include "core/model.hpp"

namespace tarvo {

void DEPOSITCHECK(Model& m);
void NEGATIVITYCHECK(Model& m);
void CHECKSUMS(Model& m);
void SFC_CHECK(Model& m);
void ADJUSTSTOCKS(Model& m);

}  // namespace tarvo
