#pragma once
// Banking and finance.
#include <vector>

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

// The C-firms bank b picks for credit, in order: `count` times the firm with the smallest
// rating in column b of `rating`, the last among equals, whose rating is then lifted to 1
// above the largest so far. Leaves the lifted ratings in the column.
void credit_picks(Matrix& rating, int b, double count, std::vector<int>& picks);

}  // namespace tarvo
