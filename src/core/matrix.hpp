#pragma once
// 1-based matrices and vectors of the model state (newmat), zero-filled when sized.
#include <initializer_list>

#include <newmat/newmat.h>

namespace tarvo {

// 1 <= k <= n in one comparison: below 1, k - 1 wraps round to a value above any n.
inline bool in_range(int k, int n) {
  return static_cast<unsigned>(k) - 1u < static_cast<unsigned>(n);
}

// newmat's Matrix and RowVector with their element access inlined: the same bounds check,
// and outside the bounds the library's own access (which throws its IndexException), so
// only the cost of a call per element changes.
class Matrix : public NEWMAT::Matrix {
 public:
  using NEWMAT::Matrix::Matrix;
  using NEWMAT::Matrix::operator=;
  Matrix() = default;
  Matrix(const Matrix&) = default;
  Matrix& operator=(const Matrix& x) {
    NEWMAT::Matrix::operator=(x);
    return *this;
  }
  double& operator()(int r, int c) {
    if (in_range(r, nrows) && in_range(c, ncols)) [[likely]]
      return store[static_cast<long>(r - 1) * ncols + (c - 1)];
    return NEWMAT::Matrix::operator()(r, c);
  }
  double operator()(int r, int c) const {
    if (in_range(r, nrows) && in_range(c, ncols)) [[likely]]
      return store[static_cast<long>(r - 1) * ncols + (c - 1)];
    return NEWMAT::Matrix::operator()(r, c);
  }
};

class RowVector : public NEWMAT::RowVector {
 public:
  using NEWMAT::RowVector::RowVector;
  using NEWMAT::RowVector::operator=;
  RowVector() = default;
  RowVector(const RowVector&) = default;
  RowVector& operator=(const RowVector& x) {
    NEWMAT::RowVector::operator=(x);
    return *this;
  }
  double& operator()(int k) {
    if (in_range(k, ncols)) [[likely]] return store[k - 1];
    return NEWMAT::RowVector::operator()(k);
  }
  double operator()(int k) const {
    if (in_range(k, ncols)) [[likely]] return store[k - 1];
    return NEWMAT::RowVector::operator()(k);
  }
  double& element(int k) {  // 0-based
    if (static_cast<unsigned>(k) < static_cast<unsigned>(ncols)) [[likely]] return store[k];
    return NEWMAT::RowVector::element(k);
  }
  double element(int k) const {
    if (static_cast<unsigned>(k) < static_cast<unsigned>(ncols)) [[likely]] return store[k];
    return NEWMAT::RowVector::element(k);
  }
};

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

// The same for loops written once for both cases: with R (the indices known to be in range)
// straight from the storage, otherwise with the bounds checked.
template <bool R>
double& at(RowVector& x, int k) {
  if constexpr (R) return x.Store()[k - 1];
  return x(k);
}
template <bool R>
double at(const RowVector& x, int k) {
  if constexpr (R) return x.Store()[k - 1];
  return x(k);
}
template <bool R>
double& at(Matrix& x, int r, int c) {
  if constexpr (R) return x.Store()[static_cast<long>(r - 1) * x.Ncols() + (c - 1)];
  return x(r, c);
}
template <bool R>
double at(const Matrix& x, int r, int c) {
  if constexpr (R) return x.Store()[static_cast<long>(r - 1) * x.Ncols() + (c - 1)];
  return x(r, c);
}
// Whether each vector has n entries and each matrix `rows` rows of n (for R above).
inline bool hold(int n, std::initializer_list<const RowVector*> vectors, int rows,
                 std::initializer_list<const Matrix*> matrices) {
  for (const RowVector* x : vectors)
    if (x->Ncols() < n) return false;
  for (const Matrix* x : matrices)
    if (x->Nrows() < rows || x->Ncols() < n) return false;
  return true;
}

inline RowVector fixed(int n) {
  RowVector x(n);
  x = 0.0;
  return x;
}

}  // namespace tarvo
