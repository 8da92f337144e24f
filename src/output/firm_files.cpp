/*
 * Defines three output steps that leave the model unchanged.
 */
#include "output/steps.hpp"

namespace tarvo {

void WRITEPROD(Model& m) { (void)m; }

void WRITEDEB(Model& m) { (void)m; }

void WRITENW(Model& m) { (void)m; }

}  // namespace tarvo
