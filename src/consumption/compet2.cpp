#include <cmath>
#include <vector>

#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

void COMPET2(Model& m) {
  const int N2 = m.p.N2;
  const double omega1 = m.p.omega1, omega2 = m.p.omega2, omega3 = m.p.omega3, chi = m.p.chi;

  // The firms' prices, unfilled demands, competitiveness and the three rows of shares,
  // read straight from storage (0-based by firm); the share totals run in locals and are
  // stored where the step leaves them.
  const double *p2 = m.p2.Store(), *l2 = m.l2.Store();
  double* E2 = m.E2.Store();
  const int stride = m.f2.Ncols();
  double *f_now = m.f2.Store(), *f_prev = f_now + stride, *f_back = f_prev + stride;

  // The three sums (prices, unfilled demands, last period's shares), each its own
  // accumulation in firm order, side by side in one pass.
  double sum_p2 = 0.0, sum_l2 = 0.0, ftot2 = 0.0;
  for (int k = 0; k < N2; k++) {
    sum_p2 += p2[k];
    sum_l2 += l2[k];
    ftot2 += f_prev[k];
  }
  m.p2m = sum_p2 / m.N2r;
  m.l2m = sum_l2 / m.N2r;
  const double p2m = m.p2m, l2m = m.l2m;
  m.ftot = 0.0;

  // Competitiveness from the price and the unfilled demand relative to the averages;
  // above 1 the weights are exponents. (Firm by firm with nothing carried from one to the
  // next: the linear form is taken two firms at a time, each as it is written.)
  if (omega1 <= 1) {
    for (int k = 0; k < N2; k++) E2[k] = -omega1 * p2[k] / p2m - omega2 * l2[k] / l2m;
  } else {
    for (int k = 0; k < N2; k++)
      E2[k] = -std::pow(p2[k] / p2m, omega1) - std::pow(l2[k] / l2m, omega2);
  }
  m.ftot(2) = ftot2;

  if (ftot2 > 0) {
    for (int k = 0; k < N2; k++) f_prev[k] = f_prev[k] / ftot2;
    double Em = m.Em2(1);
    for (int k = 0; k < N2; k++) Em += f_prev[k] * E2[k];
    m.Em2(1) = Em;
  } else {
    throw ModelError(cat("\n\n ERROR: f2 = 0 for all firms in period ", m.t),
                     cat("\n f2 = 0 for all firms in period ", m.t));
  }

  m.ftot = 0.0;
  const double Em = m.Em2(1);
  if (Em == 0)
    throw ModelError(cat("\n\n ERROR: Em2(1)=0 in period ", m.t),
                     cat("\n Em2(1)=0 in period ", m.t));

  // Bounded replicator: each share moves by a factor between 1 - omega3 and 1 + omega3.
  // The factor's terms firm by firm in passes of their own (the exponent, its exp, the
  // factor), each term as the formula writes it.
  thread_local std::vector<double> term;
  term.resize(static_cast<std::size_t>(N2));
  double* x = term.data();
  for (int k = 0; k < N2; k++) x[k] = -chi * (E2[k] - Em) / Em;
  for (int k = 0; k < N2; k++) x[k] = std::exp(x[k]);
  for (int k = 0; k < N2; k++) f_now[k] = f_prev[k] * ((1 - omega3) + 2 * omega3 / (1 + x[k]));
  const double min_share = 1 / (500 * m.N2r);
  double t1 = 0.0, t2 = 0.0, t3 = 0.0;
  for (int k = 0; k < N2; k++) {
    if (f_now[k] <= min_share) {
      const int j = k + 1;
      f_now[k] = 0;
      f_prev[k] = 0;
      f_back[k] = 0;
      if (m.exiting_2(j) == 0 && m.exit_payments2(j) == 0) m.exit_marketshare2(j) = 1;
    }
    t1 += f_now[k];
    t2 += f_prev[k];
    t3 += f_back[k];
  }
  m.ftot(1) = t1;
  m.ftot(2) = t2;
  m.ftot(3) = t3;

  if (t1 == 0 || t2 == 0 || t3 == 0)
    throw ModelError(cat("\n\n ERROR: ftot=0 in period ", m.t), cat("\n ftot=0 in period ", m.t));

  for (int k = 0; k < N2; k++) {
    f_now[k] /= t1;
    f_prev[k] /= t2;
    f_back[k] /= t3;
  }
}

}  // namespace tarvo
