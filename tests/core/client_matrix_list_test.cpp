// The client matrix's list of entries other than +0, tidied as it is read, against a scan
// of the whole matrix: writes in and out of order, repeats, +0 written over listed entries,
// -0, undefined and infinite values, whole-matrix fills and replaced lists, and reads by
// row and by column, entry by entry and column sums in between. Clearing columns against clearing them entry by entry.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/client_matrix.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;

bool plus_zero(double x) { return x == 0 && !std::signbit(x); }

void expect_lines(const ClientMatrix& m, bool by_row, const std::string& what) {
  std::vector<int> start, idx;
  m.nonzero_lines(by_row, start, idx);
  const int lines = by_row ? m.Nrows() : m.Ncols(), across = by_row ? m.Ncols() : m.Nrows();
  ASSERT_EQ(start.size(), static_cast<std::size_t>(lines) + 2) << what;
  std::size_t k = 0;
  for (int l = 1; l <= lines; l++) {
    ASSERT_EQ(start[l], static_cast<int>(k)) << what << " line " << l;
    for (int a = 1; a <= across; a++) {
      const double x = by_row ? m(l, a) : m(a, l);
      if (plus_zero(x)) continue;
      ASSERT_LT(k, idx.size()) << what << " line " << l;
      EXPECT_EQ(idx[k], a) << what << " line " << l;
      k++;
    }
  }
  EXPECT_EQ(start[lines + 1], static_cast<int>(k)) << what;
  EXPECT_EQ(idx.size(), k) << what;
}

void expect_sums(const ClientMatrix& m, const std::string& what) {
  std::vector<double> sum(static_cast<std::size_t>(m.Ncols()));
  m.column_sums(sum.data());
  for (int c = 1; c <= m.Ncols(); c++) {
    double literal = 0.0;
    for (int r = 1; r <= m.Nrows(); r++) literal += m(r, c);
    EXPECT_TRUE(same_bits(sum[static_cast<std::size_t>(c - 1)], literal))
        << what << " column " << c;
  }
}

// each_nonzero meets the entries other than +0 row by row, columns ascending, each once.
void expect_entries(const ClientMatrix& m, const std::string& what) {
  std::vector<std::pair<int, int>> met;
  std::vector<double> values;
  m.each_nonzero([&](int r, int c, double x) {
    met.emplace_back(r, c);
    values.push_back(x);
  });
  std::size_t k = 0;
  for (int r = 1; r <= m.Nrows(); r++)
    for (int c = 1; c <= m.Ncols(); c++) {
      if (plus_zero(m(r, c))) continue;
      ASSERT_LT(k, met.size()) << what;
      EXPECT_EQ(met[k], std::make_pair(r, c)) << what;
      EXPECT_TRUE(same_bits(values[k], m(r, c))) << what;
      k++;
    }
  EXPECT_EQ(met.size(), k) << what;
}

TEST(ClientMatrixList, LinesLikeAScanOfTheWholeMatrix) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, 0.0, 0.0, 1.0, 1.0, 2.0, -0.0, nan, inf, 0.5};
  std::mt19937 gen(11);
  for (int round = 0; round < 300; round++) {
    const int nr = 1 + static_cast<int>(gen() % 13), nc = 1 + static_cast<int>(gen() % 9);
    ClientMatrix m(nr, nc);
    m = 0.0;
    const std::string what = "round " + std::to_string(round);
    for (int step = 0; step < 30; step++) {
      const unsigned kind = gen() % 20;
      if (kind == 0) {
        m = gen() % 4 == 0 ? 1.0 : 0.0;  // every entry
      } else if (kind == 1) {
        // a replaced list: the entries other than +0, maybe out of order and repeated
        std::vector<std::pair<int, int>> listed;
        for (int r = 1; r <= nr; r++)
          for (int c = 1; c <= nc; c++)
            if (!plus_zero(m(r, c))) listed.emplace_back(r, c);
        if (gen() % 2 && !listed.empty()) listed.push_back(listed.front());
        if (gen() % 2) std::shuffle(listed.begin(), listed.end(), gen);
        m.set_marked(std::move(listed));
      } else if (kind < 5) {
        expect_lines(m, kind % 2 == 0, what + " step " + std::to_string(step));
      } else if (kind == 5) {
        expect_sums(m, what + " step " + std::to_string(step));
        expect_entries(m, what + " step " + std::to_string(step));
      } else if (kind < 9) {
        // ascending writes along a row, as a loop over firms makes them
        const int r = 1 + static_cast<int>(gen() % nr);
        for (int c = 1; c <= nc; c++)
          if (gen() % 2) m(r, c) = values[gen() % 10];
      } else {
        m(1 + static_cast<int>(gen() % nr), 1 + static_cast<int>(gen() % nc)) =
            values[gen() % 10];
      }
    }
    expect_lines(m, true, what + " end");
    expect_lines(m, false, what + " end");
    expect_sums(m, what + " end");
    expect_entries(m, what + " end");
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ClientMatrixList, ColumnsClearedLikeEntryByEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, 0.0, 1.0, -0.0, nan, 0.25};
  std::mt19937 gen(5);
  for (int round = 0; round < 200; round++) {
    const int nr = 1 + static_cast<int>(gen() % 11), nc = 1 + static_cast<int>(gen() % 7);
    ClientMatrix m(nr, nc);
    m = round % 10 == 0 ? 1.0 : 0.0;  // every entry listed, or none
    for (int k = 0; k < 25; k++)
      m(1 + static_cast<int>(gen() % nr), 1 + static_cast<int>(gen() % nc)) = values[gen() % 6];
    if (round % 3 == 0) {  // a read tidies the list before the columns are cleared
      std::vector<int> start, idx;
      m.nonzero_lines(round % 2 == 0, start, idx);
    }
    std::vector<char> column(static_cast<std::size_t>(nc));
    for (auto& x : column) x = gen() % 3 == 0;
    Matrix literal = m;
    for (int r = 1; r <= nr; r++)
      for (int c = 1; c <= nc; c++)
        if (column[static_cast<std::size_t>(c - 1)]) literal(r, c) = 0;
    m.zero_columns(column);
    const std::string what = "round " + std::to_string(round);
    for (int r = 1; r <= nr; r++)
      for (int c = 1; c <= nc; c++)
        EXPECT_TRUE(same_bits(m(r, c), literal(r, c))) << what << " (" << r << ", " << c << ")";
    expect_sums(m, what);
    expect_lines(m, true, what);
    expect_lines(m, false, what);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tarvo
