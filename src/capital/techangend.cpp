#include <immintrin.h>

#include <cmath>

#include "capital/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// A technology in the order of its coordinates: the machine sold (labour productivity,
// energy efficiency, emission intensity) and the K-firm's own production of it.
struct Technology {
  double A1, A1p, A1_en, A1p_en, A1_ef, A1p_ef;
};

// Price of the machine plus the discounted cost of running it for b periods.
double machine_cost(const Model& m, const Technology& x) {
  const double w = m.w(1), c_en = m.c_en(1), t_CO2 = m.t_CO2;
  const double price =
      (1 + m.p.mi1) * (w / (m.p.a * x.A1p) + c_en / x.A1p_en + x.A1p_ef * t_CO2 / x.A1p_en);
  const double running = w / x.A1 + c_en / x.A1_en + x.A1_ef * t_CO2 / x.A1_en;
  return price + m.p.b * running;
}

Technology current(const Model& m, int i) {
  return {m.A1(i), m.A1p(i), m.A1_en(i), m.A1p_en(i), m.A1_ef(i), m.A1p_ef(i)};
}
Technology innovated(const Model& m, int i) {
  return {m.A1inn(i), m.A1pinn(i), m.EE_inn(i), m.EEp_inn(i), m.EF_inn(i), m.EFp_inn(i)};
}
Technology imitated(const Model& m, int i) {
  return {m.A1imm(i), m.A1pimm(i), m.EE_imm(i), m.EEp_imm(i), m.EF_imm(i), m.EFp_imm(i)};
}
void adopt(Model& m, int i, const Technology& x) {
  m.A1(i) = x.A1;
  m.A1p(i) = x.A1p;
  m.A1_en(i) = x.A1_en;
  m.A1p_en(i) = x.A1p_en;
  m.A1_ef(i) = x.A1_ef;
  m.A1p_ef(i) = x.A1p_ef;
}

[[noreturn]] void stop_firm(const Model& m, const char* message, int i) {
  throw ModelError{cat("\n\n ERROR: ", message, i, " in period ", m.t),
                   cat("\n ", message, i, " in period ", m.t)};
}

// One relative jump of a coordinate, drawn from a beta distribution between the bounds.
// An R&D damage shock s either shrinks the first shape (flag 1, the shape kept in
// `shock_shape`) or narrows both bounds (flag 2).
double jump(Model& m, double shape_a, double shape_b, double lower, double upper,
            double& shock_shape, double s) {
  double x;
  if (m.p.flag_RDshocks == 1) {
    shock_shape = shape_a * (1 - s);
    if (shock_shape <= 0) shock_shape = 0.0001;
    x = m.rng.betadev(shock_shape, shape_b);
  } else {
    x = m.rng.betadev(shape_a, shape_b);
  }
  double r;
  if (m.p.flag_RDshocks == 2)
    r = (1 + s) * lower + ((1 - s) * upper - (1 + s) * lower) * x;
  else
    r = lower + (upper - lower) * x;
  m.rnd = r;
  return r;
}

void innovate(Model& m, int i) {
  const Params& p = m.p;
  const double s = m.shocks_rd(i);
  m.A1inn(i) = m.A1(i) * (1 + jump(m, p.b_a11, p.b_b11, p.uu11, p.uu21, m.b_a1_shock, s));
  m.A1pinn(i) = m.A1p(i) * (1 + jump(m, p.b_a12, p.b_b12, p.uu12, p.uu22, m.b_a1_shock, s));
  m.EE_inn(i) = m.A1_en(i) * (1 + jump(m, p.b_a2, p.b_b2, p.uu31, p.uu41, m.b_a2_shock, s));
  m.EEp_inn(i) = m.A1p_en(i) * (1 + jump(m, p.b_a2, p.b_b2, p.uu32, p.uu42, m.b_a2_shock, s));
  m.EF_inn(i) = m.A1_ef(i) * (1 - jump(m, p.b_a3, p.b_b3, p.uu51, p.uu61, m.b_a3_shock, s));
  m.EFp_inn(i) = m.A1p_ef(i) * (1 - jump(m, p.b_a3, p.b_b3, p.uu52, p.uu62, m.b_a3_shock, s));
  if (m.A1pinn(i) == 0 || m.A1inn(i) == 0 || m.A1p(i) == 0 || m.A1(i) == 0)
    stop_firm(m, "A1=0 for K-firm ", i);
  if (m.EEp_inn(i) == 0 || m.EE_inn(i) == 0 || m.A1p_en(i) == 0 || m.A1_en(i) == 0)
    stop_firm(m, "A1_en=0 for K-firm ", i);
}

