/*
 * Holds the run's settings as one plain struct that is filled from a parsed JSON document and then
 * tested before use. SETPARAMS does the filling, and check_params reads the finished struct
 * without changing it, so it has to come after SETPARAMS. The first rule that fails throws, so a
 * file with several bad values reports one of them at a time.
 */
#pragma once
// Parameters, initial values and switches read from the parameter file.
#include <string>
#include "core/matrix.hpp"
#include <rapidjson/document.h>

namespace tarvo {

// The zero defaults are not a runnable setup: check_params rejects an untouched Params at N1.
struct Params {
  // "params"
  int N1 = 0;
  int N2 = 0;
  // Also decides which climate rules apply: those tied to the first climate step are skipped when
  // that step falls after T.
  int T = 0;
  double varphi = 0;
  double nu = 0;
  double xi = 0;
  double o1 = 0;
  double o2 = 0;
  double uu11 = 0;
  double uu21 = 0;
  double uu12 = 0;
  double uu22 = 0;
  double uu31 = 0;
  double uu41 = 0;
  double uu32 = 0;
  double uu42 = 0;
  double uu51 = 0;
  double uu61 = 0;
  double uu52 = 0;
  double uu62 = 0;
  double uinf = 0;
  double usup = 0;
  double b_a11 = 0;
  double b_b11 = 0;
  double b_a12 = 0;
  double b_b12 = 0;
  double b_a2 = 0;
  double b_b2 = 0;
  double b_a3 = 0;
  double b_b3 = 0;
  double mi1 = 0;
  double mi2 = 0;
  double Gamma = 0;
  double chi = 0;
  double omega1 = 0;
  double omega2 = 0;
  double psi1 = 0;
  double psi2 = 0;
  double psi3 = 0;
  double deltami2 = 0;
  double w_min = 0;
  double pmin = 0;
  double theta = 0;
  double u = 0;
  double alfa = 0;
  double b = 0;
  // With K0 = 800 and agemax = 19, a value of 40 gives 800 / 20 / 40 = 1 machine per vintage and
  // passes, while 100 gives 0.4 and is rejected. Zero fails as well: a positive K0 then gives
  // infinity, which the 2^53 limit stops.
  double dim_mach = 0;
  double agemax = 0;
  double a = 0;
  double credit_multiplier = 0;
  double beta_basel = 0;
  double bankmarkdown = 0;
  double centralbankmarkdown = 0;
  double d1 = 0;
  double d2 = 0;
  double db = 0;
  double repayment_share = 0;
  double bonds_share = 0;
  double pareto_a = 0;
  double pareto_k = 0;
  double pareto_p = 0;
  double d_cpi_target = 0;
  double ustar = 0;
  double w1sup = 0;
  double w1inf = 0;
  double w2sup = 0;
  double w2inf = 0;
  double k_const = 0;
  double aliqw = 0;
  double taylor1 = 0;
  double taylor2 = 0;
  double bondsmarkdown = 0;
  double mdw = 0;
  double phi2 = 0;
  double b1sup = 0;
  double b1inf = 0;
  double b2sup = 0;
  double b2inf = 0;
  double aliq = 0;
  double aliqb = 0;
  double wu = 0;
  double de = 0;
  double a1 = 0;
  double a2 = 0;
  double a3 = 0;
  double u_low = 0;
  double f2_entry_min = 0;
  double kappa = 0;
  double taylor = 0;
  double omicron = 0;
  double I_max = 0;
  double persistence = 0;
  double omega3 = 0;
  double d_f = 0;
  double g_ls = 0;
  double aliqe = 0;
  double tre = 0;
  double passthrough = 0;
  double exp_quota_param = 0;
  double ge_subsidy = 0;
  // "climparams"
  double share_RD_en = 0;
  double share_de_0 = 0;
  int payback_en = 0;
  int life_plant = 0;
  double exp_quota = 0;
  double o1_en = 0;
  double uu1_en = 0;
  double uu2_en = 0;
  // The first climate step lies strictly after this period: with freqclim = 4, a start of 10 gives
  // 4 * (10 / 4 + 1) = 12, and a start of 12 gives 16. Negative values count as 0 in that formula.
  int t_start_climbox = 0;
  double T_pre = 0;
  double intercept_temp = 0;
  double slope_temp = 0;
  double tc1 = 0;
  double tc2 = 0;
  // Layers 1 to ndep need a positive laydep entry once t_start_climbox is below T; with 0 the loop
  // checks none.
  int ndep = 0;
  double fertil = 0;
  double heatstress = 0;
  double humtime = 0;
  double biotime = 0;
  double humfrac = 0;
  double eddydif = 0;
  double ConrefT = 0;
  double rev0 = 0;
  double revC = 0;
  // Zero is accepted until a climate step falls within T and flag_cum_emissions is 0; then the
  // minimum is 2.
  int niterclim = 0;
  double forCO2 = 0;
  double otherforcefac = 0;
  double outrad = 0;
  double secyr = 0;
  double seasurf = 0;
  double heatcap = 0;
  // check_params divides by this as an integer, so its minimum of 1 must be tested before the
  // first climate step is computed.
  int freqclim = 0;
  double g_emiss_global = 0;
  double emiss_share = 0;
  // "climshockparams"
  int nshocks = 0;
  // "inits"
  double A0 = 0;
  double LS0 = 0;
  double W10 = 0;
  double W20 = 0;
  double L0 = 0;
  double w0 = 0;
  double K0 = 0;
  double bankmarkup_init = 0;
  double A0_en = 0;
  double A0_ef = 0;
  double K_ge0_perc = 0;
  double pf0 = 0;
  double mi_en0 = 0;
  double A_de0 = 0;
  double EM0 = 0;
  double CF_ge0 = 0;
  double t_CO2_0 = 0;
  double t_CO2_en_0 = 0;
  double r_base = 0;
  double d_Am_init = 0;
  double D_h0 = 0;
  double NW_b0 = 0;
  double pm = 0;
  double D_e0 = 0;
  // "climinits"
  double Emiss_yearly_0 = 0;
  double Cum_emissions_0 = 0;
  double T_0_cumemiss = 0;
  double Con00 = 0;
  double NPP0 = 0;
  double Cat0 = 0;
  double Catinit0 = 0;
  double biominit0 = 0;
  double huminit0 = 0;
  double Catinit1 = 0;
  double biominit1 = 0;
  double huminit1 = 0;
  // "flags"
  int flag_shockexperiment = 0;
  int flag_exogenousshocks = 0;
  int flag_cum_emissions = 0;
  // Values 1, 3 and 4 need freqclim of at least 3, unless freqclim exceeds T: freqclim = 2 passes
  // with T = 1 but not with T = 2.
  int flag_tax_CO2 = 0;
  int flag_capshocks = 0;
  int flag_outputshocks = 0;
  int flag_inventshocks = 0;
  int flag_encapshocks = 0;
  int flag_popshocks = 0;
  int flag_energyshocks = 0;
  int flag_demandshocks = 0;
  int flag_RDshocks = 0;
  int flag_prodshocks1 = 0;
  int flag_prodshocks2 = 0;
  int flag_share_END = 0;
  int flag_energy_exp = 0;
  int flagbailout = 0;
  int flag_entry = 0;
  int flag_nonCO2_force = 0;
  int flag_validation = 0;
  int flag_inventories = 0;
  int flag_scrap_age = 0;
  int flag_uniformshocks = 0;
  int flag_desc = 0;
  // numbered keys (1-based vectors)
  RowVector laydep, a_0, b_0, shockexponent1, shockexponent2, Honinit0, Coninit0, Toninit0, Honinit1, Coninit1, Toninit1;
  RowVector shocks_kfirms, shocks_cfirms;
  double shock_scalar = 0;
  // derived while reading
  double Conref = 0, Tmixedinit0 = 0, Tmixedinit1 = 0;
};

// Copies every value of the parsed document into `p`, in the file's reading order.
// Throws RunError ("parameter file: ...") when a group or key is missing or mistyped.
void SETPARAMS(const rapidjson::Document& inputs, Params& p);

// Rejects values and combinations that cannot run (each with a one-line reason).
void check_params(const Params& p);

}  // namespace tarvo
