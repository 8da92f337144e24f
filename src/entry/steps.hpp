#pragma once
// Exit and entry of firms, second-hand market.
#include "core/model.hpp"

namespace tarvo {

void ENTRYEXIT(Model& m);

}  // namespace tarvo
