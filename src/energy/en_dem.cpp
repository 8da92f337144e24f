#include "energy/steps.hpp"

namespace tarvo {

// The energy the sector must serve: the firms' demands, the total rounded to whole units
// (halves down); the unrounded sums are kept.
void EN_DEM(Model& m) {
  m.D1_en_TOT = 0;
  for (int i = 1; i <= m.p.N1; i++) m.D1_en_TOT += m.D1_en(i);
  m.D2_en_TOT = 0;
  for (int j = 1; j <= m.p.N2; j++) m.D2_en_TOT += m.D2_en(j);
  m.D_en_TOT(1) = ROUND(m.D1_en_TOT + m.D2_en_TOT);
}

// Industrial emissions follow output and the technique in use, not the energy bought: an
// efficiency shock that raises a firm's energy demand leaves its emissions unchanged.
void EMISS_IND(Model& m) {
  for (int i = 1; i <= m.p.N1; i++) m.Emiss1(i) = m.A1p_ef(i) / m.A1p_en(i) * m.Q1(i);
  for (int j = 1; j <= m.p.N2; j++) m.Emiss2(j) = m.A2e_ef(j) / m.A2e_en(j) * m.Q2(j);
  m.Emiss1_TOT = 0;
  for (int i = 1; i <= m.p.N1; i++) m.Emiss1_TOT += m.Emiss1(i);
  m.Emiss2_TOT = 0;
  for (int j = 1; j <= m.p.N2; j++) m.Emiss2_TOT += m.Emiss2(j);
}

}  // namespace tarvo