// Firm k's distance to the others: one column of each coordinate over all K-firms
// (0-based) and k's own values, which nothing changes while the weights are formed.
struct Distances {
  const double *A1, *A1p, *A1_en, *A1_ef, *A1p_en, *A1p_ef;
  double A1_k, A1p_k, A1_en_k, A1_ef_k, A1p_en_k, A1p_ef_k;
};

// The search for the first interval (Td[at - 1], Td[at]] that holds the draw, as the
// cumulative probabilities are formed one after the other. Each share is a weight of at most
// the sum divided by it, so it lies in [0, 1] or is NaN, and adding it never lowers the
// cumulative value (rounding is monotone): the intervals do not overlap, at most one holds
// the draw (none from the first NaN on), and the sum of the positions that hold it is the
// first. Taken without a branch, the search costs no misprediction where it is found.
// (Kept by value in a local, so that the compiler holds it in registers across the stores.)
struct Cumulation {
  double* Td;
  double rnd, before;
  int found = 0;
  void add(int at, double share) {
    const double upto = share + before;
    Td[at] = upto;
    const int holds = int(before < rnd) & int(rnd <= upto);
    found += at & -holds;
    before = upto;
  }
};

// Four lanes of what the two-lane loops in imitate do, each lane rounded as alone: the
// weights of firms ii, ii + 1, ... while four are left (added to the sum in order as they
// come), and then their shares of the sum, cumulated in order. Returns where each stopped.
__attribute__((target("avx2"))) int weights_wide(const Distances& x, double* Td, int N1,
                                                 double& Tdtot) {
  const __m256d kA1 = _mm256_set1_pd(x.A1_k), kA1p = _mm256_set1_pd(x.A1p_k),
                kA1_en = _mm256_set1_pd(x.A1_en_k), kA1_ef = _mm256_set1_pd(x.A1_ef_k),
                kA1p_en = _mm256_set1_pd(x.A1p_en_k), kA1p_ef = _mm256_set1_pd(x.A1p_ef_k),
                one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  double sum = Tdtot;
  int ii = 1;
  for (; ii + 3 <= N1; ii += 4) {
    const int q = ii - 1;
    const __m256d dA1 = _mm256_sub_pd(_mm256_loadu_pd(x.A1 + q), kA1),
                  dA1p = _mm256_sub_pd(_mm256_loadu_pd(x.A1p + q), kA1p),
                  dA1_en = _mm256_sub_pd(_mm256_loadu_pd(x.A1_en + q), kA1_en),
                  dA1_ef = _mm256_sub_pd(_mm256_loadu_pd(x.A1_ef + q), kA1_ef),
                  dA1p_en = _mm256_sub_pd(_mm256_loadu_pd(x.A1p_en + q), kA1p_en),
                  dA1p_ef = _mm256_sub_pd(_mm256_loadu_pd(x.A1p_ef + q), kA1p_ef);
    __m256d sq = _mm256_mul_pd(dA1, dA1);
    sq = _mm256_add_pd(sq, _mm256_mul_pd(dA1p, dA1p));
    sq = _mm256_add_pd(sq, _mm256_mul_pd(dA1_en, dA1_en));
    sq = _mm256_add_pd(sq, _mm256_mul_pd(dA1_ef, dA1_ef));
    sq = _mm256_add_pd(sq, _mm256_mul_pd(dA1p_en, dA1p_en));
    sq = _mm256_add_pd(sq, _mm256_mul_pd(dA1p_ef, dA1p_ef));
    const __m256d d = _mm256_sqrt_pd(sq);
    const __m256d weight =
        _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ), _mm256_div_pd(one, d));
    _mm256_storeu_pd(Td + ii, weight);
    const __m128d lo = _mm256_castpd256_pd128(weight), hi = _mm256_extractf128_pd(weight, 1);
    sum = sum + _mm_cvtsd_f64(lo);
    sum = sum + _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
    sum = sum + _mm_cvtsd_f64(hi);
    sum = sum + _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
  }
  Tdtot = sum;
  return ii;
}

