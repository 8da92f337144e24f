// The climate box, its cumulative-emissions alternative and the climate roll-over.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "climate/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

// A sized economy whose climate starts from the end-2010 state of the parameter file,
// the climate box running from period t_start_climbox = 4 with one step every 4 periods.
class ClimateBoxTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Model> owner = sized_model(small_document(5), dir.path());
  Model& m = *owner;

  void SetUp() override {
    m.p.t_start_climbox = 4;
    start_from_file_state();
  }
  // The initial climate state as the start-up sets it (second set of values).
  void start_from_file_state() {
    const Params& p = m.p;
    ASSERT_EQ(p.flag_nonCO2_force, 1);
    m.Cat(1) = p.Catinit1;
    m.biom(1) = p.biominit1;
    m.hum(1) = p.huminit1;
    m.Tmixed(1) = p.Tmixedinit1;
    for (int k = 1; k <= p.ndep; k++) {
      m.Con(1, k) = p.Coninit1(k);
      m.Hon(1, k) = p.Honinit1(k);
      m.Ton(1, k) = p.Toninit1(k);
    }
    m.Cum_emissions = p.Cum_emissions_0;
    m.Emiss_yearly_calib = p.Emiss_yearly_0;
  }
  // One period of the climate: the economy's emission, the climate step when due and the
  // roll-over at the end of the period.
  void period(int t, double emission) {
    m.t = t;
    m.Emiss_TOT(1) = emission;
    if (t > m.p.t_start_climbox && t % m.p.freqclim == 0) {
      if (m.p.flag_cum_emissions != 0)
        CLIMATEBOX_CUM_EMISS(m);
      else
        CLIMATEBOX(m);
    }
    UPDATECLIMATE(m);
  }
  // Periods 1 .. t - 1 with a constant emission, then period t up to the climate step.
  void run_up_to_step(int t, double emission) {
    for (int s = 1; s < t; s++) period(s, emission);
    m.t = t;
    m.Emiss_TOT(1) = emission;
  }
  double total_carbon(int row) const {
    double ocean = 0.0;
    for (int k = 1; k <= m.p.ndep; k++) ocean += m.Con(row, k);
    return m.Cat(row) + m.biom(row) + m.hum(row) + ocean;
  }
  double total_heat(int row) const {
    double s = 0.0;
    for (int k = 1; k <= m.p.ndep; k++) s += m.Hon(row, k);
    return s;
  }
};

// Reference values computed independently from the equations (calibration notes): world
// emissions of every step exactly Emiss_yearly_0.
TEST_F(ClimateBoxTest, FollowsTheReferencePathFromTheEnd2010State) {
  struct Row {
    int step;
    double Cat, biom, hum, Con1, Tmixed;
  } rows[] = {
      {1, 839.245592, 740.405906, 792.644965, 1053.204304, 1.15615226},
      {2, 844.318395, 742.184860, 794.028191, 1053.642127, 1.17614375},
      {3, 849.322023, 743.994856, 795.433490, 1054.067476, 1.19626951},
      {5, 859.154670, 747.681774, 798.311853, 1054.886383, 1.23667023},
      {10, 883.007900, 757.075284, 805.896456, 1056.790684, 1.33750674},
  };
  ASSERT_EQ(m.p.emiss_share, 1.0);
  int t = 0, done = 0;
  for (const auto& r : rows) {
    while (done < r.step) {
      period(++t, 2.5);
      if (t > 4 && t % 4 == 0) done++;
    }
    SCOPED_TRACE(r.step);
    EXPECT_EQ(m.Emiss_yearly_calib(1), m.p.Emiss_yearly_0);
    EXPECT_NEAR(m.Cat(1), r.Cat, 5e-7);
    EXPECT_NEAR(m.biom(1), r.biom, 5e-7);
    EXPECT_NEAR(m.hum(1), r.hum, 5e-7);
    EXPECT_NEAR(m.Con(1, 1), r.Con1, 5e-7);
    EXPECT_NEAR(m.Tmixed(1), r.Tmixed, 5e-9);
  }
}

