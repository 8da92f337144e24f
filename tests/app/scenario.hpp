#pragma once
// A mid-sized economy for the tests that act on a running program: 15 K-firms, 60 C-firms,
// one bank; a period takes about a millisecond, so a run can be caught in mid-course.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace tarvo::testing {

inline rapidjson::Document mid_document(int T) {
  rapidjson::Document d = baseline_document();
  set_int(d, "params", "N1", 15);
  set_int(d, "params", "N2", 60);
  set_int(d, "params", "T", T);
  auto& k = d["shocks_kfirms"];
  k.Erase(k.Begin() + 15, k.End());
  auto& c = d["shocks_cfirms"];
  c.Erase(c.Begin() + 60, c.End());
  return d;
}

// Every file under dir/output by its path relative to dir/output.
inline std::map<std::string, std::string> output_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  const std::filesystem::path out = dir + "/output";
  if (!std::filesystem::exists(out)) return files;
  for (auto& e : std::filesystem::recursive_directory_iterator(out))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), out).string()] = read_file(e.path().string());
  return files;
}

// Rows of an aggregate results file (each ends with a line end).
inline int count_rows(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// `part` holds the first whole rows of `whole`: aggregate rows end with a line end,
// firm-level rows begin with one (but the first).
inline ::testing::AssertionResult whole_rows_of(const std::string& part, const std::string& whole) {
  if (whole.compare(0, part.size(), part) != 0 || part.size() > whole.size())
    return ::testing::AssertionFailure() << "differs from the complete run within its "
                                         << part.size() << " bytes";
  const bool row_end = part.empty() || part.size() == whole.size() || part.back() == '\n' ||
                       whole[part.size()] == '\n';
  if (!row_end) return ::testing::AssertionFailure() << "ends inside a row";
  return ::testing::AssertionSuccess();
}

}  // namespace tarvo::testing
