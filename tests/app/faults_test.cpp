// Faults around a run, through the real program: folders and files it cannot write, a full
// disk, a result file that disappears while the program runs, an unreadable parameter file
// and the time-out. Each ends with one clear line and status 1; no run reports success
// without all its result files; the rows already written stay as they were.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "app/process.hpp"
#include "app/scenario.hpp"
#include "core/report.hpp"
#include "output/files.hpp"

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// A folder for one run: the parameter file p.json in it; open to every user, so that a
// test that runs as root can run the program as nobody.
struct RunDir {
  TempDir dir;
  explicit RunDir(const rapidjson::Document& d) {
    chmod(dir.path().c_str(), 0777);
    write_file(dir.file("p.json"), to_json(d));
    chmod(dir.file("p.json").c_str(), 0644);
  }
  std::string file(const std::string& name) const { return dir.file(name); }
  const std::string& path() const { return dir.path(); }
};

// A small tmpfs mounted on `where` for the life of the object (root only).
class Tmpfs {
 public:
  Tmpfs(const std::string& where, const char* options) : where_(where) {
    mkdir(where.c_str(), 0777);
    ok_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    if (!ok_) why_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (ok_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string where_, why_;
  bool ok_ = false;
};

// The files of an uninterrupted run with these arguments.
std::map<std::string, std::string> complete_run(const rapidjson::Document& d,
                                                const std::vector<std::string>& args) {
  RunDir ref(d);
  std::vector<std::string> a{"p.json"};
  a.insert(a.end(), args.begin(), args.end());
  RunResult r = run(Launch(a, ref.path()));
  EXPECT_EQ(r.status, 0) << r.out;
  return output_files(ref.path());
}

// Every file left by an interrupted run holds the first whole rows of the complete run's.
void expect_rows_intact(const std::map<std::string, std::string>& left,
                        const std::map<std::string, std::string>& complete) {
  for (const auto& [name, text] : left) {
    ASSERT_EQ(complete.count(name), 1u) << name << " is not a file of the run";
    EXPECT_TRUE(whole_rows_of(text, complete.at(name))) << name;
  }
}

TEST(Faults, OutputThatCannotBeWrittenStopsBeforeTheRun) {
  // As root the permission bits bind only an unprivileged user: run as nobody then.
  struct Case {
    const char* what;
    std::function<void(const RunDir&)> prepare;
    std::string line;
    std::vector<std::string> present;  // under output/, all that exists afterwards
  };
  const std::vector<Case> cases = {
      {"working folder read-only", [](const RunDir& r) { chmod(r.path().c_str(), 0555); },
       "cannot write output: Permission denied", {}},
      {"output folder read-only",
       [](const RunDir& r) { mkdir(r.file("output").c_str(), 0555); },
       "cannot write output/errors: Permission denied", {}},
      {"error folder read-only",
       [](const RunDir& r) {
         mkdir(r.file("output").c_str(), 0777);
         mkdir(r.file("output/errors").c_str(), 0555);
       },
       "cannot write output/errors/Errors_test_1.txt: Permission denied", {}},
      {"result folder read-only",
       [](const RunDir& r) {
         mkdir(r.file("output").c_str(), 0777);
         mkdir(r.file("output/errors").c_str(), 0777);
         chmod(r.file("output/errors").c_str(), 0777);
         chmod(r.file("output").c_str(), 0555);
       },
       "cannot write output/ymc_test_1.txt: Permission denied", {"errors/Errors_test_1.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir r(mid_document(5));
    c.prepare(r);
    RunResult res = run(Launch({r.file("p.json")}, r.path()).as_nobody());
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, c.line + "\n");
    EXPECT_EQ(res.err, "");
    std::vector<std::string> left;
    for (const auto& [name, text] : output_files(r.path())) left.push_back(name);
    EXPECT_EQ(left, c.present);
    chmod(r.path().c_str(), 0777);
  }
}

TEST(Faults, UnreadableParameterFile) {
  RunDir r(mid_document(5));
  chmod(r.file("p.json").c_str(), 0);
  RunResult res = run(Launch({r.file("p.json")}, r.path()).as_nobody());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "Could not open input file for reading!\n");
  EXPECT_FALSE(exists(r.file("output")));
}

TEST(Faults, FullDiskStopsTheRunAndKeepsTheRowsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const rapidjson::Document d = mid_document(600);
  RunDir r(d);
  Tmpfs disk(r.file("output"), "size=1m");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  RunResult res = run(Launch({"p.json", "-f", "1"}, r.path()));
  EXPECT_EQ(res.status, 1);
  EXPECT_TRUE(std::regex_match(res.out,
                               std::regex("cannot write output/[A-Za-z0-9_]+_test_1\\.txt: "
                                          "No space left on device\n")))
      << res.out;
  const auto left = output_files(r.path());
  const auto complete = complete_run(d, {"-f", "1"});
  EXPECT_EQ(left.size(), complete.size());
  expect_rows_intact(left, complete);
  EXPECT_GT(count_rows(left.at("out_test_1.txt")), 10) << "the run stopped at once";
  EXPECT_LT(left.at("out_test_1.txt").size(), complete.at("out_test_1.txt").size());
  EXPECT_EQ(left.at("errors/Errors_test_1.txt"), "");
}

TEST(Faults, ReadOnlyFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  RunDir r(mid_document(5));
  Tmpfs disk(r.file("output"), "size=1m");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  ASSERT_EQ(mount("tmpfs", r.file("output").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);
  RunResult res = run(Launch({"p.json"}, r.path()));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "cannot write output/errors: Read-only file system\n");
}

// The program is stopped after a few periods, the file removed, and the program continued:
// its next row finds the file gone.
TEST(Faults, ResultFileThatDisappearsMidRun) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string watched;  // rows of this file show that the run is under way
  };
  // The error file is written only by reports: its loss shows after the last period.
  const Case cases[] = {{{}, "ymc_test_1.txt", "ymc_test_1.txt"},
                        {{"-f", "1"}, "NW2all_test_1.txt", "out_test_1.txt"},
                        {{"-f", "1"}, "out_test_1.txt", "out_test_1.txt"},
                        {{}, "errors/Errors_test_1.txt", "ymc_test_1.txt"}};
  const rapidjson::Document d = mid_document(600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    RunDir r(d);
    std::vector<std::string> args{"p.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Process p(Launch(args, r.path()));
    const std::string victim = r.file("output/" + c.file);
    const std::string watched = r.file("output/" + c.watched);
    ASSERT_TRUE(p.wait_until([&] { return line_count(watched) >= 3; })) << "the run ended early";
    p.signal(SIGSTOP);
    ASSERT_EQ(std::remove(victim.c_str()), 0);
    p.signal(SIGCONT);
    RunResult res = p.wait();
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "cannot write output/" + c.file + ": No such file or directory\n");
    EXPECT_FALSE(exists(victim)) << "made anew with only the later rows";
    const auto left = output_files(r.path());
    expect_rows_intact(left, complete_run(d, c.args));
  }
}

