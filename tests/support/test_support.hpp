#pragma once
// Helpers shared by the tests: running the real program, temporary folders,
// parameter files derived from the baseline.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/model.hpp"

namespace tarvo::testing {

// Equal to the last bit (NaN equal to the same NaN, -0 unlike +0).
inline bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
// The same, except that every NaN equals every other: which NaN two NaNs give (a sum, a
// quotient) depends on the order of the operands the compiler picks, which differs between
// optimisation levels.
inline bool same_or_nan(double x, double y) {
  return same_bits(x, y) || (std::isnan(x) && std::isnan(y));
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the program with `args` in the working folder `cwd`.
RunResult run_program(const std::vector<std::string>& args, const std::string& cwd);
// The same with another build of the program (for example TARVO_SFC_DENSE_BIN).
RunResult run_binary(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);
std::vector<std::string> lines(const std::string& text);

// The baseline parameter file as a document, to be edited by a test.
rapidjson::Document baseline_document();
// Sets "group"[0]."key" (or a top-level member when group is empty).
void set_int(rapidjson::Document& d, const char* group, const char* key, int v);
void set_real(rapidjson::Document& d, const char* group, const char* key, double v);
void remove_key(rapidjson::Document& d, const char* group, const char* key);
std::string to_json(const rapidjson::Document& d);

// A small economy: the baseline with N1 = 3, N2 = 12, T as given (one bank).
rapidjson::Document small_document(int T = 5);

// A model read from a document, sized (RESIZE) but not initialised. Output names point
// into `dir`; only the error file is created (empty), as at the start of a run.
std::unique_ptr<Model> sized_model(const rapidjson::Document& d, const std::string& dir);

// A sized small economy (T periods) whose energy sector holds only what each test gives it:
// no plants, every vintage with thermal efficiency 0.4, emission intensity 1 and green
// capital cost 0.75, fuel price 0.01, mark-up 0.025, wage 1 and no carbon tax.
std::unique_ptr<Model> energy_sector(const std::string& dir, int T);

// The texts of the fatal error `step` stops with (empty when it does not stop).
struct FatalTexts {
  std::string console, file;
};
FatalTexts fatal_texts(const std::function<void()>& step);

}  // namespace tarvo::testing
