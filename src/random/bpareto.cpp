#include <cmath>

#include "random/random.hpp"

namespace tarvo {

// Inverse of the bounded Pareto distribution function: z = 0 gives par_k, z -> 1 par_p.
double bpareto(Random& rng, double par_a, double par_k, double par_p) {
  double z = rng.ran1();
  while (z == 0.0 || z == 1.0) z = rng.ran1();
  const double rv =
      std::pow(std::pow(par_k, par_a) / (1 + z * std::pow(par_k / par_p, par_a) - z), 1 / par_a);
  return std::ceil(rv);
}

}  // namespace tarvo
