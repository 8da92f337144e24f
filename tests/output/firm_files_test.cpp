// The firm-level cross-sections: row format, markers, and the periods they are written in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "output/output_fixture.hpp"
#include "output/steps.hpp"

namespace tarvo::testing {
namespace {

// Runs WRITEPROD, WRITEDEB, WRITENW and SAVE on a small sized model and compares the text of the
// result files with rows built by hand. Each test fills model fields, sets m.t, calls a writer and
// reads the file back; rows pile up in the file, so two periods are expected as two rows with a
// newline between them. pad builds one expected field and needs a text no longer than the width,
// since the unsigned difference would otherwise wrap round.
std::string pad(const std::string& s, int width) {
  return std::string(width - s.size(), ' ') + s;
}

// The row of `n` fields of `width` starting at `at` in `text`, as numbers.
std::vector<double> numbers(const std::string& row, int width) {
  std::vector<double> v;
  // A tail shorter than width is dropped, so callers assert the row's length before they index the
  // result.
  for (size_t at = 0; at + width <= row.size(); at += width)
    v.push_back(std::strtod(row.substr(at, width).c_str(), nullptr));
  return v;
}

// Members are initialised in the order declared: model needs dir, and m is bound to *model.
struct FirmFiles : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Model> model = output_model(small_document(), dir.path(), {.fulloutput = 1});
  Model& m = *model;  // N1 = 3, N2 = 12, one bank
  std::string file(const std::string& stem) { return read_file(result_file(dir.path(), stem)); }
};

TEST_F(FirmFiles, FirstRowHasNoNewlineLaterRowsBeginWithOne) {
  m.A1p(1) = 1.5;
  m.A1p(2) = 2.25;
  // Below half of the fourth decimal, so it shows as 0.0000; it stays in place for the later rows
  // too.
  m.A1p(3) = 1e-5;
  m.t = 1;
  WRITEPROD(m);
  const std::string first = pad("1.5000", 20) + pad("2.2500", 20) + pad("0.0000", 20);
  EXPECT_EQ(file("A1_all"), first);
  m.A1p(1) = 12345.678;
  m.A1p(2) = -3;
  for (m.t = 2; m.t <= 3; m.t++) WRITEPROD(m);
  const std::string later = pad("12345.6780", 20) + pad("-3.0000", 20) + pad("0.0000", 20);
  // no line end after the last row
  EXPECT_EQ(file("A1_all"), first + "\n" + later + "\n" + later);
}

TEST_F(FirmFiles, EachProductivityFileHoldsItsOwnValues) {
  // The ranges 2-4, 11-13, 21-23, 31-42, 51-62 and 71-82 do not overlap, so a file filled from
  // another vector fails the test.
  for (int i = 1; i <= m.p.N1; i++) {
    m.A1p(i) = 1 + i;
    m.A1p_en(i) = 10 + i;
    m.A1p_ef(i) = 20 + i;
  }
  for (int j = 1; j <= m.p.N2; j++) {
    m.A2(j) = 30 + j;
    m.A2_en(j) = 50 + j;
    m.A2_ef(j) = 70 + j;
  }
  m.t = 1;
  WRITEPROD(m);
  struct Case {
    const char* stem;
    double base;
    int n;
  };
  const Case cases[] = {{"A1_all", 1, 3},   {"A1all_en", 10, 3}, {"A1all_ef", 20, 3},
                        {"A2_all", 30, 12}, {"A2all_en", 50, 12}, {"A2all_ef", 70, 12}};
  for (const auto& c : cases) {
    const std::string row = file(c.stem);
    ASSERT_EQ(row.size(), 20u * c.n) << c.stem;
    const auto v = numbers(row, 20);
    for (int k = 1; k <= c.n; k++) EXPECT_EQ(v[k - 1], c.base + k) << c.stem << " firm " << k;
    EXPECT_TRUE(is_fixed(row.substr(0, 20), 4));
  }
}

TEST_F(FirmFiles, RelativeProductivitiesFromPeriod201) {
  m.A1_mi = 0.5;
  m.A_mi = -0.25;
  // A1 holds log(A1p) - A1_mi: firm 1 gives 0 - 0.5 = -0.5 and firm 3 gives 2 - 0.5 = 1.5, while
  // firm 2 is marked NaN for its clients. A2 holds log(A2) - A_mi, here 0 + 0.25.
  m.A1p(1) = 1;
  m.A1p(2) = 5;
  m.A1p(3) = std::exp(2.0);
  m.nclient(1) = 1;
  m.nclient(2) = 0.5;  // fewer than one client
  m.nclient(3) = 4;
  for (int j = 1; j <= m.p.N2; j++) m.A2(j) = 1;
  for (m.t = 1; m.t <= 200; m.t++) WRITEPROD(m);
  EXPECT_EQ(file("A1"), "");
  EXPECT_EQ(file("A2"), "");
  m.t = 201;
  WRITEPROD(m);
  const std::string a1 = pad("-0.5000", 20) + pad("NaN", 20) + pad("1.5000", 20);
  std::string a2;
  for (int j = 1; j <= m.p.N2; j++) a2 += pad("0.2500", 20);
  EXPECT_EQ(file("A1"), a1);
  EXPECT_EQ(file("A2"), a2);
  // A1scr keeps the figure of the last firm. The comparison is exact, so it repeats log(exp(2))
  // instead of assuming 2.
  EXPECT_EQ(m.A1scr, std::log(std::exp(2.0)) - 0.5);
  EXPECT_EQ(m.A2scr, 0.25);
  m.t = 202;
  WRITEPROD(m);
  EXPECT_EQ(file("A1"), a1 + "\n" + a1);
  EXPECT_EQ(file("A2"), a2 + "\n" + a2);
}

TEST_F(FirmFiles, LeavingFirmOwesTheIntegerZero) {
  for (int j = 1; j <= m.p.N2; j++) {
    m.Loans_2(1, j) = 100 + j;
    m.Loans_2(2, j) = 999;
  }
  m.exiting_2(3) = 1;
  // What firm 3 still owes must not show: its field is a bare 0 without decimals, where firm 1 has
  // 101.0000.
  m.Loans_2(1, 3) = 55;
  m.t = 1;
  WRITEDEB(m);
  std::string row;
  for (int j = 1; j <= m.p.N2; j++)
    row += j == 3 ? pad("0", 60) : pad(std::to_string(100 + j) + ".0000", 60);
  EXPECT_EQ(file("Deb2all"), row);
  m.t = 2;
  WRITEDEB(m);
  EXPECT_EQ(file("Deb2all"), row + "\n" + row);
}

TEST_F(FirmFiles, NetWorthOfEveryFirmAndBank) {
  for (int i = 1; i <= m.p.N1; i++) m.NW_1(1, i) = -i;
  for (int j = 1; j <= m.p.N2; j++) m.NW_2(1, j) = 0.5 * j;
  m.NW_b(1, 1) = 7.125;
  m.NW_1(2, 1) = 999;
  m.t = 1;
  WRITENW(m);
  EXPECT_EQ(file("NW1all"), pad("-1.0000", 60) + pad("-2.0000", 60) + pad("-3.0000", 60));
  const std::string nw2 = file("NW2all");
  ASSERT_EQ(nw2.size(), 60u * 12);
  EXPECT_EQ(nw2.substr(11 * 60), pad("6.0000", 60));
  EXPECT_EQ(file("NWBall"), pad("7.1250", 60));
  m.t = 2;
  WRITENW(m);
  EXPECT_EQ(file("NWBall"), pad("7.1250", 60) + "\n" + pad("7.1250", 60));
}

TEST(FirmFilesTenBanks, EachBankRowHasTenFields) {
  TempDir dir;
  rapidjson::Document d = small_document();
  // 200 firms give ten banks where 12 give one; NB is asserted before the loop indexes NW_b up to
  // 10.
  set_int(d, "params", "N2", 200);
  auto m = output_model(d, dir.path(), {.fulloutput = 1});
  ASSERT_EQ(m->NB, 10);
  for (int b = 1; b <= 10; b++) m->NW_b(1, b) = b;
  m->t = 1;
  WRITENW(*m);
  const std::string row = read_file(result_file(dir.path(), "NWBall"));
  ASSERT_EQ(row.size(), 600u);
  const auto v = numbers(row, 60);
  for (int b = 1; b <= 10; b++) EXPECT_EQ(v[b - 1], b);
}

TEST_F(FirmFiles, NothingIsWrittenWithoutFullOutput) {
  // The fixture has already named and created the files, so clearing the switch here tests the
  // writers themselves.
  m.fulloutput = 0;
  // Period 201 is included because A1 and A2 get no rows before it in any case.
  for (int t = 1; t <= 201; t++) {
    m.t = t;
    WRITEPROD(m);
    WRITEDEB(m);
    WRITENW(m);
  }
  for (const char* stem : {"A1_all", "A2_all", "A1", "A2", "A1all_en", "A2all_ef", "Deb2all",
                           "NW1all", "NW2all", "NWBall"})
    EXPECT_EQ(file(stem), "") << stem;
}

TEST_F(FirmFiles, SelectedFileThatCannotBeOpenedStopsTheRun) {
  struct Case {
    void (*writer)(Model&);
    int k;
    int t;
  };
  const Case cases[] = {{WRITEPROD, 6, 1},  {WRITEPROD, 11, 1}, {WRITEPROD, 5, 201},
                        {WRITEPROD, 4, 201}, {WRITEDEB, 15, 1},  {WRITENW, 12, 1},
                        {WRITENW, 14, 1}};
  for (const auto& c : cases) {
    TempDir d;
    auto x = output_model(small_document(), d.path(), {.fulloutput = 1});
    x->t = c.t;
    for (int i = 1; i <= x->p.N1; i++) x->nclient(i) = 1;
    // The folder is missing, not just the file, because a missing file alone could be created on
    // opening.
    const std::string name = d.path() + "/no_such_folder/file.txt";
    x->out.nomefile[c.k] = name;
    try {
      c.writer(*x);
      ADD_FAILURE() << "no error for nomefile" << c.k;
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + name + ": No such file or directory");
    }
  }
}

