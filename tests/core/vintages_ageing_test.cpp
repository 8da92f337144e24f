// The sparse store's one-walk close of a period (age_in_use, then first_vintage_in_use and
// release) against the three separate passes, on random stores full of zeros of both signs,
// negative counts, NaN and infinities, with cells outside the vintages aged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/vintages_sparse.hpp"

namespace tarvo {
namespace {

constexpr int kT = 12, kN1 = 3, kN2 = 5;

double pick(std::mt19937& r) {
  static const double v[] = {0.0, -0.0, 0.0, 0.0, 1.0, 2.5, -1.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
  return v[r() % (sizeof v / sizeof v[0])];
}

// `cells` random cells of vintages lo .. hi
void fill(SparseVintages& s, std::mt19937& r, int cells, int lo = 1, int hi = kT) {
  for (int k = 0; k < cells; k++) {
    MachineCell& c = s.at(lo + static_cast<int>(r() % (hi - lo + 1)),
                          1 + static_cast<int>(r() % kN1), 1 + static_cast<int>(r() % kN2));
    double* counts[] = {&c.g, &c.gtemp, &c.g_c, &c.g_c2, &c.g_c3, &c.g_pb};
    for (double* x : counts) *x = r() % 3 == 0 ? pick(r) : 0.0;
    c.age = static_cast<int>(r() % 5);
  }
}

bool same(double a, double b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }

void expect_same(SparseVintages& a, SparseVintages& b, int trial) {
  ASSERT_EQ(a.cells_held(), b.cells_held()) << trial;
  for (int j = 1; j <= kN2; j++) {
    std::vector<VintageCell<const MachineCell>> va, vb;
    for (auto x : static_cast<const SparseVintages&>(a).cells(j, 1, kT)) va.push_back(x);
    for (auto x : static_cast<const SparseVintages&>(b).cells(j, 1, kT)) vb.push_back(x);
    ASSERT_EQ(va.size(), vb.size()) << trial;
    for (std::size_t k = 0; k < va.size(); k++) {
      const MachineCell &x = va[k].cell, &y = vb[k].cell;
      EXPECT_EQ(va[k].tt, vb[k].tt);
      EXPECT_EQ(va[k].i, vb[k].i);
      EXPECT_EQ(x.age, y.age) << trial;
      EXPECT_TRUE(same(x.g, y.g) && same(x.gtemp, y.gtemp) && same(x.g_c, y.g_c) &&
                  same(x.g_c2, y.g_c2) && same(x.g_c3, y.g_c3) && same(x.g_pb, y.g_pb))
          << trial;
    }
  }
}

// With `open_only`, every cell is of the vintages the walk ages (the case of a run).
void compare_walks(bool open_only) {
  std::mt19937 r(open_only ? 8 : 7);
  for (int trial = 0; trial < 400; trial++) {
    const unsigned seed = r();
    std::mt19937 ra(seed), rb(seed);
    SparseVintages a, b;
    a.resize(kT, kN1, kN2);
    b.resize(kT, kN1, kN2);
    int t0 = 1 + static_cast<int>(r() % 5), t = t0 + static_cast<int>(r() % 7) - 1;
    for (int period = 0; period < 4; period++) {
      const int cells = 5 + static_cast<int>(r() % 30);
      const int hi = open_only ? std::min(kT, std::max(t0, t)) : kT;
      const int lo = open_only ? std::min(t0, hi) : 1;
      fill(a, ra, cells, lo, hi);
      fill(b, rb, cells, lo, hi);
      // a cell given machines between the two (with its age, as every step does): no note
      const bool write_between = r() % 4 == 0;
      MachineCell given;
      given.gtemp = 1;
      given.age = 3;
      // the separate passes
      for (int j = 1; j <= kN2; j++)
        for (auto [tt, i, cell] : a.cells(j, t0, t))
          if (cell.gtemp > 0) cell.age += 1;
      if (write_between) a.at(2, 1, 1) = given;
      const int first_a = a.first_vintage_in_use(t0, t);
      a.release(first_a);
      // the one walk
      b.age_in_use(t0, t);
      if (write_between) b.at(2, 1, 1) = given;
      const int first_b = b.first_vintage_in_use(t0, t);
      b.release(first_b);
      ASSERT_EQ(first_a, first_b) << trial;
      expect_same(a, b, trial);
      t0 = first_a;
      t += 1 + static_cast<int>(r() % 2);
    }
  }
}

TEST(SparseVintagesAgeing, OneWalkLeavesWhatTheSeparatePassesLeave) { compare_walks(false); }

TEST(SparseVintagesAgeing, OneWalkOverOpenVintagesOnlyLeavesWhatTheSeparatePassesLeave) {
  compare_walks(true);
}

}  // namespace
}  // namespace tarvo
