/*
 * Checks the period's macro aggregates and the wage rule against values worked out by hand. Most
 * cases start from macro_economy, a small uniform economy in which a test changes just the inputs
 * it is about, runs MACRO and reads the results from the same model. Index 1 holds the current
 * period and index 2 the previous one, so lagged values must be set before the call. MACRO
 * finishes with the wage, which is why even tests on output need valid prices, productivity and
 * unemployment lags. The wage rule itself is tested by calling WAGE directly on a bare model.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "macro/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::TempDir;

// N1 = 3 K-firms, N2 = 12 C-firms, one bank; every firm equally productive and employing
// one worker, each K-firm selling one machine at 10, each C-firm one unit at 2.
std::unique_ptr<Model> macro_economy(const std::string& dir, int t = 2) {
  // The firm loops below use the literal sizes 3 and 12, so they depend on the dimensions
  // small_document(5) gives. The reference m stays valid after the return, because only ownership
  // of the model moves.
  auto mp = testing::sized_model(testing::small_document(5), dir);
  Model& m = *mp;
  m.t = t;
  m.N1r = 3;
  m.N2r = 12;
  for (int j = 1; j <= 12; j++) {
    m.A2(j) = m.A2e(j) = 1;
    m.A2_en(j) = m.A2_ef(j) = 1;
    m.Ld2(j) = 1;
    m.f2(1, j) = 1.0 / 12;
    m.Q2(j) = 1;
    m.p2(j) = 2;
  }
  for (int i = 1; i <= 3; i++) {
    m.A1p(i) = m.A1p_en(i) = m.A1p_ef(i) = 1;
    m.Ld1(i) = 1;
    m.Q1(i) = 1;
    m.p1(i) = 10;
  }
  m.LD2 = m.LD2tot = 12;
  m.LD1tot = 3;
  m.LS = 100;
  // Unemployment becomes (100 - 92) / 100 = 0.08, equal to the lagged U(2) below, so by default it
  // puts no pressure on the wage. LD is set directly and is not the sum of the firms' labour.
  m.LD = 92;
  m.BaselBankCredit(1) = 50;
  m.w(2) = 1;
  m.cpi(1) = m.cpi(2) = 1;
  m.Am(2) = 1;
  m.U(2) = 0.08;
  return mp;
}

TEST(Macro, InvestmentOutputGdpAndUnemployment) {
  TempDir dir;
  auto mp = macro_economy(dir.path());
  Model& m = *mp;
  for (int j = 1; j <= 12; j++) {
    // The numbers 1 to 12 add up to 78, so the four investment totals are 78 times 1, 10, 2 and
    // 20. Distinct factors expose a mix-up between real and nominal or between expansion and
    // replacement.
    m.EI(1, j) = j;
    m.EI_n(j) = 10 * j;
    m.SI(j) = 2 * j;
    m.SI_n(j) = 20 * j;
    m.Qd(j) = 3;
    m.D2(1, j) = 4;
    m.CreditDemand(j) = 0.5;
  }
  // Last period's GDP, the base of the log growth rates: log(15 / 9) in real and log(54 / 42) in
  // nominal terms.
  m.GDP_r(2) = 9;
  m.GDP_n(2) = 42;
  MACRO(m);
  EXPECT_EQ(m.ExpansionInvestment_r, 78);
  EXPECT_EQ(m.ExpansionInvestment_n, 780);
  EXPECT_EQ(m.ReplacementInvestment_r, 156);
  EXPECT_EQ(m.ReplacementInvestment_n, 1560);
  EXPECT_EQ(m.Investment_r, 234);
  EXPECT_EQ(m.Investment_n, 2340);
  EXPECT_EQ(m.Q2tot, 12);
  EXPECT_EQ(m.Q2dtot, 36);
  EXPECT_EQ(m.D2tot, 48);
  EXPECT_EQ(m.Q1tot, 3);
  EXPECT_EQ(m.CreditDemand_all, 6);
  EXPECT_EQ(m.CreditSupply_all, 50);
  EXPECT_EQ(m.GDP_r(1), 3 + 12);        // machines count dim_mach units each
  EXPECT_EQ(m.GDP_n(1), 3 * 10 + 24);   // K-firm sales at p1, C-firm output at p2
  EXPECT_NEAR(m.GDP_rg, std::log(15.0 / 9), 1e-15);
  EXPECT_NEAR(m.GDP_ng, std::log(54.0 / 42), 1e-15);
  EXPECT_DOUBLE_EQ(m.U(1), 0.08);
}

TEST(Macro, GrowthRatesAreNotComputedInPeriodOne) {
  TempDir dir;
  auto mp = macro_economy(dir.path(), 1);
  Model& m = *mp;
  // Marker values: finding them unchanged after MACRO shows that period 1 writes no growth rate.
  m.GDP_rg = 0.25;
  m.GDP_ng = -0.5;
  MACRO(m);
  EXPECT_EQ(m.GDP_rg, 0.25);
  EXPECT_EQ(m.GDP_ng, -0.5);
}

TEST(Macro, ProductivityMeansAndLogMeans) {
  TempDir dir;
  auto mp = macro_economy(dir.path());
  Model& m = *mp;
  const double e = std::exp(1.0);
  for (int j = 1; j <= 12; j++) {
    m.A2(j) = j % 2 ? e : 1 / e;  // logs +1 and -1: mean 0, standard deviation 1
    m.A2e(j) = j <= 6 ? 2 : 4;
    // Six firms with 1 worker and six with 3 give the 24 workers set as LD2tot. The totals are
    // inputs here, so they must be kept in step with the firms by hand.
    m.Ld2(j) = j <= 6 ? 1 : 3;
    m.A2_en(j) = e * e;
    m.A2_ef(j) = 1 / e;
    m.A2e_en(j) = 5;
    m.D2_en(j) = 1;
  }
  m.LD2tot = 24;
  m.LD2 = 24;
  for (int i = 1; i <= 3; i++) {
    // The logs are 1, 2 and 3, so their mean is 2, while the employment weights are 1/6, 2/6 and
    // 3/6.
    m.A1p(i) = std::pow(e, i);
    m.A1p_en(i) = e;
    m.A1p_ef(i) = e * e * e;
    m.Ld1(i) = i;
    m.D1_en(i) = 4;
  }
  m.LD1tot = 6;
  m.D2_en_TOT = 12;
  m.D1_en_TOT = 12;
  m.p.a = 2;
  MACRO(m);
  EXPECT_NEAR(m.A_mi, 0, 1e-15);
  EXPECT_NEAR(m.A_sd, 1, 1e-15);
  EXPECT_NEAR(m.A2_en_mi, 2, 1e-15);
  EXPECT_NEAR(m.A2_ef_mi, -1, 1e-15);
  EXPECT_NEAR(m.A1_mi, 2, 1e-15);
  EXPECT_NEAR(m.A1_en_mi, 1, 1e-15);
  EXPECT_NEAR(m.A1_ef_mi, 3, 1e-15);
  // employment-weighted within sectors: (6 * 2 + 18 * 4) / 24 and (e + 2e^2 + 3e^3) / 6
  EXPECT_DOUBLE_EQ(m.Am2, 3.5);
  const double am1 = (e + 2 * e * e + 3 * e * e * e) / 6;
  EXPECT_DOUBLE_EQ(m.Am1, am1);
  // both sectors weighted by the C-firm workforce, K-firm productivity counted a times
  EXPECT_DOUBLE_EQ(m.Am_a, 3.5 + 2 * am1 * 6 / 24);
  // simple mean over all 15 firms
  EXPECT_DOUBLE_EQ(m.Am(1), (6 * e + 6 / e + 2 * (e + e * e + e * e * e)) / 15);
  // energy efficiency weighted by energy demand: (12 * 5 + 3 * 4 * e) / 24
  EXPECT_DOUBLE_EQ(m.Am_en(1), (60 + 12 * e) / 24);
}

// The first case keeps positive sector totals but sets LD2 to 0, which must suppress all three
// means. The other two empty one sector each, and just that sector's mean stays 0.
TEST(Macro, WithoutEmploymentOrEnergyDemandTheWeightedMeansStayZero) {
  struct Case {
    double LD2, LD2tot, LD1tot;
    bool a, two, one;
  } cases[] = {{0, 12, 3, false, false, false},
               {12, 12, 0, true, true, false},   // K-firms employ nobody
               {12, 0, 3, true, false, true}};  // C-firms employ nobody
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LD2tot);
    TempDir dir;
    auto mp = macro_economy(dir.path());
    Model& m = *mp;
    m.LD2 = c.LD2;
    m.LD2tot = c.LD2tot;
    m.LD1tot = c.LD1tot;
    // Firm labour is cleared together with the total, so the weights would be 0 / 0 without the
    // guards; the isnan checks below would catch that.
    if (c.LD1tot == 0)
      for (int i = 1; i <= 3; i++) m.Ld1(i) = 0;
    if (c.LD2tot == 0)
      for (int j = 1; j <= 12; j++) m.Ld2(j) = 0;
    MACRO(m);
    EXPECT_EQ(m.Am_a != 0, c.a);
    EXPECT_EQ(m.Am2 != 0, c.two);
    EXPECT_EQ(m.Am1 != 0, c.one);
    EXPECT_FALSE(std::isnan(m.Am1) || std::isnan(m.Am2) || std::isnan(m.Am_a));
    EXPECT_EQ(m.Am_en(1), 0);  // no energy demand
  }
}

// H1 and H2 are rescaled to run from 0 for equal shares to 1 for a single holder. Shares 0.5,
// 0.25, 0.25 have squares adding to 0.375, and (0.375 - 1/3) / (2/3) = 0.0625. HB is the plain sum
// of squares: 0.4 gives 0.16.
TEST(Macro, ConcentrationIndices) {
  struct Case {
    const char* name;
    double q1[3];
    double f1_prev[3];
    bool one_c_firm;
    double supply;
    double f1[3], H1, H2, fB, HB;
  } cases[] = {
      {"even C-firms", {2, 1, 1}, {0, 0, 0}, false, 50, {0.5, 0.25, 0.25}, 0.0625, 0, 1, 1},
      {"one C-firm holds the market", {1, 1, 1}, {0, 0, 0}, true, 50, {1. / 3, 1. / 3, 1. / 3},
       0, 1, 1, 1},
      // no machines sold and no credit supplied: last period's shares carry over
      {"nothing sold", {0, 0, 0}, {1, 0, 0}, false, 0, {1, 0, 0}, 1, 0, 0.4, 0.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto mp = macro_economy(dir.path());
    Model& m = *mp;
    for (int i = 1; i <= 3; i++) {
      m.Q1(i) = c.q1[i - 1];
      m.f1(2, i) = c.f1_prev[i - 1];
    }
    if (c.one_c_firm)
      for (int j = 1; j <= 12; j++) m.f2(1, j) = j == 1;
    m.BaselBankCredit(1) = c.supply;
    // Last period's bank share matters just in the case without credit supply; otherwise the
    // single bank's share is 50 / 50 = 1.
    m.fB(2, 1) = 0.4;
    MACRO(m);
    for (int i = 1; i <= 3; i++) EXPECT_DOUBLE_EQ(m.f1(1, i), c.f1[i - 1]) << i;
    EXPECT_NEAR(m.H1, c.H1, 1e-15);
    EXPECT_NEAR(m.H2, c.H2, 1e-15);
    EXPECT_DOUBLE_EQ(m.fB(1, 1), c.fB);
    EXPECT_DOUBLE_EQ(m.HB, c.HB);
  }
}

TEST(Macro, EndsWithTheWageOfThePeriod) {
  TempDir dir;
  auto mp = macro_economy(dir.path());
  Model& m = *mp;
  // Switches off the other terms of the rule, so wage growth is productivity growth alone: 1 / 0.5
  // - 1 = 1, far above mdw.
  m.p.psi1 = m.p.psi3 = m.p.d_cpi_target = m.p.kappa = 0;
  m.p.psi2 = 1;
  m.Am(2) = 0.5;  // the period's mean productivity is 1: growth clamped to mdw
  MACRO(m);
  EXPECT_DOUBLE_EQ(m.w(1), 1 + m.p.mdw);
}

// Each row isolates one part of the rule by zeroing the other weights. With smoothing, growth of
// 0.04 and a previous 0.02 at kappa 0.5 give 0.03. With inflation 0.03, target 0.01 and psi1 0.5,
// the wage grows by 0.01 + 0.5 * 0.02 = 0.02.
TEST(Wage, RuleClampAndFloor) {
  struct Case {
    const char* name;
    // u_low selects the unemployment measure. At 0.05, U2 is raised from 0.02 to 0.05 and d_U is
    // (0.06 - 0.05) / 0.05 = 0.2. At 0.04, U2 stays at 0.02, although that is lower, and d_U is
    // the plain difference 0.04.
    double u_low, U1, U2, cpi1, Am1, d_Am_prev, kappa, psi1, psi2, psi3, target, w2, w_min;
    double U2_after, d_U, d_cpi, d_Am, dw, w1;
  } cases[] = {
      {"unemployment floor, relative change", 0.05, 0.06, 0.02, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0,
       0.05, 0.2, 0, 0, -0.05, 0.95},
      {"other u_low: absolute change", 0.04, 0.06, 0.02, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0.02,
       0.04, 0, 0, -0.04, 0.96},
      {"growth above mdw", 0.04, 0.1, 0.1, 1, 1.3, 0, 0, 0, 1, 0, 0, 1, 0, 0.1, 0, 0, 0.3, 0.05,
       1.05},
      {"fall below -mdw", 0.04, 0.1, 0.1, 1, 0.7, 0, 0, 0, 1, 0, 0, 1, 0, 0.1, 0, 0, -0.3, -0.05,
       0.95},
      {"floor", 0.04, 0.1, 0.1, 1, 0.7, 0, 0, 0, 1, 0, 0, 1, 1, 0.1, 0, 0, -0.3, -0.05, 1},
      {"just above floor - 0.001 stays", 0.04, 0.1, 0.1, 1, 0.7, 0, 0, 0, 1, 0, 0, 1, 0.9505,
       0.1, 0, 0, -0.3, -0.05, 0.95},
      {"smoothed productivity growth", 0.04, 0.1, 0.1, 1, 1.04, 0.02, 0.5, 0, 1, 0, 0, 1, 0,
       0.1, 0, 0, 0.03, 0.03, 1.03},
      {"inflation response around the target", 0.04, 0.1, 0.1, 1.03, 1, 0, 0, 0.5, 0, 0, 0.01,
       1, 0, 0.1, 0, 0.03, 0, 0.02, 1.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.p.u_low = c.u_low;
    m.U(1) = c.U1;
    m.U(2) = c.U2;
    m.cpi(1) = c.cpi1;
    m.cpi(2) = 1;
    m.Am(1) = c.Am1;
    m.Am(2) = 1;
    // d_Am is both input and output: WAGE reads the previous smoothed growth from it and leaves
    // the new one there.
    m.d_Am = c.d_Am_prev;
    m.p.kappa = c.kappa;
    m.p.psi1 = c.psi1;
    m.p.psi2 = c.psi2;
    m.p.psi3 = c.psi3;
    m.p.d_cpi_target = c.target;
    m.p.mdw = 0.05;
    m.w(2) = c.w2;
    m.p.w_min = c.w_min;
    WAGE(m);
    EXPECT_EQ(m.U(2), c.U2_after);
    EXPECT_NEAR(m.d_U, c.d_U, 1e-14);
    EXPECT_NEAR(m.d_cpi, c.d_cpi, 1e-14);
    EXPECT_NEAR(m.d_Am, c.d_Am, 1e-14);
    EXPECT_NEAR(m.dw, c.dw, 1e-14);
    EXPECT_NEAR(m.w(1), c.w1, 1e-14);
  }
}

}  // namespace
}  // namespace tarvo
