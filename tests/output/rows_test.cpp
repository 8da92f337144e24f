// Fields of the result rows against the stream formatting they replace: a std::ostream in
// the classic locale, fixed notation, right-aligned, of the given width and precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <vector>

#include "output/rows.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// Formats each value twice, with append_field and with a std::ostringstream, and demands the same
// text from both. The first two tests do this for edge cases, random doubles, ints and texts over
// several widths and precisions. The last takes Row through its life: open on a file, chain
// fields, close, read the file back. Fields reach the file through close, and a Row dropped
// without it leaves the file as it was.
template <class V>
std::string streamed(int width, int precision, const V& value) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.setf(std::ios::fixed, std::ios::floatfield);
  s.setf(std::ios::right, std::ios::adjustfield);
  s.precision(precision);
  // A stream forgets its width after one insertion, so it is set right before the value.
  s.width(width);
  s << value;
  return s.str();
}

std::string formatted(int width, int precision, double value) {
  std::string out;
  append_field(out, width, precision, value);
  return out;
}

// Copying the bits gives exact control over values such as NaNs with a payload or, from 1, the
// smallest subnormal.
double from_bits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

TEST(RowFields, DoublesAsTheStreamWritesThem) {
  // 0.03125 lies exactly between 0.0312 and 0.0313, so it shows how ties are rounded, while
  // 0.00005 has no exact binary form. Times 10^4, 1844674407370955 stays just below 2^64 and
  // 1844674407370956 goes just above; the values near 1844674407.370955 do the same at ten
  // decimals.
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 600, 1e300, -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
      from_bits(1), from_bits(0x8000000000000001ULL), 1e-10, -1e-10, -0.00004, -0.00005,
      // halves at the 4th and the 10th decimal that are exact in binary, and near halves
      0.03125, 0.09375, 1.03125, -1.03125, 2.71875, 0.00048828125, -0.00048828125,
      3.0517578125e-05, 0.00005, 0.00015, 0.00025, 0.12345, 0.99995, 9.99995, 99999.99995,
      4503599627370495.5, 9007199254740993.0, 1.0 / 3.0, 2.0 / 3.0, std::nan(""),
      -std::nan(""), from_bits(0x7ff0000000000001ULL), from_bits(0xfff8000000000123ULL),
      HUGE_VAL, -HUGE_VAL, 0x1p48, 0x1p48 + 0.5, 0x1p53, 1844674407370955.0, 1844674407370956.0,
      -1844674407370955.2, 1844674407.370955, 1844674407.370956, -1844674407.3709552, 0x1p63,
      0x1p64};
  std::mt19937_64 gen(20261222);
  for (int k = 0; k < 10000; k++) values.push_back(from_bits(gen()));
  std::uniform_real_distribution<double> exponent(-14, 16), unit(-1, 1);
  // Random bits mostly give very large or very small magnitudes; these values fill the range up to
  // 1e16, where the decimals matter.
  for (int k = 0; k < 10000; k++) values.push_back(unit(gen) * std::pow(10.0, exponent(gen)));
  // near the half of the last decimal shown, from both sides
  for (int k = 0; k < 4000; k++) {
    // A remainder of 1000003 gives 3.5 / 10000 = 0.00035, midway between two numbers of four
    // decimals.
    const double half = (static_cast<double>(gen() % 2000000) - 1000000 + 0.5) / 10000;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e9));
    const double half10 = (static_cast<double>(gen() % 2000000) - 1000000 + 0.5) / 1e10;
    values.push_back(half10);
    values.push_back(std::nextafter(half10, -1.0));
  }
  for (int precision : {0, 4, 10, 17, 18})
    for (int width : {0, 6, 20, 60})
      for (double v : values)
        ASSERT_EQ(formatted(width, precision, v), streamed(width, precision, v))
            << "width " << width << ", precision " << precision << ", bits of "
            << std::hexfloat << v;
}

TEST(RowFields, IntsAndTextsAsTheStreamWritesThem) {
  // Precision does not affect ints or texts. INT_MIN is included because its magnitude does not
  // fit an int, and the long text must come out whole, since width pads but does not cut.
  for (int width : {0, 1, 6, 20, 60}) {
    for (int v : {0, 1, -1, 7, 600, -45, 123456789, INT_MAX, INT_MIN}) {
      std::string out;
      append_field(out, width, v);
      EXPECT_EQ(out, streamed(width, 4, v)) << v;
    }
    for (const char* t : {"", "NA", "NaN", "a longer text than the width of sixty characters is, "
                                           "by far"}) {
      std::string out;
      append_field(out, width, t);
      EXPECT_EQ(out, streamed(width, 4, t)) << t;
    }
  }
}

// A whole row in its file, and rows formatted while another one is still open.
TEST(RowFields, RowsAppendTheirOwnTexts) {
  TempDir dir;
  const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
  write_file(a, "before\n");
  write_file(b, "");
  {
    Row r(a, 10);
    ASSERT_TRUE(r);
    r.field(6, 3).field(60, -std::nan("")).field(60, 1.0 / 7).field(60, "NA");
    {
      // Opened while r holds unfinished fields, so the two rows must not share their text.
      Row inner(b, 4);
      inner.text("\n").field(20, 0.00005).field(20, 0);
      inner.close();
    }
    r.field(60, -0.0).text("\n");
    r.close();
  }
  {
    // Goes out of scope without close, and its field must not reach the file.
    Row abandoned(a, 4);
    abandoned.field(20, 1.0);
  }
  const std::string row = streamed(6, 10, 3) + streamed(60, 10, -std::nan("")) +
                          streamed(60, 10, 1.0 / 7) + streamed(60, 10, "NA") +
                          streamed(60, 10, -0.0) + "\n";
  EXPECT_EQ(read_file(a), std::string("before\n") + row);
  const std::string first = std::string("\n") + streamed(20, 4, 0.00005) + streamed(20, 4, 0);
  EXPECT_EQ(read_file(b), first);
  {
    Row later(b, 4);
    later.field(20, 2.5);
    later.close();
  }
  EXPECT_EQ(read_file(b), first + streamed(20, 4, 2.5));
}

}  // namespace
}  // namespace tarvo::testing
