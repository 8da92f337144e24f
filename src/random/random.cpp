#include "random/random.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <type_traits>

namespace tarvo {

namespace random_detail {

void schrage_unusual(long& s, bool& usual) {
  usual = false;
  long k = s / IQ;
  s = IA * (s - k * IQ) - IR * k;
  if (s < 0) s += IM;
}

void reseed(long& seed, long& iy, long* iv, bool& usual) {
  if (-seed < 1)
    seed = 1;
  else
    seed = -seed;
  for (int j = NTAB + 7; j >= 0; j--) {
    schrage(seed, usual);
    if (j < NTAB) iv[j] = seed;
  }
  iy = iv[0];
}

}  // namespace random_detail

namespace {
using random_detail::AM;
using random_detail::IA;
using random_detail::IM;
using random_detail::NTAB;
using random_detail::RNMX;
using random_detail::next_uniform;
}  // namespace

// Polar Box-Muller: the first call of a pair draws, the second returns the stored deviate.
double Random::gasdev() {
  if (seed < 0) iset_ = 0;
  if (iset_ == 0) {
    double v1, v2, rsq;
    do {
      v1 = 2.0 * ran1() - 1.0;
      v2 = 2.0 * ran1() - 1.0;
      rsq = v1 * v1 + v2 * v2;
    } while (rsq >= 1.0 || rsq == 0.0);
    double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
    gset_ = v1 * fac;
    iset_ = 1;
    return v2 * fac;
  }
  iset_ = 0;
  return gset_;
}

double gammln(double xx) {
  static const double cof[6] = {76.18009172947146,  -86.50532032941678,
                                24.01409824083091,  -1.231739572450155,
                                0.001208650973866179, -5.395239384953e-6};
  double x = xx, y = xx;
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  double ser = 1.000000000190015;
  for (int j = 0; j < 6; j++) ser += cof[j] / ++y;
  return -tmp + std::log(2.5066282746310007 * ser / x);
}

double Random::bnldev(double pp, int n) {
  const double PI = 3.141592654;
  double p = (pp <= 0.5 ? pp : 1.0 - pp);
  double am = n * p;
  double bnl;
  if (n < 25) {
    bnl = 0.0;
    for (int j = 1; j <= n; j++)
      if (ran1() < p) ++bnl;
  } else if (am < 1.0) {
    double g = std::exp(-am);
    double t = 1.0;
    int j;
    for (j = 0; j <= n; j++) {
      t *= ran1();
      if (t < g) break;
    }
    bnl = (j <= n ? j : n);
  } else {
    if (n != nold_) {
      en_ = n;
      oldg_ = gammln(en_ + 1.0);
      nold_ = n;
    }
    if (p != pold_) {
      pc_ = 1.0 - p;
      plog_ = std::log(p);
      pclog_ = std::log(pc_);
      pold_ = p;
    }
    double sq = std::sqrt(2.0 * am * pc_);
    double em, y, t;
    do {
      do {
        double angle = PI * ran1();
        y = std::tan(angle);
        em = sq * y + am;
      } while (em < 0.0 || em >= (en_ + 1.0));
      em = std::floor(em);
      t = 1.2 * sq * (1.0 + y * y) *
          std::exp(oldg_ - gammln(em + 1.0) - gammln(en_ - em + 1.0) + em * plog_ +
                   (en_ - em) * pclog_);
    } while (ran1() > t);
    bnl = em;
  }
  if (p != pp) bnl = n - bnl;
  return bnl;
}

namespace {
[[noreturn]] void no_beta_draw(double alfa, double beta, const char* why) {
  std::ostringstream s;
  s << "Beta deviate with shapes " << alfa << " and " << beta << " cannot be drawn (" << why
    << ")";
  throw DrawError{s.str()};
}

// temp > RNMX ? RNMX : temp without a branch (minsd: temp < RNMX ? temp : RNMX, the same
// value when they are equal; temp is never NaN).
inline double at_most_rnmx(double temp) {
  return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(temp), _mm_set_sd(RNMX)));
}

// Whether iy and the whole shuffle table lie in 1 .. IM - 1.
inline bool shuffle_in_range(long iy, const long* iv) {
  bool in = 0 < iy && iy < IM;
  for (int k = 0; k < NTAB; k++) in &= 0 < iv[k] && iv[k] < IM;
  return in;
}

// The usual state of the stream: seed, iy and the shuffle table all in 1 .. IM - 1 (where
// any seeding with a seed below IM in size puts it). There next_uniform does not
// reinitialise, every step is the split product, iy / NDIV = iy >> 26 and the uniform is
// min(AM * iy, RNMX) of the iy handed out; and it stays there.
//
// The uniform of such an iy, as next_uniform forms it.
inline double usual_uniform(long iy) { return at_most_rnmx(AM * iy); }

