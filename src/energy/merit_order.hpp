#pragma once
// The order in which the dirty vintages serve the energy demand.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/matrix.hpp"

namespace tarvo {

// Each pick is a search over the vintages 1 .. t: among those with capacity left (G > 0)
// whose unit cost C is at most ten times that of vintage 1, the cheapest (the later one
// among equals); vintage 1 at that bound when there is none. After a pick the caller
// empties the vintage picked and changes nothing else.
//
// The vintages that pass at the start come out of a heap in the same order (a vintage
// keeps its capacity until it is picked, a NaN cost never passes, and the costs passing
// are ordered by value and then by vintage); once they are all picked the search itself
// is done.
class DirtyMeritOrder {
 public:
  DirtyMeritOrder(const RowVector& G, const RowVector& C, int t) : t_(t), bound_(10 * C(1)) {
    for (int tt = 1; tt <= t; tt++) {
      const double c = entry(C, tt);
      if (entry(G, tt) > 0 && c <= bound_) heap_.emplace_back(c, tt);
    }
    std::make_heap(heap_.begin(), heap_.end(), worse);
  }

  // The vintage picked; its cost (or the bound) in c_min.
  int next(const RowVector& G, const RowVector& C, double& c_min) {
    if (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), worse);
      const auto [c, tt] = heap_.back();
      heap_.pop_back();
      c_min = c;
      return tt;
    }
    c_min = bound_;
    int id = 1;
    for (int tt = 1; tt <= t_; tt++) {
      if (G(tt) > 0 && C(tt) <= c_min) {
        id = tt;
        c_min = C(tt);
      }
    }
    return id;
  }

 private:
  // a costlier vintage, or an earlier one of the same cost, comes later
  static bool worse(const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  }
  int t_;
  double bound_;
  std::vector<std::pair<double, int>> heap_;  // (cost, vintage)
};

}  // namespace tarvo
