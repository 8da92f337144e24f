// The aggregate results files: columns, widths, precisions, and which files a run writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/output_fixture.hpp"
#include "output/steps.hpp"

namespace tarvo::testing {
namespace {

// N1 = 3, N2 = 200, so that there are ten banks.
rapidjson::Document ten_bank_document(int T = 5) {
  rapidjson::Document d = small_document(T);
  // Changed before the model is built, because output_model sizes the banks and vectors from the
  // document.
  set_int(d, "params", "N2", 200);
  return d;
}

// Every value a row reads, each with its own easily checked value; the previous-period
// slots hold values that would show if a column read the wrong row.
void set_aggregates(Model& m) {
  m.t = 3;
  m.GDP_n(1) = 0.5;  // a year's GDP is 2
  m.GDP_n(2) = 999;
  m.GDP_r(1) = 3;
  m.GDP_r(2) = 2;
  m.Investment_r = 5;
  m.Q1tot = 7;
  m.Q2tot = 11;
  m.Consumption_r = 13;
  m.Pitot1 = 17;
  m.Pitot2 = 19;
  for (int i = 1; i <= m.p.N1; i++) {
    m.Deposits_1(1, i) = i;  // sum 6
    m.Deposits_1(2, i) = 1000;
    m.NW_1(1, i) = 10 * i;  // sum 60
    m.NW_1(2, i) = 1000;
    m.RD(1, i) = 0.5 * i;  // sum 3
    m.RD(2, i) = 1000;
    m.Dividends_1(i) = i;  // sum 6
  }
  m.exiting_1(1) = 1;
  m.exiting_1(3) = 1;
  for (int j = 1; j <= m.p.N2; j++) {
    m.Deposits_2(1, j) = j;  // sum 20100
    m.Deposits_2(2, j) = 1000;
    m.Loans_2(1, j) = 2 * j;  // sum 40200
    m.Loans_2(2, j) = 1000;
    m.Inventories(1, j) = 0.5;  // sum 100
    m.Inventories(2, j) = 1000;
    m.N(1, j) = 0.25;  // sum 50
    m.N(2, j) = 1000;
    m.CapitalStock(1, j) = 3;  // sum 600
    m.CapitalStock(2, j) = 1000;
    m.NW_2(1, j) = 0.75;  // sum 150
    m.NW_2(2, j) = 1000;
    m.K(j) = 1;              // sum 200
    m.Dividends_2(j) = 0.5;  // sum 100
  }
  // A single entry is set in each of these three, so a sum over the firms equals that entry: 0.3,
  // 139 and 149.
  m.exit_marketshare2(5) = 0.3;
  m.exit_payments2(7) = 139;
  m.exit_equity2(9) = 149;
  for (int b = 1; b <= m.NB; b++) {  // with ten banks:
    m.NW_b(1, b) = b;  // sum 55
    m.NW_b(2, b) = 1000;
    m.Deposits(1, b) = 10 * b;  // sum 550
    m.Deposits(2, b) = 1000;
    m.baddebt_b(b) = 0.5 * b;  // sum 27.5
    m.Dividends_b(b) = 2 * b;  // sum 110
    m.BankProfits(b) = 3 * b;  // sum 165
  }
  m.LD = 23;
  m.U(1) = 0.25;
  m.U(2) = 0.9;
  m.w(1) = 1.5;
  m.w(2) = 1.2;
  // Index 1 is the current period and higher ones lie further back. Price growth over one period
  // is 2.4 / 0.8 = 3 and over four is 2.4 / 0.5 - 1 = 3.8; the 900s in between would show if a
  // column took the wrong lag.
  m.cpi(1) = 2.4;
  m.cpi(2) = 0.8;
  m.cpi(3) = 900;
  m.cpi(4) = 900;
  m.cpi(5) = 0.5;
  m.Am(1) = 29;
  m.Am(2) = 999;
  m.A_sd = 31;
  m.G = 37;
  m.Taxes = 41;
  m.Deficit = 43;
  m.GB(1) = 47;
  m.GB(2) = 999;
  m.r_bonds = 0.0625;
  m.r = 0.125;
  m.Bailout = 61;
  m.GDP_rg = 0.375;
  m.Divtot_1 = 67;
  m.Divtot_2 = 71;
  m.Dividends(1) = 79;
  m.Dividends(2) = 999;
  m.CreditSupply_all = 83;
  m.CreditDemand_all = 89;
  // Appears in ymc divided by D_en_TOT(1): 97 / 4 = 24.25.
  m.Q_ge = 97;
  m.D_en_TOT(1) = 4;
  m.D_en_TOT(2) = 999;
  m.Emiss_TOT(1) = 101;
  m.Emiss_TOT(2) = 999;
  m.Cum_emissions = 103;
  m.Tmixed(1) = 1.75;
  m.Tmixed(2) = 999;
  m.Emiss_en = 107;
  m.Emiss1_TOT = 109;
  m.Emiss2_TOT = 113;
  m.LS = 127;
  // Used as ratios of dead to survive, 1 / 16 and 3 / 8, which differ so that a swap of the two
  // pairs shows.
  m.A1p_en_dead = 1;
  m.A1p_en_survive = 16;
  m.A2_en_dead = 3;
  m.A2_en_survive = 8;
  m.Am_en(1) = 131;
  m.Am_en(2) = 999;
  m.Am_a = 137;
  m.counter_bankfailure = 3;
  m.NW_cb(1) = 151;
  m.NW_h(1) = 157;
  m.NW_gov(1) = -163;
  m.NW_e(1) = 167;
  m.NW_f(1) = 251;
  m.p.exp_quota = 0.15;
  m.Am2 = 173;
  m.Am1 = 179;
  m.p.a = 2;
  m.p.dim_mach = 3;
  m.Investment_n = 181;
  m.Consumption = 191;
  m.t_CO2_en = 193;
  m.ReplacementInvestment_r = 197;
  m.EnergyPayments = 199;
  m.FuelCost = 211;
  // Enters as a share of the two together: 1 / (3 + 1) = 0.25.
  m.K_gelag = 1;
  m.K_delag = 3;
  m.Deposits_e(1) = 223;
  m.CapitalStock_e(1) = 227;
  m.ProfitEnergy = 229;
  m.Wages = 233;
  m.c_en(1) = 239;
  m.c_en(2) = 999;
  m.Dividends_e = 241;
  m.RD_en_ge = 257;
  m.RD_en_de = 263;
  m.Deposits_h(1) = 269;
  m.GB_cb(1) = 271;
  m.Advances(1) = 277;
  m.Reserves(1) = 281;
  m.kpi = 283;
  m.H1 = 0.4375;
  m.H2 = 0.5625;
  // The validation row divides these eight by GDP_n(1) = 0.5, so 1 to 8 come out as 2 to 16.
  m.Balance_h = 1;
  m.Balance_1 = 2;
  m.Balance_2 = 3;
  m.Balance_b = 4;
  m.Balance_e = 5;
  m.Balance_cb = 6;
  m.Balance_g = 7;
  m.Balance_f = 8;
  // The shock parameter row is checked on the first nine of each: 0.1 to 0.9 from X_a, then 1.5 to
  // 9.5 from X_b, ranges that cannot be mistaken for each other.
  for (int k = 1; k <= m.X_a.Ncols(); k++) {
    m.X_a(k) = 0.1 * k;
    m.X_b(k) = k + 0.5;
  }
}

// Checks every field of the single row of `file`: the widths, the decimals, and the value
// of each column (the first, the period, as an integer).
void expect_row(const std::string& file, int t_width, int width, int decimals,
                const std::vector<double>& expected) {
  // A failed ASSERT returns from this helper alone, so the calling test carries on with its next
  // check.
  const std::string text = read_file(file);
  ASSERT_EQ(count_newlines(text), 1) << file;
  ASSERT_EQ(text.back(), '\n');
  // The newline is taken off first, because cut requires the fields to use up the row exactly.
  const auto fields = cut(text.substr(0, text.size() - 1),
                          widths(t_width, width, static_cast<int>(expected.size())));
  // cut returns early on a short row, so the count is settled before expected is indexed alongside
  // the fields.
  ASSERT_EQ(fields.size(), expected.size());
  EXPECT_TRUE(is_fixed(fields[0], 0));
  EXPECT_EQ(std::atoi(fields[0].c_str()), expected[0]);
  for (size_t c = 1; c < fields.size(); c++) {
    EXPECT_TRUE(is_fixed(fields[c], decimals)) << "column " << c + 1;
    const double got = std::strtod(fields[c].c_str(), nullptr);
    // Rounding to the last decimal moves a value by at most half a unit of it, so 0.6 of a unit
    // passes: 0.00006 at four decimals. The second term allows for the relative error of large
    // values, about 4e-8 for 40200.
    EXPECT_NEAR(got, expected[c], 0.6 * std::pow(10.0, -decimals) + 1e-12 * std::abs(expected[c]))
        << "column " << c + 1;
  }
}

TEST(SaveColumns, OutFile) {
  TempDir dir;
  auto m = output_model(ten_bank_document(), dir.path(), {.fulloutput = 1});
  set_aggregates(*m);
  // Replaces the 0.5 from set_aggregates so that the text check below has a value with two digits
  // before the point.
  m->GDP_n(1) = 12.5;
  SAVE(*m);
  const std::string file = result_file(dir.path(), "out");
  expect_row(file, 6, 30, 4,
             {3, 12.5, 3, 5, 7, 11, 13, 17, 19, 6,  // 1-10
              20100, 23, 0.25, 1.5, 2.4, 29, 31, 37, 41, 43,  // 11-20
              47, 40200, 55, 27.5, 0.0625, 0.125, 61, 0.375, 67, 71,  // 21-30
              110, 79, 83, 89});  // 31-34
  const std::string row = read_file(file);
  // The period takes 6 characters and the next field 30, made up of 23 blanks and the 7 characters
  // of 12.5000.
  EXPECT_EQ(row.substr(0, 6), "     3");
  EXPECT_EQ(row.substr(6, 30), std::string(23, ' ') + "12.5000");
}

TEST(SaveColumns, YmcFile) {
  TempDir dir;
  // No switch is set, which selects the ymc row in place of the out row.
  auto m = output_model(ten_bank_document(), dir.path());
  set_aggregates(*m);
  SAVE(*m);
  const std::string file = result_file(dir.path(), "ymc");
  // Some columns are derived: 5 is 1 - U(1) = 0.75, 7 is cpi(1) / cpi(2) = 3, and 12 is w(1) /
  // w(2) = 1.5 / 1.2 = 1.25. The stock totals are plain sums here, not shares of GDP as in the
  // other aggregate files.
  expect_row(file, 60, 60, 4,
             {3, 3, 13, 5, 0.75, 2.4, 2.4 / 0.8, 29, 43, 47,  // 1-10
              1.5, 1.25, 0.125, 0.0625, 40200, 550, 27.5, 83, 89, 100,  // 11-20
              50, 61, 0.5, 24.25, 4, 101, 103, 1.75});  // 21-28
  // The period is as wide as the other fields here, unlike the 6 characters it has in the out
  // file.
  EXPECT_EQ(read_file(file).substr(0, 60), std::string(59, ' ') + "3");
}

TEST(SaveColumns, ResultsexpAndShockparsFiles) {
  TempDir dir;
  auto m = output_model(ten_bank_document(), dir.path(), {.shockexperiment = 1});
  set_aggregates(*m);
  SAVE(*m);
  const double cpi = 2.4;
  // Stocks such as loans are divided by a year's GDP, 4 * 0.5 = 2, so 40200 becomes 20100, and
  // several money flows are divided by cpi(1) = 2.4. The last column is the share of wages in
  // wages plus profits and fuel cost: 233 / (233 + 641), about 0.2666. The order and brackets of
  // the sums follow the expected expressions, and expect_row absorbs the rounding to ten decimals.
  expect_row(result_file(dir.path(), "resultsexp"), 60, 60, 10,
             {3,
              3,
              13,
              5,
              0.75,
              cpi / 0.8,
              107 + (109 + 113),
              4,
              127,
              200,
              1.0 / 16,
              3.0 / 8,
              131,
              137,
              0.3,
              139,
              149,
              2,
              61,
              27.5 / 2,
              3,
              600.0 / 2,
              151.0 / 2,
              157.0 / 2,
              150.0 / 2,
              55.0 / 2,
              165,
              40200.0 / 2,
              89.0 / 83,
              -163.0 / 2,
              167.0 / 2,
              60.0 / 2,
              1,
              cpi,
              0.15,
              1.5 / cpi,
              173,
              179,
              0.5,
              2 * (181 * 3),
              191,
              193,
              197,
              109,
              113,
              107,
              1.75,
              199,
              211 / 0.5,
              1.0 / (3 + 1),
              223.0 / 2,
              227.0 / 2,
              17,
              19,
              229,
              233 / cpi,
              6,
              100,
              191,
              239,
              20100.0 / 2,
              6.0 / 2,
              (6.0 + 20100) / 2,
              149 + 139,
              19 + 17,
              (6 + 100) / cpi,
              241 / cpi,
              110 / cpi,
              (60 + 150) / 2.0,
              47.0 / 2,
              cpi / 0.5 - 1,
              1.5 * 1.5 * 1.5 * 1.5 - 1,
              251.0 / 2,
              233.0 / (233 + ((((17 + 19) + 165) + 229) + 211))});
  // Nineteen columns in all: the period, nine values of X_a and nine of X_b.
  std::vector<double> shockpars{3};
  for (int k = 1; k <= 9; k++) shockpars.push_back(0.1 * k);
  for (int k = 1; k <= 9; k++) shockpars.push_back(k + 0.5);
  expect_row(result_file(dir.path(), "shockpars"), 60, 60, 10, shockpars);
}

TEST(SaveColumns, ResultsexpMarksAnyBankFailure) {
  // column 33: 1 when one or more banks failed in the period, else 0
  for (double failures : {0.0, 1.0, 4.0}) {
    // Each count gets its own folder and model, so the file holds a single row and the fixed
    // offset below finds the right column.
    TempDir dir;
    auto m = output_model(ten_bank_document(), dir.path(), {.shockexperiment = 1});
    set_aggregates(*m);
    // Set after set_aggregates, which would put it back to 3.
    m->counter_bankfailure = failures;
    SAVE(*m);
    const std::string row = read_file(result_file(dir.path(), "resultsexp"));
    // Column 33 starts after 32 fields of 60. A count of 4 must still give 1, so the field is a
    // flag and not the number of failures; 48 blanks, one digit and 11 more characters fill the
    // width.
    EXPECT_EQ(row.substr(32 * 60, 60),
              std::string(48, ' ') + (failures > 0 ? "1" : "0") + ".0000000000");
  }
}

TEST(SaveColumns, Validation1File) {
  TempDir dir;
  auto m = output_model(ten_bank_document(), dir.path(), {.validation = 1});
  set_aggregates(*m);
  SAVE(*m);
  // Two GDP divisors occur side by side. Stocks use the year's 2, as in 269 / 2 for deposits,
  // while flows use the quarter's 0.5, so the bailout of 61 becomes 122 and the bad debt of 27.5
  // becomes 55. Column 9 adds the firms' research total to the two energy amounts: 257 + 263 + 3 =
  // 523.
  expect_row(validation_file(dir.path(), 1), 60, 60, 10,
             {3, 3, 13, 5, 0.75, 2.4 / 0.8, 113 + 109, 4, 257 + (263 + 3.0), 40200,  // 1-10
              27.5, 269.0 / 2, 223.0 / 2, 6.0 / 2, 20100.0 / 2,  // 11-15
              47.0 / 2, 271.0 / 2, 40200.0 / 2, 277.0 / 2, 281.0 / 2,  // 16-20
              150.0 / 2, 55.0 / 2, 60.0 / 2, 600.0 / 2, 199 / 0.5, 0.5, 29, 131, 179, 173,  // 21-30
              2.4, 283, 0.3, 139, 149, 2, 61 / 0.5, 27.5 / 0.5, 3, 107,  // 31-40
              1.75, 0.4375, 0.5625, 149 + 139, 167.0 / 2, -163.0 / 2, 251.0 / 2, 2, 4, 6,  // 41-50
              8, 10, 12, 14, 16});  // 51-55
}

TEST(SaveColumns, UnguardedDivisionsAreWrittenAsTheyComeOut) {
  TempDir dir;
  auto m = output_model(ten_bank_document(), dir.path());
  set_aggregates(*m);
  // Makes column 7 the division 2.4 / 0.
  m->cpi(2) = 0;
  SAVE(*m);
  const std::string row = read_file(result_file(dir.path(), "ymc"));
  // Six fields precede column 7. The infinity is padded like a number, 57 blanks and 3 letters,
  // and the row is still written.
  EXPECT_EQ(row.substr(6 * 60, 60), std::string(57, ' ') + "inf");
}

// Calls SAVE for t = 1 .. T and returns, for every file in the output folder, its name and
// the number of rows it holds.
std::vector<std::pair<std::string, int>> run_save(const Switches& s, int T) {
  TempDir dir;
  auto m = output_model(small_document(T), dir.path(), s);
  // Called once before the loop, because it also sets m->t to 3; the loop then starts the periods
  // again at 1.
  set_aggregates(*m);
  for (m->t = 1; m->t <= T; m->t++) SAVE(*m);
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& name : result_files(dir.path())) {
    const std::string text = read_file(dir.path() + "/output/" + name);
    // aggregate rows end with a newline; cross-section rows begin with one
    const bool aggregate = !text.empty() && text.back() == '\n';
    // Four cross-section rows have three newlines between them, hence 3 + 1 = 4, while four
    // aggregate rows have four. An empty file counts as no rows but stays in the list.
    rows.emplace_back(name, text.empty() ? 0 : count_newlines(text) + (aggregate ? 0 : 1));
  }
  return rows;
}

using Rows = std::vector<std::pair<std::string, int>>;

TEST(SaveFiles, EachSelectedFileHoldsOneRowPerPeriod) {
  struct Case {
    const char* what;
    Switches s;
    Rows rows;
  };
  const int T = 4;
  // the firm-level productivity and debt files are written by MACRO, not by SAVE
  const Rows full{{"A1_all_run_7.txt", 0},   {"A1_run_7.txt", 0},      {"A1all_ef_run_7.txt", 0},
                  {"A1all_en_run_7.txt", 0}, {"A2_all_run_7.txt", 0},  {"A2_run_7.txt", 0},
                  {"A2all_ef_run_7.txt", 0}, {"A2all_en_run_7.txt", 0}, {"Deb2all_run_7.txt", 0},
                  {"NW1all_run_7.txt", T},   {"NW2all_run_7.txt", T},  {"NWBall_run_7.txt", T},
                  {"out_run_7.txt", T}};
  Rows full_and_experiment = full;
  full_and_experiment.insert(full_and_experiment.end(),
                             {{"resultsexp_run_7.txt", T}, {"shockpars_run_7.txt", T}});
  // result_files returns sorted names and the vectors are compared element by element, so the
  // expected list needs the same order.
  std::sort(full_and_experiment.begin(), full_and_experiment.end());
  // Each list names the whole contents of the output folder, so a file too many fails as surely as
  // a missing one. Files with 0 rows were created by INTFILE and left empty.
  const Case cases[] = {
      {"standard", {}, {{"ymc_run_7.txt", T}}},
      {"full output: no ymc row", {.fulloutput = 1}, full},
      {"full output and shock experiment", {.fulloutput = 1, .shockexperiment = 1},
       full_and_experiment},
      {"shock experiment overrides validation",
       {.shockexperiment = 1, .validation = 1},
       {{"resultsexp_run_7.txt", T}, {"shockpars_run_7.txt", T}}},
      {"exogenous shocks: no shock parameters",
       {.shockexperiment = 1, .exogenousshocks = 1},
       {{"resultsexp_run_7.txt", T}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_save(c.s, T), c.rows) << c.what;
}

TEST(SaveFiles, ValidationCrossSectionsEveryFiftyPeriods) {
  // Within 120 periods the multiples of 50 are 50 and 100, hence two rows in files 2 to 12, while
  // file 1 gets a row each period.
  const Rows rows = run_save({.validation = 1}, 120);
  Rows expected;
  for (int k = 1; k <= 12; k++)
    expected.emplace_back("validation" + std::to_string(k) + "_7.txt", k == 1 ? 120 : 2);
  // Text order differs from number order: validation10_7.txt comes before validation1_7.txt,
  // because '0' sorts before '_'.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

TEST(SaveFiles, SelectedFileThatCannotBeOpenedStopsTheRun) {
  struct Case {
    Switches s;
    int k;
  };
  // Each index is paired with the switches under which SAVE writes that file; otherwise the bad
  // name would go unnoticed and no error would be thrown.
  const Case cases[] = {{{}, 2}, {{.fulloutput = 1}, 1}, {{.fulloutput = 1}, 12},
                        {{.shockexperiment = 1}, 3}, {{.shockexperiment = 1}, 28},
                        {{.validation = 1}, 16}, {{.validation = 1}, 20}};
  for (const auto& c : cases) {
    TempDir dir;
    auto m = output_model(small_document(), dir.path(), c.s);
    set_aggregates(*m);
    // A multiple of 50, so the validation cross-sections are due as well as the aggregate rows.
    m->t = 50;
    const std::string name = dir.path() + "/no_such_folder/file.txt";
    // Replaced after output_model has created the files, so the error comes from SAVE and not from
    // the set-up.
    m->out.nomefile[c.k] = name;
    try {
      SAVE(*m);
      // Reached when SAVE returns normally, which means the bad name was ignored.
      ADD_FAILURE() << "no error for nomefile" << c.k;
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + name + ": No such file or directory");
    }
  }
}

// The program itself, through its command line: one period leaves one row in each
// selected file that SAVE writes. (Whether the run then goes on depends on the steps of
// the period, so the exit status is not part of this test.)
TEST(SaveFiles, ProgramWritesTheRowsOfItsPeriod) {
  // extra is added to the command line; files must hold a row afterwards, and absent must not
  // exist at all.
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::string> files, absent;
  };
  const Case cases[] = {
      {{}, {"ymc_run_7.txt"}, {"out_run_7.txt"}},
      {{"-f", "1"},
       {"out_run_7.txt", "NW1all_run_7.txt", "NW2all_run_7.txt", "NWBall_run_7.txt"},
       {"ymc_run_7.txt"}}};
  for (const auto& c : cases) {
    TempDir dir;
    // A document with T = 1 limits the run to one period, and so to one row in each file.
    write_file(dir.file("params.json"), to_json(small_document(1)));
    // The run name and seed give the _run_7 ending that the expected file names carry.
    std::vector<std::string> args{"params.json", "-r", "run", "-s", "7"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    run_program(args, dir.path());
    for (const auto& f : c.files) {
      const std::string text = read_file(dir.path() + "/output/" + f);
      EXPECT_FALSE(text.empty()) << f;
      // With one row, an aggregate file has its closing newline and a cross-section file has none,
      // since its first row is written without one.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), text.back() == '\n' ? 1 : 0) << f;
    }
    // Full output replaces the ymc file with the out file, so neither run may leave the other's
    // file behind.
    for (const auto& f : c.absent) EXPECT_FALSE(exists(dir.path() + "/output/" + f)) << f;
  }
}

}  // namespace
}  // namespace tarvo::testing
