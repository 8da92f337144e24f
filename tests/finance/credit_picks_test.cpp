// The order in which banks pick C-firms for credit, against the literal repeated search
// for the smallest rating (the last among equals) on columns with many ties, capacities
// beyond the number of firms, and ratings that are not finite or too large to lift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "finance/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

std::vector<int> literal_picks(Matrix& rating, int b, double count) {
  const int N = rating.Nrows();
  std::vector<int> picks;
  double top = rating(1, b);
  for (int j = 2; j <= N; ++j)
    if (rating(j, b) > top) top = rating(j, b);
  for (int pick = 1; pick <= count; ++pick) {
    int f = 1;
    double smallest = rating(1, b);
    for (int j = 2; j <= N; ++j) {
      if (rating(j, b) <= smallest) {
        smallest = rating(j, b);
        f = j;
      }
    }
    picks.push_back(f);
    const double lifted = 1 + top;
    rating(f, b) = lifted;
    if (lifted > top) top = lifted;
  }
  return picks;
}

using testing::same_bits;

void expect_same_as_literal(const Matrix& column, double count, const std::string& what) {
  Matrix literal = column, fast = column;
  const int b = column.Ncols();
  const std::vector<int> expected = literal_picks(literal, b, count);
  std::vector<int> picks = {99};  // emptied first
  credit_picks(fast, b, count, picks);
  EXPECT_EQ(picks, expected) << what;
  for (int j = 1; j <= column.Nrows(); ++j)
    for (int c = 1; c <= b; ++c)
      EXPECT_TRUE(same_bits(fast(j, c), literal(j, c))) << what << " firm " << j << " col " << c;
}

TEST(CreditPicks, SameFirmsInTheSameOrderAsTheRepeatedSearch) {
  std::mt19937 gen(11);
  for (int round = 0; round < 400; ++round) {
    const int N = 1 + static_cast<int>(gen() % 40);
    const int levels = 1 + static_cast<int>(gen() % 6);  // few levels: many ties
    Matrix column(N, 2);
    for (int j = 1; j <= N; ++j) {
      column(j, 1) = 99;  // another bank's column stays as it is
      column(j, 2) = static_cast<double>(gen() % levels) - 1.5 * (round % 3);
    }
    const double count = (gen() % (2 * N + 3)) + (round % 4 == 0 ? 0.5 : 0.0);
    expect_same_as_literal(column, count, "round " + std::to_string(round));
  }
}

TEST(CreditPicks, RatingsTheSortCannotOrderFollowTheSearchItself) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> ratings;
    double count;
  };
  const Case cases[] = {
      {"a NaN first", {nan, 3, 1, 2}, 6},
      {"a NaN inside", {3, nan, 1, 1}, 6},
      {"an infinite rating", {2, inf, 1, 3}, 5},
      {"minus infinity", {2, -inf, 1, -inf}, 5},
      {"too large to lift by one", {1e17, 5, 5, 2}, 6},
      {"just below the limit", {4503599627370494.0, 1, 1, 0}, 6},
      {"no picks", {3, 2, 1}, 0},
      {"a single firm", {7}, 3},
      {"equal ratings: the last firm first", {4, 4, 4, 4}, 4},
  };
  for (const Case& c : cases) {
    Matrix column(static_cast<int>(c.ratings.size()), 1);
    for (std::size_t j = 0; j < c.ratings.size(); ++j)
      column(static_cast<int>(j) + 1, 1) = c.ratings[j];
    expect_same_as_literal(column, c.count, c.what);
  }
}

// The ranks 1 .. N as the ratings leave them, and columns that are nearly so: a rank twice,
// a rank missing, a fraction, zero, a signed zero, a rank beyond N, a NaN.
TEST(CreditPicks, RanksAndNearRanksAsTheRepeatedSearch) {
  std::mt19937 gen(23);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int round = 0; round < 300; ++round) {
    const int N = 1 + static_cast<int>(gen() % 30);
    std::vector<double> ranks(static_cast<std::size_t>(N));
    for (int r = 1; r <= N; ++r) ranks[r - 1] = r;
    std::shuffle(ranks.begin(), ranks.end(), gen);
    const int flaw = static_cast<int>(gen() % 8);  // 0, 1: none
    const std::size_t at = gen() % static_cast<std::size_t>(N);
    const double flaws[] = {0, 0, ranks[(at + 1) % N], 0.5 + ranks[at], 0.0, -0.0,
                            static_cast<double>(N + 1), nan};
    if (flaw >= 2) ranks[at] = flaws[flaw];
    Matrix column(N, 3);  // the last column is the bank's; the others stay as they are
    for (int j = 1; j <= N; ++j) {
      column(j, 1) = -7;
      column(j, 2) = j;
      column(j, 3) = ranks[j - 1];
    }
    const double count = (gen() % (N + 4)) + (round % 5 == 0 ? 0.5 : 0.0);
    expect_same_as_literal(column, count, "round " + std::to_string(round) + " flaw " +
                                              std::to_string(flaw));
  }
}

}  // namespace
}  // namespace tarvo
