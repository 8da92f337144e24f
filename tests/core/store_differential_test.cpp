// The sparse machine store against the literal dense one: the program and its reference
// build tarvo_sfc_dense run the same scenarios, and every result file, the error file, the
// exit status and both console streams must be byte-identical. The scenarios reach every
// step that touches machines: scrapping, production planning, delivery and cancellation,
// capital damage of each mode, the single-shock experiment (with a firm that loses all its
// efficiency), exit and entry with second-hand machines, full and validation output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

struct Setting {
  const char* group;
  const char* key;
  double value;
  bool integer;
};
Setting flag(const char* key, int v) { return {"flags", key, double(v), true}; }
Setting real(const char* group, const char* key, double v) { return {group, key, v, false}; }

struct Scenario {
  const char* name;
  int N1, N2, T;
  std::vector<Setting> set;
  std::vector<std::string> args;
  std::vector<int> seeds;
  int min_rows;              // periods both runs must write, so the comparison covers them
  double shocks_firms = -1;  // >= 0: every element of shocks_kfirms and shocks_cfirms
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

void set_array(rapidjson::Document& d, const char* key, int n, double v) {
  rapidjson::Value a(rapidjson::kArrayType);
  for (int k = 0; k < n; k++) a.PushBack(v, d.GetAllocator());
  d.RemoveMember(key);
  d.AddMember(rapidjson::Value(key, d.GetAllocator()), a, d.GetAllocator());
}

std::string parameter_file(const Scenario& s) {
  rapidjson::Document d = baseline_document();
  set_int(d, "params", "N1", s.N1);
  set_int(d, "params", "N2", s.N2);
  set_int(d, "params", "T", s.T);
  for (const Setting& x : s.set) {
    if (x.integer)
      set_int(d, x.group, x.key, static_cast<int>(x.value));
    else
      set_real(d, x.group, x.key, x.value);
  }
  if (s.shocks_firms >= 0) {
    set_array(d, "shocks_kfirms", s.N1, s.shocks_firms);
    set_array(d, "shocks_cfirms", s.N2, s.shocks_firms);
  }
  return to_json(d);
}

struct ProgramRun {
  RunResult result;
  std::map<std::string, std::string> files;  // every file under output/, by relative path
};

ProgramRun run(const std::string& binary, const std::string& params, const Scenario& s, int seed) {
  TempDir dir;
  write_file(dir.file("p.json"), params);
  std::vector<std::string> args = {"p.json", "-r", s.name, "-s", std::to_string(seed)};
  args.insert(args.end(), s.args.begin(), s.args.end());
  ProgramRun r{run_binary(binary, args, dir.path()), {}};
  const fs::path out = fs::path(dir.path()) / "output";
  if (fs::exists(out))
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file())
        r.files[fs::relative(e.path(), out).string()] = read_file(e.path().string());
  return r;
}

int result_rows(const ProgramRun& r) {
  int rows = 0;
  for (const auto& [name, text] : r.files) {
    if (name.rfind("errors/", 0) == 0) continue;
    int n = 0;
    for (char c : text) n += c == '\n';
    rows = std::max(rows, n);
  }
  return rows;
}

class StoreDifferential : public ::testing::TestWithParam<Scenario> {};

TEST_P(StoreDifferential, SparseAndDenseStoresWriteTheSameBytes) {
  const Scenario& s = GetParam();
  const std::string params = parameter_file(s);
  for (int seed : s.seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ProgramRun sparse = run(TARVO_SFC_BIN, params, s, seed);
    const ProgramRun dense = run(TARVO_SFC_DENSE_BIN, params, s, seed);
    EXPECT_GE(result_rows(sparse), s.min_rows) << sparse.result.out;
    EXPECT_EQ(sparse.result.status, dense.result.status);
    EXPECT_EQ(sparse.result.out, dense.result.out);
    EXPECT_EQ(sparse.result.err, dense.result.err);
    ASSERT_FALSE(sparse.files.empty());
    EXPECT_TRUE(sparse.files.count("errors/Errors_" + std::string(s.name) + "_" +
                                   std::to_string(seed) + ".txt"));
    for (const auto& [name, text] : sparse.files) {
      auto other = dense.files.find(name);
      if (other == dense.files.end()) {
        ADD_FAILURE() << name << " written by the sparse build only";
        continue;
      }
      EXPECT_TRUE(text == other->second) << name << " differs";
    }
    for (const auto& [name, text] : dense.files)
      EXPECT_TRUE(sparse.files.count(name)) << name << " written by the dense build only";
  }
}

