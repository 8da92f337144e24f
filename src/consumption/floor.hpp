#pragma once

#include <cmath>
#include <cstdint>

namespace tarvo {

// std::floor(x), bit for bit, without a call where |x| < 2^52: there the truncation to an
// integer is exact, and the floor is it, or it less 1 for a negative x with a fraction; a
// zero keeps the sign of x (the floor of -0 is -0, of 0.3 +0). Elsewhere (|x| >= 2^52,
// whole already, infinite or NaN) it is std::floor itself.
inline double floor_of(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) [[unlikely]]
    return std::floor(x);
  double f = static_cast<double>(static_cast<std::int64_t>(x));
  if (f > x) f = f - 1;
  return f == 0 ? std::copysign(0.0, x) : f;
}

// ROUND (halves go down) with floor_of.
inline double round_half_down(double x) {
  const double f = floor_of(x);
  return (x - f > 0.5) ? f + 1.0 : f;
}

}  // namespace tarvo
