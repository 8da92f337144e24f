#pragma once
// The model's single random stream and the deviates drawn from it.
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

namespace tarvo {

// A deviate that cannot be drawn with the values it was given. The run stops with it as a
// fatal error of the period in which it happened.
struct DrawError {
  std::string what;
};

// Johnk's rejection for the beta deviate gives up after this many pairs of uniforms. With
// the shapes the model uses a pair is accepted within a few hundred thousand attempts;
// more than this would take seconds for a single deviate.
constexpr long max_beta_attempts = 100000000;

// The generator's steps, inline in the draws of every step (see random.cpp for the rest).
namespace random_detail {
constexpr long IA = 16807, IM = 2147483647, IQ = 127773, IR = 2836;
constexpr int NTAB = 32;
constexpr long NDIV = 1 + (IM - 1) / NTAB;
constexpr double AM = 1.0 / IM;
constexpr double RNMX = 1.0 - 1.2e-7;

// Schrage's steps for an s outside 1 .. IM - 1 (clearing `usual`), and the seeding.
void schrage_unusual(long& s, bool& usual);
void reseed(long& seed, long& iy, long* iv, bool& usual);

// s = IA * s mod IM. For 0 < s < IM Schrage's steps give exactly that residue (IR < IQ), and
// so does splitting the product, below 2^46, at bit 31: 2^31 = 1 mod IM, so the low 31 bits
// plus the rest are below 2^31 + 2^15 and congruent, and one subtraction of IM at most makes
// the residue, in 1 .. IM - 1 (never 0: IM is prime). Any other s goes Schrage's way and
// clears `usual`.
inline void schrage(long& s, bool& usual) {
  if (0 < s && s < IM) [[likely]] {
    const long t = IA * s;
    const long r = (t & IM) + (t >> 31);
    s = r >= IM ? r - IM : r;
    return;
  }
  schrage_unusual(s, usual);
}

// Park-Miller minimal standard with Schrage's method and a Bays-Durham shuffle. The state
// is passed in so that betadev can keep it in registers over many draws. iy and iv only
// ever receive seeds just stepped (or each other's values), so they stay in 1 .. IM - 1
// while no step clears `usual`.
inline double next_uniform(long& seed, long& iy, long* iv, bool& usual) {
  if (seed <= 0 || !iy) [[unlikely]]
    reseed(seed, iy, iv, usual);
  schrage(seed, usual);
  int j = static_cast<int>(iy / NDIV);
  iy = iv[j];
  iv[j] = seed;
  double temp = AM * iy;
  return temp > RNMX ? RNMX : temp;
}
}  // namespace random_detail

class Random {
 public:
  long seed = 0;  // the generator's state word; set to the negated run seed before use

  double ran1() {                                // uniform in (0, 1), at most 0.99999988
    ++draws;
    return random_detail::next_uniform(seed, iy_, iv_, usual_);
  }
  // Draws uniforms as ran1 does until accept(u) holds and returns that u: the same draws,
  // with the generator's state in locals in between (accept must not draw).
  template <class F>
  double ran1_until(F accept) {
    long s = seed, y = iy_, n = 0;
    bool us = usual_;
    double u;
    do {
      ++n;
      u = random_detail::next_uniform(s, y, iv_, us);
    } while (!accept(u));
    seed = s;
    iy_ = y;
    usual_ = us;
    draws += n;
    return u;
  }
  // n uniforms in a row, each passed to f in turn: the draws of n calls of ran1, with the
  // state in locals over the run (f must not draw from this stream).
  template <class F>
  void ran1_each(long n, F f) {
    long s = seed, y = iy_;
    bool usual = usual_;
    for (long k = 0; k < n; k++) f(random_detail::next_uniform(s, y, iv_, usual));
    seed = s;
    iy_ = y;
    usual_ = usual;
    draws += n;
  }
  double gasdev();                               // standard normal, drawn in pairs
  double bnldev(double pp, int n);               // binomial deviate for n trials
  // Beta deviate (Johnk's method). Throws DrawError when no pair can be accepted: a
  // negative or undefined shape, both shapes 0, or `max_attempts` pairs all rejected.
  double betadev(double alfa, double beta, long max_attempts = max_beta_attempts);

  long draws = 0;  // uniforms drawn so far (for tests of the draw order)

 private:
  // Lower bounds of pow(u, e) on cells of the uniforms for a few recent exponents
  // e = 1 / shape, with which betadev rejects most pairs without pow (see there). They
  // depend on the exponent only, never on the stream, and change no deviate and no draw.
  struct PowBounds {
    double e = 0;
    long last = 0;            // clock of the last look-up; 0: the slot is unused
    long uses = 0;            // attempts with this exponent so far while it has no table
    std::vector<double> lo;   // empty until built; NaN in a cell until first needed
  };
  PowBounds* bounds_for(double e);
  // A pair (U, V, their iy in cells cu and cv) that the bounds do not reject: the literal
  // test (see betadev).
  static bool beta_pair(PowBounds* A, PowBounds* B, double ea, double eb, double U, double V,
                        long cu, long cv, double& x);
  PowBounds bounds_[8];
  long bounds_clock_ = 0;
  bool usual_ = false;  // iy_ and iv_ are known to lie in 1 .. 2^31 - 2 (see random.cpp)

  long iy_ = 0;
  long iv_[32] = {};
  int iset_ = 0;
  double gset_ = 0;
  int nold_ = -1;
  double pold_ = -1.0, pc_ = 0, plog_ = 0, pclog_ = 0, en_ = 0, oldg_ = 0;
};

double gammln(double xx);  // ln Gamma(xx), xx > 0

// A random index in 1 .. M from a uniform u: the product (u * N1) * N2 formed in floating
// point in that order, truncated toward zero, then taken modulo M.
inline int random_index(double u, int N1, int N2, long M) {
  return static_cast<int>(static_cast<long>(u * N1 * N2) % M) + 1;
}

// A random vintage in t0 .. t from a uniform u: t0 + (integer part of u * t0 * t) mod
// (t - t0 + 1), the product formed left to right.
inline int random_vintage(double u, int t0, int t) {
  return t0 + static_cast<int>(static_cast<long>(u * t0 * t) % (t - t0 + 1));
}
// Nearest whole number, halves go down (inline: it is called in the inner loops of several
// steps).
inline double ROUND(double x) {
  double f = std::floor(x);
  return (x - f > 0.5) ? f + 1.0 : f;
}

// Bounded Pareto deviate with shape par_a on [par_k, par_p], rounded up to a whole number.
// Draws one uniform (and one more for each draw of exactly 0 or 1).
double bpareto(Random& rng, double par_a, double par_k, double par_p);

}  // namespace tarvo
