#pragma once
// Consumption-goods sector.
#include "core/model.hpp"

namespace tarvo {

void INVEST(Model& m);
void PRODMACH(Model& m);
void PAY_LAB_INV(Model& m);
void COMPET2(Model& m);
void PROFIT(Model& m);
void ALLOC(Model& m);

}  // namespace tarvo