// The iy of two uniforms of next_uniform from the usual state, the second seed computed
// from the first's predecessor by one product with IA^2 mod IM (that step's sums stay below
// 2^31 + 2, folded twice). The same values and the same new state as two calls.
inline void two_usual_draws(long& seed, long& iy, long* iv, long& yu, long& yv) {
  constexpr long IA2 = IA * IA % IM;
  const long t1 = IA * seed, t2 = IA2 * seed;
  long s1 = (t1 & IM) + (t1 >> 31);
  s1 = s1 >= IM ? s1 - IM : s1;
  long s2 = (t2 & IM) + (t2 >> 31);
  s2 = (s2 & IM) + (s2 >> 31);
  s2 = s2 >= IM ? s2 - IM : s2;
  long j = iy >> 26;
  yu = iv[j];
  iv[j] = s1;
  j = yu >> 26;
  yv = iv[j];
  iv[j] = s2;
  iy = yv;
  seed = s2;
}

// The cells of betadev's fast rejection. In the usual state a uniform is
// usual_uniform(iy) for an iy in 1 .. IM - 1, and that is non-decreasing in iy (the
// conversion of iy is exact, the product with AM > 0 rounds monotonically and the min keeps
// the order). The top 10 of iy's 31 bits name its cell, iy >> 21 in 0 .. 1023, and the
// cell's floor, the uniform of the smallest iy of the cell (1 in cell 0), is at most the
// uniform of any iy in it. A pair drawn outside the usual state goes to the spare cell
// `ncells`, whose bound is NaN.
constexpr int cell_shift = 21;
constexpr long ncells = ((IM - 1) >> cell_shift) + 1;
constexpr long warmup_attempts = 64;  // attempts with an exponent before it gets a table

inline long cell_of(long iy) { return iy >> cell_shift; }
inline double cell_floor(long c) { return usual_uniform(std::max(1L, c << cell_shift)); }

// The bounds of an exponent without a table: NaN fails every "certainly rejected" test.
constexpr auto no_bounds = [] {
  std::array<double, ncells + 1> nan{};
  for (double& x : nan) x = std::numeric_limits<double>::quiet_NaN();
  return nan;
}();

// Whether the tables below bound pow(u, e) for 0 <= u < 1: for e >= 0 it is non-decreasing
// in u, for e = -inf it is +inf.
inline bool has_bounds(double e) {
  return e >= 0 || e == -std::numeric_limits<double>::infinity();
}

}  // namespace

Random::PowBounds* Random::bounds_for(double e) {
  ++bounds_clock_;
  PowBounds* oldest = &bounds_[0];
  for (PowBounds& b : bounds_) {
    if (b.last != 0 && b.e == e) {
      b.last = bounds_clock_;
      return &b;
    }
    if (b.last < oldest->last) oldest = &b;
  }
  oldest->e = e;
  oldest->last = bounds_clock_;
  oldest->uses = 0;
  oldest->lo.clear();
  return oldest;
}

