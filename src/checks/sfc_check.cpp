#include "checks/steps.hpp"

namespace tarvo {

void CHECKSUMS(Model& m) { (void)m; }

void SFC_CHECK(Model& m) { (void)m; }

}  // namespace tarvo
