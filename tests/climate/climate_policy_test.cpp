// The carbon-tax paths and the energy-tax tightening scenarios.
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

// Members are initialised in the order of declaration: the directory first, then the model that is
// given its path, then the reference to that model. Reordering them would read a member before it
// exists.
class ClimatePolicyTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Model> owner = sized_model(small_document(5), dir.path());
  Model& m = *owner;

  // Current and initial price level and GDP start equal, so both index ratios are 1 until a test
  // changes one of them.
  void SetUp() override {
    m.p.t_start_climbox = 100;
    m.p.freqclim = 4;
    m.cpi_init = 1;
    m.GDP_init = 1000;
    m.cpi(2) = 1;
    m.GDP_n(2) = 1000;
  }
  // Sets the period and takes one policy step. Rates and bases carry over from one call to the
  // next, which the scenario tests rely on.
  void call(int t) {
    m.t = t;
    CLIMATE_POLICY(m);
  }
};

TEST_F(ClimatePolicyTest, LinearPathIsHeldAtZeroBeforeTheStart) {
  m.p.flag_tax_CO2 = 2;
  m.p.tc1 = 50;
  m.p.t_CO2_0 = 0;
  m.p.t_CO2_en_0 = 0.01;
  // The energy tax has its own offset, so it leaves zero before the CO2 tax does: at t = 96 it is
  // max(0.01 - 0.08, 0) = 0, at t = 100 it is already 0.01 while the CO2 tax is still 0.
  for (int t = 4; t <= 100; t += 4) {
    call(t);
    EXPECT_EQ(m.t_CO2, 0) << "period " << t;
    EXPECT_EQ(m.t_CO2_en, std::max(0.01 + (t - 100) / 50.0, 0.0)) << "period " << t;
  }
  // Four periods after the start the slope gives 4 / 50 = 0.08.
  call(104);
  EXPECT_EQ(m.t_CO2, 0.08);
  EXPECT_EQ(m.t_CO2_en, 0.01 + 0.08);
}

TEST_F(ClimatePolicyTest, PriceIndexedPaths) {
  struct Case {
    const char* name;
    int path;
    double tc2;
    int t;
    double growth;  // tc2 to the power t - t_start_climbox
  } cases[] = {
      {"price-indexed", 1, 1.01, 120, 1},
      {"exponential with tc2 = 1 is the price-indexed base", 3, 1, 120, 1},
      {"exponential after the start", 3, 1.01, 120, std::pow(1.01, 20)},
      {"exponential before the start", 3, 1.01, 80, std::pow(1.01, -20)},
  };
  // The price ratio is 1.5 / 1.25 = 1.2, so without growth the rates are 0.6 and 0.3. The first
  // row has tc2 = 1.01 but growth 1, which shows that path 1 ignores tc2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.p.flag_tax_CO2 = c.path;
    m.p.tc2 = c.tc2;
    m.p.t_CO2_0 = 0.5;
    m.p.t_CO2_en_0 = 0.25;
    m.cpi_init = 1.25;
    m.cpi(2) = 1.5;
    call(c.t);
    EXPECT_EQ(m.t_CO2, c.growth * 0.5 * 1.5 / 1.25);
    EXPECT_EQ(m.t_CO2_en, c.growth * 0.25 * 1.5 / 1.25);
  }
}

TEST_F(ClimatePolicyTest, GdpIndexedEnergyTaxTightensFromPeriod200) {
  struct Case {
    int desc;
    double factor;
  } cases[] = {{1, 2}, {4, 1.5}};
  // Both cases run on the same model, and period 200 overwrites GDP_init and t_CO2_en_0, so the
  // bases have to be set again for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    m.p.flag_tax_CO2 = 4;
    m.p.flag_desc = c.desc;
    m.p.t_CO2_0 = 0.3;
    m.p.t_CO2_en_0 = 1;
    m.GDP_init = 1000;
    m.GDP_n(2) = 1000;
    call(196);
    EXPECT_EQ(m.t_CO2_en, 1);  // the energy tax in force before the scenario
    double expected = 1;
    // The factor is applied in the four steps 200, 204, 208 and 212, then the rate is held: 1
    // becomes 2, 4, 8, 16 for scenario 1 and ends at 5.0625 for scenario 4.
    for (int t = 200; t <= 220; t += 4) {
      call(t);
      if (t <= 212) expected = c.factor * expected;
      EXPECT_EQ(m.t_CO2_en, expected) << "period " << t;
      EXPECT_EQ(m.t_CO2, 0.3) << "period " << t;
    }
    EXPECT_EQ(m.t_CO2_en, c.desc == 1 ? 16 : 1.5 * 1.5 * 1.5 * 1.5);
  }
}

TEST_F(ClimatePolicyTest, Period200RebasesGdpAfterTheFirmTax) {
  m.p.flag_tax_CO2 = 4;
  m.p.flag_desc = 1;
  m.p.t_CO2_0 = 0.3;
  m.p.t_CO2_en_0 = 1;
  m.t_CO2_en = 1.5;  // in force: set at period 196 from GDP 1.5 times the base
  m.GDP_n(2) = 2000;
  // The CO2 tax is computed before the base moves, 0.3 * 2 = 0.6. The new energy base is 2 * 1.5 =
  // 3, and since GDP now equals its own base the rate is 3 as well.
  call(200);
  EXPECT_EQ(m.t_CO2, 0.3 * 2000 / 1000);  // still on the old base
  EXPECT_EQ(m.GDP_init, 2000);
  EXPECT_EQ(m.p.t_CO2_en_0, 3);  // twice the rate in force
  EXPECT_EQ(m.t_CO2_en, 3);
  // outside the scenarios the base stays
  m.p.flag_desc = 0;
  m.GDP_n(2) = 3000;
  // GDP is 1.5 times the new base, so the rate becomes 4.5 with no further doubling.
  call(204);
  EXPECT_EQ(m.p.t_CO2_en_0, 3);
  EXPECT_EQ(m.t_CO2_en, 3 * 3000.0 / 2000);
}

TEST_F(ClimatePolicyTest, OtherPathsKeepTheRatesAndTheClampHoldsThemNonNegative) {
  for (int path : {0, 5}) {
    SCOPED_TRACE(path);
    m.p.flag_tax_CO2 = path;
    m.t_CO2 = 0.3;
    m.t_CO2_en = 0.2;
    call(120);
    EXPECT_EQ(m.t_CO2, 0.3);
    EXPECT_EQ(m.t_CO2_en, 0.2);
    // The clamp works on the rate itself, even on a path that does not compute one.
    m.t_CO2 = -1;
    call(124);
    EXPECT_EQ(m.t_CO2, 0);
  }
  m.p.flag_tax_CO2 = 4;
  m.p.t_CO2_0 = 0.3;
  m.p.t_CO2_en_0 = 0.2;
  // A negative GDP would give 0.3 * -5 / 1000 = -0.0015, which the clamp turns into 0.
  m.GDP_n(2) = -5;
  call(120);
  EXPECT_EQ(m.t_CO2, 0);
  EXPECT_EQ(m.t_CO2_en, 0);
}

}  // namespace
}  // namespace tarvo
