#include "output/rows.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tarvo {

namespace {

// Room for the longest field text built in one piece: the largest double in fixed notation
// has 309 digits before the point, a row's precision is a few dozen decimals at most.
constexpr int number_room = 400;
constexpr int pad_room = 128;

using u128 = unsigned __int128;

constexpr uint64_t pow10_u64[] = {1ULL,
                                  10ULL,
                                  100ULL,
                                  1000ULL,
                                  10000ULL,
                                  100000ULL,
                                  1000000ULL,
                                  10000000ULL,
                                  100000000ULL,
                                  1000000000ULL,
                                  10000000000ULL,
                                  100000000000ULL,
                                  1000000000000ULL,
                                  10000000000000ULL,
                                  100000000000000ULL,
                                  1000000000000000ULL,
                                  10000000000000000ULL,
                                  100000000000000000ULL};
constexpr int max_short_precision = 17;

constexpr uint64_t pow5(int p) {
  uint64_t r = 1;
  for (int k = 0; k < p; k++) r *= 5;
  return r;
}
constexpr uint64_t pow5_u64[] = {pow5(0),  pow5(1),  pow5(2),  pow5(3),  pow5(4),  pow5(5),
                                 pow5(6),  pow5(7),  pow5(8),  pow5(9),  pow5(10), pow5(11),
                                 pow5(12), pow5(13), pow5(14), pow5(15), pow5(16), pow5(17)};

// "00" "01" .. "99"
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int k = 0; k < 100; k++) {
      text[2 * k] = static_cast<char>('0' + k / 10);
      text[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
  }
};
constexpr DigitPairs digit_pairs;

// Writes the decimal digits of q backwards, ending before `end`; returns the first.
char* digits_backwards(char* end, uint64_t q) {
  while (q >= 100) {
    const uint64_t pair = q % 100;
    q /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs.text + 2 * pair, 2);
  }
  if (q >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs.text + 2 * q, 2);
  } else {
    *--end = static_cast<char>('0' + q);
  }
  return end;
}

// Writes exactly `count` decimal digits of q (below 10^count) backwards, with leading zeros.
char* padded_digits_backwards(char* end, uint64_t q, int count) {
  for (; count >= 2; count -= 2) {
    const uint64_t pair = q % 100;
    q /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs.text + 2 * pair, 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + q);
  return end;
}

// `value` in fixed notation with `precision` decimals, ending before `end`; returns the
// first character, or nullptr where the exact integer shortcut does not apply (nan, inf,
// a value whose scaled magnitude passes 2^64, a long precision). The value m * 2^e is
// scaled by 10^p = 5^p * 2^p exactly in 128-bit integers and rounded to the nearest
// integer, halves to even, as printf rounds the exact binary value.
[[gnu::always_inline]] inline char* fixed_backwards(char* end, double value, int precision) {
  if (precision < 0 || precision > max_short_precision) return nullptr;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  if (biased == 0x7ff) return nullptr;
  int e = -1074;
  if (biased != 0) {
    mantissa |= 1ULL << 52;
    e = biased - 1075;
  }
  // value * 10^p = M * 2^shift with M below 2^53 * 5^17 < 2^93
  const u128 M = static_cast<u128>(mantissa) * pow5_u64[precision];
  const int shift = e + precision;
  uint64_t q;
  if (shift >= 0) {
    if (shift >= 64 || (M >> (64 - shift)) != 0) return nullptr;
    q = static_cast<uint64_t>(M) << shift;
  } else {
    const int k = -shift;
    if (k >= 128) {
      q = 0;  // below half of the last decimal: M < 2^93 <= 2^(k-1)
    } else {
      const u128 whole = M >> k;
      const u128 rest = M - (whole << k);
      const u128 half = static_cast<u128>(1) << (k - 1);
      u128 rounded = whole;
      if (rest > half || (rest == half && (whole & 1) != 0)) rounded += 1;
      if ((rounded >> 64) != 0) return nullptr;
      q = static_cast<uint64_t>(rounded);
    }
  }
  char* p = end;
  if (precision > 0) {
    const uint64_t scale = pow10_u64[precision];
    p = padded_digits_backwards(p, q % scale, precision);
    q /= scale;
    *--p = '.';
  }
  p = digits_backwards(p, q);
  if (negative) *--p = '-';
  return p;
}

// The same, with the precisions of the result files' rows spelt out so that their scalings
// and divisions are by constants.
char* fixed_backwards_any(char* end, double value, int precision) {
  switch (precision) {
    case 4:
      return fixed_backwards(end, value, 4);
    case 10:
      return fixed_backwards(end, value, 10);
    default:
      return fixed_backwards(end, value, precision);
  }
}

// Appends the n characters that end before `end`, after blanks up to `width`. The blanks
// go in front within the buffer when `room` characters precede the text there.
void append_padded(std::string& out, int width, char* first, char* end, size_t room) {
  const size_t n = static_cast<size_t>(end - first);
  if (width > 0 && static_cast<size_t>(width) > n) {
    const size_t blanks = static_cast<size_t>(width) - n;
    if (blanks <= room) {
      first -= blanks;
      std::memset(first, ' ', blanks);
    } else {
      out.append(blanks, ' ');
    }
  }
  out.append(first, static_cast<size_t>(end - first));
}

// The buffer rows share: one row is formatted at a time.
std::string shared_text;
bool shared_busy = false;

}  // namespace

void append_field(std::string& out, int width, int precision, double value) {
  char buf[pad_room + number_room];
  char* const end = buf + sizeof buf;
  char* first = fixed_backwards_any(end, value, precision);
  if (first == nullptr) {
    char* const start = buf + pad_room;
    const auto res = std::to_chars(start, end, value, std::chars_format::fixed, precision);
    // moved to the end of the buffer, so that blanks fit in front
    const size_t n = static_cast<size_t>(res.ptr - start);
    first = end - n;
    std::memmove(first, start, n);
  }
  append_padded(out, width, first, end, static_cast<size_t>(first - buf));
}

void append_field(std::string& out, int width, int value) {
  char buf[pad_room + 16];
  char* const end = buf + sizeof buf;
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : value;
  char* first = digits_backwards(end, magnitude);
  if (value < 0) *--first = '-';
  append_padded(out, width, first, end, static_cast<size_t>(first - buf));
}

void append_field(std::string& out, int width, const char* value) {
  const size_t n = std::strlen(value);
  if (width > 0 && static_cast<size_t>(width) > n) out.append(width - n, ' ');
  out.append(value, n);
}

Row::Row(const std::string& name, int precision)
    : name_(&name), fd_(open_append(name)), precision_(precision), s_(&own_) {
  if (!shared_busy) {
    shared_busy = true;
    shared_text.clear();
    s_ = &shared_text;
  }
}

Row::~Row() {
  if (s_ == &shared_text) shared_busy = false;
  close_unwritten(fd_);
}

void Row::close() {
  const int fd = fd_;
  fd_ = -1;
  append_and_close(fd, *name_, *s_);
}

}  // namespace tarvo