// Damage scenarios start the climate box early so that shocks begin in period 13.
const std::vector<Setting> kDamageStart = {{"climparams", "t_start_climbox", 8, true}};
std::vector<Setting> with(std::vector<Setting> a, const std::vector<Setting>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Setting> damages(int mode, double b0) {
  return with(kDamageStart,
              {flag("flag_capshocks", mode), flag("flag_outputshocks", mode),
               flag("flag_inventshocks", mode), flag("flag_prodshocks2", 3),
               real("climshockparams", "b6_0", b0), real("climshockparams", "b7_0", b0),
               real("climshockparams", "b8_0", b0), real("climshockparams", "b2_0", 50)});
}
// Shape parameters small enough for the beta draws of the single-shock experiment.
const std::vector<Setting> kSmallShapes = {
    real("climshockparams", "b1_0", 2), real("climshockparams", "b2_0", 2),
    real("climshockparams", "b6_0", 2), real("climshockparams", "b7_0", 2),
    real("climshockparams", "b8_0", 2), real("climshockparams", "b9_0", 2)};

const std::vector<Setting> kSingleShock = {flag("flag_exogenousshocks", 1),
                                           flag("flag_shockexperiment", 1)};

INSTANTIATE_TEST_SUITE_P(
    Scenarios, StoreDifferential,
    ::testing::Values(
        // The default scenario, shortened; the benchmark runs all 600 periods.
        Scenario{"baseline", 50, 200, 200, {}, {}, {1, 2}, 200},
        Scenario{"small", 6, 24, 120, {}, {}, {1, 2, 3}, 120},
        Scenario{"tiny", 3, 12, 80, {}, {}, {4, 5}, 80},
        Scenario{"full_output", 6, 24, 60, {}, {"-f", "1"}, {6, 7}, 59},
        Scenario{"validation", 6, 24, 60, {flag("flag_validation", 1)}, {}, {8}, 60},
        Scenario{"damage_firm_specific", 6, 24, 80, damages(1, 20), {}, {1, 2}, 80},
        Scenario{"damage_aggregate", 6, 24, 80, damages(2, 500), {}, {1, 2}, 80},
        Scenario{"damage_weighted", 6, 24, 80, damages(3, 500), {}, {1, 2}, 80},
        // so heavy that the second-hand market runs dry: both stop with the same error
        Scenario{"damage_heavy", 6, 24, 80, damages(2, 100), {"-c", "1"}, {1}, 30},
        Scenario{"vintage_productivity", 6, 24, 80,
                 with(kDamageStart, {flag("flag_prodshocks1", 6), flag("flag_prodshocks2", 1),
                                     real("climshockparams", "b1_0", 200),
                                     real("climshockparams", "b2_0", 50)}),
                 {}, {1}, 80},
        Scenario{"single_shock_drawn", 6, 24, 320,
                 with(with(kSingleShock, kSmallShapes),
                      {flag("flag_capshocks", 1), flag("flag_outputshocks", 1),
                       flag("flag_inventshocks", 1), flag("flag_prodshocks1", 6),
                       flag("flag_prodshocks2", 3), flag("flag_RDshocks", 1),
                       real("", "shock_scalar", 0.1)}),
                 {}, {1, 2}, 300, 0.1},
        Scenario{"single_shock_uniform", 6, 24, 320,
                 with(kSingleShock, {flag("flag_uniformshocks", 1), flag("flag_capshocks", 3),
                                     flag("flag_outputshocks", 3), flag("flag_prodshocks2", 3)}),
                 {}, {2}, 300, 0.05},
        // C-firms lose all their energy efficiency, then all their labour productivity: the
        // cells they do not hold add 0 times an infinite cost to their average unit cost
        Scenario{"single_shock_no_efficiency", 6, 24, 305,
                 with(kSingleShock, {flag("flag_uniformshocks", 1), flag("flag_prodshocks2", 2)}),
                 {}, {1}, 300, 1.0},
        Scenario{"single_shock_no_productivity", 6, 24, 305,
                 with(kSingleShock, {flag("flag_uniformshocks", 1), flag("flag_prodshocks2", 1)}),
                 {}, {1}, 300, 1.0},
        Scenario{"scrap_age", 6, 24, 100, {flag("flag_scrap_age", 1)}, {}, {1, 2}, 100},
        Scenario{"carbon_tax", 6, 24, 80,
                 {flag("flag_tax_CO2", 2), real("inits", "t_CO2_0", 0.05),
                  real("inits", "t_CO2_en_0", 0.05)},
                 {}, {1}, 80},
        Scenario{"energy_price_shock", 6, 24, 260, {flag("flag_energyshocks", 1)}, {}, {1}, 260},
        // A selection that favours the less competitive firms (the sign of chi reversed)
        // makes C-firms of a small economy exit every period from period 80 on: entrants
        // take second-hand machines.
        Scenario{"churn", 6, 24, 150, {real("params", "chi", 5)}, {}, {1, 2, 3}, 150},
        Scenario{"baseline_full_output", 50, 200, 60, {flag("flag_validation", 1)},
                 {"-f", "1"}, {3}, 59},
        Scenario{"churn_damage", 6, 24, 120, with(damages(2, 500), {real("params", "chi", 5)}),
                 {}, {4, 5}, 90},
        Scenario{"churn_entry_by_banks", 6, 24, 150,
                 {real("params", "chi", 5), flag("flag_entry", 1)}, {"-f", "1"}, {6}, 149}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing
