// INITIALIZE's initial machines (counted per K-firm, each cell written once) against the
// machine-by-machine placing: whole, fractional, zero, negative and undefined capital, own
// suppliers inside and outside 1 .. N1, cells held before with fractional counts, and
// several age spans. Every count, price and age, the machine counts left, the last age and
// the random stream must come out bit for bit the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "state/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::same_bits;
using testing::TempDir;

// The machine-by-machine form: each machine adds 1 to the counts of its cell.
void literal_place(Model& m) {
  const Params& p = m.p;
  const int N1 = p.N1, N2 = p.N2;
  int supplier_cursor = 0;
  for (int j = 1; j <= N2; j++) {
    m.n_mach(j) = m.K(j) / p.dim_mach;
    while (m.n_mach(j) > 0) {
      supplier_cursor = supplier_cursor + 1;
      if (supplier_cursor > N1) supplier_cursor = 1;
      if (supplier_cursor == m.fornit(j)) continue;
      m.age0 = static_cast<double>(
          static_cast<long>(m.rng.ran1() * (1 + p.agemax)) % static_cast<long>(1 + p.agemax) + 1);
      MachineCell& cell = m.mach.at(1, supplier_cursor, j);
      cell.g += 1;
      cell.g_price = m.p1(supplier_cursor);
      cell.gtemp += 1;
      cell.g_c += 1;
      cell.g_c2 += 1;
      cell.g_c3 += 1;
      cell.age = static_cast<int>(m.age0);
      m.n_mach(j) -= 1;
    }
  }
}

struct Case {
  double agemax, dim_mach;
  bool held;  // some cells hold machines before
};

void prepare(Model& m, const Case& c, int seed) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  m.p.agemax = c.agemax;
  m.p.dim_mach = c.dim_mach;
  m.rng.seed = -seed;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double capital[] = {7, 2.5, 0, -3, nan, 1, 12.25, 40, 0.5, 1000.75};
  const double own[] = {1, 2, 0, 3, 1.5, static_cast<double>(N1 + 4), 2, 1, 3, 2};
  for (int j = 1; j <= N2; j++) {
    m.K(j) = capital[(j - 1) % 10] * c.dim_mach;
    m.fornit(j) = own[(j * 7) % 10];
  }
  for (int i = 1; i <= N1; i++) m.p1(i) = 1.5 + 0.25 * i;
  m.age0 = -1;
  if (c.held)
    for (int j = 1; j <= N2; j += 2) {
      MachineCell& cell = m.mach.at(1, 1 + j % N1, j);
      cell.g = 0.3 * j;
      cell.gtemp = -1.25;
      cell.g_c = 1e16 + 1;  // where adding 1 rounds
      cell.g_c2 = std::numeric_limits<double>::infinity();
      cell.g_c3 = -0.0;
      cell.C_pb = 4.5;
      cell.g_pb = 2;
      cell.age = 9;
    }
}

TEST(InitialMachines, SameAsPlacingMachineByMachine) {
  const Case cases[] = {{19, 1, false}, {19, 1, true}, {0, 2, true}, {2.5, 0.5, false},
                        {1, 3, true}};
  int seed = 3;
  for (const Case& c : cases) {
    seed += 4;
    const auto d = testing::small_document(3);
    TempDir dir_a, dir_b;
    auto fast = testing::sized_model(d, dir_a.path());
    auto literal = testing::sized_model(d, dir_b.path());
    prepare(*fast, c, seed);
    prepare(*literal, c, seed);
    place_initial_machines(*fast);
    literal_place(*literal);

    const std::string what = "agemax " + std::to_string(c.agemax) + ", dim_mach " +
                             std::to_string(c.dim_mach) + (c.held ? ", held" : "");
    const int N1 = fast->p.N1, N2 = fast->p.N2;
    EXPECT_TRUE(same_bits(fast->age0, literal->age0)) << what;
    EXPECT_EQ(fast->rng.draws, literal->rng.draws) << what;
    EXPECT_TRUE(same_bits(fast->rng.ran1(), literal->rng.ran1())) << what;
    for (int j = 1; j <= N2; j++) {
      EXPECT_TRUE(same_bits(fast->n_mach(j), literal->n_mach(j))) << what << " C-firm " << j;
      for (int i = 1; i <= N1; i++) {
        const MachineCell* a = fast->mach.find(1, i, j);
        const MachineCell* b = literal->mach.find(1, i, j);
        const MachineCell none{};
        const MachineCell& x = a ? *a : none;
        const MachineCell& y = b ? *b : none;
        const std::string at = what + " C-firm " + std::to_string(j) + ", K-firm " +
                               std::to_string(i);
        EXPECT_TRUE(same_bits(x.g, y.g)) << at;
        EXPECT_TRUE(same_bits(x.gtemp, y.gtemp)) << at;
        EXPECT_TRUE(same_bits(x.g_c, y.g_c)) << at;
        EXPECT_TRUE(same_bits(x.g_c2, y.g_c2)) << at;
        EXPECT_TRUE(same_bits(x.g_c3, y.g_c3)) << at;
        EXPECT_TRUE(same_bits(x.g_price, y.g_price)) << at;
        EXPECT_TRUE(same_bits(x.C_pb, y.C_pb)) << at;
        EXPECT_TRUE(same_bits(x.g_pb, y.g_pb)) << at;
        EXPECT_EQ(x.age, y.age) << at;
      }
    }
  }
}

}  // namespace
}  // namespace tarvo
