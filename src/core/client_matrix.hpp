#pragma once
// The client matrix (C-firm by K-firm: the brochures each C-firm holds), which also keeps
// the list of its entries that may hold anything but +0. Nearly every entry is 0, so the
// steps that look for the others visit the listed ones instead of the whole matrix.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/matrix.hpp"

namespace tarvo {

class ClientMatrix : public Matrix {
 public:
  // Entry (r, c) for writing: a value other than +0 puts the entry on the list.
  class Entry {
   public:
    operator double() const { return x_; }
    Entry& operator=(double v) {
      x_ = v;
      if (!plus_zero(v)) owner_.note(r_, c_);
      return *this;
    }
    Entry& operator=(const Entry& e) { return *this = static_cast<double>(e); }

   private:
    friend class ClientMatrix;
    Entry(ClientMatrix& owner, double& x, int r, int c) : owner_(owner), x_(x), r_(r), c_(c) {}
    ClientMatrix& owner_;
    double& x_;
    int r_, c_;
  };

  using Matrix::Matrix;
  ClientMatrix() = default;

  // Same bounds check as Matrix (outside the bounds newmat throws before anything is noted).
  Entry operator()(int r, int c) { return {*this, Matrix::operator()(r, c), r, c}; }
  double operator()(int r, int c) const { return Matrix::operator()(r, c); }

  // Every entry set to x.
  ClientMatrix& operator=(double x) {
    Matrix::operator=(x);
    marked_.clear();
    sorted_ = true;
    sorted_upto_ = 0;
    all_marked_ = !plus_zero(x);
    return *this;
  }

  // Writes straight into Store() must be +0, or be followed by set_marked.
  // `entries` holds every entry that is not +0.
  void set_marked(std::vector<std::pair<int, int>> entries) {
    marked_ = std::move(entries);
    all_marked_ = false;
    const auto out_of_order = std::adjacent_find(
        marked_.begin(), marked_.end(), [](const auto& a, const auto& b) { return !(a < b); });
    sorted_ = out_of_order == marked_.end();
    sorted_upto_ = sorted_ ? marked_.size()
                           : static_cast<std::size_t>(out_of_order - marked_.begin()) + 1;
  }

  // Sets every entry of the columns c with column[c - 1] set (one flag per column) to +0.
  void zero_columns(const std::vector<char>& column) {
    const int nr = Nrows(), nc = Ncols();
    double* s = Store();
    if (all_marked_) {
      for (int r = 1; r <= nr; r++)
        for (int c = 1; c <= nc; c++)
          if (column[static_cast<std::size_t>(c - 1)])
            s[static_cast<std::size_t>(r - 1) * nc + (c - 1)] = 0;
      return;
    }
    // the entries not listed are +0 already
    for (const auto& [r, c] : marked_)
      if (static_cast<unsigned>(r - 1) < static_cast<unsigned>(nr) &&
          static_cast<unsigned>(c - 1) < static_cast<unsigned>(nc) &&
          column[static_cast<std::size_t>(c - 1)])
        s[static_cast<std::size_t>(r - 1) * nc + (c - 1)] = 0;
  }

  // The entries other than +0, line by line: with `by_row` the columns of row r, ascending,
  // are idx[start[r]] .. idx[start[r + 1] - 1] (r = 1 .. Nrows()); otherwise the rows of
  // each column c likewise (c = 1 .. Ncols()).
  void nonzero_lines(bool by_row, std::vector<int>& start, std::vector<int>& idx) const {
    const int nr = Nrows(), nc = Ncols(), lines = by_row ? nr : nc;
    start.assign(static_cast<std::size_t>(lines) + 2, 0);
    idx.clear();
    const double* s = Store();
    auto at = [&](int r, int c) { return s[static_cast<std::size_t>(r - 1) * nc + (c - 1)]; };
    // With too long a list (or none) reading the whole matrix costs less.
    if (all_marked_ || marked_.size() / 4 >= static_cast<std::size_t>(nr) * nc / 16) {
      const int across = by_row ? nc : nr;
      for (int l = 1; l <= lines; l++) {
        start[l] = static_cast<int>(idx.size());
        for (int k = 1; k <= across; k++)
          if (!plus_zero(by_row ? at(l, k) : at(k, l))) idx.push_back(k);
      }
      start[lines + 1] = static_cast<int>(idx.size());
      return;
    }
    // Ascending (row, then column), each once: a count by line lays each line out
    // ascending without a sort.
    if (by_row) {
      visit([&](const std::pair<int, int>& e, double) {
        start[e.first + 1]++;
        idx.push_back(e.second);
      });
      for (int l = 1; l <= lines + 1; l++) start[l] += start[l - 1];
      return;
    }
    visit([&](const std::pair<int, int>& e, double) { start[e.second + 1]++; });
    for (int l = 1; l <= lines + 1; l++) start[l] += start[l - 1];
    fill_.assign(start.begin(), start.end());
    idx.resize(static_cast<std::size_t>(start[lines + 1]));
    // the list now holds just the entries visited, besides those outside the bounds
    for (const auto& e : marked_)
      if (in_bounds(e, nr, nc)) idx[static_cast<std::size_t>(fill_[e.second]++)] = e.first;
  }

