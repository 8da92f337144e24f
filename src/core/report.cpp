#include "core/report.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/model.hpp"

namespace tarvo {

void append_error_file(const std::string& errorfilename, const std::string& text) {
  std::ofstream f(errorfilename, std::ios::app);
  if (!f) throw RunError("cannot write " + errorfilename + ": " + std::strerror(errno));
  f << text << std::endl;
  if (!f) throw RunError("cannot write " + errorfilename + ": " + std::strerror(errno));
}

void report(const Model& m, const std::string& console_text, const std::string& file_text) {
  std::cerr << console_text << std::endl;
  append_error_file(m.out.errorfilename, file_text);
}

}  // namespace tarvo
