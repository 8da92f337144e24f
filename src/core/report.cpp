#include "core/report.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/model.hpp"

namespace tarvo {

void append_error_file(const std::string& errorfilename, const std::string& text) {
  // The file was created empty at the start of the run; one that has disappeared since is
  // not made anew with only the later messages. in|out opens without creating.
  std::ofstream f(errorfilename, std::ios::in | std::ios::out | std::ios::ate);
  if (!f) throw RunError("cannot write " + errorfilename + ": " + std::strerror(errno));
  f << text << std::endl;
  if (!f) throw RunError("cannot write " + errorfilename + ": " + std::strerror(errno));
}

void report(const Model& m, const std::string& console_text, const std::string& file_text) {
  std::cerr << console_text << std::endl;
  append_error_file(m.out.errorfilename, file_text);
}

}  // namespace tarvo
