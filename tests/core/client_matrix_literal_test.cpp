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
#include "support/literal_steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::literal_brochure;

// Three tests set random client matrices against plain column by column results. BROCHURE runs
// beside literal_brochure on a copy of the model, PRODMACH is held to order sums worked out
// beforehand, and ENTRYEXIT to a recount of Match afterwards. Values are compared by bits because
// a floating-point sum can change with the order of its terms. The generators have fixed seeds, so
// a failing round can be repeated.
void expect_same(const Matrix& a, const Matrix& b, const std::string& what) {
  ASSERT_EQ(a.Nrows(), b.Nrows());
  ASSERT_EQ(a.Ncols(), b.Ncols());
  for (int r = 1; r <= a.Nrows(); r++)
    for (int c = 1; c <= a.Ncols(); c++)
      EXPECT_TRUE(same_bits(a(r, c), b(r, c))) << what << " (" << r << ", " << c << ")";
}


// The separator keeps a ModelError with two empty texts, "|", apart from no error at all, "".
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
  // Each listed value is equally likely, so repeating one raises its odds: the three zeros in the
  // Match list make +0 come up 3 times in 8.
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
      // A zero for K-firm 4 in rounds 0, 20, ..., 180 makes the step stop. Those ten rounds are
      // the count expected at the end.
      m.A1(i) = round % 20 == 0 && i == 4 ? 0 : pick({1, 2});
      m.A1_en(i) = pick({1, 2});
      m.A1_ef(i) = pick({0.5, 1});
    }
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = pick({0, 1, 3, 5, 7, 8});  // 0 and 8: without a supplier
      for (int i = 1; i <= m.p.N1; i++) m.Match(j, i) = pick({0, 0, 0, 1, 1, 2, 0.5, -0.0});
    }
    // Copied once the inputs are complete and before BROCHURE changes m, so both forms start from
    // the same matrix and generator state.
    Model literal = m;
    const std::string e = error_of([&] { BROCHURE(m); });
    const std::string e_literal = error_of([&] { literal_brochure(literal); });
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(e, e_literal) << what;
    stopped += !e.empty();
    expect_same(m.Match, literal.Match, what + " Match");
    expect_same(m.fornit, literal.fornit, what + " fornit");
    expect_same(m.nclient, literal.nclient, what + " nclient");
    // Equal seed and draw count show that both forms used the generator alike; a difference would
    // upset later steps even where Match agrees.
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
      // Entries not drawn keep what the constructor set, a 1 at the firm's supplier. The 2s test
      // that only entries equal to 1 count as orders.
      for (int i = 1; i <= m.p.N1; i++)
        if (gen() % 3 == 0) m.Match(j, i) = gen() % 4 == 0 ? 2 : 1;
      // The extra 0.1 makes the terms fractional: 3 machines give (6 + 0.1) / 2 = 3.05, so the
      // order of adding can show in the last bits.
      m.I(j) = e.machines(static_cast<double>(gen() % 5)) + (gen() % 2 ? 0.1 : 0.0);
    }
    // Index 0 stays unused, to match the 1-based firms. The sums are taken before PRODMACH so that
    // they rest on the orders it is given.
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
    // Of the 30 rounds, 5 have both exits, 5 only the K-firm's, 10 only the C-firm's and 10
    // neither.
    const bool k_exit = round % 3 == 0, c_exit = round % 2 == 0;
    if (k_exit) testing::exit_kfirm(m, 2);
    if (c_exit) testing::exit_cfirm(m, 5);
    const Model before = m;
    ENTRYEXIT(m);
    // Limited to rounds without a C-firm exit, so that a replaced C-firm cannot disturb the exact
    // checks on Match and fornit.
    if (k_exit && !c_exit) {
      // the leaving K-firm's clients lose it; its entrant courts `step` C-firms
      double courted = 0;
      for (int j = 1; j <= 12; j++) {
        // Column 2 may have held 0.25 before, so finding only 0 or 1 shows that old entries were
        // not kept.
        EXPECT_TRUE(m.Match(j, 2) == 0 || m.Match(j, 2) == 1) << "round " << round;
        courted += m.Match(j, 2);
        EXPECT_EQ(m.fornit(j), before.fornit(j) == 2 ? 0 : before.fornit(j)) << "round " << round;
      }
      EXPECT_EQ(courted, m.step) << "round " << round;
    }
    // Checked in every round, exits or not. nclient is the sum of the entries, not a count of
    // them: 0.25 and 1 give 1.25.
    for (int i = 1; i <= 3; i++) {
      double n = 0.0;
      for (int j = 1; j <= 12; j++) n += m.Match(j, i);
      EXPECT_TRUE(same_bits(m.nclient(i), n)) << "round " << round << " K-firm " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo
