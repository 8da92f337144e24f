#include <cmath>

#include "climate/steps.hpp"

namespace tarvo {

namespace {

// The economy's emissions of the latest freqclim periods and of the freqclim before.
void yearly_emissions(Model& m) {
  const int fc = m.p.freqclim;
  double latest = 0.0, before = 0.0;
  for (int k = 1; k <= fc; k++) latest += m.Emiss_TOT(k);
  for (int k = fc + 1; k <= 2 * fc; k++) before += m.Emiss_TOT(k);
  m.Emiss_yearly(1) = latest;
  m.Emiss_yearly(2) = before;
}

bool first_climate_step(const Model& m) {
  return m.p.t_start_climbox < m.t && m.t <= m.p.t_start_climbox + m.p.freqclim;
}

// Residual of the split of carbon between the atmosphere (x) and the mixed layer, whose
// buffer capacity falls with its carbon content and its temperature.
double split_residual(const Model& m, double x) {
  const double ratio = x / m.p.Cat0;
  return (m.Ctot1 - x) - std::pow(ratio, 1 / (m.p.revC * std::log(ratio) + m.p.rev0)) *
                             (1 - m.Tmixed(2) * m.p.ConrefT) * m.p.Conref;
}

// Secant iteration from the atmosphere before exchange; the result is left in
// Cax(niterclim).
void solve_split(Model& m) {
  const int n = m.p.niterclim;
  constexpr double converged = 1e-10;
  m.Cax(1) = m.Cat1;
  m.Cay(1) = split_residual(m, m.Cax(1));
  // An iterate that already balances is taken as it is (the first slope would be 0/0).
  if (std::fabs(m.Cay(1)) < converged) {
    m.Cax(n) = m.Cax(1);
    return;
  }
  m.Caxx(1) = m.Cax(1) + 1.5 * m.Cay(1);
  m.Cayy(1) = split_residual(m, m.Caxx(1));
  m.Caa(1) = (m.Cayy(1) - m.Cay(1)) / (m.Caxx(1) - m.Cax(1));
  int i = 1;
  do {
    m.Cax(i + 1) = m.Cax(i) - m.Cay(i) / m.Caa(i);
    m.Cay(i + 1) = split_residual(m, m.Cax(i + 1));
    if (std::fabs(m.Cay(i + 1)) < converged) {
      m.Cax(n) = m.Cax(i + 1);
      return;
    }
    m.Caxx(i + 1) = m.Cax(i + 1) - 2 * m.Cay(i) / m.Caa(i);
    m.Cayy(i + 1) = split_residual(m, m.Caxx(i + 1));
    m.Caa(i + 1) = (m.Cayy(i + 1) - m.Cay(i + 1)) / (m.Caxx(i + 1) - m.Cax(i + 1));
    i += 1;
  } while (i < n);
}

// Diffusion from layer j to layer j + 1 of a quantity held per layer (carbon or heat).
double layer_flux(const Model& m, const Matrix& x, int j) {
  const RowVector& laydep = m.p.laydep;
  return ((x(2, j) / laydep(j) - x(2, j + 1) / laydep(j + 1)) * m.p.eddydif) /
         ((laydep(j) + laydep(j + 1)) / 2);
}

}  // namespace

void CLIMATEBOX(Model& m) {
  const Params& p = m.p;
  const int ndep = p.ndep;
  yearly_emissions(m);

  // World emissions: the rest of the world, scaled to the calibrated base.
  if (first_climate_step(m)) {
    m.Emiss_yearly_calib(1) = p.Emiss_yearly_0;
    m.Emiss_yearly_calib(2) = p.Emiss_yearly_0;
    m.Emiss_global = m.Emiss_yearly(1) / p.emiss_share - m.Emiss_yearly(1);
    m.Emiss_gauge = m.Emiss_yearly(1) + m.Emiss_global;
  }
  m.Emiss_global = p.g_emiss_global * m.Emiss_global;
  m.Emiss_yearly(1) = m.Emiss_global + m.Emiss_yearly(1);
  m.g_rate_em_y = m.Emiss_yearly(1) / m.Emiss_gauge;
  m.Emiss_yearly_calib(1) = p.Emiss_yearly_0 * m.g_rate_em_y;

  // Biosphere.
  m.NPP = (1 + m.Tmixed(2) * p.heatstress) *
          ((p.fertil * std::log(m.Cat(2) / p.Cat0) + 1) * p.NPP0);
  m.humrelease = m.hum(2) / p.humtime;
  m.biorelease = (1 - p.humfrac) * (m.biom(2) / p.biotime);
  m.dCat1 = (m.biorelease + (m.Emiss_yearly_calib(1) + m.humrelease)) - m.NPP;
  m.Cat1 = m.dCat1 + m.Cat(2);
  m.biom(1) = m.biom(2) + m.NPP - m.biom(2) / p.biotime;
  m.hum(1) = ((p.humfrac * (m.biom(2) / p.biotime)) + m.hum(2)) - m.hum(2) / p.humtime;

  // Ocean carbon diffusion.
  for (int j = 1; j <= ndep - 1; j++) m.fluxC(j) = layer_flux(m, m.Con, j);
  m.Con1 = m.Con(2, 1) - m.fluxC(1);
  for (int j = 2; j <= ndep - 1; j++) m.Con(1, j) = (m.fluxC(j - 1) + m.Con(2, j)) - m.fluxC(j);
  m.Con(1, ndep) = m.Con(2, ndep) + m.fluxC(ndep - 1);

  // Atmosphere and mixed layer share their carbon.
  m.Ctot1 = m.Cat1 + m.Con1;
  solve_split(m);
  m.Cat(1) = m.Cax(p.niterclim);
  m.Con(1, 1) = m.Ctot1 - m.Cat(1);

  // Forcing and ocean heat.
  m.FCO2 = std::log(m.Cat(1) / p.Cat0) * p.forCO2;
  if (p.flag_nonCO2_force == 0)
    m.Fin = m.FCO2;
  else if (p.flag_nonCO2_force == 1)
    m.Fin = p.otherforcefac * m.FCO2;
  m.Fout = p.outrad * m.Tmixed(2);

  const RowVector& laydep = p.laydep;
  for (int j = 1; j <= ndep - 1; j++) m.fluxH(j) = layer_flux(m, m.Hon, j);
  m.Hon(1, 1) = (m.Hon(2, 1) - m.fluxH(1)) + (p.secyr * (m.Fin - m.Fout)) / p.seasurf;
  m.Ton(1, 1) = (m.Hon(1, 1) / laydep(1)) / p.heatcap;
  m.Tmixed(1) = m.Ton(1, 1);
  for (int j = 2; j <= ndep - 1; j++) {
    m.Hon(1, j) = (m.fluxH(j - 1) + m.Hon(2, j)) - m.fluxH(j);
    m.Ton(1, j) = (m.Hon(1, j) / laydep(j)) / p.heatcap;
  }
  m.Hon(1, ndep) = m.Hon(2, ndep) + m.fluxH(ndep - 1);
  m.Ton(1, ndep) = (m.Hon(1, ndep) / laydep(ndep)) / p.heatcap;
}

void CLIMATEBOX_CUM_EMISS(Model& m) {
  const Params& p = m.p;
  yearly_emissions(m);
  if (first_climate_step(m)) {
    m.Cum_emissions = p.Cum_emissions_0;
    m.Emiss_yearly_calib(2) = p.Emiss_yearly_0;
    m.Emiss_global = m.Emiss_yearly(1) / p.emiss_share - m.Emiss_yearly(1);
  }
  // the previous interval with the rest of the world before this step's growth
  m.Emiss_yearly(2) = m.Emiss_global + m.Emiss_yearly(2);
  m.Emiss_global = p.g_emiss_global * m.Emiss_global;
  m.Emiss_yearly(1) = m.Emiss_global + m.Emiss_yearly(1);
  m.g_rate_em_y = (m.Emiss_yearly(1) - m.Emiss_yearly(2)) / m.Emiss_yearly(2);
  m.Emiss_yearly_calib(1) = m.Emiss_yearly_calib(2) * (m.g_rate_em_y + 1);
  m.Cum_emissions += m.Emiss_yearly_calib(1);
  m.Tmixed(1) = p.slope_temp * m.Cum_emissions + p.intercept_temp;
}

void UPDATECLIMATE(Model& m) {
  const int fc = m.p.freqclim;
  if (m.t % fc == 0) {
    m.Tmixed(2) = m.Tmixed(1);
    m.Emiss_yearly_calib(2) = m.Emiss_yearly_calib(1);
    m.Cat(2) = m.Cat(1);
    m.biom(2) = m.biom(1);
    m.hum(2) = m.hum(1);
    for (int j = 1; j <= m.p.ndep; j++) {
      m.Con(2, j) = m.Con(1, j);
      m.Hon(2, j) = m.Hon(1, j);
      m.Ton(2, j) = m.Ton(1, j);
    }
  }
  // the buffer always holds the last 2 * freqclim periods, the current one first
  for (int k = 2 * fc - 1; k >= 1; k--) m.Emiss_TOT(k + 1) = m.Emiss_TOT(k);
}

}  // namespace tarvo
