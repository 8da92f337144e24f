#include <cmath>

#include "macro/steps.hpp"

namespace tarvo {

// Policy rate: a Taylor rule on annual inflation and the unemployment gap, smoothed
// against last period's rate, and every rate derived from it. A quarterly inflation
// target means quarterly periods: inflation is taken over four periods and the annual
// rule rate is converted to a quarterly one.
void TAYLOR(Model& m) {
  if (m.p.d_cpi_target < 0.02) {
    m.inflation_a = m.cpi(1) / m.cpi(5) - 1;
    m.r_a = m.p.r_base + m.p.taylor1 * (m.inflation_a - m.d_cpi_target_a) +
            m.p.taylor2 * (m.p.ustar - m.U(1));
    m.r = (1 - m.p.taylor) * (std::pow(1 + m.r_a, 0.25) - 1) + m.p.taylor * m.r;
  } else {
    m.inflation_a = m.cpi(1) / m.cpi(2) - 1;
    m.r_a = m.p.r_base + m.p.taylor1 * (m.inflation_a - m.d_cpi_target_a) +
            m.p.taylor2 * (m.p.ustar - m.U(1));
    m.r = (1 - m.p.taylor) * m.r_a + m.p.taylor * m.r;
  }
  if (m.r <= 0) m.r = 0.000001;  // zero lower bound

  m.r_depo = m.r * (1 - m.p.bankmarkdown);
  m.r_cbreserves = m.r * (1 - m.p.centralbankmarkdown);
  m.r_bonds = m.r * (1 - m.p.bondsmarkdown);
  for (int b = 1; b <= m.NB; b++) m.r_deb(b) = m.r * (1 + m.bankmarkup(b));
}

}  // namespace tarvo
