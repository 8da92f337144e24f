// Whole runs of a small economy with climate damage to output or capital: every period
// ends with non-negative machine counts, capital counts that match the machines held, and
// no report of the accounting checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/period_loop.hpp"
#include "output/files.hpp"
#include "state/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

struct DamageRun {
  const char* flag;
  int mode;
  const char* shape;  // the second shape parameter of the channel: sets the damage size
  double b;
};

class DamageRunTest : public ::testing::TestWithParam<DamageRun> {};

TEST_P(DamageRunTest, MachinesAndAccountsStayConsistent) {
  const DamageRun& c = GetParam();
  TempDir dir;
  rapidjson::Document d = small_document(60);
  set_int(d, "climparams", "t_start_climbox", 8);  // damages from period 13
  set_int(d, "flags", c.flag, c.mode);
  set_real(d, "climshockparams", c.shape, c.b);
  auto mp = sized_model(d, dir.path());
  Model& m = *mp;
  compose_names(m, "damage", "1");
  m.out.errorfilename = dir.file(m.out.errorfilename);
  for (auto& name : m.out.nomefile)
    if (!name.empty()) name = dir.file(name);
  std::filesystem::create_directories(dir.file("output/errors"));
  INITIALIZE(m, -1);

  const int N1 = m.p.N1, N2 = m.p.N2;
  bool damaged = false;
  for (m.t = 1; m.t <= m.p.T; m.t++) {
    ASSERT_NO_THROW(run_period(m, false)) << "period " << m.t;
    for (int i = 1; i <= N1; i++) damaged = damaged || m.Q1(i) < m.D1(i);
    for (int j = 1; j <= N2; j++) {
      damaged = damaged || m.Loss_Capital(j) > 0;
      double held = 0;
      for (int i = 1; i <= N1; i++)
        for (int tt = m.t0; tt <= m.t; tt++) {
          const double g = m.mach.at(tt, i, j).gtemp;
          ASSERT_GE(g, 0) << "period " << m.t << " C-firm " << j << " cell " << tt << "," << i;
          held += g;
        }
      // next period's capital: this period's, the expansion delivered, the machines
      // scrapped without replacement
      ASSERT_EQ((m.K(j) + m.EI(2, j) - m.scrap_age(j)) / m.p.dim_mach, held)
          << "period " << m.t << " C-firm " << j;
    }
  }
  EXPECT_TRUE(damaged);
  EXPECT_EQ(read_file(m.out.errorfilename), "");
}

INSTANTIATE_TEST_SUITE_P(EachMode, DamageRunTest,
                         ::testing::Values(DamageRun{"flag_outputshocks", 1, "b7_0", 30},
                                           DamageRun{"flag_outputshocks", 2, "b7_0", 30},
                                           DamageRun{"flag_outputshocks", 3, "b7_0", 30},
                                           DamageRun{"flag_capshocks", 1, "b6_0", 30},
                                           DamageRun{"flag_capshocks", 2, "b6_0", 300},
                                           DamageRun{"flag_capshocks", 3, "b6_0", 300}),
                         [](const auto& info) {
                           return std::string(info.param.flag + 5) + "_" +
                                  std::to_string(info.param.mode);
                         });

}  // namespace
}  // namespace tarvo::testing
