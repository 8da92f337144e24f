#include <gtest/gtest.h>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

TEST(Compet2, EqualCompetitorsKeepLastPeriodsNormalisedShares) {
  TempDir dir;
  auto m = economy(dir, 2, 3);
  const double last[] = {1, 1, 2};
  for (int j = 1; j <= 3; j++) {
    m->p2(j) = 1.7;
    m->l2(j) = 4;
    m->f2(2, j) = last[j - 1];
    m->f2(3, j) = 1;
  }
  COMPET2(*m);
  const double expected[] = {0.25, 0.25, 0.5};
  for (int j = 1; j <= 3; j++) {
    EXPECT_EQ(m->E2(j), m->Em2(1));
    EXPECT_EQ(m->f2(1, j), expected[j - 1]);
    EXPECT_EQ(m->f2(2, j), expected[j - 1]);
    EXPECT_DOUBLE_EQ(m->f2(3, j), 1.0 / 3);
    EXPECT_EQ(m->exit_marketshare2(j), 0);
  }
}

// omega1 up to 1 weighs the relative price and unfilled demand; above 1 the weights are
// exponents. Prices 1 and 3 (mean 2), unfilled demands 1 and 3 (mean 2).
TEST(Compet2, CompetitivenessInLinearOrPowerForm) {
  struct Case {
    double omega1, omega2, E1, E2;
  } cases[] = {
      {0.5, 1, -0.25 - 0.5, -0.75 - 1.5},
      {1, 2, -0.5 - 1.0, -1.5 - 3.0},
      {1.5, 2, -0.35355339059327373 - 0.25, -1.8371173070873836 - 2.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.omega1);
    TempDir dir;
    auto m = economy(dir, 2, 2);
    m->p.omega1 = c.omega1;
    m->p.omega2 = c.omega2;
    m->p2(1) = 1;
    m->p2(2) = 3;
    m->l2(1) = 1;
    m->l2(2) = 3;
    m->f2(2, 1) = m->f2(2, 2) = m->f2(3, 1) = m->f2(3, 2) = 0.5;
    COMPET2(*m);
    EXPECT_DOUBLE_EQ(m->p2m, 2);
    EXPECT_DOUBLE_EQ(m->l2m, 2);
    EXPECT_DOUBLE_EQ(m->E2(1), c.E1);
    EXPECT_DOUBLE_EQ(m->E2(2), c.E2);
    EXPECT_DOUBLE_EQ(m->Em2(1), 0.5 * c.E1 + 0.5 * c.E2);
  }
}

// Each share moves by a factor within 1 - omega3 .. 1 + omega3 before the final
// normalisation, however strong the selection; with the usual negative chi the cheaper
// firms gain.
TEST(Compet2, ReplicatorMovesEachShareByAtMostOmega3) {
  TempDir dir;
  auto m = economy(dir, 2, 6);
  m->p.omega3 = 0.1;
  m->p.chi = -50;
  const double prices[] = {0.5, 0.9, 1, 1.1, 2, 8};
  for (int j = 1; j <= 6; j++) {
    m->p2(j) = prices[j - 1];
    m->f2(2, j) = 1.0 / 6;
    m->f2(3, j) = 1.0 / 6;
  }
  COMPET2(*m);
  double factor[7];
  for (int j = 1; j <= 6; j++) {
    // ftot keeps the sums before the normalisation
    factor[j] = (m->f2(1, j) * m->ftot(1)) / (m->f2(2, j) * m->ftot(2));
    EXPECT_GE(factor[j], 0.9 - 1e-15) << j;
    EXPECT_LE(factor[j], 1.1 + 1e-15) << j;
  }
  EXPECT_GT(factor[1], 1.099);  // the bound binds at both ends
  EXPECT_LT(factor[6], 0.901);
  for (int j = 1; j < 6; j++) EXPECT_GT(factor[j], factor[j + 1]) << j;
}

// The minimum share is one five-hundredth of an equal share: with N2 = 200 it is 1e-05.
// A firm at exactly that share loses it and is marked, unless it was already leaving.
TEST(Compet2, MinimumShareZeroesAndMarksFirmsNotAlreadyLeaving) {
  TempDir dir;
  auto m = economy(dir, 2, 200);
  const double threshold = 1 / (500 * 200.0);
  EXPECT_EQ(threshold, 1e-05);
  m->f2(2, 1) = threshold;
  m->f2(2, 2) = threshold * 1.0001;
  m->f2(2, 3) = threshold;
  m->exiting_2(3) = 1;
  m->f2(2, 4) = threshold;
  m->exit_payments2(4) = 1;
  // the others make the total exactly 1, so the shares are not renormalised away from
  // the threshold; equal prices make every replicator factor exactly 1
  double sum = 0.0;
  for (int j = 1; j <= 4; j++) sum += m->f2(2, j);
  for (int j = 5; j < 200; j++) {
    m->f2(2, j) = 0.005;
    sum += 0.005;
  }
  m->f2(2, 200) = 1.0 - sum;
  for (int j = 1; j <= 200; j++) m->f2(3, j) = 0.005;
  COMPET2(*m);
  for (int j : {1, 3, 4}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(m->f2(1, j), 0);
    EXPECT_EQ(m->f2(2, j), 0);
    EXPECT_EQ(m->f2(3, j), 0);
  }
  EXPECT_EQ(m->exit_marketshare2(1), 1);
  EXPECT_EQ(m->exit_marketshare2(3), 0);
  EXPECT_EQ(m->exit_marketshare2(4), 0);
  EXPECT_GT(m->f2(1, 2), 0);
  EXPECT_EQ(m->exit_marketshare2(2), 0);
  double total[4] = {0, 0, 0, 0};
  for (int j = 1; j <= 200; j++)
    for (int row = 1; row <= 3; row++) total[row] += m->f2(row, j);
  for (int row = 1; row <= 3; row++) EXPECT_NEAR(total[row], 1, 1e-14) << row;
}

}  // namespace
}  // namespace tarvo::testing
