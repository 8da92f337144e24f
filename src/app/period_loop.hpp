#pragma once
#include "core/model.hpp"

namespace tarvo {

// One period t = m.t: every step in its fixed order, with the progress messages
// when `verbose` is set.
void run_period(Model& m, bool verbose);

}  // namespace tarvo