// ---- validation cross-sections (written by SAVE) ---------------------------------------

struct ValidationFiles : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Model> model = output_model(small_document(), dir.path(), {.validation = 1});
  Model& m = *model;
  void SetUp() override {
    m.cpi(2) = 1;
    m.w(2) = 1;
    m.GDP_n(1) = 1;
    m.A_mi = 0.5;
    m.A1_mi = 0.25;
    m.A2_en_mi = 1;
    m.A2_ef_mi = 2;
    m.A1_en_mi = 3;
    m.A1_ef_mi = 4;
    for (int i = 1; i <= m.p.N1; i++) {
      // Growth is the first row over the second, less 1: 6 / 4 - 1 = 0.5 here, and 3 / 2 - 1 = 0.5
      // for S2_temp below.
      m.S1_temp(1, i) = 6;
      m.S1_temp(2, i) = 4;
      m.A1p(i) = 1;
      m.A1p_en(i) = std::exp(1.0);
      m.A1p_ef(i) = 1;
      m.nclient(i) = 0;  // no clients: the log productivity is written all the same
    }
    for (int j = 1; j <= m.p.N2; j++) {
      m.S2_temp(1, j) = 3;
      m.S2_temp(2, j) = 2;
      m.A2(j) = 1;
      m.A2_en(j) = 1;
      m.A2_ef(j) = std::exp(1.0);
      m.I(j) = 7.5;
    }
    // The exit flags put NA in files 2 and 10 for firm 2 and in file 3 for firm 3; growth files 11
    // and 12 still carry 0.5 for them.
    m.exiting_2(2) = 1;
    m.exiting_1(3) = 1;
    m.S2_temp(2, 4) = 0;  // no sales last period: unguarded growth rate
  }
  std::string file(int k) { return read_file(validation_file(dir.path(), k)); }
};

