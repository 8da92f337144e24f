#pragma once
// Fixed-width rows of the result files: each row is appended through its own stream,
// opened, formatted, written and closed by one Row object.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ios>
#include <string>

#include "core/errors.hpp"
#include "output/files.hpp"

namespace tarvo {

class Row {
 public:
  // Opens `name` for appending in fixed notation with `precision` decimals. A file the
  // switches did not select (empty name) gives a Row that writes nothing.
  Row(const std::string& name, int precision) : name_(name) {
    open_ = open_append(name, f_);
    if (open_) {
      f_.setf(std::ios::fixed, std::ios::floatfield);
      f_.setf(std::ios::right, std::ios::adjustfield);
      f_.precision(precision);
    }
  }
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  ~Row() {
    if (open_) f_.close();
  }

  explicit operator bool() const { return open_; }

  template <class V>
  Row& field(int width, const V& value) {
    f_.width(width);
    f_ << value;
    return *this;
  }
  Row& text(const char* s) {
    f_ << s;
    return *this;
  }

  // Closes the file; a row that could not be written whole is an error of the run.
  void close() {
    f_.close();
    open_ = false;
    if (!f_) throw RunError("cannot write " + name_ + ": " + std::strerror(errno));
  }

 private:
  std::string name_;
  std::ofstream f_;
  bool open_ = false;
};

}  // namespace tarvo
