#pragma once
// The client matrix (C-firm by K-firm: the brochures each C-firm holds), which also keeps
// the list of its entries that may hold anything but +0. Nearly every entry is 0, so the
// steps that look for the others visit the listed ones instead of the whole matrix.
#include <algorithm>
#include <cmath>
#include <cstddef>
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
    all_marked_ = !plus_zero(x);
    return *this;
  }

  // Writes straight into Store() must be +0, or be followed by set_marked.
  // `entries` holds every entry that is not +0.
  void set_marked(std::vector<std::pair<int, int>> entries) {
    marked_ = std::move(entries);
    all_marked_ = false;
    sorted_ = std::adjacent_find(marked_.begin(), marked_.end(),
                                 [](const auto& a, const auto& b) { return !(a < b); }) ==
              marked_.end();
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
    // the listed entries in bounds (a re-size can leave others), counted line by line
    auto in_bounds = [&](const std::pair<int, int>& e) {
      return static_cast<unsigned>(e.first - 1) < static_cast<unsigned>(nr) &&
             static_cast<unsigned>(e.second - 1) < static_cast<unsigned>(nc);
    };
    if (sorted_) {
      // Listed once each, row by row and column by column: a count by line lays each line
      // out ascending without a sort; the +0 entries are left out as they are met.
      auto listed = [&](const std::pair<int, int>& e) {
        return in_bounds(e) && !plus_zero(at(e.first, e.second));
      };
      if (by_row) {
        for (const auto& e : marked_)
          if (listed(e)) {
            start[e.first + 1]++;
            idx.push_back(e.second);
          }
        for (int l = 1; l <= lines + 1; l++) start[l] += start[l - 1];
        return;
      }
      for (const auto& e : marked_)
        if (listed(e)) start[e.second + 1]++;
      for (int l = 1; l <= lines + 1; l++) start[l] += start[l - 1];
      fill_.assign(start.begin(), start.end());
      idx.resize(static_cast<std::size_t>(start[lines + 1]));
      for (const auto& e : marked_)
        if (listed(e)) idx[static_cast<std::size_t>(fill_[e.second]++)] = e.first;
      return;
    }
    for (const auto& e : marked_)
      if (in_bounds(e)) start[(by_row ? e.first : e.second) + 1]++;
    for (int l = 1; l <= lines + 1; l++) start[l] += start[l - 1];
    fill_.assign(start.begin(), start.end());
    idx.resize(static_cast<std::size_t>(start[lines + 1]));
    for (const auto& e : marked_)
      if (in_bounds(e))
        idx[static_cast<std::size_t>(fill_[by_row ? e.first : e.second]++)] =
            by_row ? e.second : e.first;
    // each line sorted (insertion: lines hold a few entries), repeats and +0 entries dropped
    int out = 0;
    for (int l = 1; l <= lines; l++) {
      const int b = start[l], e = start[l + 1];
      for (int a = b + 1; a < e; a++) {
        const int v = idx[a];
        int k = a;
        for (; k > b && idx[k - 1] > v; k--) idx[k] = idx[k - 1];
        idx[k] = v;
      }
      start[l] = out;
      for (int a = b; a < e; a++) {
        const int k = idx[a];
        if (out > start[l] && idx[out - 1] == k) continue;
        if (plus_zero(by_row ? at(l, k) : at(k, l))) continue;
        idx[out++] = k;
      }
    }
    start[lines + 1] = out;
    idx.resize(static_cast<std::size_t>(out));
  }

 private:
  static bool plus_zero(double x) { return x == 0 && !std::signbit(x); }
  void note(int r, int c) {
    if (sorted_ && !marked_.empty() && !(marked_.back() < std::pair<int, int>(r, c)))
      sorted_ = false;
    marked_.emplace_back(r, c);
  }
  std::vector<std::pair<int, int>> marked_;  // may repeat; complete unless all_marked_
  bool sorted_ = true;  // marked_ strictly ascending (row, then column): no repeats
  bool all_marked_ = false;
  mutable std::vector<int> fill_;  // scratch of nonzero_lines
};

}  // namespace tarvo
