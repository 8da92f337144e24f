// The loops over the client matrix Match (C-firm by K-firm) read it row by row; each
// K-firm's count or sum still runs over the C-firms in order. Against the literal column by
// column forms, on matrices with several brochures per row, entries other than 0 and 1,
// entrants without a supplier and offers with many ties.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "capital/steps.hpp"
#include "consumption/steps.hpp"
#include "consumption/tiny_economy.hpp"
#include "core/report.hpp"
#include "entry/entry_fixture.hpp"
#include "entry/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

void expect_same(const Matrix& a, const Matrix& b, const std::string& what) {
  ASSERT_EQ(a.Nrows(), b.Nrows());
  ASSERT_EQ(a.Ncols(), b.Ncols());
  for (int r = 1; r <= a.Nrows(); r++)
    for (int c = 1; c <= a.Ncols(); c++)
      EXPECT_TRUE(same_bits(a(r, c), b(r, c))) << what << " (" << r << ", " << c << ")";
}

// The step as the model states it.
void literal_brochure(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w2 = m.w(2), c_en2 = m.c_en(2);
  m.ftot = 0.0;
  m.nclient = 0.0;
  for (int j = 1; j <= N2; j++) {
    if (m.fornit(j) < 1 || m.fornit(j) > N1) {
      const double draw = m.rng.ran1();
      m.fornit(j) = random_index(draw, N1, N2, N1);
      m.Match(j, static_cast<int>(m.fornit(j))) = 1;
    }
  }
  for (int i = 1; i <= N1; i++) {
    double clients = 0.0;
    for (int j = 1; j <= N2; j++) clients += m.Match(j, i);
    m.nclient(i) = clients;
    int n = static_cast<int>(ROUND(m.p.Gamma * m.nclient(i)));
    if (n == 0) n = 1;
    for (int k = 0; k < n; k++) {
      const double draw = m.rng.ran1();
      m.Match(random_index(draw, N1, N2, N2), i) = 1;
    }
  }
  auto offer = [&](int i) {
    return m.p1(i) +
           m.p.b * (c_en2 / m.A1_en(i) + w2 / m.A1(i) + m.A1_ef(i) * m.t_CO2 / m.A1_en(i));
  };
  for (int j = 1; j <= N2; j++) {
    int best = static_cast<int>(m.fornit(j));
    double best_offer = offer(best);
    for (int i = 1; i <= N1; i++) {
      if (m.A1(i) <= 0)
        throw ModelError{cat("\n\n ERROR: A1(i) = 0 in period ", m.t, " for K-firm ", i),
                         cat("\n A1(i) = 0 in period ", m.t, " for K-firm ", i)};
      if (m.Match(j, i) == 1) {
        const double offer_i = offer(i);
        if (offer_i < best_offer) {
          best = i;
          best_offer = offer_i;
        }
      }
    }
    m.fornit(j) = best;
    for (int i = 1; i <= N1; i++)
      if (i != best) m.Match(j, i) = 0;
  }
  for (int i = 1; i <= N1; i++) {
    double clients = 0.0;
    for (int j = 1; j <= N2; j++)
      if (m.Match(j, i) == 1) clients += 1;
    m.nclient(i) = clients;
  }
}

template <class Step>
std::string error_of(Step step) {
  try {
    step();
  } catch (const ModelError& e) {
    return e.console_text + "|" + e.file_text;
  }
  return "";
}

