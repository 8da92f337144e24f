/*
 * Checks how damages are drawn and applied in a small economy of 12 C-firms and 3 K-firms, by
 * SHOCKS in the periods after the climate start and by SINGLESHOCK from period 300 on. A test
 * switches channels on through flags, sets the period by hand, calls one of the two steps and
 * reads damages, exposure weights and the draw count from the model. The order tests replay the
 * random stream with a second generator of the same seed. Their calls must therefore follow the
 * sequence inside the step, because one draw too many, too few or swapped shifts the values after
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "climate/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// A sized model with its own directory and a fixed random seed. The declaration order matters:
// make() needs dir already built, and m binds to what mp holds.
struct ShockModel {
  TempDir dir;
  std::unique_ptr<Model> mp;
  Model& m;
  explicit ShockModel(const std::function<void(rapidjson::Document&)>& edit = {})
      : mp(make(edit, dir)), m(*mp) {
    // The replaying tests seed their own stream with this same value; change both together.
    m.rng.seed = -5;
    // At the reference temperature the shapes X_a and X_b equal a_0 and b_0, which lets the tests
    // compute their expectations from the parameters directly.
    m.Tmixed(2) = m.p.Tmixedinit1;  // reference temperature
    m.t0 = 1;
    m.LS = 1000;
  }
  // Static because it runs in the initialiser list, before the model exists.
  static std::unique_ptr<Model> make(const std::function<void(rapidjson::Document&)>& edit,
                                     TempDir& dir) {
    rapidjson::Document d = small_document(400);
    set_int(d, "climparams", "t_start_climbox", 100);
    // The default argument is an empty function, and calling that would throw. The edit comes
    // last, so it can override the start period set above.
    if (edit) edit(d);
    return sized_model(d, dir.path());
  }
};

TEST(Shocks, DistributionAtReferenceTemperatureAndStartPeriod) {
  ShockModel s([](auto& d) { set_int(d, "flags", "flag_RDshocks", 1); });
  Model& m = s.m;
  // In period 104 = 100 + 4 the shapes are already computed but nothing is drawn; 105 is the first
  // period with shocks.
  m.t = 104;
  SHOCKS(m);
  for (int k = 1; k <= 9; k++) {
    EXPECT_DOUBLE_EQ(m.X_a(k), m.p.a_0(k));
    EXPECT_DOUBLE_EQ(m.X_b(k), m.p.b_0(k));
  }
  EXPECT_EQ(m.rng.draws, 0);  // no shock up to t_start_climbox + 4
  m.t = 105;
  SHOCKS(m);
  EXPECT_GE(m.rng.draws, 2 * 3);  // one beta per K-firm, two uniforms at least each
  EXPECT_GT(m.shocks_rd(3), 0);
  // warming raises the mean damage
  m.Tmixed(2) = m.p.Tmixedinit1 + 1;
  SHOCKS(m);
  // The mean of a Beta(a, b) variable is a / (a + b), so the test compares means and leaves open
  // which of the two shapes moves with temperature.
  EXPECT_GT(m.X_a(1) / (m.X_a(1) + m.X_b(1)), m.p.a_0(1) / (m.p.a_0(1) + m.p.b_0(1)));
}

TEST(Shocks, ProductivityHitsStopAtTheirFloors) {
  ShockModel s([](auto& d) {
    set_int(d, "flags", "flag_prodshocks1", 6);
    set_real(d, "climshockparams", "a1_0", 1);  // mean damage 0.5
    set_real(d, "climshockparams", "b1_0", 1);
  });
  Model& m = s.m;
  m.t = 105;
  m.t0 = 104;
  for (int i = 1; i <= 3; i++) {
    // Starts just above the floor, so a damage of more than about 0.01 percent pushes A1 onto it.
    m.A1(i) = m.A1p(i) = m.A1_en(i) = m.A1p_en(i) = 1.0001 * m.p.A0;
    m.A(105, i) = m.A_en(105, i) = 1000;
    // The machine vintage of period 105 has no floor to stop it here and takes the full damage,
    // while the one of 103 lies before t0 = 104.
    m.A(103, i) = 1000;  // older than t0: untouched
  }
  SHOCKS(m);
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.A1(i), m.p.A0);
    EXPECT_EQ(m.A1p(i), m.p.pm * m.p.A0);
    EXPECT_EQ(m.A1_en(i), std::max(m.p.A0_en, (1 - m.shocks_machprod(i)) * 1.0001 * m.p.A0));
    EXPECT_DOUBLE_EQ(m.A(105, i), (1 - m.shocks_machprod(i)) * 1000);
    EXPECT_EQ(m.A(103, i), 1000);
  }
}

TEST(Shocks, EnergyPlantsLoseTheMeanDamageRounded) {
  // With 10 plants, a mean of 0.04 leaves 9.6, rounded to 10, and 0.06 leaves 9.4, rounded to 9.
  for (auto [mean, left] : {std::pair{0.04, 10.0}, {0.06, 9.0}}) {
    // The init-capture gives the lambda a variable of its own, since C++17 does not allow a
    // structured binding to be captured by name.
    ShockModel s([mean = mean](auto& d) {
      set_int(d, "flags", "flag_encapshocks", 1);
      // Shapes that add up to 100 make the mean a / (a + b) equal to the wanted value.
      set_real(d, "climshockparams", "a3_0", mean * 100);
      set_real(d, "climshockparams", "b3_0", 100 - mean * 100);
    });
    Model& m = s.m;
    m.t = 110;
    m.G_de(3) = m.G_ge(4) = m.G_ge_n(4) = 10;
    SHOCKS(m);
    EXPECT_EQ(m.G_de(3), left) << mean;
    EXPECT_EQ(m.G_ge(4), left);
    EXPECT_EQ(m.CapitalStock_e(1), left);
    EXPECT_DOUBLE_EQ(m.shocks_encapstock_de(110), mean);
    EXPECT_EQ(m.rng.draws, 0);
  }
}

TEST(Shocks, MeanDamagesAndExposureWeightsDrawnOnce) {
  // With flag value 2 the C-firms all take the channel mean: no draw, and the exposure weights
  // stay 0.
  ShockModel two([](auto& d) { set_int(d, "flags", "flag_capshocks", 2); });
  two.m.t = 105;
  SHOCKS(two.m);
  EXPECT_EQ(two.m.rng.draws, 0);
  for (int j = 1; j <= 12; j++)
    EXPECT_EQ(two.m.shocks_capstock(j), two.m.X_a(6) / (two.m.X_b(6) + two.m.X_a(6)));
  EXPECT_EQ(two.m.risk_c(1), 0);

  ShockModel cap([](auto& d) { set_int(d, "flags", "flag_capshocks", 3); });
  ShockModel both([](auto& d) {
    set_int(d, "flags", "flag_capshocks", 3);
    set_int(d, "flags", "flag_outputshocks", 3);
  });
  // Both models start from the same seed. If the output channel drew the C-firm weights again,
  // they would differ from those of the model with the capital channel alone.
  cap.m.t = both.m.t = 105;
  SHOCKS(cap.m);
  SHOCKS(both.m);
  double rmax = 0;
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(both.m.risk_c(j), cap.m.risk_c(j)) << j;  // not drawn a second time
    EXPECT_GT(cap.m.risk_c(j), 0);
    EXPECT_LE(cap.m.risk_c(j), 1);
    rmax = std::max(rmax, cap.m.risk_c(j));
  }
  // Exact, because the largest weight is divided by itself.
  EXPECT_EQ(rmax, 1.0);
  EXPECT_GT(both.m.risk_k(1), 0);  // the K-firm weights come after
  const long after_first = cap.m.rng.draws;
  cap.m.t = 106;
  SHOCKS(cap.m);
  EXPECT_EQ(cap.m.rng.draws, after_first);  // weights persist
}

TEST(SingleShock, SetOnceInPeriod300ThenFades) {
  ShockModel s([](auto& d) {
    set_int(d, "flags", "flag_RDshocks", 1);
    set_int(d, "flags", "flag_popshocks", 1);
    set_real(d, "params", "persistence", 0.5);
    set_real(d, "", "shock_scalar", 0.1);
    set_real(d, "climshockparams", "b9_0", 4);  // Beta(1, 4): Johnk's method stays quick
    // Entry 0 of the array is element 1 in the model. With target mean 0.2 and b = 4 the first
    // shape is 0.2 * 4 / 0.8 = 1, the value expected for X_a(9) below.
    d["shocks_kfirms"][0].SetDouble(0.2);
  });
  Model& m = s.m;
  // The model's own period is the loop variable, so each call sees the period it stands for.
  for (m.t = 1; m.t < 300; m.t++) SINGLESHOCK(m);
  EXPECT_EQ(m.rng.draws, 0);
  EXPECT_EQ(m.LS, 1000);
  m.t = 300;
  SINGLESHOCK(m);
  EXPECT_DOUBLE_EQ(m.X_a(9), 1.0);
  EXPECT_EQ(m.shock_pop, 0.1);
  EXPECT_DOUBLE_EQ(m.LS, 900);
  const double rd = m.shocks_rd(2);
  const long drawn = m.rng.draws;
  m.t = 301;
  SINGLESHOCK(m);
  // After period 300 the shocks are scaled by persistence rather than drawn again.
  EXPECT_EQ(m.rng.draws, drawn);
  EXPECT_EQ(m.shocks_rd(2), rd * 0.5);
  // The population shock has faded from 0.1 to 0.05 and acts on the labour supply already reduced:
  // 900 * 0.95 = 855.
  EXPECT_DOUBLE_EQ(m.LS, 900 * 0.95);
}

TEST(SingleShock, UniformShocksDrawNothingAndWeightsAreRedrawn) {
  ShockModel u([](auto& d) {
    set_int(d, "flags", "flag_uniformshocks", 1);
    set_int(d, "flags", "flag_capshocks", 1);
    set_int(d, "flags", "flag_RDshocks", 1);
    set_real(d, "params", "persistence", 0);
    // Uniform shocks take each firm's own entry: index 3 is C-firm 4, which gets 0.3 without a
    // draw.
    d["shocks_cfirms"][3].SetDouble(0.3);
  });
  u.m.t = 300;
  SINGLESHOCK(u.m);
  EXPECT_EQ(u.m.rng.draws, 0);
  EXPECT_EQ(u.m.shocks_capstock(4), 0.3);
  u.m.t = 301;
  SINGLESHOCK(u.m);
  EXPECT_EQ(u.m.shocks_capstock(4), 0);  // persistence 0: one period only

  // With the target 0.1 set below, b = 9 gives a first shape of 0.1 * 9 / 0.9 = 1, for which few
  // tries are rejected.
  auto quick = [](rapidjson::Document& d) {
    set_real(d, "climshockparams", "b6_0", 9);
    set_real(d, "climshockparams", "b7_0", 9);
  };
  ShockModel cap([&](auto& d) {
    quick(d);
    set_int(d, "flags", "flag_capshocks", 3);
  });
  ShockModel both([&](auto& d) {
    quick(d);
    set_int(d, "flags", "flag_capshocks", 3);
    set_int(d, "flags", "flag_outputshocks", 3);
  });
  // Pointers, because the loop must change the two models themselves.
  for (auto* s : {&cap, &both}) {
    s->m.p.shocks_cfirms(1) = s->m.p.shocks_kfirms(1) = 0.1;
    s->m.t = 300;
    SINGLESHOCK(s->m);
  }
  // The opposite of SHOCKS, where the second channel reuses the weights of the first.
  bool differs = false;
  for (int j = 1; j <= 12; j++) differs = differs || both.m.risk_c(j) != cap.m.risk_c(j);
  EXPECT_TRUE(differs);  // the second draw replaced the first
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// Exposure weights from n normal draws of `r`, as the shock steps form them.
std::vector<double> replay_weights(Random& r, int n) {
  // Shifts the draws so that the smallest becomes 0.01, then divides by the largest, which puts
  // the weights above 0 and at most at 1. Draws of -1, 0 and 1 become 0.01, 1.01 and 2.01, then
  // about 0.005, 0.502 and 1. The arithmetic must stay in this form, since the tests compare the
  // results exactly.
  std::vector<double> g(n);
  for (auto& x : g) x = r.gasdev();
  const double gmin = *std::min_element(g.begin(), g.end());
  for (auto& x : g) x = x - gmin + 0.01;
  const double gmax = *std::max_element(g.begin(), g.end());
  for (auto& x : g) x = x / gmax;
  return g;
}

// Quick shapes (Johnk's method accepts often), a different one for each channel.
void quick_shapes(Model& m) {
  // Channel 1 gets shapes 1.1 and 4, channel 9 gets 1.9 and 12. As no two channels share shapes, a
  // draw made with the wrong channel shows up.
  for (int k = 1; k <= 9; k++) {
    m.p.a_0(k) = 1 + 0.1 * k;
    m.p.b_0(k) = 3 + k;
  }
}

// Every draw of one call goes to its own slot, channel by channel and firm by firm; the
// replay uses a second stream with the same seed.
TEST(Shocks, DrawsFollowTheChannelOrder) {
  ShockModel s([](auto& d) {
    set_int(d, "flags", "flag_prodshocks1", 3);
    set_int(d, "flags", "flag_prodshocks2", 3);
    set_int(d, "flags", "flag_capshocks", 1);
    set_int(d, "flags", "flag_outputshocks", 1);
    set_int(d, "flags", "flag_inventshocks", 3);
    set_int(d, "flags", "flag_RDshocks", 1);
    set_int(d, "flags", "flag_demandshocks", 1);
  });
  Model& m = s.m;
  quick_shapes(m);
  m.t = 105;
  for (int i = 1; i <= 3; i++) m.A1(i) = m.A1p(i) = m.A1_en(i) = m.A1p_en(i) = 100;
  SHOCKS(m);

  Random r;
  r.seed = -5;
  // Draws from the replay stream, so the place of each call in the test is part of the
  // expectation. a_0 and b_0 serve as they are because the model is at the reference temperature.
  auto beta = [&](int k) { return r.betadev(m.p.a_0(k), m.p.b_0(k)); };
  for (int i = 1; i <= 3; i++) {
    SCOPED_TRACE(i);
    // The declarators are evaluated from left to right, so the machine damage is drawn before the
    // technique damage.
    const double mach = beta(1), tech = beta(1);
    EXPECT_EQ(m.shocks_machprod(i), mach);
    EXPECT_EQ(m.shocks_techprod(i), tech);
    EXPECT_EQ(m.A1(i), std::max(m.p.A0, (1 - mach) * 100));
    EXPECT_EQ(m.A1_en(i), std::max(m.p.A0_en, (1 - mach) * 100));
    EXPECT_EQ(m.A1p(i), std::max(m.p.pm * m.p.A0, (1 - tech) * 100));
    EXPECT_EQ(m.A1p_en(i), std::max(m.p.A0_en, (1 - tech) * 100));
  }
  // The two damages alternate within a firm, and the 12 C-firms come before the 3 K-firms.
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(m.shocks_labprod2(j), beta(2)) << j;
    EXPECT_EQ(m.shocks_eneff2(j), beta(2)) << j;
  }
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.shocks_labprod1(i), beta(2)) << i;
    EXPECT_EQ(m.shocks_eneff1(i), beta(2)) << i;
  }
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.shocks_capstock(j), beta(6)) << j;
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.shocks_output2(j), beta(7)) << j;
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.shocks_output1(i), beta(7)) << i;
  // inventories by the channel's mean; the C-firm weights are drawn here
  const double mean8 = m.p.a_0(8) / (m.p.b_0(8) + m.p.a_0(8));
  // The inventory damages are means and use no draw, so the next 12 normal draws of the stream are
  // the weights. They must be taken before the beta draws of the R&D channel.
  const auto weights = replay_weights(r, 12);
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(m.shocks_invent(j), mean8) << j;
    EXPECT_EQ(m.risk_c(j), weights[j - 1]) << j;
  }
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.shocks_rd(i), beta(9)) << i;
  EXPECT_EQ(m.shock_cons, m.p.a_0(5) / (m.p.b_0(5) + m.p.a_0(5)));
  // Equal counts rule out extra draws after the last value compared.
  EXPECT_EQ(m.rng.draws, r.draws);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.risk_k(i), 0);
}

TEST(Shocks, OutputChannelDrawsItsWeightsAfterEachGroup) {
  ShockModel s([](auto& d) { set_int(d, "flags", "flag_outputshocks", 3); });
  Model& m = s.m;
  quick_shapes(m);
  m.t = 105;
  SHOCKS(m);
  Random r;
  r.seed = -5;
  // The damages are channel means, so the stream holds nothing but weights: 12 for the C-firms,
  // then 3 for the K-firms.
  const auto c_weights = replay_weights(r, 12);
  const auto k_weights = replay_weights(r, 3);
  const double mean7 = m.p.a_0(7) / (m.p.b_0(7) + m.p.a_0(7));
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(m.shocks_output2(j), mean7);
    EXPECT_EQ(m.risk_c(j), c_weights[j - 1]) << j;
  }
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.shocks_output1(i), mean7);
    EXPECT_EQ(m.risk_k(i), k_weights[i - 1]) << i;
  }
  EXPECT_EQ(m.rng.draws, r.draws);
}

// The single shock of period 300: each group drawn with the shape that gives its target
// mean, in the order of the channels; weights redrawn whatever their sums.
TEST(SingleShock, DrawsFollowTheChannelOrder) {
  ShockModel s([](auto& d) {
    set_int(d, "flags", "flag_prodshocks1", 1);
    set_int(d, "flags", "flag_prodshocks2", 3);
    set_int(d, "flags", "flag_capshocks", 3);
    set_int(d, "flags", "flag_outputshocks", 3);
    set_int(d, "flags", "flag_inventshocks", 3);
    set_int(d, "flags", "flag_RDshocks", 1);
  });
  Model& m = s.m;
  quick_shapes(m);
  const double s_k = 0.2, s_c = 0.25;
  // Only element 1 of each array is set, yet the replay uses it for the whole group: without
  // uniform shocks it is the target mean of all its firms.
  m.p.shocks_kfirms(1) = s_k;
  m.p.shocks_cfirms(1) = s_c;
  m.t = 300;
  for (int i = 1; i <= 3; i++) m.A1(i) = m.A1p(i) = 100;
  SINGLESHOCK(m);

  Random r;
  r.seed = -5;
  // Solves a / (a + b) = target for a with b kept. For channel 1 and target 0.2, b = 4 gives a =
  // 0.8 / 0.8 = 1.
  auto beta = [&](int k, double target) {
    return r.betadev(target * m.p.b_0(k) / (1 - target), m.p.b_0(k));
  };
  for (int i = 1; i <= 3; i++) {
    const double mach = beta(1, s_k), tech = beta(1, s_k);
    EXPECT_EQ(m.shocks_machprod(i), mach) << i;
    EXPECT_EQ(m.shocks_techprod(i), tech) << i;
    EXPECT_EQ(m.A1(i), std::max(m.p.A0, (1 - mach) * 100));  // applied in period 300
    EXPECT_EQ(m.A1p(i), std::max(m.p.pm * m.p.A0, (1 - tech) * 100));
  }
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(m.shocks_labprod2(j), beta(2, s_c)) << j;
    EXPECT_EQ(m.shocks_eneff2(j), beta(2, s_c)) << j;
  }
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(m.shocks_labprod1(i), beta(2, s_k)) << i;
    EXPECT_EQ(m.shocks_eneff1(i), beta(2, s_k)) << i;
  }
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.shocks_capstock(j), beta(6, s_c)) << j;
  // The result is dropped, but the call must stay: it moves the replay stream past 12 normal draws
  // that the step has made.
  replay_weights(r, 12);  // the capital channel's C-firm weights, replaced below
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.shocks_output2(j), beta(7, s_c)) << j;
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.shocks_output1(i), beta(7, s_k)) << i;
  // Both sets of weights follow the damages of both groups, C-firms first.
  const auto c_weights = replay_weights(r, 12);
  const auto k_weights = replay_weights(r, 3);
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.risk_c(j), c_weights[j - 1]) << j;
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.risk_k(i), k_weights[i - 1]) << i;
  // inventories: the weights are already drawn, so none are drawn again
  for (int j = 1; j <= 12; j++) EXPECT_EQ(m.shocks_invent(j), beta(8, s_c)) << j;
  for (int i = 1; i <= 3; i++) EXPECT_EQ(m.shocks_rd(i), beta(9, s_k)) << i;
  EXPECT_EQ(m.rng.draws, r.draws);
}

}  // namespace
}  // namespace tarvo::testing