  // Calls f(r, c, x) for every entry x other than +0, ascending (row, then column): the
  // entries nonzero_lines(true, ...) lists, in the same order, leaving the list as it does.
  template <class F>
  void each_nonzero(F f) const {
    const int nr = Nrows(), nc = Ncols();
    if (all_marked_ || marked_.size() / 4 >= static_cast<std::size_t>(nr) * nc / 16) {
      const double* s = Store();
      for (int r = 1; r <= nr; r++)
        for (int c = 1; c <= nc; c++) {
          const double x = s[static_cast<std::size_t>(r - 1) * nc + (c - 1)];
          if (!plus_zero(x)) f(r, c, x);
        }
      return;
    }
    visit([&](const std::pair<int, int>& e, double x) { f(e.first, e.second, x); });
  }

  // sum[c - 1] = the sum of column c over the rows in order, from 0 (sum holds Ncols()
  // values). Only the entries other than +0 are added: a sum that starts at +0 never
  // becomes -0, so adding +0 would leave it as it is.
  void column_sums(double* sum) const {
    const int nr = Nrows(), nc = Ncols();
    for (int c = 0; c < nc; c++) sum[c] = 0.0;
    if (all_marked_ || marked_.size() / 4 >= static_cast<std::size_t>(nr) * nc / 16) {
      const double* s = Store();
      for (int r = 0; r < nr; r++)
        for (int c = 0; c < nc; c++) sum[c] += s[static_cast<std::size_t>(r) * nc + c];
      return;
    }
    // ascending by row within each column
    visit([&](const std::pair<int, int>& e, double x) { sum[e.second - 1] += x; });
  }

 private:
  static bool plus_zero(double x) { return x == 0 && !std::signbit(x); }
  static bool in_bounds(const std::pair<int, int>& e, int nr, int nc) {
    return static_cast<unsigned>(e.first - 1) < static_cast<unsigned>(nr) &&
           static_cast<unsigned>(e.second - 1) < static_cast<unsigned>(nc);
  }
  void note(int r, int c) {
    if (sorted_ && !marked_.empty() && !(marked_.back() < std::pair<int, int>(r, c)))
      sorted_ = false;
    marked_.emplace_back(r, c);
    if (sorted_) sorted_upto_ = marked_.size();
  }
  // Calls f(entry, value) for every listed entry in bounds that holds other than +0,
  // ascending (row, then column), each once. The list is left laid out so: the entries
  // noted out of order are sorted and merged into the ascending part, repeats are dropped,
  // and so are the entries in bounds that hold +0 now (a later write of anything else
  // notes them again); those outside the bounds stay.
  template <class F>
  void visit(F f) const {
    const int nr = Nrows(), nc = Ncols();
    const double* s = Store();
    // whether e stays on the list
    auto put = [&](const std::pair<int, int>& e) {
      if (!in_bounds(e, nr, nc)) return true;
      const double x = s[static_cast<std::size_t>(e.first - 1) * nc + (e.second - 1)];
      if (plus_zero(x)) return false;
      f(e, x);
      return true;
    };
    if (sorted_) {
      // in place: the kept entries move up over the dropped ones
      std::size_t w = 0;
      for (std::size_t k = 0; k < marked_.size(); k++)
        if (put(marked_[k])) marked_[w++] = marked_[k];
      marked_.resize(w);
      sorted_upto_ = w;
      return;
    }
    const auto mid = marked_.begin() + static_cast<std::ptrdiff_t>(sorted_upto_);
    std::sort(mid, marked_.end());
    // (row, column) as one number in the same order
    auto key = [](const std::pair<int, int>& e) {
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.first) ^ 0x80000000u) << 32) |
             (static_cast<std::uint32_t>(e.second) ^ 0x80000000u);
    };
    tidied_.resize(marked_.size());
    std::pair<int, int>* w = tidied_.data();
    const std::pair<int, int>*x = marked_.data(), *x_end = x + sorted_upto_, *y = x_end,
                           *y_end = marked_.data() + marked_.size();
    bool any = false;
    std::uint64_t last = 0;
    while (x != x_end || y != y_end) {
      const std::pair<int, int>* e =
          y == y_end || (x != x_end && key(*x) <= key(*y)) ? x++ : y++;
      const std::uint64_t k = key(*e);
      if (any && k <= last) continue;  // a repeat
      any = true;
      last = k;
      if (put(*e)) *w++ = *e;
    }
    tidied_.resize(static_cast<std::size_t>(w - tidied_.data()));
    marked_.swap(tidied_);
    sorted_ = true;
    sorted_upto_ = marked_.size();
  }
  // may repeat; complete unless all_marked_
  mutable std::vector<std::pair<int, int>> marked_;
  // marked_ strictly ascending (row, then column): no repeats
  mutable bool sorted_ = true;
  // marked_[0 .. sorted_upto_) is strictly ascending
  mutable std::size_t sorted_upto_ = 0;
  bool all_marked_ = false;
  mutable std::vector<int> fill_;  // scratch of nonzero_lines
  mutable std::vector<std::pair<int, int>> tidied_;  // scratch of visit
};

}  // namespace tarvo