TEST_F(ClimateBoxTest, StepConservesCarbonAndBooksTheForcingAsOceanHeat) {
  run_up_to_step(8, 2.5);
  const double carbon_before = total_carbon(2), heat_before = total_heat(2);
  CLIMATEBOX(m);
  EXPECT_NEAR(total_carbon(1), carbon_before + m.Emiss_yearly_calib(1), 1e-9 * carbon_before);
  EXPECT_NEAR(total_heat(1) - heat_before, m.p.secyr * (m.Fin - m.Fout) / m.p.seasurf,
              1e-9 * heat_before);
  for (int k = 1; k <= m.p.ndep; k++)
    EXPECT_EQ(m.Ton(1, k), (m.Hon(1, k) / m.p.laydep(k)) / m.p.heatcap) << "layer " << k;
  EXPECT_EQ(m.Tmixed(1), m.Ton(1, 1));
  // the atmosphere and the mixed layer end in balance
  const double x = m.Cat(1), ratio = x / m.p.Cat0;
  const double exponent = 1 / (m.p.revC * std::log(ratio) + m.p.rev0);
  const double split = (m.Ctot1 - x) - std::pow(ratio, exponent) *
                                           (1 - m.Tmixed(2) * m.p.ConrefT) * m.p.Conref;
  EXPECT_LT(std::fabs(split), 1e-10);
  EXPECT_EQ(m.Con(1, 1), m.Ctot1 - m.Cat(1));
}

TEST_F(ClimateBoxTest, NonCO2ForcingScalesTheCO2Forcing) {
  run_up_to_step(8, 2.5);
  m.p.flag_nonCO2_force = 0;
  CLIMATEBOX(m);  // the first step recalibrates, so it can be repeated in place
  const double FCO2 = m.FCO2, T_co2_only = m.Tmixed(1);
  EXPECT_EQ(FCO2, std::log(m.Cat(1) / m.p.Cat0) * m.p.forCO2);
  EXPECT_EQ(m.Fin, FCO2);
  m.p.flag_nonCO2_force = 1;
  CLIMATEBOX(m);
  EXPECT_EQ(m.FCO2, FCO2);
  EXPECT_EQ(m.Fin, m.p.otherforcefac * FCO2);
  EXPECT_EQ(m.Fout, m.p.outrad * m.Tmixed(2));
  EXPECT_GT(m.Tmixed(1), T_co2_only);
}

// Solver vectors filled with a mark, to see which iterates a step writes.
constexpr double kUnwritten = -12345;
void mark_solver(Model& m) {
  m.Cax = kUnwritten;
  m.Cay = kUnwritten;
  m.Caxx = kUnwritten;
  m.Cayy = kUnwritten;
  m.Caa = kUnwritten;
}

TEST_F(ClimateBoxTest, SecantIterationStopsAtTheFirstResidualBelowTheBound) {
  run_up_to_step(8, 2.5);
  mark_solver(m);
  CLIMATEBOX(m);
  const int n = m.p.niterclim;
  int k = 1;
  while (!(std::fabs(m.Cay(k)) < 1e-10)) k++;
  ASSERT_GE(k, 2);
  ASSERT_LT(k, n);
  EXPECT_EQ(m.Cax(1), m.Cat1);
  EXPECT_EQ(m.Caxx(1), m.Cax(1) + 1.5 * m.Cay(1));
  for (int i = 1; i < k; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.Caa(i), (m.Cayy(i) - m.Cay(i)) / (m.Caxx(i) - m.Cax(i)));
    EXPECT_EQ(m.Cax(i + 1), m.Cax(i) - m.Cay(i) / m.Caa(i));
    // the second point of the next slope steps by the previous residual, doubled
    if (i + 1 < k) {
      EXPECT_EQ(m.Caxx(i + 1), m.Cax(i + 1) - 2 * m.Cay(i) / m.Caa(i));
    }
  }
  EXPECT_EQ(m.Caxx(k), kUnwritten);  // nothing after the converged iterate
  for (int j = k + 1; j < n; j++) EXPECT_EQ(m.Cax(j), kUnwritten) << j;
  EXPECT_EQ(m.Cax(n), m.Cax(k));
  EXPECT_EQ(m.Cat(1), m.Cax(k));
}

