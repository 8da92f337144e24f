#include "state/steps.hpp"

#include "output/files.hpp"

namespace tarvo {

void INITIALIZE(Model& m, int Exseed) {
  m.rng.seed = Exseed;
  INTFILE(m);
}

}  // namespace tarvo
