#pragma once
// Fixed-width rows of the result files: each row is formatted by one Row object and
// appended whole when it is closed.
#include <ios>
#include <locale>
#include <sstream>
#include <string>

#include "output/files.hpp"

namespace tarvo {

class Row {
 public:
  // Opens `name` for appending in fixed notation with `precision` decimals. A file the
  // switches did not select (empty name) gives a Row that writes nothing.
  Row(const std::string& name, int precision) : name_(name), fd_(open_append(name)) {
    if (fd_ >= 0) {
      // numbers never take the format of the user's locale
      s_.imbue(std::locale::classic());
      s_.setf(std::ios::fixed, std::ios::floatfield);
      s_.setf(std::ios::right, std::ios::adjustfield);
      s_.precision(precision);
    }
  }
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  // A row abandoned before close() leaves the file as it was.
  ~Row() { close_unwritten(fd_); }

  explicit operator bool() const { return fd_ >= 0; }

  template <class V>
  Row& field(int width, const V& value) {
    s_.width(width);
    s_ << value;
    return *this;
  }
  Row& text(const char* s) {
    s_ << s;
    return *this;
  }

  // Appends the row and closes the file; a row that could not be written whole is an
  // error of the run, and the rows before it stay as they were.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    append_and_close(fd, name_, s_.str());
  }

 private:
  std::string name_;
  int fd_;
  std::ostringstream s_;
};

}  // namespace tarvo
