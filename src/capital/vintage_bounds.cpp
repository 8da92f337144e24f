#include "capital/vintage_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo {

VintageBounds vintage_bounds(const Model& m) {
  VintageBounds b;
  bool first = true;
  for (int tt = m.t0; tt <= m.t; tt++)
    for (int i = 1; i <= m.p.N1; i++) {
      const double A = entry(m.A, tt, i), A_en = entry(m.A_en, tt, i), A_ef = entry(m.A_ef, tt, i);
      if (!std::isfinite(A) || !std::isfinite(A_en) || !std::isfinite(A_ef)) {
        b.finite = false;
        return b;
      }
      if (first) {
        b.A_min = b.A_max = A;
        b.A_en_min = b.A_en_max = A_en;
        first = false;
      }
      b.A_min = std::min(b.A_min, A);
      b.A_max = std::max(b.A_max, A);
      b.A_en_min = std::min(b.A_en_min, A_en);
      b.A_en_max = std::max(b.A_en_max, A_en);
      b.A_ef_max = std::max(b.A_ef_max, std::fabs(A_ef));
    }
  return b;
}

// Rounding is monotone and symmetric in sign, so the extreme vintages bound every other:
// |A * k| lies between A_min * |k| and A_max * |k|, and each term of the unit cost is at
// most its value at the least productive, least efficient and most emitting vintage.
bool empty_cells_add_nothing(const VintageBounds& b, double w, double e, double t_CO2,
                             double keep_L, double keep_E) {
  const double quarter = std::numeric_limits<double>::max() / 4;
  const double kL = std::fabs(keep_L), kE = std::fabs(keep_E);
  const double L_lo = b.A_min * kL, L_hi = b.A_max * kL;
  const double E_lo = b.A_en_min * kE, E_hi = b.A_en_max * kE;
  if (!(b.finite && b.A_min > 0 && b.A_en_min > 0 && L_lo > 0 && E_lo > 0 && L_hi <= quarter &&
        E_hi <= quarter))
    return false;
  return std::fabs(w) / L_lo <= quarter && std::fabs(e) / E_lo <= quarter &&
         b.A_ef_max * std::fabs(t_CO2) / E_lo <= quarter;
}

}  // namespace tarvo
