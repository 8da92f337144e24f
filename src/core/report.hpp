#pragma once
// Messages in the model's two-stream form.
#include <sstream>
#include <string>

namespace tarvo {

struct Model;

// Concatenates values as the standard stream prints them ("\n w=0 in period " + t ...).
template <class... A>
std::string cat(const A&... a) {
  std::ostringstream s;
  (s << ... << a);
  return s.str();
}

// A report that lets the run go on: the console text to the console error stream, the
// file text to the run's error file, each followed by an end of line.
void report(const Model& m, const std::string& console_text, const std::string& file_text);

// Appends `text` and an end of line to the run's error file.
void append_error_file(const std::string& errorfilename, const std::string& text);

}  // namespace tarvo
