#pragma once
// The literal machine store: every (vintage, K-firm, C-firm) cell exists for the whole run,
// held as nested containers [vintage - 1][K-firm - 1][C-firm - 1] (and the second-hand
// offers as [vintage - 1][K-firm - 1]). It is the reference the sparse store is checked
// against; loops over a firm's machines visit every K-firm and every open vintage.
#include <vector>

#include "core/vintage_cell.hpp"

namespace tarvo {

class DenseVintages {
 public:
  void resize(int T, int N1, int N2) {
    T_ = T;
    N1_ = N1;
    N2_ = N2;
    cells_.assign(T, std::vector<std::vector<MachineCell>>(N1, std::vector<MachineCell>(N2)));
    second_.assign(T, std::vector<SecondHandCell>(N1));
  }

  MachineCell& at(int tt, int i, int j) { return cells_[tt - 1][i - 1][j - 1]; }
  const MachineCell& at(int tt, int i, int j) const { return cells_[tt - 1][i - 1][j - 1]; }
  MachineCell* find(int tt, int i, int j) { return &at(tt, i, j); }
  const MachineCell* find(int tt, int i, int j) const { return &at(tt, i, j); }
  SecondHandCell& secondhand(int tt, int i) { return second_[tt - 1][i - 1]; }

  // Every cell of C-firm j with vintage t0 .. t: K-firm ascending, then vintage ascending
  // (`up`) or descending.
  template <class Store, class Cell>
  class Range {
   public:
    class iterator {
     public:
      VintageCell<Cell> operator*() const { return {tt_, i_, store_->at(tt_, i_, j_)}; }
      iterator& operator++() {
        if (up_ ? tt_ < t_ : tt_ > t0_) {
          tt_ += up_ ? 1 : -1;
        } else {
          i_++;
          tt_ = up_ ? t0_ : t_;
        }
        return *this;
      }
      bool operator!=(const iterator& o) const { return i_ != o.i_ || tt_ != o.tt_; }

     private:
      friend class Range;
      Store* store_;
      int j_, t0_, t_, i_, tt_;
      bool up_;
    };
    iterator begin() const { return make(t0_ <= t_ ? 1 : store_->N1_ + 1); }
    iterator end() const { return make(store_->N1_ + 1); }

   private:
    friend class DenseVintages;
    Range(Store* s, int j, int t0, int t, bool up) : store_(s), j_(j), t0_(t0), t_(t), up_(up) {}
    iterator make(int i) const {
      iterator it;
      it.store_ = store_;
      it.j_ = j_;
      it.t0_ = t0_;
      it.t_ = t_;
      it.i_ = i;
      it.tt_ = up_ ? t0_ : t_;
      it.up_ = up_;
      return it;
    }
    Store* store_;
    int j_, t0_, t_;
    bool up_;
  };

  Range<DenseVintages, MachineCell> cells(int j, int t0, int t) { return {this, j, t0, t, true}; }
  Range<const DenseVintages, const MachineCell> cells(int j, int t0, int t) const {
    return {this, j, t0, t, true};
  }
  Range<DenseVintages, MachineCell> cells_down(int j, int t0, int t) {
    return {this, j, t0, t, false};
  }

  // f(tt, i, cell) for each cell of cells(j, t0, t), in its order.
  template <class F>
  void each_cell(int j, int t0, int t, F&& f) {
    for (int i = 1; i <= N1_; i++)
      for (int tt = t0; tt <= t; tt++) f(tt, i, cells_[tt - 1][i - 1][j - 1]);
  }
  // The same, up to and with the first cell for which f returns false.
  template <class F>
  void each_cell_while(int j, int t0, int t, F&& f) {
    for (int i = 1; i <= N1_; i++)
      for (int tt = t0; tt <= t; tt++)
        if (!f(tt, i, cells_[tt - 1][i - 1][j - 1])) return;
  }

  // The first vintage from `from` on that holds a machine (in g or gtemp) for some firm;
  // to + 1 when none of from .. to does.
  int first_vintage_in_use(int from, int to) const {
    int tt = from;
    for (; tt <= to; tt++)
      for (int j = 1; j <= N2_; j++)
        for (int i = 1; i <= N1_; i++) {
          const MachineCell& cell = at(tt, i, j);
          if (cell.g > 0 || cell.gtemp > 0) return tt;
        }
    return tt;
  }

  // Every cell stays for the whole run.
  void release(int /*t0*/) {}

  int T() const { return T_; }
  int N1() const { return N1_; }
  int N2() const { return N2_; }

 private:
  int T_ = 0, N1_ = 0, N2_ = 0;
  std::vector<std::vector<std::vector<MachineCell>>> cells_;
  std::vector<std::vector<SecondHandCell>> second_;
};

}  // namespace tarvo