TEST_F(ClimateBoxTest, TwoSolverSlotsTakeExactlyOneStep) {
  m.p.niterclim = 2;
  for (RowVector* v : {&m.Cax, &m.Cay, &m.Caxx, &m.Cayy, &m.Caa}) zeros(*v, 2);
  run_up_to_step(8, 2.5);
  CLIMATEBOX(m);
  ASSERT_GE(std::fabs(m.Cay(2)), 1e-10);  // one step does not converge here
  EXPECT_EQ(m.Cax(2), m.Cax(1) - m.Cay(1) / m.Caa(1));
  EXPECT_EQ(m.Cat(1), m.Cax(2));
  EXPECT_EQ(m.Con(1, 1), m.Ctot1 - m.Cax(2));
}

// The pre-industrial balance: no emissions, no biosphere, a uniform ocean at the reference
// carbon content. The first residual is exactly 0, where the secant slope would be 0/0.
TEST_F(ClimateBoxTest, AnAtmosphereAlreadyInBalanceIsKept) {
  Params& p = m.p;
  p.Emiss_yearly_0 = 0;
  p.NPP0 = 0;
  p.Con00 = 2;
  p.Conref = p.Con00 * p.laydep(1);
  run_up_to_step(8, 2.5);
  m.Cat(2) = p.Cat0;
  m.biom(2) = 0;
  m.hum(2) = 0;
  m.Tmixed(2) = 0;
  for (int k = 1; k <= p.ndep; k++) m.Con(2, k) = p.Con00 * p.laydep(k);
  CLIMATEBOX(m);
  EXPECT_EQ(m.Cay(1), 0);
  EXPECT_EQ(m.Cat(1), p.Cat0);
  EXPECT_EQ(m.Con(1, 1), p.Conref);
  for (int k = 2; k <= p.ndep; k++) EXPECT_EQ(m.Con(1, k), m.Con(2, k)) << "layer " << k;
  EXPECT_EQ(m.FCO2, 0);
}

TEST_F(ClimateBoxTest, RestOfTheWorldGrowsFromItsFirstStepShare) {
  m.p.t_start_climbox = 100;
  m.p.emiss_share = 0.25;
  m.p.g_emiss_global = 1.01;
  for (int t = 1; t <= 100; t++) period(t, 1.0);
  // the first step, period 104, sets the rest of the world to 3 times the economy
  for (int t = 101; t <= 104; t++) period(t, 1.0);
  EXPECT_EQ(m.Emiss_gauge, 4.0 + (4.0 / 0.25 - 4.0));
  double global = 1.01 * (4.0 / 0.25 - 4.0);
  EXPECT_EQ(m.Emiss_global, global);
  EXPECT_EQ(m.Emiss_yearly(1), global + 4.0);
  EXPECT_EQ(m.g_rate_em_y, (global + 4.0) / 16.0);
  EXPECT_EQ(m.Emiss_yearly_calib(1), m.p.Emiss_yearly_0 * m.g_rate_em_y);
  // period 108 keeps the first step's gauge: the economy doubles its emissions
  for (int t = 105; t <= 108; t++) period(t, 2.0);
  global = 1.01 * global;
  EXPECT_EQ(m.Emiss_gauge, 16.0);
  EXPECT_EQ(m.Emiss_global, global);
  EXPECT_EQ(m.Emiss_yearly(1), global + 8.0);
  EXPECT_EQ(m.g_rate_em_y, (global + 8.0) / 16.0);
  EXPECT_EQ(m.Emiss_yearly_calib(1), m.p.Emiss_yearly_0 * m.g_rate_em_y);
}

