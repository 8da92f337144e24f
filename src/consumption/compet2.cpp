#include <cmath>

#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

void COMPET2(Model& m) {
  const int N2 = m.p.N2;
  const double omega1 = m.p.omega1, omega2 = m.p.omega2, omega3 = m.p.omega3, chi = m.p.chi;

  double sum_p2 = 0.0, sum_l2 = 0.0;
  for (int j = 1; j <= N2; j++) sum_p2 += m.p2(j);
  for (int j = 1; j <= N2; j++) sum_l2 += m.l2(j);
  m.p2m = sum_p2 / m.N2r;
  m.l2m = sum_l2 / m.N2r;
  m.ftot = 0.0;

  // Competitiveness from the price and the unfilled demand relative to the averages;
  // above 1 the weights are exponents.
  for (int j = 1; j <= N2; j++) {
    if (omega1 <= 1)
      m.E2(j) = -omega1 * m.p2(j) / m.p2m - omega2 * m.l2(j) / m.l2m;
    else
      m.E2(j) = -std::pow(m.p2(j) / m.p2m, omega1) - std::pow(m.l2(j) / m.l2m, omega2);
    m.ftot(2) += m.f2(2, j);
  }

  if (m.ftot(2) > 0) {
    for (int j = 1; j <= N2; j++) {
      m.f2(2, j) = m.f2(2, j) / m.ftot(2);
      m.Em2(1) += m.f2(2, j) * m.E2(j);
    }
  } else {
    throw ModelError(cat("\n\n ERROR: f2 = 0 for all firms in period ", m.t),
                     cat("\n f2 = 0 for all firms in period ", m.t));
  }

  m.ftot = 0.0;
  if (m.Em2(1) == 0)
    throw ModelError(cat("\n\n ERROR: Em2(1)=0 in period ", m.t),
                     cat("\n Em2(1)=0 in period ", m.t));

  // Bounded replicator: each share moves by a factor between 1 - omega3 and 1 + omega3.
  const double min_share = 1 / (500 * m.N2r);
  for (int j = 1; j <= N2; j++) {
    m.f2(1, j) = m.f2(2, j) * ((1 - omega3) +
                               2 * omega3 / (1 + std::exp(-chi * (m.E2(j) - m.Em2(1)) / m.Em2(1))));
    if (m.f2(1, j) <= min_share) {
      m.f2(1, j) = 0;
      m.f2(2, j) = 0;
      m.f2(3, j) = 0;
      if (m.exiting_2(j) == 0 && m.exit_payments2(j) == 0) m.exit_marketshare2(j) = 1;
    }
    m.ftot(1) += m.f2(1, j);
    m.ftot(2) += m.f2(2, j);
    m.ftot(3) += m.f2(3, j);
  }

  if (m.ftot(1) == 0 || m.ftot(2) == 0 || m.ftot(3) == 0)
    throw ModelError(cat("\n\n ERROR: ftot=0 in period ", m.t), cat("\n ftot=0 in period ", m.t));

  for (int j = 1; j <= N2; j++) {
    m.f2(1, j) /= m.ftot(1);
    m.f2(2, j) /= m.ftot(2);
    m.f2(3, j) /= m.ftot(3);
  }
}

}  // namespace tarvo
