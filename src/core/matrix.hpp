#pragma once
// 1-based matrices and vectors of the model state (newmat), zero-filled when sized.
#include <newmat/newmat.h>

namespace tarvo {

using NEWMAT::Matrix;
using NEWMAT::RowVector;

// newmat's ReSize leaves the elements undefined: every sizing goes through these.
inline void zeros(Matrix& x, int rows, int cols) {
  x.ReSize(rows, cols);
  x = 0.0;
}
inline void zeros(RowVector& x, int n) {
  x.ReSize(n);
  x = 0.0;
}
// Element (r, c) or (k), 1-based as everywhere, read straight from the storage (row by row)
// without newmat's out-of-line bounds check: for the innermost loops, indices in range.
inline double entry(const Matrix& x, int r, int c) {
  return x.Store()[static_cast<long>(r - 1) * x.Ncols() + (c - 1)];
}
inline double entry(const RowVector& x, int k) { return x.Store()[k - 1]; }

inline RowVector fixed(int n) {
  RowVector x(n);
  x = 0.0;
  return x;
}

}  // namespace tarvo
