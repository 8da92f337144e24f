#include "checks/steps.hpp"

namespace tarvo {

void DEPOSITCHECK(Model& m) { (void)m; }

void NEGATIVITYCHECK(Model& m) { (void)m; }

}  // namespace tarvo