// A report after the error file has gone does not start a new one with only the later
// messages.
TEST(Faults, ErrorFileThatDisappearedIsNotMadeAnew) {
  TempDir dir;
  auto m = sized_model(small_document(1), dir.path());
  ASSERT_EQ(std::remove(m->out.errorfilename.c_str()), 0);
  try {
    report(*m, "\n\n a notice", "\n a notice");
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + m->out.errorfilename + ": No such file or directory");
  }
  EXPECT_FALSE(exists(m->out.errorfilename));
}

// A file removed after its last row: the run still does not end as a success.
TEST(Faults, ResultFileMissingAtTheEndOfTheRun) {
  struct Case {
    int fulloutput;
    int k;  // 0: the error file
  } cases[] = {{0, 2}, {0, 0}, {1, 1}, {1, 4}, {1, 15}};
  for (const auto& c : cases) {
    TempDir dir;
    auto m = sized_model(small_document(1), dir.path());
    m->fulloutput = c.fulloutput;
    compose_names(*m, "run", "7");
    m->out.errorfilename = dir.path() + "/" + m->out.errorfilename;
    for (auto& name : m->out.nomefile)
      if (!name.empty()) name = dir.path() + "/" + name;
    fs::create_directories(dir.path() + "/output/errors");
    INTFILE(*m);
    EXPECT_NO_THROW(check_result_files(*m));
    const std::string gone = c.k == 0 ? m->out.errorfilename : m->out.nomefile[c.k];
    ASSERT_EQ(std::remove(gone.c_str()), 0) << gone;
    try {
      check_result_files(*m);
      ADD_FAILURE() << "no error for " << gone;
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + gone + ": No such file or directory");
    }
  }
}

// The time-out handler, driven by the alarm signal itself once the period loop runs.
TEST(Timeout, AlarmEndsTheRunWithItsMessage) {
  const rapidjson::Document d = mid_document(600);
  const auto complete = complete_run(d, {});
  for (const char* cerr : {"0", "1"}) {
    SCOPED_TRACE(cerr);
    RunDir r(d);
    Process p(Launch({"p.json", "-c", cerr}, r.path()));
    const std::string ymc = r.file("output/ymc_test_1.txt");
    ASSERT_TRUE(p.wait_until([&] { return line_count(ymc) >= 2; })) << "the run ended early";
    p.signal(SIGALRM);
    RunResult res = p.wait();
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, std::string(cerr) == "1" ? "\n\n Run timed out!\n" : "");
    EXPECT_EQ(read_file(r.file("output/errors/Errors_test_1.txt")), "\n Run timed out! \n");
    const std::string rows = read_file(ymc);
    EXPECT_TRUE(whole_rows_of(rows, complete.at("ymc_test_1.txt")));
    EXPECT_LT(rows.size(), complete.at("ymc_test_1.txt").size());
  }
}

}  // namespace
}  // namespace tarvo::testing