__attribute__((target("avx2"))) int shares_wide(Cumulation& into, double Tdtot, int N1) {
  Cumulation c = into;
  const __m256d total = _mm256_set1_pd(Tdtot);
  int ii = 1;
  for (; ii + 3 <= N1; ii += 4) {
    const __m256d share = _mm256_div_pd(_mm256_loadu_pd(c.Td + ii), total);
    const __m128d lo = _mm256_castpd256_pd128(share), hi = _mm256_extractf128_pd(share, 1);
    c.add(ii, _mm_cvtsd_f64(lo));
    c.add(ii + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
    c.add(ii + 2, _mm_cvtsd_f64(hi));
    c.add(ii + 3, _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
  }
  into = c;
  return ii;
}

// Imitation picks another K-firm with a probability that falls with the technological
// distance; firms sharing i's technology (i itself included) are never picked. The
// technologies read are those in place now, including what lower-numbered firms have
// adopted earlier in this call. With `wide` the loops take four firms at a time first.
void imitate(Model& m, int i, bool wide) {
  const int N1 = m.p.N1;
  // every K-firm's technology, read straight from storage (0-based) in this loop over all
  const double *A1 = m.A1.Store(), *A1p = m.A1p.Store(), *A1_en = m.A1_en.Store(),
               *A1_ef = m.A1_ef.Store(), *A1p_en = m.A1p_en.Store(),
               *A1p_ef = m.A1p_ef.Store();
  double* Td = m.Td.Store();  // Td.element(k), k = 0 .. N1
  const int k = i - 1;
  // firm i's own technology, which nothing changes during the loop
  const double A1_k = A1[k], A1p_k = A1p[k], A1_en_k = A1_en[k], A1_ef_k = A1_ef[k],
               A1p_en_k = A1p_en[k], A1p_ef_k = A1p_ef[k];
  // The weights four (with `wide`) and then two firms at a time (each lane computes what the
  // scalar code below does: the same operations in the same order, each rounded alike), added
  // to their sum in order as they come.
  double Tdtot = 0;
  int ii = 1;
  if (wide)
    ii = weights_wide({A1, A1p, A1_en, A1_ef, A1p_en, A1p_ef, A1_k, A1p_k, A1_en_k, A1_ef_k,
                       A1p_en_k, A1p_ef_k},
                      Td, N1, Tdtot);
  {
    const __m128d kA1 = _mm_set1_pd(A1_k), kA1p = _mm_set1_pd(A1p_k),
                  kA1_en = _mm_set1_pd(A1_en_k), kA1_ef = _mm_set1_pd(A1_ef_k),
                  kA1p_en = _mm_set1_pd(A1p_en_k), kA1p_ef = _mm_set1_pd(A1p_ef_k),
                  one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    for (; ii + 1 <= N1; ii += 2) {
      const int q = ii - 1;
      const __m128d dA1 = _mm_sub_pd(_mm_loadu_pd(A1 + q), kA1),
                    dA1p = _mm_sub_pd(_mm_loadu_pd(A1p + q), kA1p),
                    dA1_en = _mm_sub_pd(_mm_loadu_pd(A1_en + q), kA1_en),
                    dA1_ef = _mm_sub_pd(_mm_loadu_pd(A1_ef + q), kA1_ef),
                    dA1p_en = _mm_sub_pd(_mm_loadu_pd(A1p_en + q), kA1p_en),
                    dA1p_ef = _mm_sub_pd(_mm_loadu_pd(A1p_ef + q), kA1p_ef);
      __m128d sq = _mm_mul_pd(dA1, dA1);
      sq = _mm_add_pd(sq, _mm_mul_pd(dA1p, dA1p));
      sq = _mm_add_pd(sq, _mm_mul_pd(dA1_en, dA1_en));
      sq = _mm_add_pd(sq, _mm_mul_pd(dA1_ef, dA1_ef));
      sq = _mm_add_pd(sq, _mm_mul_pd(dA1p_en, dA1p_en));
      sq = _mm_add_pd(sq, _mm_mul_pd(dA1p_ef, dA1p_ef));
      const __m128d d = _mm_sqrt_pd(sq);
      // d > 0 ? 1 / d : +0 (a NaN d fails the comparison too)
      const __m128d weight = _mm_and_pd(_mm_cmpgt_pd(d, zero), _mm_div_pd(one, d));
      _mm_storeu_pd(Td + ii, weight);
      Tdtot = Tdtot + _mm_cvtsd_f64(weight);
      Tdtot = Tdtot + _mm_cvtsd_f64(_mm_unpackhi_pd(weight, weight));
    }
  }
  for (; ii <= N1; ii++) {
    const int q = ii - 1;
    const double dA1 = A1[q] - A1_k, dA1p = A1p[q] - A1p_k, dA1_en = A1_en[q] - A1_en_k,
                 dA1_ef = A1_ef[q] - A1_ef_k, dA1p_en = A1p_en[q] - A1p_en_k,
                 dA1p_ef = A1p_ef[q] - A1p_ef_k;
    const double d = std::sqrt(dA1 * dA1 + dA1p * dA1p + dA1_en * dA1_en + dA1_ef * dA1_ef +
                               dA1p_en * dA1p_en + dA1p_ef * dA1p_ef);
    Td[ii] = d > 0 ? 1 / d : 0;
    Tdtot = Tdtot + Td[ii];
  }
  m.Tdtot = Tdtot;
  // The draw needs nothing worked out below (and no other draw comes between), so it is
  // taken first, and the firm imitated is found as the cumulative probabilities are formed:
  // each weight divided by the sum (four or two at a time, each lane rounded as alone), then the
  // previous cumulative value added. All are undefined (NaN) when every weight is 0, and
  // then no interval holds the draw.
  const double rnd = m.rng.ran1();
  m.rnd = rnd;
  Cumulation wide_part{Td, rnd, Td[0]};
  ii = wide ? shares_wide(wide_part, Tdtot, N1) : 1;
  Cumulation c = wide_part;
  const __m128d total = _mm_set1_pd(Tdtot);
  for (; ii + 1 <= N1; ii += 2) {
    const __m128d share = _mm_div_pd(_mm_loadu_pd(Td + ii), total);
    c.add(ii, _mm_cvtsd_f64(share));
    c.add(ii + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(share, share)));
  }
  for (; ii <= N1; ii++) c.add(ii, Td[ii] / Tdtot);
  const int found = c.found;
  if (found != 0) {
    m.A1imm(i) = m.A1(found);
    m.A1pimm(i) = m.A1p(found);
    m.EE_imm(i) = m.A1_en(found);
    m.EEp_imm(i) = m.A1p_en(found);
    m.EF_imm(i) = m.A1_ef(found);
    m.EFp_imm(i) = m.A1p_ef(found);
  }
  if (m.A1pimm(i) == 0 || m.A1imm(i) == 0 || m.A1p(i) == 0 || m.A1(i) == 0)
    stop_firm(m, "A1=0 for K-firm ", i);
  if (m.EEp_imm(i) == 0 || m.EE_imm(i) == 0 || m.A1p_en(i) == 0 || m.A1_en(i) == 0)
    stop_firm(m, "A1_en=0 for K-firm ", i);
  if (m.EFp_imm(i) == 0 || m.EF_imm(i) == 0 || m.A1p_ef(i) == 0 || m.A1_ef(i) == 0)
    stop_firm(m, "A1_ef=0 for K-firm ", i);
}

}  // namespace

