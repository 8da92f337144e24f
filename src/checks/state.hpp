/*
 * Keeps the accounting checks' intermediate balances and net worths as plain doubles that start at
 * zero.
 */
#pragma once
// State of the accounting checks.
#include "core/matrix.hpp"

namespace tarvo {

// Successive tests overwrite deviation, so compare it with the tolerance before the next one.
struct CheckState {
  // scalars
  double deviation = 0, post = 0, prior_cb = 0, post_cb = 0, DepositsCheck_1 = 0,
      DepositsCheck_2 = 0, NW_h_c = 0, NW_gov_c = 0, NW_cb_c = 0, NW_e_c = 0, NW_f_c = 0,
      NWSum = 0, RealAssets = 0, Balance_h = 0, Balance_1 = 0, Balance_2 = 0, Balance_e = 0,
      Balance_b = 0, Balance_g = 0, Balance_cb = 0, Balance_f = 0;
};

}  // namespace tarvo
