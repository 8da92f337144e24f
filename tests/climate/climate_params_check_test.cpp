// Parameter combinations under which the climate box or the carbon tax cannot run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/params.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// The reason check_params gives for the document, or "" when it accepts it.
std::string rejection(const rapidjson::Document& d) {
  // SETPARAMS stays outside the try, so an error thrown while the document is being read fails the
  // test instead of passing for a verdict of check_params.
  Params p;
  SETPARAMS(d, p);
  try {
    check_params(p);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

// One document to judge. The edit is applied to a fresh small document of T periods; T is part of
// the case because several combinations are accepted just because the run ends before the unset
// value would be read.
struct Case {
  const char* name;
  int T;
  std::function<void(rapidjson::Document&)> edit;
  std::string message;  // empty: accepted
};

TEST(ClimateParamsCheck, CombinationsThatWouldUseUnsetValues) {
  const std::string early_start =
      "parameter file: \"climparams\" key \"t_start_climbox\": must be at least freqclim = 4, "
      "got 3 (the first climate step would run on unset previous-step values)";
  // Both lambdas are built while the table is filled and run later, so the inner one must copy
  // path and freqclim; references to the outer parameters would dangle by then.
  auto tax = [](int path, int freqclim) {
    return [=](rapidjson::Document& d) {
      set_int(d, "flags", "flag_tax_CO2", path);
      set_int(d, "climparams", "freqclim", freqclim);
    };
  };
  // Builds the expected text from the same two numbers that tax() writes, so a row such as tax(4,
  // 2) with unset_base(4, 2) cannot disagree with its own edit.
  auto unset_base = [](int path, int freqclim) {
    return "parameter file: flag_tax_CO2 = " + std::to_string(path) + " with freqclim = " +
           std::to_string(freqclim) +
           ": the carbon tax would be indexed to a price or GDP base that is set only at the "
           "end of period 2 (freqclim must be at least 3)";
  };
  // The rows come in pairs around each limit: start 3 is refused and 4 accepted with freqclim = 4,
  // and the GDP-indexed tax is refused with freqclim 2 and accepted with 3. A row that is accepted
  // next to a refused one shows which condition lifts the refusal.
  const std::vector<Case> cases = {
      {"climate box starting before the first roll-over", 10,
       [](auto& d) { set_int(d, "climparams", "t_start_climbox", 3); }, early_start},
      {"negative start", 10, [](auto& d) { set_int(d, "climparams", "t_start_climbox", -1); },
       "parameter file: \"climparams\" key \"t_start_climbox\": must be at least freqclim = 4, "
       "got -1 (the first climate step would run on unset previous-step values)"},
      {"early start in the cumulative variant", 10,
       [](auto& d) {
         // The start rule holds for the cumulative variant too, whereas the solver-slot rule
         // further down is waived for it.
         set_int(d, "climparams", "t_start_climbox", 3);
         set_int(d, "flags", "flag_cum_emissions", 1);
       },
       early_start},
      {"early start but the run ends before the first step", 3,
       [](auto& d) { set_int(d, "climparams", "t_start_climbox", 3); }, ""},
      {"start at freqclim", 10, [](auto& d) { set_int(d, "climparams", "t_start_climbox", 4); },
       ""},
      {"one solver slot", 10,
       [](auto& d) {
         // A start of 4 passes the start rule, which leaves niterclim as the reason for the
         // refusal.
         set_int(d, "climparams", "t_start_climbox", 4);
         set_int(d, "climparams", "niterclim", 1);
       },
       "parameter file: \"climparams\" key \"niterclim\": must be at least 2, got 1 (the "
       "climate box takes at least one solver step)"},
      {"one solver slot, cumulative variant", 10,
       [](auto& d) {
         set_int(d, "climparams", "t_start_climbox", 4);
         set_int(d, "climparams", "niterclim", 1);
         set_int(d, "flags", "flag_cum_emissions", 1);
       },
       ""},
      {"one solver slot, climate box never runs", 10,
       [](auto& d) { set_int(d, "climparams", "niterclim", 1); }, ""},
      {"price-indexed tax every period", 10, tax(1, 1), unset_base(1, 1)},
      {"price-indexed tax every second period", 10, tax(1, 2), unset_base(1, 2)},
      {"exponential tax every period", 10, tax(3, 1), unset_base(3, 1)},
      {"GDP-indexed tax every second period", 10, tax(4, 2), unset_base(4, 2)},
      {"GDP-indexed tax every third period", 10, tax(4, 3), ""},
      {"linear tax every period", 10, tax(2, 1), ""},
      {"no tax every period", 10, tax(0, 1), ""},
      {"price-indexed tax every second period in a one-period run", 1, tax(1, 2), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case keeps one edit from leaking into the next.
    rapidjson::Document d = small_document(c.T);
    c.edit(d);
    EXPECT_EQ(rejection(d), c.message);
  }
}

TEST(ClimateParamsCheck, RejectedAtStartOnStandardOutput) {
  TempDir dir;
  rapidjson::Document d = small_document(10);
  // Keeps the first three entries, one for each K-firm of the small economy.
  d["shocks_kfirms"].Erase(d["shocks_kfirms"].Begin() + 3, d["shocks_kfirms"].End());
  set_int(d, "flags", "flag_tax_CO2", 3);
  set_int(d, "climparams", "freqclim", 2);
  const std::string file = dir.file("params.json");
  write_file(file, to_json(d));
  // Runs the whole program on the file. The exact match on r.out, newline included, also shows
  // that nothing else reaches standard output before the run stops with status 1.
  RunResult r = run_program({file}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "parameter file: flag_tax_CO2 = 3 with freqclim = 2: the carbon tax would be indexed "
            "to a price or GDP base that is set only at the end of period 2 (freqclim must be at "
            "least 3)\n");
}

}  // namespace
}  // namespace tarvo::testing
