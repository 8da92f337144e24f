// The column dictionary docs/columns.json against the files that real runs write: which
// files a run makes, how many rows and fields they hold, and the width and form of every
// field.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// One file's entry in the dictionary. An aggregate file has a period column of width_t characters
// followed by columns of width characters; a firm file has one field per firm or bank and no
// period column.
struct FileEntry {
  std::string file, kind, group, pattern;
  int precision = 0, width_t = 0, width = 0;
  int columns = 0;                   // aggregate files
  std::string fields;                // firm files: "N1", "N2" or "NB"
  int first_period = 1, every = 1;   // firm files
  std::vector<std::string> markers;  // firm files
};

// Reads the dictionary into plain structs. The strings are copied, since GetString points into the
// JSON document, which is gone after the return. Any kind other than "aggregate" is read as a firm
// file.
std::vector<FileEntry> dictionary() {
  rapidjson::Document d;
  d.Parse(read_file(std::string(TARVO_SOURCE_DIR) + "/docs/columns.json").c_str());
  if (d.HasParseError()) throw std::runtime_error("docs/columns.json does not parse");
  std::vector<FileEntry> out;
  for (const auto& f : d["files"].GetArray()) {
    FileEntry s;
    s.file = f["file"].GetString();
    s.kind = f["kind"].GetString();
    s.group = f["group"].GetString();
    s.pattern = f["pattern"].GetString();
    s.precision = f["precision"].GetInt();
    s.width = f["width"].GetInt();
    if (s.kind == "aggregate") {
      s.width_t = f["width_t"].GetInt();
      s.columns = static_cast<int>(f["columns"].GetArray().Size());
    } else {
      s.fields = f["fields"].GetString();
      s.first_period = f["first_period"].GetInt();
      s.every = f["every"].GetInt();
      for (const auto& mk : f["markers"].GetArray()) s.markers.push_back(mk["text"].GetString());
    }
    out.push_back(s);
  }
  return out;
}

// Replaces the first occurrence only and returns the text unchanged if there is none, so a pattern
// can name each placeholder once.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string file_name(const FileEntry& s, const std::string& run, int seed) {
  return replace(replace(s.pattern, "{run}", run), "{seed}", std::to_string(seed));
}

// A directory that cannot be opened yields an empty set, so the caller sees a failed comparison
// listing the expected names. The entry "errors" is left out, as the dictionary comparison does
// not cover it.
std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n != "errors") names.insert(n);
  }
  closedir(d);
  return names;
}

// Empty parts are kept, so a blank line in a file counts as a row and upsets the row count. Empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    // At the last part, at is npos and the length is huge; substr cuts it at the end of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// The empty string is refused, which makes well_formed reject ".50" and "3.". The lambda takes
// unsigned char because isdigit is undefined for negative char values.
bool digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A right-aligned value in fixed notation with `precision` decimals, a non-finite value, or
// one of the file's markers, filling the field exactly: blanks first, then the value.
bool well_formed(std::string_view field, int precision, const std::vector<std::string>& markers) {
  const auto start = field.find_first_not_of(' ');
  // A value that starts at the very first character is refused even if it is a valid number, since
  // it would run into the field before it.
  if (start == std::string_view::npos || start == 0) return false;  // empty or no blank
  std::string_view v = field.substr(start);
  for (const auto& mk : markers)
    if (v == mk) return true;
  // Just one sign is removed, so "--1.00" fails the digit check. Markers were compared before
  // this, with their sign intact.
  if (v.front() == '-') v.remove_prefix(1);
  if (v == "inf" || v == "nan") return true;
  const auto dot = v.find('.');
  if (dot == std::string_view::npos) return false;
  // With precision 2, "3.50" passes: the dot is at 1 and 4 - 1 - 1 = 2. "3.5" fails, and so does
  // "3.50 ", because a trailing blank counts as a third decimal.
  return digits(v.substr(0, dot)) && v.size() - dot - 1 == static_cast<size_t>(precision) &&
         digits(v.substr(dot + 1));
}

struct Scenario {
  const char* name;
  int T;
  std::vector<std::pair<const char*, int>> flags;
  bool full_output;
  std::set<std::string> groups;  // the dictionary groups the run must write, and only those
};

// GoogleTest finds this overload by argument lookup and shows the scenario's name in messages
// instead of a dump of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ColumnsAgainstRuns : public ::testing::TestWithParam<Scenario> {};

