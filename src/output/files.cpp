#include "output/files.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarvo {

namespace {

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
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISDIR(st.st_mode))
    throw RunError(std::string("cannot write ") + name + ": not a folder");
}

void create_empty(const std::string& name) {
  std::ofstream f(name, std::ios::trunc);
  if (!f) throw RunError("cannot write " + name + ": " + std::strerror(errno));
}

}  // namespace

void check_run_name(const std::string& runname) {
  const std::string head = "run name \"" + printable(runname) + "\": ";
  if (runname.empty()) throw RunError(head + "must not be empty");
  if (runname[0] == '.') throw RunError(head + "must not begin with '.'");
  for (unsigned char c : runname) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok)
      throw RunError(head + "may hold only letters, digits, '-', '_' and '.'");
  }
}

void FOLDERS() {
  ensure_folder("output");
  ensure_folder("output/errors");
}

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

bool open_append(const std::string& name, std::ofstream& f) {
  if (name.empty()) return false;
  f.open(name, std::ios::app);
  if (!f) throw RunError("cannot write " + name + ": " + std::strerror(errno));
  return true;
}

}  // namespace tarvo
