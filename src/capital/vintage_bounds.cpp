#include "capital/vintage_bounds.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tarvo {

namespace {

// The bounds cell by cell (vintage, then K-firm), stopping at the first value that is not
// finite.
VintageBounds literal_bounds(const Model& m) {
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

// The extremes of entries k .. of the stretch four at a time while four are left, folded
// into the two-lane extremes (lanes are read in no particular order, as for two lanes).
// Returns where it stopped.
__attribute__((target("avx2"))) std::size_t bounds_wide(const double* A, const double* A_en,
                                                        const double* A_ef, std::size_t n,
                                                        __m128d& finite, __m128d& A_lo,
                                                        __m128d& A_hi, __m128d& E_lo,
                                                        __m128d& E_hi, __m128d& F_hi) {
  const __m256d sign = _mm256_set1_pd(-0.0),
                largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  __m256d a_lo = _mm256_set_m128d(A_lo, A_lo), a_hi = _mm256_set_m128d(A_hi, A_hi),
          e_lo = _mm256_set_m128d(E_lo, E_lo), e_hi = _mm256_set_m128d(E_hi, E_hi),
          f_hi = _mm256_set_m128d(F_hi, F_hi);
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d a = _mm256_loadu_pd(A + k), e = _mm256_loadu_pd(A_en + k),
                  f = _mm256_andnot_pd(sign, _mm256_loadu_pd(A_ef + k));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_andnot_pd(sign, a), largest, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_andnot_pd(sign, e), largest, _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(f, largest, _CMP_LE_OQ));
    a_lo = _mm256_min_pd(a, a_lo);
    a_hi = _mm256_max_pd(a, a_hi);
    e_lo = _mm256_min_pd(e, e_lo);
    e_hi = _mm256_max_pd(e, e_hi);
    f_hi = _mm256_max_pd(f, f_hi);
  }
#define TARVO_HALVES(x) _mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1)
  finite = _mm_and_pd(finite, _mm_and_pd(TARVO_HALVES(ok)));
  A_lo = _mm_min_pd(TARVO_HALVES(a_lo));
  A_hi = _mm_max_pd(TARVO_HALVES(a_hi));
  E_lo = _mm_min_pd(TARVO_HALVES(e_lo));
  E_hi = _mm_max_pd(TARVO_HALVES(e_hi));
  F_hi = _mm_max_pd(TARVO_HALVES(f_hi));
#undef TARVO_HALVES
  return k;
}

}  // namespace

// The open vintages are one stretch of each matrix (rows t0 .. t of N1 entries), read two
// entries at a time. For finite values every bound is the least or largest value of the
// stretch, whichever order it is read in, but for the sign of a zero: a bound of 0 (or any
// value that is not finite) is worked out again cell by cell. The largest |A_ef| is never
// -0. minpd and maxpd keep the second operand on ties, as std::min and std::max keep the
// first. With `wide`, where the CPU has AVX2, four entries at a time first.
VintageBounds vintage_bounds(const Model& m, bool wide) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const int N1 = m.p.N1;
  if (m.t0 > m.t || N1 < 1 || m.A.Ncols() != N1 || m.A_en.Ncols() != N1 ||
      m.A_ef.Ncols() != N1 || m.t0 < 1 || m.t > m.A.Nrows() || m.t > m.A_en.Nrows() ||
      m.t > m.A_ef.Nrows())
    return literal_bounds(m);
  const std::size_t from = static_cast<std::size_t>(m.t0 - 1) * N1,
                    n = static_cast<std::size_t>(m.t - m.t0 + 1) * N1;
  const double *A = m.A.Store() + from, *A_en = m.A_en.Store() + from,
               *A_ef = m.A_ef.Store() + from;
  const __m128d sign = _mm_set1_pd(-0.0), largest = _mm_set1_pd(std::numeric_limits<double>::max());
  __m128d finite = _mm_castsi128_pd(_mm_set1_epi32(-1));
  __m128d A_lo = _mm_set1_pd(A[0]), A_hi = A_lo, E_lo = _mm_set1_pd(A_en[0]), E_hi = E_lo,
          F_hi = _mm_setzero_pd();
  std::size_t k = 0;
  // one pair of entries of each matrix (f without its sign)
  auto take = [&](__m128d a, __m128d e, __m128d f) {
    finite = _mm_and_pd(finite, _mm_cmple_pd(_mm_andnot_pd(sign, a), largest));
    finite = _mm_and_pd(finite, _mm_cmple_pd(_mm_andnot_pd(sign, e), largest));
    finite = _mm_and_pd(finite, _mm_cmple_pd(f, largest));
    A_lo = _mm_min_pd(a, A_lo);
    A_hi = _mm_max_pd(a, A_hi);
    E_lo = _mm_min_pd(e, E_lo);
    E_hi = _mm_max_pd(e, E_hi);
    F_hi = _mm_max_pd(f, F_hi);
  };
  if (wide && avx2) k = bounds_wide(A, A_en, A_ef, n, finite, A_lo, A_hi, E_lo, E_hi, F_hi);
  for (; k + 2 <= n; k += 2)
    take(_mm_loadu_pd(A + k), _mm_loadu_pd(A_en + k),
         _mm_andnot_pd(sign, _mm_loadu_pd(A_ef + k)));
  if (k < n)  // the odd one last, in both lanes
    take(_mm_set1_pd(A[k]), _mm_set1_pd(A_en[k]), _mm_andnot_pd(sign, _mm_set1_pd(A_ef[k])));
  if (_mm_movemask_pd(finite) != 3) return literal_bounds(m);
  auto lo = [](__m128d x) { return _mm_cvtsd_f64(_mm_min_sd(x, _mm_unpackhi_pd(x, x))); };
  auto hi = [](__m128d x) { return _mm_cvtsd_f64(_mm_max_sd(x, _mm_unpackhi_pd(x, x))); };
  VintageBounds b;
  b.A_min = lo(A_lo);
  b.A_max = hi(A_hi);
  b.A_en_min = lo(E_lo);
  b.A_en_max = hi(E_hi);
  b.A_ef_max = hi(F_hi);
  if (b.A_min == 0 || b.A_max == 0 || b.A_en_min == 0 || b.A_en_max == 0)
    return literal_bounds(m);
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

