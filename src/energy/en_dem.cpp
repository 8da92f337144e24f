#include "energy/steps.hpp"

namespace tarvo {

// The energy the sector must serve: the firms' demands, the total rounded to whole units
// (halves down); the unrounded sums are kept.
void EN_DEM(Model& m) {
  // the sums in locals over the rows in storage (0-based by firm, sized N1 or N2)
  const double* D1_en = m.D1_en.Store();
  const double* D2_en = m.D2_en.Store();
  double total1 = 0;
  for (int k = 0; k < m.p.N1; k++) total1 += D1_en[k];
  m.D1_en_TOT = total1;
  double total2 = 0;
  for (int k = 0; k < m.p.N2; k++) total2 += D2_en[k];
  m.D2_en_TOT = total2;
  m.D_en_TOT(1) = ROUND(m.D1_en_TOT + m.D2_en_TOT);
}

// Industrial emissions follow output and the technique in use, not the energy bought: an
// efficiency shock that raises a firm's energy demand leaves its emissions unchanged.
void EMISS_IND(Model& m) {
  // the rows in storage (0-based by firm, sized N1 or N2), the sums in locals
  const int N1 = m.p.N1, N2 = m.p.N2;
  double* Emiss1 = m.Emiss1.Store();
  double* Emiss2 = m.Emiss2.Store();
  const double *A1p_ef = m.A1p_ef.Store(), *A1p_en = m.A1p_en.Store(), *Q1 = m.Q1.Store();
  const double *A2e_ef = m.A2e_ef.Store(), *A2e_en = m.A2e_en.Store(), *Q2 = m.Q2.Store();
  for (int k = 0; k < N1; k++) Emiss1[k] = A1p_ef[k] / A1p_en[k] * Q1[k];
  for (int k = 0; k < N2; k++) Emiss2[k] = A2e_ef[k] / A2e_en[k] * Q2[k];
  double total1 = 0;
  for (int k = 0; k < N1; k++) total1 += Emiss1[k];
  m.Emiss1_TOT = total1;
  double total2 = 0;
  for (int k = 0; k < N2; k++) total2 += Emiss2[k];
  m.Emiss2_TOT = total2;
}

}  // namespace tarvo
