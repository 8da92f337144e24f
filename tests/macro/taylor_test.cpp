#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "macro/steps.hpp"

namespace tarvo {
namespace {

// Three banks with mark-ups 0.5, 1 and 2; prices 1 four periods ago, 1.2 last period and
// 1.25 now; a neutral annual rate of 2 %.
std::unique_ptr<Model> policy_model() {
  auto m = std::make_unique<Model>();
  m->NB = 3;
  zeros(m->r_deb, 3);
  zeros(m->bankmarkup, 3);
  m->bankmarkup(1) = 0.5;
  m->bankmarkup(2) = 1;
  m->bankmarkup(3) = 2;
  m->cpi(5) = 1;
  m->cpi(2) = 1.2;
  m->cpi(1) = 1.25;
  m->p.r_base = 0.02;
  m->p.taylor1 = 1.5;
  m->p.taylor2 = 0.5;
  m->p.ustar = 0.05;
  m->p.bankmarkdown = 0.5;
  m->p.centralbankmarkdown = 0.1;
  m->p.bondsmarkdown = 0.25;
  return m;
}

TEST(Taylor, OnTargetTheRateIsTheNeutralRate) {
  const double quarterly = std::pow(1.02, 0.25) - 1;
  struct Case {
    const char* name;
    double d_cpi_target, target_a, taylor, r_prev, r;
  } cases[] = {
      // quarterly periods: inflation over four periods (25 %), rate converted to a quarter
      {"quarterly", 0.005, 0.25, 0, 0.3, quarterly},
      {"quarterly, smoothed from the neutral rate", 0.005, 0.25, 0.5, quarterly, quarterly},
      // annual periods: inflation over one period (1.25 / 1.2 - 1), no conversion
      {"annual", 0.02, 1.25 / 1.2 - 1, 0, 0.3, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = policy_model();
    m->p.d_cpi_target = c.d_cpi_target;
    m->d_cpi_target_a = c.target_a;
    m->p.taylor = c.taylor;
    m->r = c.r_prev;
    m->U(1) = 0.05;
    TAYLOR(*m);
    EXPECT_EQ(m->inflation_a, c.target_a);
    EXPECT_EQ(m->r_a, 0.02);
    EXPECT_EQ(m->r, c.r);
  }
}

TEST(Taylor, RuleRespondsToInflationAndUnemployment) {
  auto m = policy_model();
  m->p.d_cpi_target = 0.005;
  m->d_cpi_target_a = 0.2;  // inflation 5 points above target
  m->U(1) = 0.09;           // unemployment 4 points above target
  m->p.taylor = 0.8;
  m->r = 0.01;
  TAYLOR(*m);
  EXPECT_NEAR(m->r_a, 0.02 + 1.5 * 0.05 - 0.5 * 0.04, 1e-15);
  EXPECT_NEAR(m->r, 0.2 * (std::pow(1.075, 0.25) - 1) + 0.8 * 0.01, 1e-15);
}

TEST(Taylor, FullSmoothingKeepsTheRate) {
  auto m = policy_model();
  m->p.d_cpi_target = 0.005;
  m->d_cpi_target_a = 0.01;
  m->U(1) = 0.2;
  m->p.taylor = 1;
  m->r = 0.004;
  TAYLOR(*m);
  EXPECT_EQ(m->r, 0.004);
}

TEST(Taylor, ZeroLowerBoundAndDerivedRates) {
  struct Case {
    double U, r;
  } cases[] = {{0.9, 0.000001},  // the rule asks for a negative rate
               {0.05, 0.02 + 0.05}};      // inflation 5 points above target
  for (const Case& c : cases) {
    SCOPED_TRACE(c.U);
    auto m = policy_model();
    m->p.d_cpi_target = 0.02;
    m->d_cpi_target_a = 0.2;
    m->cpi(2) = 1;
    m->U(1) = c.U;
    m->p.taylor = 0;
    m->p.taylor1 = 1;
    TAYLOR(*m);
    EXPECT_NEAR(m->r, c.r, 1e-15);
    EXPECT_EQ(m->r_depo, m->r * 0.5);
    EXPECT_EQ(m->r_cbreserves, m->r * 0.9);
    EXPECT_EQ(m->r_bonds, m->r * 0.75);
    EXPECT_EQ(m->r_deb(1), m->r * 1.5);
    EXPECT_EQ(m->r_deb(2), m->r * 2);
    EXPECT_EQ(m->r_deb(3), m->r * 3);
    EXPECT_GT(m->r_depo, 0);
  }
}

}  // namespace
}  // namespace tarvo
