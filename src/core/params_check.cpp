#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "core/params.hpp"

namespace tarvo {

namespace {
[[noreturn]] void reject(const char* group, const char* key, const std::string& what) {
  throw RunError(std::string("parameter file: \"") + group + "\" key \"" + key + "\": " + what);
}
void at_least(const char* group, const char* key, int value, int min, const char* why) {
  if (value < min)
    reject(group, key,
           "must be at least " + std::to_string(min) + ", got " + std::to_string(value) + why);
}
}  // namespace

// Values the file format accepts but the model cannot run with. Each would otherwise
// hang, divide by an unset value or index outside the state.
void check_params(const Params& p) {
  at_least("params", "N1", p.N1, 2, " (the initial machines come from other K-firms)");
  at_least("params", "N2", p.N2, 2, "");
  at_least("params", "T", p.T, 1, "");
  at_least("climparams", "freqclim", p.freqclim, 1, "");
  at_least("climparams", "niterclim", p.niterclim, 0, "");
  // K-firms start with sales only if one vintage's replacement investment is at least
  // one machine after rounding; otherwise the closing round of technical change of the
  // initial conditions finds K-firms without sales and without clients.
  const double machines_per_vintage = p.K0 / (1 + p.agemax) / p.dim_mach;
  if (!(machines_per_vintage > 0.5)) {
    std::ostringstream what;
    what << "parameter file: K0 / (1 + agemax) / dim_mach must be above 0.5, got "
         << machines_per_vintage
         << " (the initial replacement investment would round to no machine)";
    throw RunError(what.str());
  }
  // The initial machines of a C-firm are placed one at a time: counting down must reach 0.
  const double machines_per_firm = p.K0 / p.dim_mach;
  if (!(machines_per_firm < 9007199254740992.0)) {  // 2^53: from there on x - 1 == x
    std::ostringstream what;
    what << "parameter file: K0 / dim_mach must be below 2^53 machines, got "
         << machines_per_firm << " (the initial machines could never all be placed)";
    throw RunError(what.str());
  }
  // Initial machine ages are drawn in 1 .. 1 + agemax (whole periods).
  if (!(p.agemax >= 0)) {
    std::ostringstream what;
    what << "must be at least 0, got " << p.agemax
         << " (the initial machine ages are drawn in 1 .. 1 + agemax)";
    reject("params", "agemax", what.str());
  }
  // The first climate step comes in the first multiple of freqclim after t_start_climbox.
  const int first_climate_step =
      p.freqclim * ((p.t_start_climbox < 0 ? 0 : p.t_start_climbox) / p.freqclim + 1);
  if (first_climate_step <= p.T) {
    // Its previous-step values are filled only at the end of period freqclim.
    if (p.t_start_climbox < p.freqclim)
      reject("climparams", "t_start_climbox",
             "must be at least freqclim = " + std::to_string(p.freqclim) + ", got " +
                 std::to_string(p.t_start_climbox) +
                 " (the first climate step would run on unset previous-step values)");
    if (p.flag_cum_emissions == 0)
      at_least("climparams", "niterclim", p.niterclim, 2,
               " (the climate box takes at least one solver step)");
  }
  // The price and GDP bases of the carbon tax are set at the end of period 2.
  const int tax_path = p.flag_tax_CO2;
  if ((tax_path == 1 || tax_path == 3 || tax_path == 4) && p.freqclim <= 2 && p.freqclim <= p.T)
    throw RunError("parameter file: flag_tax_CO2 = " + std::to_string(tax_path) +
                   " with freqclim = " + std::to_string(p.freqclim) +
                   ": the carbon tax would be indexed to a price or GDP base that is set only "
                   "at the end of period 2 (freqclim must be at least 3)");
  // The climate box divides by every layer depth it uses.
  if (p.t_start_climbox < p.T) {
    for (int k = 1; k <= p.ndep; k++) {
      if (!(p.laydep(k) > 0)) {
        const std::string key = "laydep" + std::to_string(k);
        reject("climparams", key.c_str(),
               "must be positive for every layer up to ndep = " + std::to_string(p.ndep) +
                   (k > 5 ? " (only laydep1 .. laydep5 can be given)" : ""));
      }
    }
  }
}

}  // namespace tarvo
