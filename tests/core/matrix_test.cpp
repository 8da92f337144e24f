// The state's matrices and vectors access their elements inline; the elements and the
// failures must be exactly newmat's.
#include "core/matrix.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The first test compares element addresses with those the library's base class returns, which
// proves shared storage and not just equal values, then checks const reads, row extraction and
// copies. The second feeds indexes just outside and further off to both the const and the
// non-const access. Parentheses count from 1 and element() from 0.
TEST(Matrix, ElementsAreThoseOfTheLibrary) {
  Matrix x;
  zeros(x, 3, 4);
  RowVector v;
  zeros(v, 5);
  for (int r = 1; r <= 3; r++)
    for (int c = 1; c <= 4; c++) {
      EXPECT_EQ(&x(r, c), &static_cast<NEWMAT::Matrix&>(x)(r, c));
      x(r, c) = 10 * r + c;
    }
  const Matrix& cx = x;
  EXPECT_EQ(cx(2, 3), 23);
  EXPECT_EQ(static_cast<const NEWMAT::Matrix&>(x)(3, 4), 34);
  for (int k = 1; k <= 5; k++) {
    EXPECT_EQ(&v(k), &static_cast<NEWMAT::RowVector&>(v)(k));
    EXPECT_EQ(&v.element(k - 1), &static_cast<NEWMAT::RowVector&>(v).element(k - 1));
  }
  v(2) = 7;
  const RowVector& cv = v;
  EXPECT_EQ(cv(2), 7);
  EXPECT_EQ(cv.element(1), 7);
  // whole-matrix operations of the library still apply
  RowVector row;
  row = x.Row(2);
  EXPECT_EQ(row(4), 24);
  Matrix copy = x;
  copy(1, 1) = -1;
  EXPECT_EQ(x(1, 1), 11);
  x = copy;
  EXPECT_EQ(x(1, 1), -1);
  EXPECT_EQ(row.Sum(), 21 + 22 + 23 + 24);
}

TEST(Matrix, AnIndexOutsideIsTheLibrarysError) {
  Matrix x;
  zeros(x, 2, 3);
  RowVector v;
  zeros(v, 4);
  const Matrix& cx = x;
  const RowVector& cv = v;
  // Row and column must each be checked: in a 2 x 3 matrix stored by rows, (1, 4) has offset 3,
  // which is inside the storage and belongs to (2, 1).
  const std::pair<int, int> outside[] = {{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, 2}};
  for (auto [r, c] : outside) {
    EXPECT_THROW(x(r, c), NEWMAT::IndexException) << r << "," << c;
    EXPECT_THROW(cx(r, c), NEWMAT::IndexException) << r << "," << c;
  }
  for (int k : {0, 5, -3}) {
    EXPECT_THROW(v(k), NEWMAT::IndexException) << k;
    EXPECT_THROW(cv(k), NEWMAT::IndexException) << k;
  }
  // 4 is valid in parentheses for this vector, but element() ends at 3.
  EXPECT_THROW(v.element(4), NEWMAT::IndexException);
  EXPECT_THROW(cv.element(-1), NEWMAT::IndexException);
  // With no rows or columns, even (1, 1) is outside.
  Matrix unsized;
  EXPECT_THROW(unsized(1, 1), NEWMAT::IndexException);
}

}  // namespace
}  // namespace tarvo
