#pragma once
// Running the real program the way the fault, time-out and reproducibility tests need:
// in the background (to act on it while it runs), with a chosen environment, as an
// unprivileged user (root reads and writes past any permission bits), or another build.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

extern char** environ;

namespace tarvo::testing {

// The user the tests run the program as when they run as root.
constexpr uid_t kNobody = 65534;

struct Launch {
  Launch(std::vector<std::string> a, std::string dir) : args(std::move(a)), cwd(std::move(dir)) {}
  Launch& program(const std::string& b) {
    bin = b;
    return *this;
  }
  Launch& environment(const std::map<std::string, std::string>& e) {
    env = e;
    return *this;
  }
  Launch& as_nobody() {
    unprivileged = true;
    return *this;
  }

  std::vector<std::string> args;
  std::string cwd;
  std::string bin = TARVO_SFC_BIN;
  std::map<std::string, std::string> env;  // set on top of the test's own environment
  bool unprivileged = false;                // as root: run as nobody
};

class Process {
 public:
  explicit Process(const Launch& l) : io_() {
    out_ = io_.file("stdout");
    err_ = io_.file("stderr");
    chmod(io_.path().c_str(), 0777);
    pid_ = fork();
    if (pid_ == 0) child(l);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  void signal(int sig) const { kill(pid_, sig); }

  RunResult wait() {
    int st = status_;
    if (!done_) waitpid(pid_, &st, 0);
    done_ = true;
    RunResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out_);
    r.err = read_file(err_);
    return r;
  }

  // Waits until `ready` holds (checked every millisecond) or the program has ended.
  // Returns false if the program ended first.
  template <class Ready>
  bool wait_until(Ready ready) {
    for (;;) {
      if (ready()) return true;
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        done_ = true;
        status_ = st;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  [[noreturn]] void child(const Launch& l) {
    if (chdir(l.cwd.c_str()) != 0) _exit(127);
    if (!freopen(out_.c_str(), "w", stdout) || !freopen(err_.c_str(), "w", stderr)) _exit(127);
    if (l.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (!l.env.count(key)) env_text.push_back(kv);
    }
    for (const auto& [k, v] : l.env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = l.args;
    std::string bin = l.bin;
    std::vector<char*> argv{bin.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  TempDir io_;
  std::string out_, err_;
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = 0;
};

inline RunResult run(const Launch& l) {
  Process p(l);
  return p.wait();
}

// Number of lines of a file (0 if it is missing).
inline int line_count(const std::string& path) {
  const std::string text = read_file(path);
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace tarvo::testing
