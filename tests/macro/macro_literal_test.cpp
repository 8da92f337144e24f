// MACRO's firm aggregates against the literal form (each sum and mean in its own pass, the
// accumulators in the model), on tie-heavy values with signed zeros, NaN and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "macro/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// The firm aggregates of MACRO as they were first written.
void literal_firm_aggregates(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;

  // Each sum runs in its own local, in index order and from zero. Floating-point addition depends
  // on order: with 1e300 and 1.0 among the values, adding the terms in another order can round
  // differently, so merging or reordering these loops would change what the test compares against.
  double ei_r = 0.0, ei_n = 0.0, si_r = 0.0, si_n = 0.0;
  for (int j = 1; j <= N2; j++) ei_r += m.EI(1, j);
  for (int j = 1; j <= N2; j++) ei_n += m.EI_n(j);
  for (int j = 1; j <= N2; j++) si_r += m.SI(j);
  for (int j = 1; j <= N2; j++) si_n += m.SI_n(j);
  m.ExpansionInvestment_r = ei_r;
  m.ExpansionInvestment_n = ei_n;
  m.ReplacementInvestment_r = si_r;
  m.ReplacementInvestment_n = si_n;
  m.Investment_r = m.ReplacementInvestment_r + m.ExpansionInvestment_r;
  m.Investment_n = m.ReplacementInvestment_n + m.ExpansionInvestment_n;

  double q2 = 0.0, qd = 0.0, d2 = 0.0, q1 = 0.0;
  for (int j = 1; j <= N2; j++) q2 += m.Q2(j);
  for (int j = 1; j <= N2; j++) qd += m.Qd(j);
  for (int j = 1; j <= N2; j++) d2 += m.D2(1, j);
  for (int i = 1; i <= N1; i++) q1 += m.Q1(i);
  m.Q2tot = q2;
  m.Q2dtot = qd;
  m.D2tot = d2;
  m.Q1tot = q1;

  const double energy_demand = m.D1_en_TOT + m.D2_en_TOT;
  // The logs are kept because the dispersion pass further down needs them again, after their mean
  // is final. Firm j sits at index j - 1.
  std::vector<double> log_A2(static_cast<std::size_t>(N2));  // each firm's, taken once
  for (int j = 1; j <= N2; j++) {
    // Two nested guards: with LD2 at zero or below, neither Am_a nor Am2 moves, whatever LD2tot
    // holds. Both keep the starting value that fill gave them.
    if (m.LD2 > 0) {
      m.Am_a += (m.Ld2(j) / m.LD2) * m.A2e(j);
      // a sector that employs nobody has no employment-weighted mean: it stays 0
      if (m.LD2tot > 0) m.Am2 += (m.Ld2(j) / m.LD2tot) * m.A2e(j);
    }
    // fill sets D2_en_TOT to 1 and D1_en_TOT to 0, 12, -1 or 0.5, so the demand is 1, 13, 0 or
    // 1.5. The 0 case skips this line and leaves Am_en(1) at its starting 0.7.
    if (energy_demand > 0) m.Am_en(1) += m.A2e_en(j) * m.D2_en(j) / energy_demand;
    m.Am(1) += m.A2(j);
    log_A2[static_cast<std::size_t>(j - 1)] = std::log(m.A2(j));
    m.A_mi += log_A2[static_cast<std::size_t>(j - 1)];
    m.A2_en_mi += std::log(m.A2_en(j));
    m.A2_ef_mi += std::log(m.A2_ef(j));
    m.H2 += m.f2(1, j) * m.f2(1, j);
  }
  m.A_mi = m.A_mi / m.N2r;
  m.A2_en_mi = m.A2_en_mi / m.N2r;
  m.A2_ef_mi = m.A2_ef_mi / m.N2r;
  // Rescales the sum of squared shares so that equal shares give 0 and a single holder gives 1.
  // With 12 firms at 1/12 each the sum is 1/12, hence 0. The formula needs more than one firm, as
  // 1 - 1/N would otherwise be 0.
  m.H2 = (m.H2 - 1 / m.N2r) / (1 - 1 / m.N2r);

  // dispersion of log productivity: each squared deviation is divided by N2 inside the sum
  double dev2 = 0.0;
  // This needs a second pass, since A_mi becomes the mean only after the division above.
  for (int j = 1; j <= N2; j++) {
    const double d = log_A2[static_cast<std::size_t>(j - 1)] - m.A_mi;
    dev2 += d * d / N2;
  }
  m.A_sd = std::sqrt(dev2);

  // Relies on Q1tot having been stored above. If nothing was sold, or the total is negative or
  // NaN, the comparison is false and last period's share f1(2, i) is carried over.
  for (int i = 1; i <= N1; i++) {
    if (m.Q1tot > 0)
      m.f1(1, i) = m.Q1(i) / m.Q1tot;
    else
      m.f1(1, i) = m.f1(2, i);
    m.H1 += m.f1(1, i) * m.f1(1, i);
    m.A1_mi += std::log(m.A1p(i));
    m.A1_en_mi += std::log(m.A1p_en(i));
    m.A1_ef_mi += std::log(m.A1p_ef(i));
    if (m.LD2 > 0) {
      // The K-firm term is also divided by LD2, not by LD1tot, and scaled by a; Am1 below uses the
      // sector's own workforce.
      m.Am_a += (m.Ld1(i) / m.LD2) * m.A1p(i) * m.p.a;
      if (m.LD1tot > 0) m.Am1 += (m.Ld1(i) / m.LD1tot) * m.A1p(i);
    }
    m.Am(1) += m.A1p(i) * m.p.a;
    if (energy_demand > 0) m.Am_en(1) += m.A1p_en(i) * m.D1_en(i) / energy_demand;
  }
  m.Am(1) = m.Am(1) / (m.N2r + m.N1r);
  m.A1_mi = m.A1_mi / m.N1r;
  m.A1_en_mi = m.A1_en_mi / m.N1r;
  m.A1_ef_mi = m.A1_ef_mi / m.N1r;
  m.H1 = (m.H1 - 1 / m.N1r) / (1 - 1 / m.N1r);

  double demand = 0.0;
  for (int j = 1; j <= N2; j++) demand += m.CreditDemand(j);
  m.CreditDemand_all = demand;
  double gdp_1 = 0.0, gdp_2 = 0.0;
  for (int i = 1; i <= N1; i++) gdp_1 += m.Q1(i) * m.p.dim_mach * m.p1(i) * m.p.a;
  for (int j = 1; j <= N2; j++) gdp_2 += m.p2(j) * m.Q2(j);
  m.GDP_n(1) = gdp_1 + gdp_2;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

double awkward(std::mt19937& g, bool finite) {
  const double pool[] = {1.0, 1.0, 2.0, 0.5, 0.0, -0.0, 3.0, 1e-300, 1e300, -1.0,
                         0.25, inf, -inf, qnan};
  // The pool has 14 entries with the three non-finite ones at the end. Finite mode therefore stops
  // at index 10 (0.25), the other mode at 13 (NaN). New non-finite entries belong at the end, with
  // the 4 adjusted.
  const int last = static_cast<int>(std::size(pool)) - (finite ? 4 : 1);
  // ties and special values, or a value with a full mantissa
  if (std::uniform_int_distribution<int>(0, 1)(g) == 0)
    return std::uniform_real_distribution<double>(0.1, 10)(g);
  return pool[std::uniform_int_distribution<int>(0, last)(g)];
}

// The same values for both models: each draw is used twice.
void fill(Model& m, unsigned seed) {
  std::mt19937 g(seed);
  // Even seeds draw finite inputs, yet results can still be non-finite: the pool holds 0 and -1,
  // whose logs are -inf and NaN, and 1e300, whose square overflows.
  const bool finite = seed % 2 == 0;
  auto v = [&] { return awkward(g, finite); };
  for (int j = 1; j <= m.p.N2; j++) {
    m.EI(1, j) = v();
    m.EI_n(j) = v();
    m.SI(j) = v();
    m.SI_n(j) = v();
    m.Q2(j) = v();
    m.Qd(j) = v();
    m.D2(1, j) = v();
    m.CreditDemand(j) = v();
    m.p2(j) = v();
    m.Ld2(j) = v();
    m.A2e(j) = v();
    m.A2e_en(j) = v();
    m.D2_en(j) = v();
    m.A2(j) = v();
    m.A2_en(j) = v();
    m.A2_ef(j) = v();
    m.f2(1, j) = v();
  }
  for (int i = 1; i <= m.p.N1; i++) {
    // Every third seed has no K-firm output at all, which forces the carry-over of f1. No draw is
    // taken then, so later values shift, but equally in both models.
    m.Q1(i) = seed % 3 == 0 ? 0.0 : v();
    m.p1(i) = v();
    m.A1p(i) = v();
    m.A1p_en(i) = v();
    m.A1p_ef(i) = v();
    m.Ld1(i) = v();
    m.D1_en(i) = v();
    m.f1(2, i) = v();
  }
  // Seeds 0 to 63 pass through all 64 combinations of the three labour totals. Seed 27, for
  // example, gives LD2 = 0.5, LD2tot = -1, LD1tot = 12 and D1_en_TOT = 12.
  const double scalars[] = {0.0, 12.0, -1.0, 0.5};
  m.LD2 = scalars[seed % 4];
  m.LD2tot = scalars[(seed / 4) % 4];
  m.LD1tot = scalars[(seed / 16) % 4];
  m.D1_en_TOT = scalars[(seed / 2) % 4];
  m.D2_en_TOT = 1;
  // the accumulators go on from what they hold
  m.Am_a = 0.1;
  m.Am2 = 0.2;
  m.Am1 = -0.3;
  m.Am_en(1) = 0.7;
  m.Am(1) = 0.8;
  m.A_mi = m.A2_en_mi = m.A2_ef_mi = 0.4;
  m.A1_mi = m.A1_en_mi = m.A1_ef_mi = -0.9;
  m.H2 = 0.5;
  m.H1 = 0.6;
  m.N1r = m.p.N1;
  m.N2r = m.p.N2;
  // The literal form reads none of the values from here on. They serve the rest of MACRO, which
  // also derives unemployment and the wage.
  m.LS = 100;
  m.LD = 90;
  m.cpi(1) = m.cpi(2) = 1;
  m.Am(2) = 1;
  m.U(2) = 0.08;
  m.w(2) = 1;
}

// NaN is unequal to itself, so a plain == would report a mismatch where both forms yield NaN.
bool same(double x, double y) { return same_or_nan(x, y); }

TEST(MacroLiteral, FirmAggregatesEqualTheLiteralForm) {
  TempDir dir;
  for (unsigned seed = 0; seed < 96; ++seed) {
    auto fast = sized_model(small_document(5), dir.path());
    auto literal = sized_model(small_document(5), dir.path());
    fill(*fast, seed);
    fill(*literal, seed);
    MACRO(*fast);
    literal_firm_aggregates(*literal);
    const Model& a = *fast;
    const Model& b = *literal;
    const double pairs[][2] = {
        {a.ExpansionInvestment_r, b.ExpansionInvestment_r},
        {a.ExpansionInvestment_n, b.ExpansionInvestment_n},
        {a.ReplacementInvestment_r, b.ReplacementInvestment_r},
        {a.ReplacementInvestment_n, b.ReplacementInvestment_n},
        {a.Investment_r, b.Investment_r}, {a.Investment_n, b.Investment_n},
        {a.Q2tot, b.Q2tot}, {a.Q2dtot, b.Q2dtot}, {a.D2tot, b.D2tot}, {a.Q1tot, b.Q1tot},
        {a.Am_a, b.Am_a}, {a.Am2, b.Am2}, {a.Am1, b.Am1}, {a.Am_en(1), b.Am_en(1)},
        {a.Am(1), b.Am(1)}, {a.A_mi, b.A_mi}, {a.A2_en_mi, b.A2_en_mi},
        {a.A2_ef_mi, b.A2_ef_mi}, {a.H2, b.H2}, {a.A_sd, b.A_sd}, {a.H1, b.H1},
        {a.A1_mi, b.A1_mi}, {a.A1_en_mi, b.A1_en_mi}, {a.A1_ef_mi, b.A1_ef_mi},
        {a.CreditDemand_all, b.CreditDemand_all}, {a.GDP_n(1), b.GDP_n(1)},
        {a.f1(1, 1), b.f1(1, 1)}, {a.f1(1, 3), b.f1(1, 3)}};
    // A failure names the position k in the list above, counted from 0, so inserting a pair
    // renumbers those after it.
    for (std::size_t k = 0; k < std::size(pairs); ++k)
      EXPECT_TRUE(same(pairs[k][0], pairs[k][1]))
          << "seed " << seed << " quantity " << k << ": " << pairs[k][0] << " against "
          << pairs[k][1];
  }
}

}  // namespace
}  // namespace tarvo::testing
