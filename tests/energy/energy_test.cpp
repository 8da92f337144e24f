// The energy sector's step: capacity, dispatch, price, shocks, research and plant vintages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "energy/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

// Has to reach past period 262, where the mark-up shock test ends. The last test uses it as the
// model's final period.
constexpr int kT = 300;

std::unique_ptr<Model> energy_sector(const std::string& dir) {
  return testing::energy_sector(dir, kT);
}

// Gives each test a fresh sector in its own directory. The order of the members matters: dir comes
// first because owner is built from its path, and on destruction the model goes before the
// directory.
class EnergyTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Model> owner = energy_sector(dir.path());
  Model& m = *owner;

  // The flows that the period's opening clears.
  void new_period(int t) {
    // Tests that step one model through several periods call this before each ENERGY, since the
    // flows they check are those of a single period.
    m.t = t;
    m.IC_en = m.PC_en = m.Emiss_en = m.FuelCost = m.Subsidy_Exp = m.subsidy_ge_exp = 0;
  }
  // Cost of a unit from dirty vintage tt: fuel price over efficiency, plus emissions times the
  // carbon tax. With the fixture's values and no tax it is 0.01 / 0.4 = 0.025. The tests compare
  // with EXPECT_EQ, so the order of operations here counts.
  double unit_cost(int tt) const { return m.pf / m.A_de(tt) + m.EM_de(tt) * m.t_CO2_en; }
};

// Demand 25 at a green share of 0.5 asks for 12.5 green plants. That is rounded down to 12 and the
// dirty park takes the other 13, so capacity equals demand and nothing is left to expand.
TEST_F(EnergyTest, FirstPeriodParkMatchesDemandWithHalvesOfGreenShareRoundedDown) {
  m.p.K_ge0_perc = 0.5;
  m.D_en_TOT(1) = 25;  // green share 12.5
  new_period(1);
  ENERGY(m);
  EXPECT_EQ(m.G_ge_0, 12);
  EXPECT_EQ(m.G_de_0, 13);
  EXPECT_EQ(m.G_ge_n_0, 0.75 * 12);
  EXPECT_EQ(m.K_gelag, 12.5);  // max(K_ge, 0.5 * (K_ge + K_de))
  EXPECT_EQ(m.K_delag, 13);
  EXPECT_EQ(m.EI_en, 0);
  EXPECT_EQ(m.K_ge + m.K_de, 25);
  EXPECT_EQ(m.Q_ge, 12);
  EXPECT_EQ(m.Q_de, 13);
  EXPECT_EQ(m.c_infra, unit_cost(1));
  EXPECT_EQ(m.c_en(1), unit_cost(1) + 0.025);
  // the initial park runs down by 1/life_plant in the period itself
  EXPECT_EQ(m.G_de(1), 13 - 13.0 / m.p.life_plant);
  EXPECT_EQ(m.G_ge(1), 12 - 12.0 / m.p.life_plant);
}

// The three dirty vintages cost 0.035, 0.028 and 0.05 per unit. Demand 25 takes the 10 green
// plants, then all 10 of vintage 2, then 5 of vintage 1. The price is the cost of that last
// vintage plus the mark-up: 0.035 + 0.025 = 0.06.
TEST_F(EnergyTest, GreenFirstThenDirtyCheapestFirstPriceAtLastVintageUsed) {
  new_period(5);
  m.t_CO2_en = 0.01;
  m.G_ge(1) = 10;
  m.G_de(1) = 10;  // cost 0.01 / 0.4 + 1 * 0.01
  m.G_de(2) = 10;
  m.A_de(2) = 0.5;
  m.EM_de(2) = 0.8;  // cost 0.01 / 0.5 + 0.8 * 0.01, the cheapest
  m.G_de(3) = 10;
  m.A_de(3) = 0.25;  // the dearest, left idle
  m.D_en_TOT(1) = 25;
  m.Emiss1_TOT = 3;
  m.Emiss2_TOT = 4;
  m.w(2) = 2;
  ENERGY(m);

  EXPECT_EQ(m.K_ge, 10);
  EXPECT_EQ(m.K_de, 30);
  EXPECT_EQ(m.Q_ge, 10);
  EXPECT_EQ(m.Q_de, 15);
  EXPECT_EQ(m.Q_ge + m.Q_de, m.D_en_TOT(1));  // energy produced = energy demanded
  EXPECT_EQ(m.idmin, 1);                      // vintage 2 ran full, vintage 1 served the rest
  // The sums start from 0.0 and add the vintages in dispatch order, because another order could
  // round differently and fail the exact comparison.
  EXPECT_EQ(m.PC_en, 0.0 + 10 * unit_cost(2) + unit_cost(1) * 5);
  EXPECT_EQ(m.Emiss_en, 0.0 + 10 * 0.8 + 1 * 5.0);
  EXPECT_EQ(m.FuelCost, 0.0 + 10 * 0.01 / 0.5 + 5 * 0.01 / 0.4);
  EXPECT_EQ(m.c_infra, unit_cost(1));
  EXPECT_EQ(m.c_en(1), unit_cost(1) + 0.025);
  EXPECT_EQ(m.G_de(3), 10);
  // totals of the period
  EXPECT_EQ(m.Emiss_TOT(1), (m.Emiss_en + 4) + 3);
  // Labour is spending divided by w(2), here 2, so the wage bill on the next line multiplies by
  // the same wage.
  EXPECT_EQ(m.LDentot, m.LDrd_ge + (m.LDexp_en + m.LDrd_de));
  EXPECT_EQ(m.Wages_en, m.LDentot * 2);
  EXPECT_EQ(m.LDrd_de, m.RD_en_de / 2);
}

