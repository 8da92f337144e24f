/*
 * Names the result files of a run, creates them empty, appends rows to them and checks at the end
 * that they still exist. FOLDERS and compose_names must both come before INTFILE, which creates
 * files inside those folders under the names held in m.out. An empty name means "not selected"
 * throughout: open_append turns it into descriptor -1, which the closing functions ignore.
 * Failures surface as RunError.
 */
#include "output/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarvo {

namespace {

// Control bytes become visible escapes, so a newline in a rejected run name appears as \x0a and
// cannot break the message; bytes from 0x80 up pass unchanged.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int make_directory(const char* name) { return mkdir(name, 0775); }

void ensure_folder(const char* name) {
  if (make_directory(name) != 0 && errno != EEXIST)
    throw RunError(std::string("cannot write ") + name + ": " + std::strerror(errno));
  // EEXIST is also reported when a plain file has this name, so the type is checked separately.
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISDIR(st.st_mode))
    throw RunError(std::string("cannot write ") + name + ": not a folder");
}

void create_empty(const std::string& name) {
  // Truncation discards whatever an earlier run left under the same name.
  std::ofstream f(name, std::ios::trunc);
  if (!f) throw RunError("cannot write " + name + ": " + std::strerror(errno));
}

}  // namespace

void check_run_name(const std::string& runname) {
  const std::string head = "run name \"" + printable(runname) + "\": ";
  if (runname.empty()) throw RunError(head + "must not be empty");
  if (runname[0] == '.') throw RunError(head + "must not begin with '.'");
  // With '/' outside the permitted set, the name cannot add a folder level to the composed paths.
  for (unsigned char c : runname) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok)
      throw RunError(head + "may hold only letters, digits, '-', '_' and '.'");
  }
}

void FOLDERS() {
  // The parent goes first, since mkdir creates only the last part of a path.
  ensure_folder("output");
  ensure_folder("output/errors");
}

// Run "base" with seed "7" gives output/A1_base_7.txt in slot 4. Validation names leave out the
// run name: output/validation1_7.txt in slot 16.
void compose_names(Model& m, const std::string& runname, const std::string& seednumber) {
  const std::string path = "output";
  m.out.errorfilename = "output/errors/Errors_" + runname + "_" + seednumber + ".txt";
  auto gen = [&](int k, const char* suffix) {
    m.out.nomefile[k] = path + suffix + "_" + runname + "_" + seednumber + ".txt";
  };
  auto gen_validation = [&](int k, const char* suffix) {
    m.out.nomefile[k] = path + suffix + "_" + seednumber + ".txt";
  };
  if (m.fulloutput == 1) {
    gen(8, "/A1all_en");
    gen(9, "/A2all_en");
    gen(10, "/A1all_ef");
    gen(11, "/A2all_ef");
    gen(4, "/A1");
    gen(5, "/A2");
    gen(6, "/A1_all");
    gen(7, "/A2_all");
    gen(1, "/out");
    gen(12, "/NW1all");
    gen(13, "/NW2all");
    gen(14, "/NWBall");
    gen(15, "/Deb2all");
  }
  // A shock experiment takes precedence over validation; the firm-level files above are chosen
  // independently of both.
  if (m.p.flag_shockexperiment == 1) {
    gen(3, "/resultsexp");
    if (m.p.flag_exogenousshocks == 0) gen(28, "/shockpars");
  } else if (m.p.flag_validation == 1) {
    for (int k = 1; k <= 12; k++) {
      const std::string suffix = "/validation" + std::to_string(k);
      gen_validation(15 + k, suffix.c_str());
    }
  } else if (m.fulloutput == 0) {
    gen(2, "/ymc");
  }
}

// The branches mirror those of compose_names and must change with them, because create_empty
// throws on an empty name.
void INTFILE(const Model& m) {
  create_empty(m.out.errorfilename);
  if (m.p.flag_shockexperiment == 1) {
    create_empty(m.out.nomefile[3]);
    // the shock-parameter file is named only with drawn (not exogenous) shocks
    if (!m.out.nomefile[28].empty()) create_empty(m.out.nomefile[28]);
  } else if (m.p.flag_validation == 1) {
    for (int k = 16; k <= 27; k++) create_empty(m.out.nomefile[k]);
  } else if (m.fulloutput == 0) {
    create_empty(m.out.nomefile[2]);
  }
  if (m.fulloutput == 1) {
    create_empty(m.out.nomefile[1]);
    for (int k = 4; k <= 15; k++) create_empty(m.out.nomefile[k]);
  }
}

int open_append(const std::string& name) {
  if (name.empty()) return -1;
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) throw RunError("cannot write " + name + ": " + std::strerror(errno));
  return fd;
}

void append_and_close(int fd, const std::string& name, const std::string& text) {
  if (fd < 0) return;
  // The length before writing is the point to cut back to on failure; -1 means it is unknown and
  // nothing is cut.
  const off_t before = lseek(fd, 0, SEEK_END);
  const char* p = text.data();
  size_t n = text.size();
  int err = 0;
  while (n > 0 && err == 0) {
    const ssize_t w = write(fd, p, n);
    // A write may take only part of the text, so the loop goes on with the rest; after EINTR it
    // repeats the same piece.
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno != EINTR) {
      err = errno;
    } else if (w == 0) {
      // Counted as a full disk, since retrying a write that takes nothing could loop forever.
      err = ENOSPC;
    }
  }
  if (err != 0 && before >= 0) {
    // Take back the part of the row that went in. Should even that fail, the error
    // below still stops the run.
    const int undone = ftruncate(fd, before);
    static_cast<void>(undone);
  }
  // Closing comes before the throw so the descriptor is not leaked, and an earlier write error is
  // the one reported.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) throw RunError("cannot write " + name + ": " + std::strerror(err));
}

void close_unwritten(int fd) {
  if (fd >= 0) close(fd);
}

void check_result_files(const Model& m) {
  auto present = [](const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
      throw RunError("cannot write " + name + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw RunError("cannot write " + name + ": not a file");
  };
  present(m.out.errorfilename);
  // Slot 0 is never assigned a name, so the check starts at 1.
  for (int k = 1; k <= 28; k++)
    if (!m.out.nomefile[k].empty()) present(m.out.nomefile[k]);
}

}  // namespace tarvo
