// The client matrix lists the entries that may hold anything but +0, and the steps visit
// those instead of the whole matrix. Against full reads of the matrix: values other than 0
// and 1 (-0, NaN, inf, 2, 0.5), repeated writes, zeros written straight into the storage,
// re-sizes, and BROCHURE over several periods against its literal form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "capital/steps.hpp"
#include "core/client_matrix.hpp"
#include "core/report.hpp"
#include "support/literal_steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::literal_brochure;
bool plus_zero(double x) { return x == 0 && !std::signbit(x); }

void expect_lines(const ClientMatrix& x, const std::string& what) {
  for (bool by_row : {true, false}) {
    std::vector<int> start, idx;
    x.nonzero_lines(by_row, start, idx);
    const int lines = by_row ? x.Nrows() : x.Ncols(), across = by_row ? x.Ncols() : x.Nrows();
    ASSERT_EQ(start.size(), static_cast<std::size_t>(lines) + 2) << what;
    std::vector<int> want_start{0}, want;
    for (int l = 1; l <= lines; l++) {
      want_start.push_back(static_cast<int>(want.size()));
      for (int k = 1; k <= across; k++)
        if (!plus_zero(by_row ? x(l, k) : x(k, l))) want.push_back(k);
    }
    want_start.push_back(static_cast<int>(want.size()));
    EXPECT_EQ(std::vector<int>(start.begin() + 1, start.end()),
              std::vector<int>(want_start.begin() + 1, want_start.end()))
        << what << (by_row ? " rows" : " columns");
    EXPECT_EQ(idx, want) << what << (by_row ? " rows" : " columns");
  }
}

TEST(ClientList, ListsEveryEntryOtherThanPlusZero) {
  std::mt19937 gen(11);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values{1, 1, 1, 0, -0.0, 2, 0.5, nan, inf, -1};
  for (int round = 0; round < 300; round++) {
    ClientMatrix x;
    const int rows = 1 + gen() % 40, cols = 1 + gen() % 30;
    zeros(x, rows, cols);
    x = 0.0;
    const std::string what = "round " + std::to_string(round);
    for (int step = 0; step < 6; step++) {
      // a few writes, often to the same entries (small sizes reach the full read too)
      const int writes = gen() % (step == 3 ? 4 * rows * cols : rows + 3);
      for (int w = 0; w < writes; w++) {
        const int r = 1 + gen() % rows, c = 1 + gen() % std::min(cols, 1 + step * 3);
        x(r, c) = values[gen() % values.size()];
      }
      // zeros straight into the storage, which the list need not know
      for (int w = 0; w < rows; w++) x.Store()[gen() % (rows * cols)] = 0;
      if (gen() % 10 == 0) x = 0.0;
      if (gen() % 15 == 0) x = 1.0;  // every entry
      if (gen() % 15 == 0) x = -0.0;
      expect_lines(x, what + " step " + std::to_string(step));
    }
    // a copy keeps its list; a re-size may leave entries outside the new bounds listed
    ClientMatrix copy = x;
    expect_lines(copy, what + " copy");
    zeros(copy, 1 + gen() % 5, 1 + gen() % 5);
    expect_lines(copy, what + " re-sized");
    copy(1, 1) = 2;
    expect_lines(copy, what + " re-sized and written");
  }
}