// The inputs are exact in binary, so both costs are 1.25 to the last bit and the tie is real.
// Vintage 2 then serves all 5 units, which shows in the emissions, 5 * 3 = 15, and in the fuel
// cost, 5 * 0.5 / 1 = 2.5. Had vintage 1 run, emissions would be 5.
TEST_F(EnergyTest, DirtyVintagesOfEqualCostGoLaterFirst) {
  new_period(5);
  m.pf = 0.5;
  m.t_CO2_en = 0.25;
  m.G_de(1) = 10;
  m.A_de(1) = 0.5;
  m.EM_de(1) = 1;  // 0.5 / 0.5 + 1 * 0.25 = 1.25
  m.G_de(2) = 10;
  m.A_de(2) = 1;
  m.EM_de(2) = 3;  // 0.5 / 1 + 3 * 0.25 = 1.25
  m.D_en_TOT(1) = 5;
  ENERGY(m);
  EXPECT_EQ(m.idmin, 2);
  EXPECT_EQ(m.Emiss_en, 15);
  EXPECT_EQ(m.FuelCost, 2.5);
  EXPECT_EQ(m.c_en(1), 1.25 + 0.025);
}

// With 30 green plants for a demand of 20 no dirty vintage runs, so the marginal cost is 0 and the
// price falls to the mark-up of 0.025.
TEST_F(EnergyTest, GreenCapacityAboveDemandPricesTheMarkUpAlone) {
  new_period(5);
  m.G_ge(1) = 30;
  m.G_de(1) = 10;
  m.D_en_TOT(1) = 20;
  ENERGY(m);
  EXPECT_EQ(m.Q_ge, 20);
  EXPECT_EQ(m.Q_de, 0);
  EXPECT_EQ(m.c_infra, 0);
  EXPECT_EQ(m.c_en(1), 0.025);
  EXPECT_EQ(m.Emiss_en, 0);
  EXPECT_EQ(m.FuelCost, 0);
  EXPECT_EQ(m.PC_en, 0);
}