// Johnk's rejection: draw U, V until den = pow(U, 1/alfa) + pow(V, 1/beta) satisfies
// 0 < den <= 1, and return pow(U, 1/alfa) / den.
//
// Most pairs are rejected, and in the usual state of the stream most of them are recognised
// from the integers iy behind U and V, without forming U and V and without pow. For an
// exponent e (e >= 0, or e = -inf for a shape of -0) that has been in use for a few dozen
// attempts a table holds lo[c] = pow(floor(c), e) for the cells c above, each computed when
// first needed. If U's iy lies in cell c then U >= floor(c), and u^e is non-decreasing in u
// on [0, 1) for e >= 0; pow is within a fraction of an ulp of u^e (glibc), and allowing it
// even 4 ulps (relative, 2^-50) plus 4 subnormal ulps (absolute), pow(U, e) >= lo[c]
// (1 - 2^-49) - 2^-1069. So if the bounds, added in floating point, exceed 1 + 1e-12, the
// exact sum of the bounds exceeds 1 + 1e-12 - 2^-51, and then
//   pow(U, 1/alfa) + pow(V, 1/beta) >= (1 + 1e-12 - 2^-51)(1 - 2^-49) - 2^-1068
// which is far above 1 + 2^-52; rounding is monotone and 1 + 2^-52 is a double, so den as
// computed is above 1: the literal test rejects the pair too. For e = -inf pow(u, e) is
// +inf for every 0 <= u < 1, exactly the table's value, and den is +inf. An attempt that
// the bounds do not reject forms U and V as next_uniform would, takes pow(U, 1/alfa)
// exactly and retries with it in place of U's bound (the same argument); failing that it
// computes den and tests it literally, and an accepted deviate is pow(U, 1/alfa) / den with
// that same den. A NaN bound (a cell not yet filled, an exponent without a table, a pair
// drawn outside the usual state) rejects nothing. So the values, the number and order of
// the draws and the errors are those of the literal method; the tables depend on the
// exponents only, so they cannot change a result either.
double Random::betadev(double alfa, double beta, long max_attempts) {
  // With a negative or undefined shape every den is above 1 or undefined, with both
  // shapes 0 every den is 0: the rejection below would never end.
  if (alfa < 0 || beta < 0 || std::isnan(alfa) || std::isnan(beta) || (alfa == 0 && beta == 0))
    no_beta_draw(alfa, beta, "a shape is negative, undefined or both are 0");
  constexpr double certainly_above_1 = 1.0 + 1e-12;
  const double ea = 1.0 / alfa, eb = 1.0 / beta;
  PowBounds* A = bounds_for(ea);
  PowBounds* B = eb == ea ? A : bounds_for(eb);
  if (!usual_) usual_ = shuffle_in_range(iy_, iv_);
  if (!(usual_ && 0 < seed && seed < IM)) {
    // Outside the usual state (only after a seed out of range was set): every pair is
    // tested literally, in the spare cell.
    long s = seed, iy = iy_, n = draws;  // the stream's state, written back before leaving
    for (long attempts = 1;; attempts++) {
      double U, V;
      U = next_uniform(s, iy, iv_, usual_);
      V = next_uniform(s, iy, iv_, usual_);
      n += 2;
      double x;
      if (beta_pair(A, B, ea, eb, U, V, ncells, ncells, x)) {
        seed = s, iy_ = iy, draws = n;
        return x;
      }
      if (attempts == max_attempts) [[unlikely]] {
        seed = s, iy_ = iy, draws = n;
        no_beta_draw(alfa, beta, "every attempt was rejected");
      }
    }
  }
  // The usual state. The attempts on the iy of the pairs, the pairs that the bounds do not
  // reject formed and handed to beta_pair (out of line, so that this loop keeps its state
  // in registers); the tables change there only. `left` counts down from max_attempts
  // (modulo 2^64) and reaches 0 after attempt number max_attempts, never for 0 or below.
  const double* xa = A->lo.empty() ? no_bounds.data() : A->lo.data();
  const double* yb = B->lo.empty() ? no_bounds.data() : B->lo.data();
  long s = seed, iy = iy_;
  const std::uint64_t first = static_cast<std::uint64_t>(max_attempts);
  std::uint64_t left = first;
  for (;;) {
    long yu, yv;
    two_usual_draws(s, iy, iv_, yu, yv);
    if (!(xa[cell_of(yu)] + yb[cell_of(yv)] > certainly_above_1)) [[unlikely]] {
      double x;
      if (beta_pair(A, B, ea, eb, usual_uniform(yu), usual_uniform(yv), cell_of(yu),
                    cell_of(yv), x)) {
        seed = s, iy_ = iy, draws += 2 * static_cast<long>(first - left + 1);
        return x;
      }
      xa = A->lo.empty() ? no_bounds.data() : A->lo.data();
      yb = B->lo.empty() ? no_bounds.data() : B->lo.data();
    }
    if (--left == 0) [[unlikely]] {
      seed = s, iy_ = iy, draws += 2 * max_attempts;
      no_beta_draw(alfa, beta, "every attempt was rejected");
    }
  }
}

// The literal test of a pair (U, V, their iy in cells cu and cv, or the spare cell) that
// the bounds did not reject, and the upkeep of the tables: a cell's bound is filled when
// first met, and an exponent in use for long enough gets a table (of NaN, filled cell by
// cell). True with the draw in x.
[[gnu::noinline]] bool Random::beta_pair(PowBounds* A, PowBounds* B, double ea, double eb,
                                         double U, double V, long cu, long cv, double& x) {
  constexpr double certainly_above_1 = 1.0 + 1e-12;
  const double* xa = A->lo.empty() ? no_bounds.data() : A->lo.data();
  const double* yb = B->lo.empty() ? no_bounds.data() : B->lo.data();
  const double X = std::pow(U, ea);
  if (std::isnan(xa[cu]) && !A->lo.empty() && cu < ncells)
    A->lo[cu] = std::pow(cell_floor(cu), ea);
  if (std::isnan(yb[cv]) && !B->lo.empty() && cv < ncells)
    B->lo[cv] = std::pow(cell_floor(cv), eb);
  if (!(X + yb[cv] > certainly_above_1)) {
    const double den = X + std::pow(V, eb);
    if (den > 0.0 && den <= 1.0) {
      x = X / den;
      return true;
    }
  }
  for (PowBounds* P : {A, B})
    if (P->lo.empty() && ++P->uses >= warmup_attempts && has_bounds(P->e))
      P->lo.assign(ncells + 1, std::numeric_limits<double>::quiet_NaN());
  return false;
}

}  // namespace tarvo
