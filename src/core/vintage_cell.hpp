#pragma once
// The cells of the machine-vintage stores (core/vintages.hpp).

namespace tarvo {

// One cell: the machines of vintage tt built by K-firm i and held by C-firm j.
struct MachineCell {
  double g = 0;        // number of machines
  double gtemp = 0;    // working copies of the machine numbers
  double g_c = 0, g_c2 = 0, g_c3 = 0;
  double g_price = 0;  // price paid per machine
  double C_pb = 0, g_pb = 0;  // scrapping and order cancellation
  int age = 0;         // age of the machines in periods

  // Nothing in it: no machine in any of the counts and none marked for scrapping. The
  // age, price and recorded cost of a cell are read only while one of its counts is
  // positive (or g_pb for C_pb), and every step that gives a cell machines sets its age
  // and price, so an empty cell behaves exactly like one never filled.
  bool empty() const {
    return g == 0 && gtemp == 0 && g_c == 0 && g_c2 == 0 && g_c3 == 0 && g_pb == 0;
  }
};

struct SecondHandCell {
  double g_secondhand = 0, g_secondhand_p = 0;
  int age_secondhand = 0;
};

// A cell met while iterating over a C-firm's machines: its vintage, its K-firm, the cell.
template <class Cell>
struct VintageCell {
  int tt, i;
  Cell& cell;
};

}  // namespace tarvo