TEST(ClientMatrixLiteral, BrochuresAndTheChoiceOfSupplier) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N1", 7);
  testing::set_int(d, "params", "N2", 30);
  std::unique_ptr<Model> base = testing::sized_model(d, dir.path());
  std::mt19937 gen(3);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int stopped = 0;
  for (int round = 0; round < 200; round++) {
    Model m = *base;
    m.t = 3;
    m.rng.seed = -static_cast<long>(1 + round);
    m.w(2) = pick({1, 2});
    m.c_en(2) = pick({0.5, 1});
    m.t_CO2 = pick({0, 0.5});
    m.p.Gamma = pick({0.1, 0.5});
    for (int i = 1; i <= m.p.N1; i++) {
      m.p1(i) = pick({1, 2});
      m.A1(i) = round % 20 == 0 && i == 4 ? 0 : pick({1, 2});
      m.A1_en(i) = pick({1, 2});
      m.A1_ef(i) = pick({0.5, 1});
    }
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = pick({0, 1, 3, 5, 7, 8});  // 0 and 8: without a supplier
      for (int i = 1; i <= m.p.N1; i++) m.Match(j, i) = pick({0, 0, 0, 1, 1, 2, 0.5, -0.0});
    }
    Model literal = m;
    const std::string e = error_of([&] { BROCHURE(m); });
    const std::string e_literal = error_of([&] { literal_brochure(literal); });
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(e, e_literal) << what;
    stopped += !e.empty();
    expect_same(m.Match, literal.Match, what + " Match");
    expect_same(m.fornit, literal.fornit, what + " fornit");
    expect_same(m.nclient, literal.nclient, what + " nclient");
    EXPECT_EQ(m.rng.seed, literal.rng.seed) << what;
    EXPECT_EQ(m.rng.draws, literal.rng.draws) << what;
  }
  EXPECT_EQ(stopped, 10);
}

TEST(ClientMatrixLiteral, OrderBooksOfKFirms) {
  std::mt19937 gen(8);
  for (int round = 0; round < 50; round++) {
    testing::TinyEconomy e;
    Model& m = e.m;
    for (int j = 1; j <= m.p.N2; j++) {
      for (int i = 1; i <= m.p.N1; i++)
        if (gen() % 3 == 0) m.Match(j, i) = gen() % 4 == 0 ? 2 : 1;
      m.I(j) = e.machines(static_cast<double>(gen() % 5)) + (gen() % 2 ? 0.1 : 0.0);
    }
    std::vector<double> ordered(m.p.N1 + 1);
    for (int i = 1; i <= m.p.N1; i++) {
      double sum = 0.0;
      for (int j = 1; j <= m.p.N2; j++)
        if (m.Match(j, i) == 1) sum += m.I(j) / m.p.dim_mach;
      ordered[i] = sum;
    }
    PRODMACH(m);
    for (int i = 1; i <= m.p.N1; i++)
      EXPECT_TRUE(same_bits(m.D1(i), ordered[i])) << "round " << round << " K-firm " << i;
  }
}

TEST(ClientMatrixLiteral, ClienteleCountedAfterEntry) {
  std::mt19937 gen(4);
  for (int round = 0; round < 30; round++) {
    testing::TempDir dir;
    auto mp = testing::entry_economy({3, 12, 3, 5}, dir.path());
    Model& m = *mp;
    for (int j = 1; j <= 12; j++)
      for (int i = 1; i <= 3; i++)
        m.Match(j, i) = gen() % 3 == 0 ? (gen() % 2 ? 0.25 : 1.0) : 0.0;
    const bool k_exit = round % 3 == 0, c_exit = round % 2 == 0;
    if (k_exit) testing::exit_kfirm(m, 2);
    if (c_exit) testing::exit_cfirm(m, 5);
    const Model before = m;
    ENTRYEXIT(m);
    if (k_exit && !c_exit) {
      // the leaving K-firm's clients lose it; its entrant courts `step` C-firms
      double courted = 0;
      for (int j = 1; j <= 12; j++) {
        EXPECT_TRUE(m.Match(j, 2) == 0 || m.Match(j, 2) == 1) << "round " << round;
        courted += m.Match(j, 2);
        EXPECT_EQ(m.fornit(j), before.fornit(j) == 2 ? 0 : before.fornit(j)) << "round " << round;
      }
      EXPECT_EQ(courted, m.step) << "round " << round;
    }
    for (int i = 1; i <= 3; i++) {
      double n = 0.0;
      for (int j = 1; j <= 12; j++) n += m.Match(j, i);
      EXPECT_TRUE(same_bits(m.nclient(i), n)) << "round " << round << " K-firm " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo
