#pragma once
// Banking and finance.
#include "core/model.hpp"

namespace tarvo {

void ALLOCATEBANKCUSTOMERS(Model& m);
void DEPOSITINTEREST(Model& m);
void TOTCREDIT(Model& m);
void LOANRATES(Model& m);
void ALLOCATECREDIT(Model& m);
void BANKING(Model& m);
void BAILOUT(Model& m);
void SETTLEMENT(Model& m);

}  // namespace tarvo