namespace {

void running_costs_narrow(double w, double e, double t_CO2, const double* A, const double* A_en,
                          const double* A_ef, double* C, VintageTerms* terms, int n) {
  for (int k = 0; k < n; k++) C[k] = e / A_en[k] + w / A[k] + A_ef[k] * t_CO2 / A_en[k];
  for (int k = 0; k < n; k++) terms[k] = {A[k], A_en[k], C[k], A_ef[k]};
}

// With finite w, e and t_CO2 every NaN on the way is one the machine makes, of the same bits
// whichever operand it came from, so the order the lanes' operands are kept in is free.
__attribute__((target("avx2"))) void running_costs_wide(double w, double e, double t_CO2,
                                                        const double* A, const double* A_en,
                                                        const double* A_ef, double* C,
                                                        VintageTerms* terms, int n) {
  const __m256d W = _mm256_set1_pd(w), P = _mm256_set1_pd(e), T = _mm256_set1_pd(t_CO2);
  // Without a carbon tax the tax term of a finite A_ef over an A_en neither 0 nor NaN is a
  // zero whose sign is that of A_ef * t_CO2 / A_en: taken so without the division.
  const bool untaxed = t_CO2 == 0;
  const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd(),
                largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d L = _mm256_loadu_pd(A + k), E = _mm256_loadu_pd(A_en + k),
                  F = _mm256_loadu_pd(A_ef + k);
    __m256d tax;
    if (untaxed &&
        _mm256_movemask_pd(_mm256_and_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(sign, F), largest, _CMP_LE_OQ),
            _mm256_cmp_pd(_mm256_andnot_pd(sign, E), zero, _CMP_GT_OQ))) == 15)
      tax = _mm256_and_pd(_mm256_xor_pd(_mm256_xor_pd(F, T), E), sign);
    else
      tax = _mm256_div_pd(_mm256_mul_pd(F, T), E);
    const __m256d c =
        _mm256_add_pd(_mm256_add_pd(_mm256_div_pd(P, E), _mm256_div_pd(W, L)), tax);
    _mm256_storeu_pd(C + k, c);
    // four records {L, E, C, F} out of the four columns
    const __m256d LE_lo = _mm256_unpacklo_pd(L, E), LE_hi = _mm256_unpackhi_pd(L, E),
                  CF_lo = _mm256_unpacklo_pd(c, F), CF_hi = _mm256_unpackhi_pd(c, F);
    _mm256_store_pd(&terms[k].L, _mm256_permute2f128_pd(LE_lo, CF_lo, 0x20));
    _mm256_store_pd(&terms[k + 1].L, _mm256_permute2f128_pd(LE_hi, CF_hi, 0x20));
    _mm256_store_pd(&terms[k + 2].L, _mm256_permute2f128_pd(LE_lo, CF_lo, 0x31));
    _mm256_store_pd(&terms[k + 3].L, _mm256_permute2f128_pd(LE_hi, CF_hi, 0x31));
  }
  running_costs_narrow(w, e, t_CO2, A + k, A_en + k, A_ef + k, C + k, terms + k, n - k);
}

}  // namespace

void running_costs(double w, double e, double t_CO2, const double* A, const double* A_en,
                   const double* A_ef, double* C, VintageTerms* terms, int n, bool wide) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (wide && avx2 && std::isfinite(w) && std::isfinite(e) && std::isfinite(t_CO2))
    running_costs_wide(w, e, t_CO2, A, A_en, A_ef, C, terms, n);
  else
    running_costs_narrow(w, e, t_CO2, A, A_en, A_ef, C, terms, n);
}

}  // namespace tarvo