TEST_F(ClimateBoxTest, NoStepBeforeTheStartAndTemperatureRolledFromPeriodFreqclim) {
  m.p.t_start_climbox = 100;
  const double T0 = m.Tmixed(1), Cat0 = m.Cat(1);
  for (int t = 1; t <= 100; t++) {
    period(t, 1.0);
    EXPECT_EQ(m.Tmixed(1), T0);
    EXPECT_EQ(m.Tmixed(2), t >= 4 ? T0 : 0.0) << "period " << t;
  }
  EXPECT_EQ(m.Cat(2), Cat0);
  for (int t = 101; t <= 103; t++) period(t, 1.0);
  EXPECT_EQ(m.Tmixed(1), T0);
  period(104, 1.0);
  EXPECT_NE(m.Tmixed(1), T0);
}

TEST_F(ClimateBoxTest, CumulativeEmissionsMapLinearlyToTemperature) {
  Params& p = m.p;
  p.flag_cum_emissions = 1;
  double cum = p.Cum_emissions_0;
  for (int t = 1; t <= 16; t++) {
    period(t, 2.5);
    if (t == 8 || t == 12 || t == 16) {
      // world emissions as in the interval before: calibrated emissions unchanged
      EXPECT_EQ(m.g_rate_em_y, 0) << "period " << t;
      EXPECT_EQ(m.Emiss_yearly_calib(1), p.Emiss_yearly_0);
      cum += p.Emiss_yearly_0;
      EXPECT_EQ(m.Cum_emissions, cum);
      EXPECT_EQ(m.Tmixed(1), p.slope_temp * cum + p.intercept_temp);
    }
  }
  // emissions double in the next interval: the calibrated emissions double
  for (int t = 17; t <= 20; t++) period(t, 5.0);
  EXPECT_EQ(m.g_rate_em_y, 1);
  EXPECT_EQ(m.Emiss_yearly_calib(1), 2 * p.Emiss_yearly_0);
  cum += 2 * p.Emiss_yearly_0;
  EXPECT_EQ(m.Cum_emissions, cum);
  EXPECT_EQ(m.Tmixed(1), p.slope_temp * cum + p.intercept_temp);
}

TEST_F(ClimateBoxTest, CumulativeVariantRestartsFromItsBaseInTheFirstStep) {
  m.p.flag_cum_emissions = 1;
  m.p.emiss_share = 0.5;
  m.p.g_emiss_global = 1.1;
  m.Cum_emissions = 1e6;  // replaced by the base in the first step
  for (int t = 1; t <= 8; t++) period(t, 1.0);
  // previous interval 4 + rest of the world 4; this interval 4 + 1.1 * 4
  EXPECT_EQ(m.Emiss_yearly(2), 4.0 + 4.0);
  EXPECT_EQ(m.Emiss_yearly(1), 1.1 * 4.0 + 4.0);
  EXPECT_EQ(m.g_rate_em_y, (m.Emiss_yearly(1) - 8.0) / 8.0);
  EXPECT_EQ(m.Emiss_yearly_calib(1), m.p.Emiss_yearly_0 * (m.g_rate_em_y + 1));
  EXPECT_EQ(m.Cum_emissions, m.p.Cum_emissions_0 + m.Emiss_yearly_calib(1));
}

TEST_F(ClimateBoxTest, RollOverAtClimateStepsAndEmissionBufferShiftEveryPeriod) {
  m.p.t_start_climbox = 1000;  // no climate step: only the roll-over
  for (int t = 1; t <= 10; t++) {
    m.Tmixed(1) = t;
    m.Con(1, 3) = 10 * t;
    period(t, t);
    const int last_roll = t - t % 4;
    EXPECT_EQ(m.Tmixed(2), last_roll >= 4 ? last_roll : 0) << "period " << t;
    EXPECT_EQ(m.Con(2, 3), last_roll >= 4 ? 10 * last_roll : 0) << t;
    // element 1 keeps this period's value, element k + 1 the value of k periods ago
    EXPECT_EQ(m.Emiss_TOT(1), t);
    for (int k = 1; k <= 7; k++)
      EXPECT_EQ(m.Emiss_TOT(k + 1), t - k + 1 >= 1 ? t - k + 1 : 0) << t << " " << k;
  }
}

}  // namespace
}  // namespace tarvo
