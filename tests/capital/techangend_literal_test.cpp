#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "capital/steps.hpp"
#include "core/report.hpp"
#include "support/test_support.hpp"

// TECHANGEND against its literal form (the imitation weights one firm at a time, every cost
// worked out where it is compared) on technologies full of ties, infinities, NaN and -0.
namespace tarvo {
namespace {
namespace literal {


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

// Imitation picks another K-firm with a probability that falls with the technological
// distance; firms sharing i's technology (i itself included) are never picked. The
// technologies read are those in place now, including what lower-numbered firms have
// adopted earlier in this call.
void imitate(Model& m, int i) {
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
  double Tdtot = 0;
  for (int ii = 1; ii <= N1; ii++) {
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
  // cumulative probabilities; all undefined (NaN) when every weight is 0, and then no
  // interval below holds the draw
  for (int ii = 1; ii <= N1; ii++) {
    Td[ii] = Td[ii] / Tdtot;
    Td[ii] = Td[ii] + Td[ii - 1];
  }
  m.rnd = m.rng.ran1();
  for (int ii = 1; ii <= N1; ii++) {
    if (Td[ii - 1] < m.rnd && m.rnd <= Td[ii]) {
      m.A1imm(i) = m.A1(ii);
      m.A1pimm(i) = m.A1p(ii);
      m.EE_imm(i) = m.A1_en(ii);
      m.EEp_imm(i) = m.A1p_en(ii);
      m.EF_imm(i) = m.A1_ef(ii);
      m.EFp_imm(i) = m.A1p_ef(ii);
      break;  // the intervals do not overlap
    }
  }
  if (m.A1pimm(i) == 0 || m.A1imm(i) == 0 || m.A1p(i) == 0 || m.A1(i) == 0)
    stop_firm(m, "A1=0 for K-firm ", i);
  if (m.EEp_imm(i) == 0 || m.EE_imm(i) == 0 || m.A1p_en(i) == 0 || m.A1_en(i) == 0)
    stop_firm(m, "A1_en=0 for K-firm ", i);
  if (m.EFp_imm(i) == 0 || m.EF_imm(i) == 0 || m.A1p_ef(i) == 0 || m.A1_ef(i) == 0)
    stop_firm(m, "A1_ef=0 for K-firm ", i);
}


void literal_techangend(Model& m) {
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
    if (m.Imm(i) == 1) imitate(m, i);

    // the cheapest of current, imitated and innovated; ties keep the earlier of the three
    if (machine_cost(m, current(m, i)) > machine_cost(m, imitated(m, i)))
      adopt(m, i, imitated(m, i));
    if (machine_cost(m, current(m, i)) > machine_cost(m, innovated(m, i)))
      adopt(m, i, innovated(m, i));

    if (m.t < p.T) {
      m.A(m.t + 1, i) = m.A1(i);
      m.A_en(m.t + 1, i) = m.A1_en(i);
      m.A_ef(m.t + 1, i) = m.A1_ef(i);
    }
  }

  m.LD1rdtot = 0;
  for (int i = 1; i <= N1; i++) m.LD1rdtot += m.Ld1rd(i);
}


}  // namespace literal

using testing::same_bits;
using testing::TempDir;

void expect_same(const RowVector& a, const RowVector& b, const std::string& what) {
  ASSERT_EQ(a.Ncols(), b.Ncols()) << what;
  for (int k = 0; k < a.Ncols(); k++)
    EXPECT_TRUE(same_bits(a.element(k), b.element(k)))
        << what << " element " << k << ": " << a.element(k) << " vs " << b.element(k);
}

TEST(TechangendLiteral, SameValuesDrawsAndErrorsAsTheLiteralForm) {
  const double inf = std::numeric_limits<double>::infinity(),
               nan = std::numeric_limits<double>::quiet_NaN();
  // few distinct values, so that firms share coordinates or whole technologies
  const double pool[] = {1, 1, 1, 2, 0.5, 1.25, 3, -0.0, inf, nan, -1, 1e300, 1e-300};
  std::mt19937 gen(11);
  auto pick = [&](int rare) {  // rare: how many of the last pool values may be drawn
    const int n = static_cast<int>(std::size(pool)) - 6 + rare;
    return pool[std::uniform_int_distribution<int>(0, n - 1)(gen)];
  };
  int trials = 0, stopped = 0, imitations = 0;
  // both ways of forming the weights: four firms at a time where the CPU allows, two at a time
  for (const bool wide : {false, true})
  for (int N1 : {2, 3, 6, 7, 9, 12}) {
    if (wide && !__builtin_cpu_supports("avx2")) break;
    auto d = testing::small_document(5);
    testing::set_int(d, "params", "N1", N1);
    for (int trial = 0; trial < 150; trial++) {
      TempDir dir_a, dir_b;
      auto owner_a = testing::sized_model(d, dir_a.path());
      auto owner_b = testing::sized_model(d, dir_b.path());
      Model &a = *owner_a, &b = *owner_b;
      const int rare = trial % 3 == 0 ? 6 : trial % 3 == 1 ? 2 : 0;
      for (Model* m : {&a, &b}) {
        m->rng.seed = -(trial + 1);
        m->t = 1 + trial % 5;  // the last period (T = 5) writes no vintage
      }
      const double w = trial % 7 == 0 ? 1 : 0.5 + trial % 4, c_en = pick(0), t_CO2 = pick(0);
      const double o = trial % 4 == 0 ? 1e3 : 0.3;  // success certain or now and then
      for (Model* m : {&a, &b}) {
        m->w(1) = w;
        m->c_en(1) = c_en;
        m->t_CO2 = t_CO2;
        m->p.o1 = m->p.o2 = o;
      }
      for (int i = 1; i <= N1; i++) {
        const double tech[6] = {pick(rare), pick(rare), pick(rare),
                                pick(rare), pick(rare), pick(rare)};
        const double sales = trial % 5 == 0 ? 0 : 100;
        for (Model* m : {&a, &b}) {
          m->A1(i) = tech[0];
          m->A1p(i) = tech[1];
          m->A1_en(i) = tech[2];
          m->A1p_en(i) = tech[3];
          m->A1_ef(i) = tech[4];
          m->A1p_ef(i) = tech[5];
          m->S1(i) = sales;
          m->RD(2, i) = 4;
          m->nclient(i) = 1;
        }
      }
      const auto fa = testing::fatal_texts([&] { TECHANGEND(a, wide); });
      const auto fb = testing::fatal_texts([&] { literal::literal_techangend(b); });
      const std::string what = std::string(wide ? "wide" : "narrow") + " N1 " +
                               std::to_string(N1) + " trial " + std::to_string(trial);
      trials++;
      stopped += !fa.console.empty();
      EXPECT_EQ(fa.console, fb.console) << what;
      EXPECT_EQ(fa.file, fb.file) << what;
      EXPECT_EQ(a.rng.draws, b.rng.draws) << what;
      EXPECT_EQ(a.rng.seed, b.rng.seed) << what;
      EXPECT_TRUE(same_bits(a.rnd, b.rnd)) << what;
      EXPECT_TRUE(same_bits(a.Tdtot, b.Tdtot)) << what;
      EXPECT_TRUE(same_bits(a.LD1rdtot, b.LD1rdtot)) << what;
      for (int i = 1; i <= N1; i++) imitations += a.Imm(i) == 1;
      expect_same(a.Td, b.Td, what + " Td");
      for (auto v : {&Model::A1, &Model::A1p, &Model::A1_en, &Model::A1p_en, &Model::A1_ef,
                     &Model::A1p_ef, &Model::A1imm, &Model::A1pimm, &Model::EE_imm,
                     &Model::EEp_imm, &Model::EF_imm, &Model::EFp_imm, &Model::A1inn,
                     &Model::EF_inn, &Model::Inn, &Model::Imm, &Model::Ld1rd})
        expect_same(a.*v, b.*v, what);
      if (a.t < a.p.T)
        for (int i = 1; i <= N1; i++) {
          EXPECT_TRUE(same_bits(a.A(a.t + 1, i), b.A(b.t + 1, i))) << what;
          EXPECT_TRUE(same_bits(a.A_en(a.t + 1, i), b.A_en(b.t + 1, i))) << what;
          EXPECT_TRUE(same_bits(a.A_ef(a.t + 1, i), b.A_ef(b.t + 1, i))) << what;
        }
    }
  }
  // the cases reach both the stops and the imitation
  EXPECT_GT(stopped, trials / 10);
  EXPECT_LT(stopped, trials * 9 / 10);
  EXPECT_GT(imitations, trials);
}

}  // namespace
}  // namespace tarvo