TEST_P(ColumnsAgainstRuns, EveryFileMatchesItsDictionaryEntry) {
  const Scenario& sc = GetParam();
  const int seed = 3;
  const std::string run = "cols";
  rapidjson::Document doc = baseline_document();
  set_int(doc, "params", "T", sc.T);
  for (const auto& [key, value] : sc.flags) set_int(doc, "flags", key, value);
  const int N1 = doc["params"][0]["N1"].GetInt(), N2 = doc["params"][0]["N2"].GetInt();
  // The bank count is derived from N2 here and is needed below for files with one field per bank.
  // It has to agree with the number the program itself uses.
  const int NB = N2 > 199 ? 10 : 1;

  TempDir dir;
  write_file(dir.file("p.json"), to_json(doc));
  std::vector<std::string> args = {dir.file("p.json"), "-r", run, "-s", std::to_string(seed)};
  if (sc.full_output) args.insert(args.end(), {"-f", "1"});
  const RunResult r = run_program(args, dir.path());
  // Stops here on a failed run, as the checks below would otherwise report missing files instead
  // of the program's own output.
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::set<std::string> expected;
  const std::vector<FileEntry> entries = dictionary();
  for (const FileEntry& s : entries)
    if (sc.groups.count(s.group)) expected.insert(file_name(s, run, seed));
  // A misspelt group would leave this set empty, and an empty set equals what files_in returns for
  // a missing directory. Without this line such a scenario could pass.
  ASSERT_FALSE(expected.empty());
  // Comparing whole sets catches a file that is missing as well as one that belongs to another
  // group.
  EXPECT_EQ(files_in(dir.file("output")), expected);

  for (const FileEntry& s : entries) {
    if (!sc.groups.count(s.group)) continue;
    const std::string name = file_name(s, run, seed);
    SCOPED_TRACE(name);
    const std::string text = read_file(dir.file("output/" + name));
    if (s.kind == "aggregate") {
      ASSERT_FALSE(text.empty());
      ASSERT_EQ(text.back(), '\n');
      // The final newline is dropped first, because split would otherwise add an empty last row.
      std::vector<std::string> rows = split(text.substr(0, text.size() - 1), '\n');
      ASSERT_EQ(static_cast<int>(rows.size()), sc.T);
      for (int k = 0; k < sc.T; k++) {
        const std::string& row = rows[k];
        // columns includes the period, hence the - 1: a period of 4 characters and 3 columns in
        // all, the others 10 wide, make 4 + 2 * 10 = 24 characters.
        ASSERT_EQ(static_cast<int>(row.size()), s.width_t + (s.columns - 1) * s.width)
            << "row " << k + 1;
        const std::string t = row.substr(0, s.width_t);
        EXPECT_EQ(t.substr(t.find_first_not_of(' ')), std::to_string(k + 1)) << "row " << k + 1;
        for (int c = 1; c < s.columns; c++) {
          const std::string field = row.substr(s.width_t + (c - 1) * s.width, s.width);
          // No markers are passed, so an aggregate field must be a number, inf or nan.
          EXPECT_TRUE(well_formed(field, s.precision, {}))
              << "row " << k + 1 << " column " << c + 1 << ": '" << field << "'";
        }
      }
    } else {
      int written = 0;
      // Counts the periods that write a row: first period 50, every 50 and T = 100 give t = 50 and
      // 100, so 2 rows. every must be positive, or the loop would not end.
      for (int t = s.first_period; t <= sc.T; t += s.every) written++;
      // A run too short for the first row must still create the file, empty. Leaving the iteration
      // here also keeps text.back() below from being called on an empty string.
      if (written == 0) {
        EXPECT_EQ(text, "");
        continue;
      }
      // a newline before every row but the first: no line end after the last row
      ASSERT_NE(text.back(), '\n');
      const std::vector<std::string> rows = split(text, '\n');
      ASSERT_EQ(static_cast<int>(rows.size()), written);
      // An unknown fields value becomes -1, and the assertion below then fails and prints it.
      const int n = s.fields == "N1" ? N1 : s.fields == "N2" ? N2 : s.fields == "NB" ? NB : -1;
      ASSERT_GT(n, 0) << s.fields;
      for (int k = 0; k < written; k++) {
        ASSERT_EQ(static_cast<int>(rows[k].size()), n * s.width) << "row " << k + 1;
        for (int f = 0; f < n; f++) {
          const std::string field = rows[k].substr(f * s.width, s.width);
          EXPECT_TRUE(well_formed(field, s.precision, s.markers))
              << "row " << k + 1 << " field " << f + 1 << ": '" << field << "'";
        }
      }
    }
  }
}

// Full output past period 200 (so that the A1 and A2 files hold rows) and validation up to
// two multiples of 50, both at the baseline's size (ten banks); the default and the
// shock-experiment files need only a few periods.
INSTANTIATE_TEST_SUITE_P(
    Runs, ColumnsAgainstRuns,
    ::testing::Values(Scenario{"full_output", 202, {}, true, {"full"}},
                      Scenario{"validation", 100, {{"flag_validation", 1}}, false, {"validation"}},
                      Scenario{"default", 3, {}, false, {"ymc"}},
                      Scenario{"shock_experiment",
                               5,
                               {{"flag_shockexperiment", 1}},
                               false,
                               {"shockexperiment", "shockpars"}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Checks the dictionary on its own, without a run: names must be unique and descriptions filled
// in.
TEST(ColumnDictionary, NamesAndDescriptionsAreComplete) {
  rapidjson::Document d;
  d.Parse(read_file(std::string(TARVO_SOURCE_DIR) + "/docs/columns.json").c_str());
  ASSERT_FALSE(d.HasParseError());
  std::set<std::string> files;
  for (const auto& f : d["files"].GetArray()) {
    const std::string file = f["file"].GetString();
    SCOPED_TRACE(file);
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows up.
    EXPECT_TRUE(files.insert(file).second) << "described twice";
    for (const char* key : {"pattern", "written_when", "writer", "row"})
      EXPECT_GT(std::string(f[key].GetString()).size(), 0u) << key;
    if (std::string(f["kind"].GetString()) == "aggregate") {
      std::set<std::string> names;
      for (const auto& c : f["columns"].GetArray()) {
        const std::string name = c["name"].GetString();
        EXPECT_TRUE(names.insert(name).second) << "column name used twice: " << name;
        for (const char* key : {"value", "meaning", "unit"})
          EXPECT_GT(std::string(c[key].GetString()).size(), 0u) << name << " " << key;
      }
      // The test against real runs reads the first width_t characters of each row as the period,
      // so t has to be the first column.
      EXPECT_EQ(std::string(f["columns"][0]["name"].GetString()), "t");
    } else {
      for (const char* key : {"field", "value", "meaning", "unit"})
        EXPECT_GT(std::string(f[key].GetString()).size(), 0u) << key;
    }
  }
  // the 28 result files of a run: out, ymc, resultsexp, shockpars, 12 firm-level files of
  // full output and the 12 validation files
  EXPECT_EQ(files.size(), 28u);
}

}  // namespace
}  // namespace tarvo::testing
