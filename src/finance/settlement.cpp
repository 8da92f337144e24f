// Settlement of each bank's net interbank position at the central bank.
#include "finance/steps.hpp"

namespace tarvo {

void SETTLEMENT(Model& m) {
  const int nb = static_cast<int>(m.NB);
  m.ProfitCB(1) = m.InterestBonds_cb + m.InterestAdvances - m.InterestReserves;
  for (int b = 1; b <= nb; ++b) {
    if (m.Bank_active(b) != 1) continue;
    m.ReserveBalance(b) = m.Inflows(b) - m.Outflows(b);
    const double RB = m.ReserveBalance(b);
    // The case is chosen on the position at entry: a net inflow first repays advances, then
    // adds to reserves; a net outflow first uses reserves, then takes new advances.
    if (RB >= 0) {
      const double adv = m.Advances_b(1, b);
      if (adv > 0 && adv >= RB) {
        m.Advances_b(1, b) -= RB;
        m.Advances(1) -= RB;
      } else if (adv > 0 && adv < RB) {
        m.Reserves_b(1, b) += RB - adv;
        m.Reserves(1) += RB - adv;
        m.Advances(1) -= adv;
        m.Advances_b(1, b) = 0;
      } else if (adv <= 0) {
        m.Reserves_b(1, b) += RB;
        m.Reserves(1) += RB;
      }
    } else if (RB < 0) {
      const double res = m.Reserves_b(1, b);
      if (res > 0 && res >= -RB) {
        m.Reserves_b(1, b) -= -RB;
        m.Reserves(1) -= -RB;
      } else if (res > 0 && res < -RB) {
        m.Advances_b(1, b) += -RB - res;
        m.Advances(1) += -RB - res;
        m.Reserves(1) -= res;
        m.Reserves_b(1, b) = 0;
      } else if (res <= 0) {
        m.Advances_b(1, b) += -RB;
        m.Advances(1) += -RB;
      }
    }
    m.ReserveBalance(b) = 0;
  }
}

}  // namespace tarvo
