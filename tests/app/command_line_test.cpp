// The program's command line, parameter-file errors, progress messages and file selection,
// all through the real program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// Writes the document into the test's folder and returns the full path, ready to be the program's
// first argument. A second call in the same folder needs another name to keep both files.
std::string params_file(const TempDir& dir, const rapidjson::Document& d,
                        const char* name = "p.json") {
  const std::string path = dir.file(name);
  write_file(path, to_json(d));
  return path;
}

TEST(CommandLine, HelpShowsOptionsAndExitsZero) {
  TempDir dir;
  RunResult r = run_program({"--help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // Substrings are looked for, not the whole help text, so layout may change freely. The defaults
  // are pinned, though: run name "test" and seed 1 also form file names expected further down,
  // such as ymc_test_1.txt.
  for (const char* text :
       {"TARVO_SFC, the Tarvo Stock Flow Consistent model", "A path to the json input file",
        "-r,--run TEXT=test", "A name for the run (without spaces)", "-s INT:POSITIVE=1",
        "A seed (positive integer)", "If set to 1, full output will be saved",
        "If set to 1, print error messages to the console",
        "If set to 1, print simulation progress", "-h,--help", "Print this help message and exit"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  EXPECT_FALSE(exists(dir.file("output")));
}

TEST(CommandLine, BadCommandLinesFailBeforeAnyFolderIsMade) {
  TempDir dir;
  const std::string p = params_file(dir, small_document());
  // The option cases start with a usable parameter file, so the option alone can cause the
  // failure. Only a non-zero status is asked for, not a particular value.
  const std::vector<std::vector<std::string>> cases = {
      {},                              // no parameter file
      {dir.file("missing.json")},      // not an existing file
      {p, "-s", "0"},                  // seed must be positive
      {p, "-s", "-3"},
      {p, "-s", "x"},
      {p, "-f", "1.5"},                // not an integer
      {p, "--unknown"},
  };
  // The last argument labels a failure; the empty case needs its own label because back() on an
  // empty vector is undefined.
  for (const auto& args : cases) {
    RunResult r = run_program(args, dir.path());
    EXPECT_NE(r.status, 0) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(exists(dir.file("output"))) << (args.empty() ? "" : args.back());
  }
}

// The inputs fail at different stages: the folder at the command-line check, the lone brace in the
// JSON parser, and the file without permissions when it is opened. The last two exist as files, so
// they pass the first check and end with status 1 and an exact message.
TEST(CommandLine, UnreadableAndUnparsableParameterFiles) {
  TempDir dir;
  // a folder exists but cannot be read as a file (also for root)
  mkdir(dir.file("folder.json").c_str(), 0755);
  RunResult r = run_program({dir.file("folder.json")}, dir.path());
  // CLI11 accepts only files; a folder is refused by the command-line check
  EXPECT_NE(r.status, 0);

  write_file(dir.file("brace.json"), "{");
  r = run_program({dir.file("brace.json")}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Parsing of input file failed!\n");
  EXPECT_FALSE(exists(dir.file("output")));

  // The content is valid JSON, so a parse error cannot stand in for the expected open error.
  write_file(dir.file("noread.json"), "{}");
  chmod(dir.file("noread.json").c_str(), 0);
  if (geteuid() != 0) {  // root reads any file
    r = run_program({dir.file("noread.json")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Could not open input file for reading!\n");
  }
}

TEST(CommandLine, UnusableParameterFilesNameGroupAndKey) {
  // The edit spoils one thing in a fresh document; the message is the program's entire standard
  // output apart from the closing newline.
  struct Case {
    std::function<void(rapidjson::Document&)> edit;
    std::string message;
  };
  // The messages tell apart a missing key, a wrong type, a value out of range, a short array and a
  // missing or misshapen group. N1 = 200.0 is refused although its value is whole, because the
  // check looks at how the number is written.
  const std::vector<Case> cases = {
      {[](auto& d) { remove_key(d, "params", "mi1"); },
       "parameter file: \"params\" key \"mi1\": missing"},
      {[](auto& d) { set_real(d, "params", "N1", 200.0); },
       "parameter file: \"params\" key \"N1\": must be an integer number, got a number with a "
       "fraction or exponent"},
      {[](auto& d) {
         // Each group is an array whose first element holds the keys, hence the [0]. A literal
         // needs no allocator here, as RapidJSON only keeps a reference to it.
         d["flags"][0]["flag_tax_CO2"].SetString("yes");
       },
       "parameter file: \"flags\" key \"flag_tax_CO2\": must be an integer number, got a string"},
      {[](auto& d) { d["inits"][0]["K0"].SetBool(true); },
       "parameter file: \"inits\" key \"K0\": must be a number, got a boolean"},
      {[](auto& d) { d.RemoveMember("climinits"); }, "parameter file: \"climinits\": missing"},
      {[](auto& d) { d["flags"].SetObject(); },
       "parameter file: \"flags\": must be an array whose first element is an object"},
      {[](auto& d) { set_int(d, "climparams", "ndep", 4); },
       "parameter file: \"climparams\" key \"ndep\": must be at least 5, got 4"},
      {[](auto& d) { set_int(d, "climshockparams", "nshocks", 8); },
       "parameter file: \"climshockparams\" key \"nshocks\": must be at least 9, got 8"},
      {[](auto& d) { d["shocks_kfirms"].PopBack(); },
       "parameter file: \"shocks_kfirms\": holds 2 numbers, needs at least N1 = 3"},
      {[](auto& d) { d.RemoveMember("shock_scalar"); },
       "parameter file: \"shock_scalar\": missing"},
      {[](auto& d) { set_int(d, "params", "N1", 1); },
       "parameter file: \"params\" key \"N1\": must be at least 2, got 1 (the initial machines "
       "come from other K-firms)"},
      {[](auto& d) {
         // Six layers satisfy the minimum of 5, so the run gets past that check and fails on the
         // sixth layer's depth instead.
         set_int(d, "climparams", "ndep", 6);
         set_int(d, "climparams", "t_start_climbox", 4);  // the climate box runs
       },
       "parameter file: \"climparams\" key \"laydep6\": must be positive for every layer up to "
       "ndep = 6 (only laydep1 .. laydep5 can be given)"},
  };
  // Folder and document are made anew for each case, so no edit carries over and an output folder
  // could only come from the case at hand.
  for (const auto& c : cases) {
    TempDir dir;
    rapidjson::Document d = small_document();
    // the small economy keeps three K-firm shocks
    d["shocks_kfirms"].Erase(d["shocks_kfirms"].Begin() + 3, d["shocks_kfirms"].End());
    // The edit must follow the trimming: PopBack then leaves 2 of the 3 shocks, which is the count
    // the message quotes against N1 = 3.
    c.edit(d);
    RunResult r = run_program({params_file(dir, d)}, dir.path());
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, c.message + "\n");
    EXPECT_FALSE(exists(dir.file("output"))) << c.message;
  }
}

TEST(CommandLine, RunNamesThatCouldLeaveTheOutputFolderAreRejected) {
  TempDir dir;
  const std::string p = params_file(dir, small_document(1));
  // These cover a parent folder, a path separator, a leading dot, an empty name, a control
  // character and a space. A dot is refused only in some places: the accepted name below has one
  // in the middle.
  for (const char* name : {"../x", "a/b", ".hidden", "", "tab\tname", "sp ace"}) {
    RunResult r = run_program({p, "-r", name}, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ(r.out.rfind("run name \"", 0), 0u) << r.out;
    EXPECT_FALSE(exists(dir.file("output"))) << name;
  }
  // The tab comes back as the four visible characters \x09, so the message stays on one line and
  // shows what was wrong.
  RunResult r = run_program({p, "-r", "tab\tname"}, dir.path());
  EXPECT_EQ(r.out, "run name \"tab\\x09name\": may hold only letters, digits, '-', '_' and '.'\n");
  // The accepted name uses letters, a digit and all three permitted signs; name and seed then
  // appear unchanged in the error file's name.
  r = run_program({p, "-r", "Base-2.run_x", "-s", "7"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(exists(dir.file("output/errors/Errors_Base-2.run_x_7.txt")));
}

TEST(CommandLine, UnwritableOutputIsAnError) {
  {
    TempDir dir;
    const std::string p = params_file(dir, small_document(1));
    write_file(dir.file("output"), "a file where the folder should be");
    RunResult r = run_program({p}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot write output: not a folder\n");
  }
  {
    TempDir dir;
    const std::string p = params_file(dir, small_document(1));
    mkdir(dir.file("output").c_str(), 0755);
    // A folder with the result file's name makes opening fail for root too, which removing
    // permissions would not. The name follows from the default run name and seed, and the message
    // ends with the system's own error text.
    mkdir(dir.file("output/ymc_test_1.txt").c_str(), 0755);  // cannot be opened as a file
    RunResult r = run_program({p}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot write output/ymc_test_1.txt: Is a directory\n");
  }
}

TEST(CommandLine, VerboseMessagesOfStartAndFirstPeriod) {
  TempDir dir;
  RunResult r = run_program({params_file(dir, small_document(2)), "-v", "1"}, dir.path());
  std::vector<std::string> l = lines(r.out);
  // The list is compared from the first line on, so order counts and an extra message anywhere
  // before the start of period 2 breaks the match. Later output is not compared.
  const std::vector<std::string> head = {
      "Finished parsing input file",
      "Exiting function SETPARAMS",
      "Finished creating output folders",
      "Finished creating output file names",
      "Exiting function RESIZE",
      "Exiting function INITIALIZE; Entering simulation loop",
      "Entering simulation period 1",
      "Exiting function SETVARS in period 1",
      "Exiting function DEPOSITINTEREST in period 1",
      "Exiting function MACH in period 1",  // freqclim = 4: no CLIMATE_POLICY in period 1
      "Exiting function TOTCREDIT in period 1",
      "Exiting function LOANRATES in period 1",
      "Exiting function BROCHURE in period 1",
      "Exiting function INVEST in period 1",
      "Exiting function ALLOCATECREDIT in period 1",
      "Exiting function PRODMACH in period 1",
      "Exiting function EMISS_IND in period 1",
      "Exiting function ENERGY in period 1",
      "Exiting function PAY_LAB_INV in period 1",
      "Exiting function COMPET2 in period 1",
      "Exiting function PROFIT in period 1",
      "Exiting function MACRO in period 1",
      "Exiting function ENTRYEXIT in period 1",
      "Exiting function BANKING in period 1",
      "Exiting function BAILOUT in period 1",
      "Exiting function GOV_BUDGET in period 1",
      "Exiting function TAYLOR in period 1",
      "Exiting function SETTLEMENT in period 1",
      "Exiting function TECHANGEND in period 1",
      "Exiting function SHOCKS in period 1",
      "Exiting function DEPOSITCHECK in period 1",
      "Exiting function NEGATIVITYCHECK in period 1",
      "Exiting function CHECKSUMS in period 1",
      "Exiting function ADJUSTSTOCKS in period 1",
      "Exiting function SFC_CHECK in period 1",
      "Exiting function SAVE in period 1",
      "Exiting function UPDATE in period 1",
      "Exiting function UPDATECLIMATE in period 1",
      "Exiting function OVERBOOST; end of period 1",
      "Entering simulation period 2",
  };
  // This has to be an ASSERT: the loop below indexes l by the length of head and would read past
  // the end of a shorter output.
  ASSERT_GE(l.size(), head.size()) << r.out;
  for (size_t k = 0; k < head.size(); k++) EXPECT_EQ(l[k], head[k]) << "line " << k + 1;
}

TEST(CommandLine, ClimateStepsAppearOnlyInTheirPeriods) {
  TempDir dir;
  rapidjson::Document d = small_document(2);
  // With a frequency of 1 the policy step already runs in period 1, unlike in the message list
  // above, where the frequency is 4.
  set_int(d, "climparams", "freqclim", 1);
  set_int(d, "climparams", "t_start_climbox", 1);  // the first climate step needs a roll-over
  // This flag swaps the SHOCKS step for SINGLESHOCK, so one message must appear and the other must
  // not.
  set_int(d, "flags", "flag_exogenousshocks", 1);
  RunResult r = run_program({params_file(dir, d), "-v", "1"}, dir.path());
  for (const char* text : {"Exiting function CLIMATE_POLICY in period 1",
                           "Exiting function CLIMATEBOX in period 2",
                           "Exiting function SINGLESHOCK in period 1"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  EXPECT_EQ(r.out.find("Exiting function CLIMATEBOX in period 1"), std::string::npos);
  // The text stops before the period number, so it rules out the step in every period of the run.
  EXPECT_EQ(r.out.find("Exiting function SHOCKS in period"), std::string::npos);
}

TEST(CommandLine, SwitchesSelectTheResultFiles) {
  // Entries in present and absent are file name stems, completed below with run name and seed;
  // args are appended to the common arguments.
  struct Case {
    std::vector<std::string> args;
    std::function<void(rapidjson::Document&)> edit;
    std::vector<std::string> present, absent;
  };
  const std::vector<std::string> full = {"out", "A1", "A2", "A1_all", "A2_all", "A1all_en",
                                         "A2all_en", "A1all_ef", "A2all_ef", "NW1all", "NW2all",
                                         "NWBall", "Deb2all"};
  auto none = [](rapidjson::Document&) {};
  // Without switches the run writes ymc; -f 1 replaces it with the full set and -f 2 drops both. A
  // shock experiment writes resultsexp in place of ymc, adding shockpars unless exogenous shocks
  // are on, and it takes precedence over validation when both flags are set.
  std::vector<Case> cases = {
      {{}, none, {"ymc"}, {"out", "resultsexp"}},
      {{"-f", "1"}, none, full, {"ymc"}},
      {{"-f", "2"}, none, {}, {"ymc", "out"}},
      {{}, [](auto& d) { set_int(d, "flags", "flag_shockexperiment", 1); },
       {"resultsexp", "shockpars"}, {"ymc"}},
      {{}, [](auto& d) {
         set_int(d, "flags", "flag_shockexperiment", 1);
         set_int(d, "flags", "flag_exogenousshocks", 1);
       },
       {"resultsexp"}, {"shockpars", "ymc"}},
      {{}, [](auto& d) {
         set_int(d, "flags", "flag_shockexperiment", 1);
         set_int(d, "flags", "flag_validation", 1);
       },
       {"resultsexp"}, {"validation1_7.txt", "ymc"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    rapidjson::Document d = small_document(1);
    c.edit(d);
    std::vector<std::string> args = {params_file(dir, d), "-r", "base", "-s", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // The error file is expected whatever the switches, even with -f 2, where no result file is
    // named as present.
    EXPECT_TRUE(exists(dir.file("output/errors/Errors_base_7.txt")));
    for (const auto& f : c.present)
      EXPECT_TRUE(exists(dir.file("output/" + f + "_base_7.txt"))) << f;
    for (const auto& f : c.absent) {
      // An entry that already contains .txt is a complete name: validation1_7.txt is used as it
      // stands, while ymc becomes ymc_base_7.txt.
      const std::string name = f.find(".txt") != std::string::npos ? f : f + "_base_7.txt";
      EXPECT_FALSE(exists(dir.file("output/" + name))) << f;
    }
  }
  // validation names carry no run name
  TempDir dir;
  rapidjson::Document d = small_document(1);
  set_int(d, "flags", "flag_validation", 1);
  RunResult r = run_program({params_file(dir, d), "-r", "base", "-s", "7"}, dir.path());
  ASSERT_EQ(r.status, 0);
  // Since only number and seed form these names, runs with the same seed in one working folder
  // share them, whatever -r says.
  for (int k = 1; k <= 12; k++)
    EXPECT_TRUE(exists(dir.file("output/validation" + std::to_string(k) + "_7.txt"))) << k;
  EXPECT_FALSE(exists(dir.file("output/ymc_base_7.txt")));
}

TEST(CommandLine, ResultsGoUnderTheWorkingFolderWhereverTheProgramIs) {
  TempDir dir;
  const std::string p = params_file(dir, small_document(1));
  RunResult r = run_program({p, "-r", "here"}, dir.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(exists(dir.file("output/ymc_here_1.txt")));
  EXPECT_TRUE(exists(dir.file("output/errors/Errors_here_1.txt")));
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// A fatal model error: shown on the console error stream only with -c non-zero, always in
// the run's error file, status 1.
TEST(CommandLine, FatalErrorGoesToTheConsoleOnlyWithCerr) {
  // The failure does not depend on the seed: the single bank draws a capacity of at least 20,
  // which can never equal the 12 C-firms, so every attempt misses.
  const std::string what =
      "bank capacities for C-firms drawn between pareto_k = 20 and pareto_p = 60 cannot add "
      "up to N2 = 12 over NB = 1 banks (no exact sum in 1000000 attempts)";
  for (const char* c : {"0", "1"}) {
    TempDir dir;
    rapidjson::Document d = small_document(2);
    set_real(d, "params", "pareto_k", 20);
    write_file(dir.file("p.json"), to_json(d));
    // The parameter file is given by its bare name, so it is found only if the program runs in the
    // test's folder.
    RunResult r = run_program({"p.json", "-c", c, "-r", "x"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Wrapping c in a string compares the text; comparing the pointers would not. The console
    // version carries an "ERROR:" prefix that the file version below lacks.
    EXPECT_EQ(r.err, std::string(c) == "1" ? "\n\n ERROR: " + what + "\n" : "");
    EXPECT_EQ(read_file(dir.file("output/errors/Errors_x_1.txt")), "\n " + what + "\n");
  }
}

}  // namespace
}  // namespace tarvo::testing
