#pragma once
// Machine vintages held by the C-firms, and the second-hand offers of leaving firms.
// Every step reaches them through this interface, so that the storage can change
// without touching the steps. Indices are 1-based: vintage tt, K-firm i, C-firm j.
#include <cstddef>
#include <vector>

namespace tarvo {

// One cell: the machines of vintage tt built by K-firm i and held by C-firm j.
struct MachineCell {
  double g = 0;        // number of machines
  double gtemp = 0;    // working copies of the machine numbers
  double g_c = 0, g_c2 = 0, g_c3 = 0;
  double g_price = 0;  // price paid per machine
  double C_pb = 0, g_pb = 0;  // scrapping and order cancellation
  int age = 0;         // age of the machines in periods
};

struct SecondHandCell {
  double g_secondhand = 0, g_secondhand_p = 0;
  int age_secondhand = 0;
};

// The literal dense store: every (vintage, K-firm, C-firm) cell exists. Cells of one
// C-firm are contiguous, K-firm by K-firm, vintage by vintage, the order the loops visit.
class Vintages {
 public:
  void resize(int T, int N1, int N2) {
    T_ = T;
    N1_ = N1;
    N2_ = N2;
    cells_.assign(static_cast<std::size_t>(T) * N1 * N2, MachineCell{});
    second_.assign(static_cast<std::size_t>(T) * N1, SecondHandCell{});
  }
  MachineCell& at(int tt, int i, int j) { return cells_[index(tt, i, j)]; }
  const MachineCell& at(int tt, int i, int j) const { return cells_[index(tt, i, j)]; }
  SecondHandCell& secondhand(int tt, int i) {
    return second_[static_cast<std::size_t>(i - 1) * T_ + (tt - 1)];
  }
  int T() const { return T_; }
  int N1() const { return N1_; }
  int N2() const { return N2_; }

 private:
  std::size_t index(int tt, int i, int j) const {
    return (static_cast<std::size_t>(j - 1) * N1_ + (i - 1)) * T_ + (tt - 1);
  }
  int T_ = 0, N1_ = 0, N2_ = 0;
  std::vector<MachineCell> cells_;
  std::vector<SecondHandCell> second_;
};

}  // namespace tarvo