// Demand 30 against 10 green and 10 dirty plants: 10 new units. Dirty plants cost 0.25 per
// unit to run, payback horizon 4: a green unit worth 1.0 breaks even.
TEST_F(EnergyTest, ExpansionSplitsNewCapacityByRule) {
  // The break-even is 4 * 0.25 = 1.0, and a cf of exactly 1.0 separates the rules: rule 0 still
  // builds green there, rule 1 builds dirty. Rule 2 ignores cost and gives green its 0.25 share of
  // the 10 units even at cf 9. Under rule 3 a quota of 0.3 gives 3 units, while 0.5 tips the whole
  // expansion to green.
  struct Case {
    const char* name;
    int rule;
    double cf;     // unit capital cost of green capacity
    double quota;  // exp_quota
    int desc;      // flag_desc
    int t;
    double green, dirty, subsidy;
  } cases[] = {
      {"rule 0 at equal costs builds green", 0, 1.0, 0.01, 0, 10, 10, 0, 0},
      {"rule 0 with dearer green builds dirty", 0, 1.25, 0.01, 0, 10, 0, 10, 0},
      {"rule 1 at equal costs builds dirty", 1, 1.0, 0.01, 0, 10, 0, 10, 0},
      {"rule 1 quota below the need", 1, 0.5, 0.5, 0, 10, 2.5, 7.5, 0},
      {"rule 1 quota above the need", 1, 0.5, 5, 0, 10, 10, 0, 0},
      {"rule 2 green share", 2, 9.0, 0.01, 0, 10, 2.5, 7.5, 0},
      {"rule 3 at equal costs keeps the green share", 3, 1.0, 0.3, 0, 10, 2.5, 7.5, 0},
      {"rule 3 quota", 3, 0.5, 0.3, 0, 10, 3, 7, 0},
      {"rule 3 quota reaching the dirty share builds green", 3, 0.5, 0.5, 0, 10, 10, 0, 0},
      {"rule 3 subsidised from period 200", 3, 0.5, 0.3, 4, 210, 3, 7, 0.5 * 0.2 * 3},
      {"rule 4 adapts the quota", 4, 0.5, 0.01, 0, 10, std::tanh(0.2) * 10,
       10 - std::tanh(0.2) * 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    auto owner2 = energy_sector(d.path());
    Model& e = *owner2;
    e.pf = 0.25;
    for (int tt = 1; tt <= kT; tt++) {
      // One efficiency for all vintages makes the dirty cost exactly 0.25 wherever the search
      // looks, so only cf decides the comparison.
      e.A_de(tt) = 1;
      e.EM_de(tt) = 1;
      e.C_de(tt) = 0.25;  // as last computed
      e.CF_ge(tt) = 9;
    }
    // The other vintages cost 9, so a green expansion valued at cf shows that the search went back
    // to vintage 3 rather than using the current one.
    e.CF_ge(3) = c.cf;  // an older vintage of the green technology is the cheapest
    e.p.payback_en = 4;
    e.p.K_ge0_perc = 0.25;
    e.p.flag_energy_exp = c.rule;
    e.p.exp_quota = c.quota;
    e.exp_quota_0 = 0.01;
    e.p.flag_desc = c.desc;
    e.p.ge_subsidy = 0.2;
    e.G_ge(1) = 10;
    e.G_de(1) = 10;
    e.K_gelag = 10;
    e.K_delag = 10;
    e.D_en_TOT(1) = 30;
    e.t = c.t;
    ENERGY(e);
    EXPECT_EQ(e.EI_en, 10);
    EXPECT_EQ(e.G_ge(c.t), c.green);
    EXPECT_EQ(e.G_de(c.t), c.dirty);
    // The subsidy is not taken off the book value: in the subsidised case 3 units at 0.5 are
    // booked at 1.5, although 0.3 of that is paid as subsidy.
    EXPECT_EQ(e.G_ge_n(c.t), c.cf * c.green);  // at the gross cost
    EXPECT_EQ(e.Subsidy_Exp, c.subsidy);
    // The tanh split of rule 4 can round when the two parts are added back, so this check allows a
    // few units in the last place.
    EXPECT_DOUBLE_EQ(e.K_ge + e.K_de, 30);
    if (c.green > 0) {
      // The capital cost is spread evenly over the payback horizon: 10 units at 1.0 give
      // instalments of 2.5.
      EXPECT_EQ(e.IC_en_quota(c.t), c.green * c.cf / 4);
      EXPECT_EQ(e.IC_en, c.green * c.cf / 4);  // the first instalment is due at once
    }
    // Rule 4 writes the adapted quota back into the parameters, so the value set in the case table
    // does not survive the step.
    if (c.rule == 4) {
      EXPECT_EQ(e.p.exp_quota, std::tanh(0.2));
    }
  }
}

TEST_F(EnergyTest, CheapestTechniqueSearchCountsVintagesWithoutCapacity) {
  new_period(10);
  m.p.flag_energy_exp = 0;
  m.p.payback_en = 4;
  m.pf = 0.25;
  for (int tt = 1; tt <= 10; tt++) m.A_de(tt) = 1;  // dirty cost 0.25 + 1 * 0
  m.A_de(7) = 2;  // no plant of vintage 7 exists, but it runs at 0.125
  for (int tt = 1; tt <= 10; tt++) m.CF_ge(tt) = 0.75;
  // Demand 15 against 10 plants forces an expansion of 5 units. Without a shortfall there would be
  // no choice of technique to test.
  m.G_de(1) = 10;
  m.D_en_TOT(1) = 15;
  ENERGY(m);
  // 0.75 <= 4 * 0.25 would build green; against 4 * 0.125 it is dirty
  EXPECT_EQ(m.c_de_min, 0.25);  // merit order result: only vintages 1 and 10 hold plants
  EXPECT_EQ(m.G_ge(10), 0);
  EXPECT_EQ(m.G_de(10), 5);
}

// Instalments of 2 for plants of period 10 are due in periods 10 to 14, five in all for a payback
// of 4. They are set by hand, and the existing capacity exceeds the demand of 50, so no expansion
// adds instalments of its own.
TEST_F(EnergyTest, GreenInstalmentsRunFromInstallationForPaybackPlusOnePeriods) {
  m.p.payback_en = 4;
  m.G_ge(10) = 8;
  m.IC_en_quota(10) = 2;
  m.G_de(1) = 100;
  m.D_en_TOT(1) = 50;
  for (int t = 10; t <= 16; t++) {
    new_period(t);
    ENERGY(m);
    EXPECT_EQ(m.IC_en, t <= 14 ? 2 : 0) << "period " << t;
    EXPECT_EQ(m.LDexp_en, m.IC_en / m.w(2));
  }
}

// Each case runs one model from 244, a period before the shock, to 262, past its end. The expected
// mark-up mi is carried along the same way, so a shock applied twice or undone too early shows up
// in every later period.
TEST_F(EnergyTest, MarkUpShocksFromPeriod245) {
  struct Case {
    const char* name;
    int scenario;
    bool green_only;
  } cases[] = {{"scenario 1, dirty at the margin", 1, false},
               {"scenario 2, dirty at the margin", 2, false},
               {"scenario 1, green only", 1, true},
               {"scenario 5, dirty at the margin", 5, false},
               {"scenario 5, green only", 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    auto owner2 = energy_sector(d.path());
    Model& e = *owner2;
    e.p.flag_energyshocks = c.scenario;
    // Vintages 1 and 2 are more than 240 periods old here, and a long plant life keeps ENERGY from
    // scrapping them during the run.
    e.p.life_plant = 1000;
    if (c.green_only) e.G_ge(1) = 100;
    e.G_de(2) = 100;
    e.D_en_TOT(1) = 50;
    const double c_de = 0.01 / 0.4 + 1 * 0.0;
    const double pre = 0.025;
    double mi = pre;
    for (int t = 244; t <= 262; t++) {
      e.t = t;
      e.IC_en = e.PC_en = e.Emiss_en = e.FuelCost = 0;
      ENERGY(e);
      if (c.green_only) {
        // With green plants at the margin the price is the mark-up alone. Scenario 1 doubles it at
        // once from 0.025 to 0.05. Scenario 5 gets to the same level in five steps of 0.005, from
        // period 245 to 249.
        if (c.scenario == 1 && t == 245) mi = 2 * pre;
        if (c.scenario == 5 && t >= 245 && t <= 249) mi += 0.2 * (2 * pre - pre);
        EXPECT_EQ(e.c_en(1), mi) << "period " << t;
      } else {
        if (c.scenario <= 2 && t == 245) {
          // Doubling the price, not the mark-up: the price goes from 0.05 to 0.1 while the dirty
          // cost stays at 0.025, so the mark-up has to become 0.075.
          mi = 2 * (c_de + pre) - c_de;  // the price doubles
          EXPECT_EQ(e.c_en_preshock, pre + c_de);
        }
        if (c.scenario == 5 && t >= 245 && t <= 260) {
          // One factor for each period from 245 to 260, applied to the pre-shock price and not
          // compounded. In period 245 the mark-up is 1.1657689 * 0.05 - 0.025, about 0.0333. The
          // peak comes in 249, and the closing 1 brings the mark-up back to 0.025.
          const double f[] = {1.1657689, 1.3315378, 1.4973331, 1.663102,  1.8288973, 1.7731569,
                              1.7174166, 1.6616762, 1.6059358, 1.5502218, 1.4532108, 1.3562262,
                              1.2592417, 1.1622571, 1.0652725, 1};
          mi = f[t - 245] * (pre + c_de) - c_de;
        }
        EXPECT_EQ(e.c_en(1), c_de + mi) << "period " << t;
      }
      EXPECT_EQ(e.mi_en, mi) << "period " << t;
      // The pre-shock mark-up must be stored once, at the start. Storing it again in a later shock
      // period would save a raised value.
      if (t >= 245) {
        EXPECT_EQ(e.mi_en_preshock, pre);
      }
    }
  }
}

// The target marginal cost is 2 * 0.05 - 0.025 = 0.075. At efficiency 0.5 this needs a fuel price
// of at least 0.0375, which 1.01 to the power 133 times 0.01 is the first to reach.
TEST_F(EnergyTest, FuelPriceShockRisesInOnePercentStepsUntilThePriceWouldDouble) {
  for (int scenario : {3, 4}) {
    SCOPED_TRACE(scenario);
    new_period(245);
    m.p.flag_energyshocks = scenario;
    // Both scenarios share one model, so the price and the mark-up are set again; otherwise the
    // second would start from the fuel price raised by the first.
    m.pf = 0.01;
    m.mi_en = 0.025;
    m.A_de(2) = 0.5;
    m.EM_de(2) = 0;
    m.G_de(2) = 100;
    m.G_de(1) = 0;
    m.D_en_TOT(1) = 40;
    m.c_en(2) = 0.05;
    ENERGY(m);
    // target marginal cost 2 * 0.05 - 0.025 at fuel cost pf / 0.5
    const double target = 2 * 0.05 - 0.025;
    // Each trial price is a fresh power of 1.01 times the starting price. Multiplying step by step
    // could round differently and break the exact comparison below.
    int k = 0;
    double pf = 0.01;
    while (target > pf / 0.5 + 0 * 0.0) pf = std::pow(1.01, ++k) * 0.01;
    EXPECT_GT(k, 1);
    EXPECT_EQ(m.pf_preshock, 0.01);
    EXPECT_EQ(m.pf, pf);
    EXPECT_EQ(m.pf_shock, pf);
    EXPECT_EQ(m.c_en_preshock, 0.025 + 0.01 / 0.5);
    EXPECT_EQ(m.c_infra, pf / 0.5);
    EXPECT_EQ(m.c_en(1), pf / 0.5 + 0.025);
    // costs of the final dispatch only
    EXPECT_EQ(m.PC_en, (pf / 0.5) * 40);
    EXPECT_EQ(m.FuelCost, 40 * pf / 0.5);
  }
}

// Both set-ups would keep a loop going forever, and ENERGY has to throw instead. The console and
// file texts differ, so the error is caught and each text compared.
TEST_F(EnergyTest, LoopsThatCouldNeverEndStopWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(Model&)> set;
    std::string console, file;
  } cases[] = {
      {"fuel price shock from a zero fuel price",
       [](Model& e) {
         e.p.flag_energyshocks = 3;
         // Raising a price of zero by one percent leaves it at zero, so no number of steps reaches
         // the target.
         e.pf = 0;
         e.t_CO2_en = 0.1;
         e.G_de(2) = 100;
         e.D_en_TOT(1) = 40;
         e.c_en(2) = 1;
       },
       "\n\n ERROR: Fuel price cannot rise to the shock target in period 245",
       "\n Fuel price cannot rise to the shock target in period 245"},
      {"merit order with the only capacity beyond ten times the first vintage's cost",
       [](Model& e) {
         // The search for the cheapest vintage starts from a bound of ten times vintage 1's cost,
         // here 0.1. Vintage 2 costs 10 and never gets under it, so its 100 plants are not found
         // while demand is still open.
         e.A_de(1) = 1;
         e.EM_de(1) = 0;  // 0.01 per unit, no plant left
         e.A_de(2) = 0.001;  // 10 per unit
         e.G_de(2) = 100;
         e.D_en_TOT(1) = 40;
       },
       "\n\n ERROR: No dirty energy capacity left for the remaining demand in period 245",
       "\n No dirty energy capacity left for the remaining demand in period 245"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    auto owner2 = energy_sector(d.path());
    Model& e = *owner2;
    e.t = 245;
    c.set(e);
    try {
      ENERGY(e);
      ADD_FAILURE() << "no error";
    } catch (const ModelError& err) {
      EXPECT_EQ(err.console_text, c.console);
      EXPECT_EQ(err.file_text, c.file);
    }
  }
}

// Revenue is 25 * 0.05 = 1.25 and dirty production costs 15 * 0.025 = 0.375. Without instalments
// the surplus of 0.875 is far above the research share of 0.0125, so only that share is spent.
// With instalments of 100 the surplus is -99.125 and becomes the budget as it is.
TEST_F(EnergyTest, ResearchBudgetAndItsDraws) {
  struct Case {
    const char* name;
    int share_rule;
    double IC_en;  // instalments due
    double expected_share_de;
    bool whole_surplus;
  } cases[] = {
      {"fixed share, surplus above the research share", 0, 0, 0.5, false},
      {"share by capacity", 1, 0, 30.0 / (10 + 30), false},
      {"share by dirty output", 2, 0, 1 - 10.0 / 25, false},
      {"negative surplus is spent too", 0, 100, 0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    auto owner2 = energy_sector(d.path());
    Model& e = *owner2;
    e.w(2) = 4;
    e.p.flag_share_END = c.share_rule;
    e.p.share_de_0 = 0.5;
    e.p.share_RD_en = 0.01;
    e.t = 5;
    e.G_ge(1) = 10;
    e.G_de(1) = 30;
    e.IC_en_quota(1) = c.IC_en;  // still within the payback horizon
    e.D_en_TOT(1) = 25;
    ENERGY(e);
    EXPECT_EQ(e.IC_en, c.IC_en);
    EXPECT_EQ(e.share_de, c.expected_share_de);
    EXPECT_EQ(e.Rev_en, 25 * e.c_en(1));
    const double surplus = e.Rev_en - c.IC_en - e.PC_en;
    if (c.whole_surplus) {
      EXPECT_LT(surplus, 0);
      // A negative budget makes the success probability 1 - exp(-o1_en * budget) negative. The
      // trials cannot succeed, but each still uses up a uniform, and the count of draws below
      // fixes that.
      EXPECT_EQ(e.RD_en_de, e.share_de * surplus);
      EXPECT_EQ(e.RD_en_ge, surplus * (1 - e.share_de));
      // both trials fail, each on its one uniform
      EXPECT_EQ(e.Inn_en_de, 0);
      EXPECT_EQ(e.Inn_en_ge, 0);
      EXPECT_EQ(e.rng.draws, 2);
    } else {
      // The factors are grouped differently for dirty and green. Regrouping either product could
      // change its last bit.
      EXPECT_EQ(e.RD_en_de, e.Rev_en * (0.01 * e.share_de));
      EXPECT_EQ(e.RD_en_ge, e.Rev_en * ((1 - e.share_de) * 0.01));
    }
    EXPECT_EQ(e.LDrd_de, e.RD_en_de / 4);
    EXPECT_EQ(e.LDrd_ge, e.RD_en_ge / 4);
    EXPECT_EQ(e.parber_en_de, 1 - std::exp(-e.p.o1_en * e.RD_en_de));
    EXPECT_EQ(e.parber_en_ge, 1 - std::exp(-e.p.o1_en * e.RD_en_ge));
  }
}

// Revenue 50 x 0.025 = 1.25 from green plants alone; instalments of 1.125 leave a surplus of
// 0.125, exactly the research share 0.1 of revenue: the surplus is spent as it stands.
TEST_F(EnergyTest, SurplusEqualToTheResearchShareIsSpentWhole) {
  new_period(5);
  m.p.flag_share_END = 0;
  m.p.share_de_0 = 0.1;
  m.p.share_RD_en = 0.1;
  m.p.payback_en = 10;
  m.G_ge(1) = 100;
  m.IC_en_quota(1) = 1.125;
  m.D_en_TOT(1) = 50;
  ENERGY(m);
  // These are ASSERTs because the case only tests the boundary if the surplus equals the research
  // share exactly. The ASSERT_NE lines make sure the two formulas give different results, so that
  // the final checks can tell which one was used.
  ASSERT_EQ(m.Rev_en, 1.25);
  ASSERT_EQ(m.Rev_en - m.IC_en - m.PC_en, m.Rev_en * m.p.share_RD_en);
  // the two rules differ in the last bit here
  ASSERT_NE(1.25 * (0.1 * 0.1), 0.1 * 0.125);
  ASSERT_NE(1.25 * ((1 - 0.1) * 0.1), 0.125 * (1 - 0.1));
  EXPECT_EQ(m.RD_en_de, 0.1 * 0.125);
  EXPECT_EQ(m.RD_en_ge, 0.125 * (1 - 0.1));
}

// Green plants supply all 25 units, so the share by dirty output is 1 - 25 / 25 = 0. An empty
// dirty budget gives a success probability of exactly 0.
TEST_F(EnergyTest, AllDemandMetByGreenPlantsSendsAllResearchToGreen) {
  new_period(5);
  m.p.flag_share_END = 2;
  m.G_ge(1) = 40;
  m.D_en_TOT(1) = 25;
  ENERGY(m);
  EXPECT_EQ(m.share_de, 0);
  EXPECT_EQ(m.RD_en_de, 0);
  EXPECT_GT(m.RD_en_ge, 0);
  EXPECT_EQ(m.Inn_en_de, 0);
}

// Certain success: the research productivity makes every probability 1.
TEST_F(EnergyTest, InnovationDrawsInOrderAndTheNewFrontier) {
  new_period(5);
  m.p.o1_en = 1e6;
  m.p.uu1_en = 0.1;
  m.p.uu2_en = 0.3;
  m.t_CO2_en = 0.2;
  m.G_de(1) = 100;
  m.D_en_TOT(1) = 50;
  m.A_de(5) = 0.5;
  m.EM_de(5) = 1;
  m.CF_ge(5) = 0.8;
  // A second generator with the same seed replays what ENERGY draws. The seed is copied before the
  // call, and the replay must keep the order: both trials, then the efficiency, emission and green
  // cost steps. Equal draw counts show that nothing else was drawn.
  Random replica;
  replica.seed = m.rng.seed;
  ENERGY(m);
  EXPECT_EQ(m.Inn_en_de, 1);
  EXPECT_EQ(m.Inn_en_ge, 1);
  replica.bnldev(1.0, 1);
  replica.bnldev(1.0, 1);
  const double r_eff = replica.betadev(m.p.b_a11, m.p.b_b11);
  const double r_emiss = replica.betadev(m.p.b_a11, m.p.b_b11);
  const double r_green = replica.betadev(m.p.b_a11, m.p.b_b11);
  EXPECT_EQ(m.rng.draws, replica.draws);
  // A draw between 0 and 1 is stretched over the step bounds 0.1 and 0.3. A draw of 0.5 gives a
  // step of 0.2, which takes efficiency from 0.5 to 0.6 and the green cost from 0.8 to 0.64.
  const double A_inn = (1 + (0.1 + (0.3 - 0.1) * r_eff)) * 0.5;
  const double EM_inn = (1 - (0.1 + (0.3 - 0.1) * r_emiss)) * 1;
  // The zeros stand where the extra bounds from public research enter, which are nil in this case.
  // They are kept so that the grouping, and with it the rounding, matches.
  const double CF_inn = (1 - (r_green * ((0 + 0.3) - (0 + 0.1)) + (0.1 + 0))) * 0.8;
  EXPECT_EQ(m.A_de_inn, A_inn);
  EXPECT_EQ(m.EM_de_inn, EM_inn);
  EXPECT_EQ(m.CF_ge_inn, CF_inn);
  EXPECT_EQ(m.A_de(6), A_inn);
  EXPECT_EQ(m.EM_de(6), EM_inn);
  EXPECT_EQ(m.C_de(6), 0.01 / A_inn + 0.2 * EM_inn);
  EXPECT_EQ(m.CF_ge(6), CF_inn);
}

TEST_F(EnergyTest, InnovationBoundsAndEqualCostCandidate) {
  new_period(5);
  m.p.o1_en = 1e6;
  m.p.uu1_en = 0.5;  // a step of exactly one half
  // Equal bounds leave no room for the random draw, so the results can be written as plain
  // numbers.
  m.p.uu2_en = 0.5;
  m.G_de(1) = 100;
  m.D_en_TOT(1) = 50;
  m.A_de(5) = 1;  // at the cap already
  m.EM_de(5) = 0.8;
  ENERGY(m);
  EXPECT_EQ(m.A_de_inn, 1);  // 1.5 cut to 1
  EXPECT_EQ(m.EM_de_inn, 0.4);
  // without a carbon tax the cleaner candidate runs at the same cost: not adopted
  EXPECT_EQ(m.A_de(6), 1);
  EXPECT_EQ(m.EM_de(6), 0.8);
  EXPECT_EQ(m.C_de(6), 0.01 / 1 + 0.8 * 0.0);
}

// In this scenario the subsidy equals both research budgets, and the green budget enters the
// labour demand twice, along with the dirty one.
TEST_F(EnergyTest, PublicResearchRaisesTheGreenStepBounds) {
  new_period(210);
  m.p.flag_desc = 5;
  m.p.o1_en = 1e6;
  m.w(2) = 2;
  m.uu1_en_g = 0.005;
  m.G_de(1) = 100;
  m.D_en_TOT(1) = 50;
  Random replica;
  replica.seed = m.rng.seed;
  ENERGY(m);
  EXPECT_EQ(m.Subsidy_Exp, m.RD_en_ge + m.RD_en_de);
  EXPECT_EQ(m.LDrd_ge, (2 * m.RD_en_ge + m.RD_en_de) / 2);
  EXPECT_EQ(m.Inn_en_ge2, 1);
  // A public success lifts the lower bound from 0.005 to 0.0075, and the upper bound sits 0.0025
  // above it, at 0.01. Both are added to the ordinary bounds of the green step.
  EXPECT_EQ(m.uu1_en_g, 0.005 + 0.0025);
  EXPECT_EQ(m.uu2_en_g, m.uu1_en_g + 0.0025);
  // Public research adds a third trial ahead of the step sizes. The first two beta draws belong to
  // the dirty technique and are thrown away, only to bring the replica to the green one.
  for (int k = 0; k < 3; k++) replica.bnldev(1.0, 1);
  replica.betadev(m.p.b_a11, m.p.b_b11);
  replica.betadev(m.p.b_a11, m.p.b_b11);
  const double r_green = replica.betadev(m.p.b_a11, m.p.b_b11);
  EXPECT_EQ(m.rng.draws, replica.draws);
  const double uu1 = m.p.uu1_en, uu2 = m.p.uu2_en;
  EXPECT_EQ(m.CF_ge_inn,
            (1 - (r_green * ((m.uu2_en_g + uu2) - (m.uu1_en_g + uu1)) + (uu1 + m.uu1_en_g))) *
                0.75);
  // outside the scenario the extra bounds are cleared
  new_period(211);
  m.p.flag_desc = 0;
  ENERGY(m);
  EXPECT_EQ(m.uu1_en_g, 0);
  EXPECT_EQ(m.uu2_en_g, 0);
}

TEST_F(EnergyTest, InitialParkRunsDownAndVintagesServeLifePlantPlusTwoPeriods) {
  m.p.life_plant = 20;
  m.p.flag_energy_exp = 2;  // expansion every period, both kinds
  m.p.K_ge0_perc = 0.2;
  m.D_en_TOT(1) = 100;
  double de1 = 0, ge1 = 0;
  for (int t = 1; t <= 27; t++) {
    new_period(t);
    ENERGY(m);
    if (t == 1) {
      de1 = m.G_de_0;
      ge1 = m.G_ge_0;
    }
    // The park starts with 80 dirty and 20 green plants and loses a twentieth of its original size
    // each period, 4 and 1 plants, until nothing is left after period 20.
    if (t <= 20) {
      de1 -= m.G_de_0 / 20;
      ge1 -= m.G_ge_0 / 20;
    }
    if (t <= 21) {
      EXPECT_EQ(m.G_de(1), de1) << "period " << t;
      EXPECT_EQ(m.G_ge(1), ge1) << "period " << t;
    } else {
      EXPECT_EQ(m.G_de(1), 0) << "period " << t;
    }
    if (t >= 5) {
      // the plants built in period 5 serve up to period 26
      const bool alive = t <= 25;
      EXPECT_EQ(m.G_de(5) > 0, alive) << "period " << t;
      EXPECT_EQ(m.G_ge(5) > 0, alive) << "period " << t;
    }
    // Recomputed in vintage order from 0.0, since the capital stock must equal the sum of the book
    // values to the last bit.
    EXPECT_EQ(m.CapitalStock_e(1), [&] {
      double s = 0.0;
      for (int tt = 1; tt <= t; tt++) s += m.G_ge_n(tt);
      return s;
    }());
  }
}

// The frontier is normally written at index t + 1, which in the final period would lie beyond the
// horizon. Scrapping is skipped as well, so the old plants are still there after the step.
TEST_F(EnergyTest, LastPeriodWritesNoFrontierAndScrapsNothing) {
  new_period(kT);
  m.G_de(1) = 100;  // far older than life_plant
  m.D_en_TOT(1) = 50;
  EXPECT_NO_THROW(ENERGY(m));
  EXPECT_EQ(m.G_de(1), 100);
}

}  // namespace
}  // namespace tarvo