// Writes that come in row and column order (as BROCHURE's kept suppliers) are listed
// without a sort; a write out of that order, a repeat, a list handed over out of order or a
// re-size must still give the lines of a full read.
TEST(ClientList, ListsWrittenInOrder) {
  std::mt19937 gen(5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values{1, 1, 1, 0, -0.0, 2, nan};
  for (int round = 0; round < 300; round++) {
    ClientMatrix x;
    const int rows = 1 + gen() % 30, cols = 1 + gen() % 20;
    zeros(x, rows, cols);
    x = 0.0;
    const std::string what = "round " + std::to_string(round);
    std::vector<std::pair<int, int>> kept;
    for (int r = 1; r <= rows; r++)
      for (int c = 1; c <= cols; c++)
        if (gen() % 4 == 0) {
          x(r, c) = values[gen() % values.size()];
          if (gen() % 40 == 0) x(r, c) = 1;  // the same entry again
          if (!plus_zero(x(r, c))) kept.emplace_back(r, c);
        }
    if (round % 5 == 1) x(1 + gen() % rows, 1 + gen() % cols) = 1;  // out of order
    expect_lines(x, what + " written");
    for (int w = 0; w < rows; w++) x.Store()[gen() % (rows * cols)] = 0;
    expect_lines(x, what + " zeros in the storage");
    if (round % 3 == 0 && kept.size() > 1) std::swap(kept.front(), kept.back());
    if (round % 7 == 0 && !kept.empty()) kept.push_back(kept.back());
    std::fill(x.Store(), x.Store() + rows * cols, 0.0);  // exactly the entries handed over
    for (const auto& [r, c] : kept) x.Store()[(r - 1) * cols + (c - 1)] = 1;
    x.set_marked(kept);
    expect_lines(x, what + " handed over");
    x(rows, cols) = 2;  // behind every listed entry
    expect_lines(x, what + " one more");
    ClientMatrix copy = x;
    zeros(copy, 1 + gen() % 5, 1 + gen() % 5);
    expect_lines(copy, what + " re-sized");
  }
}

TEST(ClientList, EntriesOutsideTheBoundsAreNotListed) {
  ClientMatrix x;
  zeros(x, 3, 4);
  EXPECT_ANY_THROW(x(4, 1) = 1);
  EXPECT_ANY_THROW(x(1, 0) = 1);
  x(2, 3) = 1;
  std::vector<int> start, idx;
  x.nonzero_lines(true, start, idx);
  EXPECT_EQ(idx, std::vector<int>{3});
  EXPECT_EQ(start[2], 0);
  EXPECT_EQ(start[3], 1);
}


void expect_same(const NEWMAT::GeneralMatrix& a, const NEWMAT::GeneralMatrix& b,
                 const std::string& what) {
  ASSERT_EQ(a.Nrows(), b.Nrows());
  ASSERT_EQ(a.Ncols(), b.Ncols());
  for (int k = 0; k < a.Storage(); k++)
    ASSERT_TRUE(same_bits(a.Store()[k], b.Store()[k])) << what << " element " << k;
}

// Several periods of brochures on one matrix, with entries other than 0 and 1 (not NaN:
// a count that is NaN has no number of brochures), entrants
// without a supplier, leaving suppliers cleared straight in the storage and many ties.
TEST(ClientList, BrochuresOverSeveralPeriodsAsTheLiteralStep) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N1", 9);
  testing::set_int(d, "params", "N2", 60);
  std::unique_ptr<Model> base = testing::sized_model(d, dir.path());
  std::mt19937 gen(5);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  for (int round = 0; round < 60; round++) {
    Model m = *base;
    m.rng.seed = -static_cast<long>(1 + round);
    m.Match = 0.0;
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = pick({0, 1, 3, 5, 9, 10});
      if (m.fornit(j) >= 1 && m.fornit(j) <= m.p.N1) m.Match(j, int(m.fornit(j))) = 1;
    }
    Model literal = m;
    for (int period = 1; period <= 5; period++) {
      const std::string what = "round " + std::to_string(round) + " period " +
                               std::to_string(period);
      m.t = period;
      m.w(2) = pick({1, 2});
      m.c_en(2) = pick({0.5, 1});
      m.t_CO2 = pick({0, 0.5});
      m.p.Gamma = pick({0.1, 0.5});
      for (int i = 1; i <= m.p.N1; i++) {
        m.p1(i) = pick({1, 2});
        m.A1(i) = pick({1, 2});
        m.A1_en(i) = pick({1, 2});
        m.A1_ef(i) = pick({0.5, 1});
      }
      // odd entries, a leaving K-firm's column cleared in the storage, exiting C-firms
      for (int w = 0; w < 10; w++)
        m.Match(1 + gen() % m.p.N2, 1 + gen() % m.p.N1) = pick({1, 2, 0.5, -0.0, 0});
      if (gen() % 2) {
        const int gone = 1 + gen() % m.p.N1;
        for (int j = 1; j <= m.p.N2; j++) {
          m.Match.Store()[(j - 1) * m.p.N1 + gone - 1] = 0;
          if (m.fornit(j) == gone) m.fornit(j) = 0;
        }
      }
      for (int w = 0; w < 3; w++) m.fornit(1 + gen() % m.p.N2) = 0;
      literal.t = m.t;
      literal.w = m.w;
      literal.c_en = m.c_en;
      literal.t_CO2 = m.t_CO2;
      literal.p.Gamma = m.p.Gamma;
      literal.p1 = m.p1;
      literal.A1 = m.A1;
      literal.A1_en = m.A1_en;
      literal.A1_ef = m.A1_ef;
      literal.fornit = m.fornit;
      for (int j = 1; j <= m.p.N2; j++)
        for (int i = 1; i <= m.p.N1; i++) literal.Match(j, i) = double(m.Match(j, i));
      BROCHURE(m);
      literal_brochure(literal);
      expect_same(m.Match, literal.Match, what + " Match");
      expect_lines(m.Match, what);
      expect_same(m.fornit, literal.fornit, what + " fornit");
      expect_same(m.nclient, literal.nclient, what + " nclient");
      EXPECT_EQ(m.rng.seed, literal.rng.seed) << what;
      EXPECT_EQ(m.rng.draws, literal.rng.draws) << what;
    }
  }
}

// BROCHURE writes the brochures straight into the storage; when it stops on a K-firm
// without productivity, after the brochures are sent, they are listed all the same.
TEST(ClientList, BrochuresAreListedWhenTheStepStops) {
  testing::TempDir dir;
  rapidjson::Document d = testing::small_document(5);
  testing::set_int(d, "params", "N1", 20);  // a short list (read instead of the matrix)
  testing::set_int(d, "params", "N2", 40);
  std::unique_ptr<Model> owner = testing::sized_model(d, dir.path());
  Model& m = *owner;
  m.rng.seed = -3;
  m.Match = 0.0;
  for (int j = 1; j <= m.p.N2; j++) {
    m.fornit(j) = 1 + j % m.p.N1;
    m.Match(j, int(m.fornit(j))) = 1;
  }
  for (int i = 1; i <= m.p.N1; i++) m.A1(i) = i == 13 ? 0 : 1;
  const auto stop = testing::fatal_texts([&] { BROCHURE(m); });
  EXPECT_NE(stop.console.find("A1(i) = 0"), std::string::npos) << stop.console;
  int brochures = 0;
  for (int j = 1; j <= m.p.N2; j++)
    for (int i = 1; i <= m.p.N1; i++) brochures += m.Match(j, i) == 1;
  EXPECT_GT(brochures, m.p.N2);  // more than the suppliers' entries
  expect_lines(m.Match, "after the stop");
}

}  // namespace
}  // namespace tarvo
