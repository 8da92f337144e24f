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
inline RowVector fixed(int n) {
  RowVector x(n);
  x = 0.0;
  return x;
}

}  // namespace tarvo
