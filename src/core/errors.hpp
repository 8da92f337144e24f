#pragma once
// Errors are values until main: a fatal model error carries the texts of both streams,
// a run-control error the one line that main prints on standard output.
#include <stdexcept>
#include <string>

namespace tarvo {

// An impossible state met by a step: `console_text` goes to the console error stream
// (shown only with -c), `file_text` to the run's error file; the run ends with status 1.
struct ModelError : std::exception {
  std::string console_text, file_text;
  ModelError(std::string console, std::string file)
      : console_text(std::move(console)), file_text(std::move(file)) {}
  const char* what() const noexcept override { return console_text.c_str(); }
};

// A problem of run control (parameter file, run name, output files): one line on
// standard output, status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tarvo
