#include "finance/steps.hpp"

namespace tarvo {

void DEPOSITINTEREST(Model& m) { (void)m; }

void TOTCREDIT(Model& m) { (void)m; }

void LOANRATES(Model& m) { (void)m; }

}  // namespace tarvo
