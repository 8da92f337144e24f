#pragma once
// Run control and the program's own counters.
#include <string>

namespace tarvo {

struct RunState {
  int fulloutput = 0;  // copy of -f,--fulloutput
  int t = 0;           // current period
  double NB = 0;       // number of banks (a double, as every count of the model)
  long NB_long = 0;
  double N1r = 0, N2r = 0;
  double tolerance = 0;  // absolute tolerance of the accounting checks
  // counters and indices kept between or across steps
  int t0 = 0, t00 = 0, flag = 0, rni = 0, step = 0, stepbis = 0, cont = 0, imin = 0, jmin = 0,
      tmin = 0, ind_i = 0, ind_tt = 0, rani = 0, rant = 0, ranj = 0, indforn = 0, newbroch = 0,
      idmin = 0, maxbank = 0, rated_firm_2 = 0, DS2_min_index = 0, sendingBank = 0,
      receivingBank = 0, ns1 = 0, ns2 = 0, loss = 0, lossj = 0;
};

}  // namespace tarvo
