#pragma once
// Shared by the result-file tests: a sized model whose selected result files live in a
// temporary folder, and helpers that cut fixed-width rows into fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/files.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {

struct Switches {
  int fulloutput = 0, shockexperiment = 0, exogenousshocks = 0, validation = 0;
};

// A model read from `doc` and sized; the files its switches select are named (run "run",
// seed "7") under dir/output and created empty, as at the start of a run.
inline std::unique_ptr<Model> output_model(const rapidjson::Document& doc, const std::string& dir,
                                           Switches s = {}) {
  auto m = sized_model(doc, dir);
  m->fulloutput = s.fulloutput;
  m->p.flag_shockexperiment = s.shockexperiment;
  m->p.flag_exogenousshocks = s.exogenousshocks;
  m->p.flag_validation = s.validation;
  compose_names(*m, "run", "7");
  m->out.errorfilename = dir + "/" + m->out.errorfilename;
  for (auto& name : m->out.nomefile)
    if (!name.empty()) name = dir + "/" + name;
  std::filesystem::create_directories(dir + "/output/errors");
  INTFILE(*m);
  return m;
}

inline std::string result_file(const std::string& dir, const std::string& stem) {
  return dir + "/output/" + stem + "_run_7.txt";
}
inline std::string validation_file(const std::string& dir, int k) {
  return dir + "/output/validation" + std::to_string(k) + "_7.txt";
}

// Names of the files in dir/output (the error folder aside).
inline std::vector<std::string> result_files(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir + "/output"))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline int count_newlines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Cuts `row` into fields of the given widths; fails the test if the row is longer or
// shorter than the fields.
inline std::vector<std::string> cut(const std::string& row, const std::vector<int>& widths) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (int w : widths) {
    EXPECT_LE(at + w, row.size()) << "row too short";
    if (at + w > row.size()) return fields;
    fields.push_back(row.substr(at, w));
    at += w;
  }
  EXPECT_EQ(at, row.size()) << "row longer than its fields";
  return fields;
}

inline std::vector<int> widths(int first, int rest, int n) {
  std::vector<int> w(n, rest);
  w[0] = first;
  return w;
}

// A field holding a number right-aligned in fixed notation with `decimals` digits after the
// point (none for an integer).
inline ::testing::AssertionResult is_fixed(const std::string& field, int decimals) {
  size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos || start == 0)
    return ::testing::AssertionFailure() << "'" << field << "' is not right-aligned with a blank";
  const std::string text = field.substr(start);
  const size_t point = text.find('.');
  const size_t digits = point == std::string::npos ? 0 : text.size() - point - 1;
  if (static_cast<int>(digits) != decimals || text.find_first_of("eE ") != std::string::npos)
    return ::testing::AssertionFailure()
           << "'" << text << "' does not have " << decimals << " decimals in fixed notation";
  return ::testing::AssertionSuccess();
}

}  // namespace tarvo::testing
