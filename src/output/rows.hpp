#pragma once
// Fixed-width rows of the result files: each row is formatted by one Row object and
// appended whole when it is closed.
#include <string>
#include <type_traits>

#include "output/files.hpp"

namespace tarvo {

// The text a field of `width` characters gives for a value, right-aligned with blanks:
// a double in fixed notation with `precision` decimals as printf's "%*.*f" writes it in the
// C locale (nan, -nan, inf and -inf spelled so), an int in decimal, a text as it is.
// Appended to `out`.
void append_field(std::string& out, int width, int precision, double value);
void append_field(std::string& out, int width, int value);
void append_field(std::string& out, int width, const char* value);

class Row {
 public:
  // Opens `name` for appending in fixed notation with `precision` decimals. A file the
  // switches did not select (empty name) gives a Row that writes nothing. The name must
  // outlive the Row.
  Row(const std::string& name, int precision);
  Row(std::string&& name, int precision) = delete;
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  // A row abandoned before close() leaves the file as it was.
  ~Row();

  explicit operator bool() const { return fd_ >= 0; }

  // A double, an int (of any integer type up to int) or a text.
  template <class V>
  Row& field(int width, const V& value) {
    if constexpr (std::is_floating_point_v<V>) {
      static_assert(std::is_same_v<V, double>, "a field holds a double");
      append_field(*s_, width, precision_, value);
    } else if constexpr (std::is_integral_v<V>) {
      static_assert(sizeof(V) <= sizeof(int) && !std::is_same_v<V, bool>,
                    "a field holds an int");
      append_field(*s_, width, static_cast<int>(value));
    } else {
      append_field(*s_, width, static_cast<const char*>(value));
    }
    return *this;
  }
  Row& text(const char* s) {
    s_->append(s);
    return *this;
  }

  // Appends the row and closes the file; a row that could not be written whole is an
  // error of the run, and the rows before it stay as they were.
  void close();

 private:
  const std::string* name_;
  int fd_;
  int precision_;
  // The row's text: a buffer kept for the next row (rows follow each other), or the
  // Row's own while another Row holds that one.
  std::string* s_;
  std::string own_;
};

}  // namespace tarvo