// Research, innovation and imitation of the K-firms; the technology each one keeps is
// embodied in the machines it builds next period.
void TECHANGEND(Model& m) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  TECHANGEND(m, avx2);
}

void TECHANGEND(Model& m, bool wide) {
  const Params& p = m.p;
  const int N1 = p.N1;
  // candidates not discovered stay so costly that they are never adopted
  m.Inn = 0.0;
  m.Imm = 0.0;
  m.A1inn = 1e-5;
  m.A1pinn = 1e-5;
  m.A1imm = 1e-5;
  m.A1pimm = 1e-5;
  m.EE_inn = 1e-5;
  m.EEp_inn = 1e-5;
  m.EE_imm = 1e-5;
  m.EEp_imm = 1e-5;
  m.EF_inn = 100000;
  m.EFp_inn = 100000;
  m.EF_imm = 100000;
  m.EFp_imm = 100000;
  // the cost of a candidate not discovered (wage, energy price and tax stay as they are)
  const double undiscovered = machine_cost(m, {1e-5, 1e-5, 1e-5, 1e-5, 100000, 100000});

  for (int i = 1; i <= N1; i++) {
    // R&D budget: a share of sales; a firm without sales keeps last period's budget
    m.RD(1, i) = p.nu * m.S1(i);
    if (m.S1(i) == 0) {
      m.RD(1, i) = m.RD(2, i);
      if (m.nclient(i) < 1) stop_firm(m, "nclient < 1 for K-firm ", i);
    }
    if (m.w(1) <= 0)
      throw ModelError{cat("\n\n ERROR: w=0 in period ", m.t), cat("\n w=0 in period ", m.t)};
    m.Ld1rd(i) = m.RD(1, i) / m.w(1);
    m.RDin(i) = p.xi * m.Ld1rd(i);
    m.RDim(i) = (1 - p.xi) * m.Ld1rd(i);
    if (p.flag_RDshocks == 4) {
      m.RDin(i) = m.RDin(i) * (1 - m.shocks_rd(i));
      m.RDim(i) = m.RDim(i) * (1 - m.shocks_rd(i));
    }

    // success draws: innovation first, then imitation, for every firm
    m.parber = 1 - std::exp(-p.o1 * m.RDin(i));
    if (p.flag_RDshocks == 3) m.parber = m.parber * (1 - m.shocks_rd(i));
    m.Inn(i) = m.rng.bnldev(m.parber, 1);
    m.parber = 1 - std::exp(-p.o2 * m.RDim(i));
    if (p.flag_RDshocks == 3) m.parber = m.parber * (1 - m.shocks_rd(i));
    m.Imm(i) = m.rng.bnldev(m.parber, 1);

    if (m.Inn(i) == 1) innovate(m, i);
    if (m.Imm(i) == 1) imitate(m, i, wide);

    // the cheapest of current, imitated and innovated; ties keep the earlier of the three.
    // A candidate not discovered is the technology set above, whose cost is worked out once;
    // the current technology's cost is that of the one it last took.
    double cost = machine_cost(m, current(m, i));
    const double cost_imitated = m.Imm(i) == 1 ? machine_cost(m, imitated(m, i)) : undiscovered;
    if (cost > cost_imitated) {
      adopt(m, i, imitated(m, i));
      cost = cost_imitated;
    }
    const double cost_innovated = m.Inn(i) == 1 ? machine_cost(m, innovated(m, i)) : undiscovered;
    if (cost > cost_innovated) adopt(m, i, innovated(m, i));

    if (m.t < p.T) {
      m.A(m.t + 1, i) = m.A1(i);
      m.A_en(m.t + 1, i) = m.A1_en(i);
      m.A_ef(m.t + 1, i) = m.A1_ef(i);
    }
  }

  m.LD1rdtot = 0;
  for (int i = 1; i <= N1; i++) m.LD1rdtot += m.Ld1rd(i);
}

}  // namespace tarvo
