#pragma once
// State of the climate box, carbon taxes, damage shocks.
#include "core/matrix.hpp"

namespace tarvo {

struct ClimateState {
  // RowVector 2, sized from the start
  RowVector Tmixed{fixed(2)}, Emiss_yearly_calib{fixed(2)}, Emiss_yearly{fixed(2)}, Cat{fixed(2)},
      hum{fixed(2)}, biom{fixed(2)};
  // Matrix 2 x ndep
  Matrix Con, Hon, Ton;
  // RowVector ndep
  RowVector Con0;
  // RowVector ndep-1
  RowVector fluxC, fluxH;
  // RowVector niterclim
  RowVector Cax, Caxx, Cay, Cayy, Caa;
  // RowVector 2*freqclim
  RowVector Emiss_TOT;
  // RowVector nshocks
  RowVector X_a, X_b;
  // scalars
  double cpi_init = 0, GDP_init = 0, g_rate_em_y = 0, Emiss1_TOT = 0, Emiss2_TOT = 0, Emiss_en = 0,
      NPP = 0, Cum_emissions = 0, shock_pop = 0, shock_cons = 0, t_CO2 = 0, t_CO2_en = 0,
      Emiss_gauge = 0, humrelease = 0, biorelease = 0, Cat1 = 0, dCat1 = 0, Con1 = 0, Ctot1 = 0,
      FCO2 = 0, Fin = 0, Fout = 0, Emiss_global = 0;
};

}  // namespace tarvo
