#pragma once
// State of the energy sector: plants, dispatch, price, research.
#include "core/matrix.hpp"

namespace tarvo {

struct EnergyState {
  // RowVector T
  RowVector A_de, EM_de, C_de, G_de, G_ge, G_ge_n, CF_ge, IC_en_quota, G_de_temp,
      shocks_encapstock_de, shocks_encapstock_ge;
  // scalars
  double c_de_min = 0, cf_min_ge = 0, Q_de_temp = 0, parber_en_de = 0, parber_en_ge = 0,
      parber_en_ge2 = 0, mi_en_preshock = 0, pf_preshock = 0, mi_en_shock = 0, c_en_preshock = 0,
      c_infra_t = 0, Wages_en = 0, pf = 0, mi_en = 0, D1_en_TOT = 0, D2_en_TOT = 0, K_ge = 0,
      K_de = 0, K_gelag = 0, K_delag = 0, Q_ge = 0, Q_de = 0, EI_en = 0, EI_en_de = 0,
      EI_en_ge = 0, IC_en = 0, LDexp_en = 0, PC_en = 0, c_infra = 0, share_de = 0, Rev_en = 0,
      RD_en_de = 0, RD_en_ge = 0, LDrd_de = 0, LDrd_ge = 0, Inn_en_ge = 0, Inn_en_ge2 = 0,
      Inn_en_de = 0, A_de_inn = 0, EM_de_inn = 0, CF_ge_inn = 0, ProfitEnergy = 0, G_de_0 = 0,
      G_ge_0 = 0, G_ge_n_0 = 0, Subsidy_Exp = 0, subsidy_ge_exp = 0, uu1_en_g = 0, uu2_en_g = 0,
      A2_en_mi = 0, A1_en_mi = 0, exp_quota_0 = 0;
  double pf_shock = 0;  // fuel price reached by the fuel-price shock of period 245
};

}  // namespace tarvo
