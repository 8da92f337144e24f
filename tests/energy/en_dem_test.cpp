/*
 * Runs EN_DEM and EMISS_IND on a TinyEconomy with hand-set firms and compares the sector totals
 * exactly. In the last test PRODMACH has to run before EMISS_IND, because it works out the energy
 * demand that the test reads.
 */
#include <gtest/gtest.h>

#include "consumption/steps.hpp"
#include "consumption/tiny_economy.hpp"
#include "energy/steps.hpp"

namespace tarvo::testing {
namespace {

// 5 + 7.5 = 12.5 goes down to 12 while 5 + 7.7 goes up to 13. The two sector sums stay unrounded.
TEST(EnDem, TotalDemandIsRoundedWithHalvesDownAndTheSumsKept) {
  struct Case {
    double k_firm, c_firm, total;
  } cases[] = {{5, 7.5, 12}, {5, 7.7, 13}, {0.25, 0.25, 0}, {1, 0.5, 1}, {1, 0.75, 2}};
  for (const auto& c : cases) {
    TinyEconomy e;
    Model& m = e.m;
    m.D1_en(2) = c.k_firm;
    m.D2_en(7) = c.c_firm / 2;
    m.D2_en(12) = c.c_firm / 2;
    // Index 2 holds last period's total, which EN_DEM must leave alone.
    m.D_en_TOT(2) = 99;
    EN_DEM(m);
    EXPECT_EQ(m.D1_en_TOT, c.k_firm);
    EXPECT_EQ(m.D2_en_TOT, c.c_firm);
    EXPECT_EQ(m.D_en_TOT(1), c.total) << c.k_firm << " + " << c.c_firm;
    EXPECT_EQ(m.D_en_TOT(2), 99);
  }
}

// Emissions are output times ef over en: 10 * 0.5 / 2 = 2.5 and 6 * 2 / 4 = 3.
TEST(EmissInd, EmissionsFollowOutputAndTechnique) {
  TinyEconomy e;
  Model& m = e.m;
  m.A1p_en(1) = 2;
  m.A1p_ef(1) = 0.5;
  m.Q1(1) = 10;
  m.A1p_en(2) = 3;  // no output: no emissions whatever the technique
  m.A1p_ef(2) = 7;
  m.A2e_en(4) = 4;
  m.A2e_ef(4) = 2;
  m.Q2(4) = 6;
  m.Q2(9) = 1;
  EMISS_IND(m);
  EXPECT_EQ(m.Emiss1(1), 2.5);
  EXPECT_EQ(m.Emiss1(2), 0);
  EXPECT_EQ(m.Emiss2(4), 3);
  EXPECT_EQ(m.Emiss2(9), 1);
  EXPECT_EQ(m.Emiss1_TOT, 2.5);
  EXPECT_EQ(m.Emiss2_TOT, 4);
}

// An efficiency shock raises the energy a K-firm buys, not what it emits.
TEST(EmissInd, EfficiencyShockRaisesEnergyDemandButNotEmissions) {
  double demand[2], emissions[2];
  for (int shocked = 0; shocked < 2; shocked++) {
    TinyEconomy e;
    Model& m = e.m;
    e.order(1, 4, 0);
    m.shocks_eneff1(1) = shocked ? 0.5 : 0;
    PRODMACH(m);
    EMISS_IND(m);
    demand[shocked] = m.D1_en(1);
    emissions[shocked] = m.Emiss1(1);
  }
  EXPECT_EQ(demand[0], 4);
  EXPECT_EQ(demand[1], 8);
  EXPECT_EQ(emissions[0], 4);
  EXPECT_EQ(emissions[1], 4);
}

}  // namespace
}  // namespace tarvo::testing
