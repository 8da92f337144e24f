#pragma once
// Accounting checks.
#include "core/model.hpp"

namespace tarvo {

void DEPOSITCHECK(Model& m);
void NEGATIVITYCHECK(Model& m);
void CHECKSUMS(Model& m);
void SFC_CHECK(Model& m);
void ADJUSTSTOCKS(Model& m);

// Adds each of the n firms' values x[0], ..., x[n - 1] to the sum of every bank whose entry
// in the firm's row of `match` (n x nb, stored row by row) is 1, firm by firm in order:
// sums[b - 1] for bank b. Each sum starts at +0 (a sum of such terms is then never -0).
void add_client_rows(const Matrix& match, const double* x, int n, int nb, double* sums);

}  // namespace tarvo
