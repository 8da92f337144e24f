#include <algorithm>
#include <cmath>

#include "climate/steps.hpp"

namespace tarvo {

namespace {

// The energy tax of the GDP-indexed path; from period 200 the two tightening scenarios
// raise its base by `factor` at each call up to period 212.
void gdp_indexed_energy_tax(Model& m) {
  const int t = m.t, desc = m.p.flag_desc;
  double& base = m.p.t_CO2_en_0;
  if ((desc == 1 || desc == 4) && t > 199) {
    const double factor = (desc == 1) ? 2 : 1.5;
    if (t == 200) {
      m.GDP_init = m.GDP_n(2);
      base = factor * m.t_CO2_en;
    } else if (t >= 201 && t <= 212) {
      base = factor * base;
    }
  }
  m.t_CO2_en = base * m.GDP_n(2) / m.GDP_init;
}

}  // namespace

void CLIMATE_POLICY(Model& m) {
  const Params& p = m.p;
  const int since_start = m.t - p.t_start_climbox;  // periods, negative before the start
  switch (p.flag_tax_CO2) {
    case 1:
      m.t_CO2 = p.t_CO2_0 * m.cpi(2) / m.cpi_init;
      m.t_CO2_en = p.t_CO2_en_0 * m.cpi(2) / m.cpi_init;
      break;
    case 2:
      m.t_CO2 = p.t_CO2_0 + since_start / p.tc1;
      m.t_CO2_en = p.t_CO2_en_0 + since_start / p.tc1;
      break;
    case 3:
      m.t_CO2 = std::pow(p.tc2, since_start) * p.t_CO2_0 * m.cpi(2) / m.cpi_init;
      m.t_CO2_en = std::pow(p.tc2, since_start) * p.t_CO2_en_0 * m.cpi(2) / m.cpi_init;
      break;
    case 4:
      m.t_CO2 = p.t_CO2_0 * m.GDP_n(2) / m.GDP_init;
      gdp_indexed_energy_tax(m);
      break;
    default:
      break;  // both rates stay as they are
  }
  m.t_CO2 = std::max(m.t_CO2, 0.0);
  m.t_CO2_en = std::max(m.t_CO2_en, 0.0);
}

}  // namespace tarvo
