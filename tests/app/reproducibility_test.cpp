// The same seed gives the same bytes in every result file: run after run, in a Release and
// a Debug build, and whatever the locale says about numbers. Another seed gives other files.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include "app/process.hpp"
#include "app/scenario.hpp"

namespace tarvo::testing {
namespace {

// One way to run the program: `edit` changes the parameter document before it is written, and
// `args` go on the command line after the seed.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  std::function<void(rapidjson::Document&)> edit;
};

// Full output past period 200 (where the firm productivity files begin), and the
// validation files (written every 50 periods).
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> s = {
      {"full output", {"-f", "1"}, [](rapidjson::Document& d) { set_int(d, "params", "T", 230); }},
      {"validation", {}, [](rapidjson::Document& d) {
         set_int(d, "params", "T", 100);
         set_int(d, "flags", "flag_validation", 1);
       }},
  };
  return s;
}

// Runs the program in a fresh temporary folder and returns the contents of its result files, keyed
// by path under output/. The texts are read into the map before the folder goes, so two runs can
// be compared afterwards. A failed run is recorded but still returns what it left.
std::map<std::string, std::string> files_of(const Scenario& s, const std::string& seed,
                                            const std::string& bin = TARVO_SFC_BIN,
                                            const std::map<std::string, std::string>& env = {}) {
  // The length of 1 is only a starting value: each scenario's edit sets its own T, 230 or 100.
  rapidjson::Document d = mid_document(1);
  s.edit(d);
  TempDir dir;
  write_file(dir.file("p.json"), to_json(d));
  std::vector<std::string> args{"p.json", "-s", seed};
  args.insert(args.end(), s.args.begin(), s.args.end());
  RunResult r = run(Launch(args, dir.path()).program(bin).environment(env));
  EXPECT_EQ(r.status, 0) << s.name << ": " << r.out;
  return output_files(dir.path());
}

// Equal sizes plus every name of `a` found in `b` mean the two sets of names are the same, so no
// file of `b` goes unchecked.
void expect_same_files(const std::map<std::string, std::string>& a,
                       const std::map<std::string, std::string>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (const auto& [name, text] : a) {
    ASSERT_EQ(b.count(name), 1u) << what << ": " << name;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
    EXPECT_TRUE(text == b.at(name)) << what << ": " << name << " differs";
  }
}

TEST(Reproducibility, SameSeedSameBytesOtherSeedOtherFiles) {
  for (const auto& s : scenarios()) {
    SCOPED_TRACE(s.name);
    const auto first = files_of(s, "3");
    // Without this, runs that wrote next to nothing would compare as equal.
    ASSERT_GT(first.size(), 2u);
    expect_same_files(first, files_of(s, "3"), "second run");
    const auto other = files_of(s, "4");
    ASSERT_EQ(other.size(), first.size());
    for (const auto& [name, text] : first) {
      if (name.rfind("errors/", 0) == 0 || text.empty()) continue;  // nothing to differ in
      // The seed ends the file name, so ymc_test_3.txt loses its last 6 characters and becomes
      // ymc_test_4.txt. The count of 6 holds only for a one-digit seed.
      const std::string other_name = name.substr(0, name.size() - 6) + "_4.txt";  // "_3.txt"
      ASSERT_EQ(other.count(other_name), 1u) << other_name;
      EXPECT_FALSE(text == other.at(other_name)) << name << " is the same for seeds 3 and 4";
    }
  }
}

TEST(Reproducibility, ReleaseAndDebugBuildsGiveTheSameBytes) {
#ifdef TARVO_SFC_TWIN_BIN
  for (const auto& s : scenarios()) {
    SCOPED_TRACE(s.name);
    expect_same_files(files_of(s, "5"), files_of(s, "5", TARVO_SFC_TWIN_BIN), "other build");
  }
#else
  GTEST_SKIP() << "built without tarvo_sfc_twin (TARVO_BUILD_TWIN=OFF)";
#endif
}

TEST(Reproducibility, LocaleWithDecimalCommaChangesNothing) {
  const char* german = "de_DE.UTF-8";
  locale_t loc = newlocale(LC_ALL_MASK, german, nullptr);
  if (loc == nullptr) GTEST_SKIP() << german << " is not installed (scripts/install-deps test)";
  // Copied into a string because the text belongs to the locale object, which is freed next.
  const std::string point = nl_langinfo_l(RADIXCHAR, loc);
  freelocale(loc);
  ASSERT_EQ(point, ",") << "the test needs a locale whose numbers have a decimal comma";
  for (const auto& s : scenarios()) {
    SCOPED_TRACE(s.name);
    // LC_ALL overrides LANG and the other LC_ variables, so the plain run does not depend on the
    // locale of whoever starts the tests.
    const auto plain = files_of(s, "6", TARVO_SFC_BIN, {{"LC_ALL", "C"}});
    const auto comma = files_of(s, "6", TARVO_SFC_BIN,
                                {{"LC_ALL", german}, {"LANG", german}, {"LC_NUMERIC", german}});
    expect_same_files(plain, comma, "decimal-comma locale");
  }
}

}  // namespace
}  // namespace tarvo::testing