TEST_F(ValidationFiles, RowsEveryFiftyPeriodsWithTheirValuesAndMarkers) {
  m.t = 50;
  SAVE(m);
  const std::string na = pad("NA", 60);
  auto value = [](double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10f", x);
    return pad(b, 60);
  };
  struct Case {
    int k, n;
    std::function<std::string(int)> field;
  };
  // Files 4 to 9 hold a log less its _mi value: file 7 is log(e) - A2_ef_mi = 1 - 2 and file 9 is
  // log(1) - A1_ef_mi = 0 - 4. In file 11 firm 4 gives 3 / 0 - 1, which is inf.
  const Case cases[] = {
      {2, 12, [&](int j) { return j == 2 ? na : value(3); }},
      {3, 3, [&](int i) { return i == 3 ? na : value(6); }},
      {4, 12, [&](int) { return value(-0.5); }},
      {5, 3, [&](int) { return value(-0.25); }},
      {6, 12, [&](int) { return value(-1); }},
      {7, 12, [&](int) { return value(1 - 2.0); }},
      {8, 3, [&](int) { return value(1 - 3.0); }},
      {9, 3, [&](int) { return value(-4); }},
      {10, 12, [&](int j) { return j == 2 ? na : value(7.5); }},
      {11, 12, [&](int j) { return j == 4 ? pad("inf", 60) : value(0.5); }},
      {12, 3, [&](int) { return value(0.5); }},
  };
  std::vector<std::string> rows(13);
  for (const auto& c : cases) {
    for (int k = 1; k <= c.n; k++) rows[c.k] += c.field(k);
    EXPECT_EQ(file(c.k), rows[c.k]) << "validation" << c.k;
  }
  // These match the values in files 4 and 5; the logs for files 6 to 9 must leave both untouched.
  EXPECT_EQ(m.A2scr, -0.5);
  EXPECT_EQ(m.A1scr, -0.25);
  // between multiples of 50 nothing is added; the next row begins with a newline
  for (m.t = 51; m.t <= 100; m.t++) SAVE(m);
  for (const auto& c : cases) EXPECT_EQ(file(c.k), rows[c.k] + "\n" + rows[c.k]);
}

}  // namespace
}  // namespace tarvo::testing
