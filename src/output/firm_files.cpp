// Cross-sections of firms and banks: one row per written period, one field per firm.
// A row is preceded by a newline unless it is the first of its file, so a finished file
// has no line end after its last row.
#include <cmath>

#include "output/rows.hpp"
#include "output/steps.hpp"

namespace tarvo {

namespace {

constexpr int firm_width = 20, wide = 60;

// One row of the values value(1), value(2), .. while the index is at most `n` (the bank
// count is a double).
template <class Value>
void cross_section(const std::string& name, int width, int precision, bool newline, double n,
                   Value value) {
  Row r(name, precision);
  if (!r) return;
  if (newline) r.text("\n");
  for (int k = 1; k <= n; k++) value(r, width, k);
  r.close();
}

template <class F>
auto number(F f) {
  return [f](Row& r, int width, int k) { r.field(width, f(k)); };
}

}  // namespace

void WRITEPROD(Model& m) {
  if (m.fulloutput != 1) return;
  const int N1 = m.p.N1, N2 = m.p.N2;
  const bool later = m.t > 1;
  cross_section(m.out.nomefile[6], firm_width, 4, later, N1,
                number([&](int i) { return m.A1p(i); }));
  cross_section(m.out.nomefile[8], firm_width, 4, later, N1,
                number([&](int i) { return m.A1p_en(i); }));
  cross_section(m.out.nomefile[10], firm_width, 4, later, N1,
                number([&](int i) { return m.A1p_ef(i); }));
  cross_section(m.out.nomefile[7], firm_width, 4, later, N2,
                number([&](int j) { return m.A2(j); }));
  cross_section(m.out.nomefile[9], firm_width, 4, later, N2,
                number([&](int j) { return m.A2_en(j); }));
  cross_section(m.out.nomefile[11], firm_width, 4, later, N2,
                number([&](int j) { return m.A2_ef(j); }));
  // log productivities relative to the cross-firm mean, from period 201 on
  if (m.t > 200) {
    const bool after_first = m.t > 201;
    cross_section(m.out.nomefile[5], firm_width, 4, after_first, N2, number([&](int j) {
                    m.A2scr = std::log(m.A2(j)) - m.A_mi;
                    return m.A2scr;
                  }));
    // a K-firm without clients has no meaningful productivity in the market
    cross_section(m.out.nomefile[4], firm_width, 4, after_first, N1,
                  [&](Row& r, int width, int i) {
                    if (m.nclient(i) >= 1) {
                      m.A1scr = std::log(m.A1p(i)) - m.A1_mi;
                      r.field(width, m.A1scr);
                    } else {
                      r.field(width, "NaN");
                    }
                  });
  }
}

void WRITEDEB(Model& m) {
  if (m.fulloutput != 1) return;
  // a leaving C-firm's loans read as the integer 0
  cross_section(m.out.nomefile[15], wide, 4, m.t > 1, m.p.N2, [&](Row& r, int width, int j) {
    if (m.exiting_2(j) == 1)
      r.field(width, 0);
    else
      r.field(width, m.Loans_2(1, j));
  });
}

void WRITENW(Model& m) {
  if (m.fulloutput != 1) return;
  const bool later = m.t > 1;
  cross_section(m.out.nomefile[12], wide, 4, later, m.p.N1,
                number([&](int i) { return m.NW_1(1, i); }));
  cross_section(m.out.nomefile[13], wide, 4, later, m.p.N2,
                number([&](int j) { return m.NW_2(1, j); }));
  cross_section(m.out.nomefile[14], wide, 4, later, m.NB,
                number([&](int b) { return m.NW_b(1, b); }));
}

void write_validation_files(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const bool later = m.t > 50;
  auto unless_exiting = [](const RowVector& exiting, auto value) {
    return [&exiting, value](Row& r, int width, int k) {
      if (exiting(k) == 1)
        r.field(width, "NA");
      else
        r.field(width, value(k));
    };
  };
  cross_section(m.out.nomefile[17], wide, 10, later, N2,
                unless_exiting(m.exiting_2, [&](int j) { return m.S2_temp(1, j); }));
  cross_section(m.out.nomefile[18], wide, 10, later, N1,
                unless_exiting(m.exiting_1, [&](int i) { return m.S1_temp(1, i); }));
  cross_section(m.out.nomefile[19], wide, 10, later, N2, number([&](int j) {
                  m.A2scr = std::log(m.A2(j)) - m.A_mi;
                  return m.A2scr;
                }));
  cross_section(m.out.nomefile[20], wide, 10, later, N1, number([&](int i) {
                  m.A1scr = std::log(m.A1p(i)) - m.A1_mi;
                  return m.A1scr;
                }));
  cross_section(m.out.nomefile[21], wide, 10, later, N2,
                number([&](int j) { return std::log(m.A2_en(j)) - m.A2_en_mi; }));
  cross_section(m.out.nomefile[22], wide, 10, later, N2,
                number([&](int j) { return std::log(m.A2_ef(j)) - m.A2_ef_mi; }));
  cross_section(m.out.nomefile[23], wide, 10, later, N1,
                number([&](int i) { return std::log(m.A1p_en(i)) - m.A1_en_mi; }));
  cross_section(m.out.nomefile[24], wide, 10, later, N1,
                number([&](int i) { return std::log(m.A1p_ef(i)) - m.A1_ef_mi; }));
  cross_section(m.out.nomefile[25], wide, 10, later, N2,
                unless_exiting(m.exiting_2, [&](int j) { return m.I(j); }));
  // sales growth, unguarded: no sales last period gives inf or nan
  cross_section(m.out.nomefile[26], wide, 10, later, N2, number([&](int j) {
                  return (m.S2_temp(1, j) - m.S2_temp(2, j)) / m.S2_temp(2, j);
                }));
  cross_section(m.out.nomefile[27], wide, 10, later, N1, number([&](int i) {
                  return (m.S1_temp(1, i) - m.S1_temp(2, i)) / m.S1_temp(2, i);
                }));
}

}  // namespace tarvo
