#include "random/random.hpp"

#include <cmath>
#include <sstream>

namespace tarvo {

namespace {
constexpr long IA = 16807, IM = 2147483647, IQ = 127773, IR = 2836;
constexpr int NTAB = 32;
constexpr long NDIV = 1 + (IM - 1) / NTAB;
constexpr double AM = 1.0 / IM;
constexpr double RNMX = 1.0 - 1.2e-7;

inline void schrage(long& s) {
  long k = s / IQ;
  s = IA * (s - k * IQ) - IR * k;
  if (s < 0) s += IM;
}
}  // namespace

// Park-Miller minimal standard with Schrage's method and a Bays-Durham shuffle.
double Random::ran1() {
  ++draws;
  if (seed <= 0 || !iy_) {
    if (-seed < 1)
      seed = 1;
    else
      seed = -seed;
    for (int j = NTAB + 7; j >= 0; j--) {
      schrage(seed);
      if (j < NTAB) iv_[j] = seed;
    }
    iy_ = iv_[0];
  }
  schrage(seed);
  int j = static_cast<int>(iy_ / NDIV);
  iy_ = iv_[j];
  iv_[j] = seed;
  double temp = AM * iy_;
  return temp > RNMX ? RNMX : temp;
}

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
}  // namespace

double Random::betadev(double alfa, double beta, long max_attempts) {
  // With a negative or undefined shape every den is above 1 or undefined, with both
  // shapes 0 every den is 0: the rejection below would never end.
  if (alfa < 0 || beta < 0 || std::isnan(alfa) || std::isnan(beta) || (alfa == 0 && beta == 0))
    no_beta_draw(alfa, beta, "a shape is negative, undefined or both are 0");
  double U = ran1();
  double V = ran1();
  double den = std::pow(U, 1.0 / alfa) + std::pow(V, 1.0 / beta);
  long attempts = 1;
  while (!(den > 0.0 && den <= 1.0)) {
    if (attempts == max_attempts) no_beta_draw(alfa, beta, "every attempt was rejected");
    attempts++;
    U = ran1();
    V = ran1();
    den = std::pow(U, 1.0 / alfa) + std::pow(V, 1.0 / beta);
  }
  return std::pow(U, 1.0 / alfa) / den;
}

double ROUND(double x) {
  double f = std::floor(x);
  return (x - f > 0.5) ? f + 1.0 : f;
}

}  // namespace tarvo
