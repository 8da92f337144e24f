// The seed corpus of the parameter-file fuzzer through the real program: every valid file
// runs, every broken one ends with status 1 and one line on standard output that says what
// is wrong (naming the group and key where the file has one), before any folder is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string corpus_dir = std::string(TARVO_SOURCE_DIR) + "/fuzz/corpus";

struct Expected {
  std::string file;
  int status;
  std::string line;
};

std::vector<Expected> expected_outcomes() {
  std::vector<Expected> out;
  std::ifstream f(corpus_dir + "/expected.tsv");
  std::string l;
  while (std::getline(f, l)) {
    if (l.empty() || l[0] == '#') continue;
    const size_t a = l.find('\t'), b = l.find('\t', a + 1);
    out.push_back({l.substr(0, a), std::stoi(l.substr(a + 1, b - a - 1)), l.substr(b + 1)});
  }
  return out;
}

// The groups and members of the file and the keys of each group, from the baseline.
std::map<std::string, std::set<std::string>> file_format() {
  std::map<std::string, std::set<std::string>> keys;
  rapidjson::Document d = baseline_document();
  for (auto m = d.MemberBegin(); m != d.MemberEnd(); ++m) {
    auto& names = keys[m->name.GetString()];
    if (m->value.IsArray() && m->value[0].IsObject())
      for (auto k = m->value[0].MemberBegin(); k != m->value[0].MemberEnd(); ++k)
        names.insert(k->name.GetString());
  }
  return keys;
}

// `parameter file: "<group>" key "<key>": ...` names a group and key of the file,
// `parameter file: "<member>": ...` a group or member of it.
void expect_names_of_the_file(const std::string& line,
                              const std::map<std::string, std::set<std::string>>& format) {
  const std::string head = "parameter file: \"";
  if (line.rfind(head, 0) != 0) return;
  const size_t g1 = line.find('"', head.size());
  ASSERT_NE(g1, std::string::npos) << line;
  const std::string group = line.substr(head.size(), g1 - head.size());
  ASSERT_EQ(format.count(group), 1u) << "no such group: " << line;
  const std::string rest = line.substr(g1 + 1);
  if (rest.rfind(" key \"", 0) != 0) {
    EXPECT_EQ(rest.rfind(": ", 0), 0u) << line;
    return;
  }
  const std::string key = rest.substr(6, rest.find('"', 6) - 6);
  // a layer beyond laydep5 is named by the key it would have, which the file cannot give
  if (group == "climparams" && key.rfind("laydep", 0) == 0 && key.size() > 6 &&
      std::stoi(key.substr(6)) > 5)
    return;
  EXPECT_EQ(format.at(group).count(key), 1u) << "no such key: " << line;
}

TEST(ParameterCorpus, EveryFileOfTheCorpusHasItsOutcome) {
  std::set<std::string> listed;
  for (const auto& e : expected_outcomes()) listed.insert(e.file);
  ASSERT_GT(listed.size(), 50u);
  for (const auto& entry : fs::directory_iterator(corpus_dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "expected.tsv") continue;
    EXPECT_EQ(listed.count(name), 1u) << name << " has no outcome";
  }
}

TEST(ParameterCorpus, ProgramGivesEachFileItsOutcome) {
  const auto format = file_format();
  for (const auto& e : expected_outcomes()) {
    SCOPED_TRACE(e.file);
    TempDir dir;
    RunResult r = run_program({corpus_dir + "/" + e.file, "-r", "corpus"}, dir.path());
    EXPECT_EQ(r.status, e.status);
    if (e.status == 0) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(exists(dir.file("output/errors/Errors_corpus_1.txt")));
      continue;
    }
    EXPECT_EQ(r.out, e.line + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists(dir.file("output"))) << "a folder was made";
    expect_names_of_the_file(e.line, format);
  }
}

}  // namespace
}  // namespace tarvo::testing
