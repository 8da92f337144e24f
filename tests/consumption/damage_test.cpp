#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "consumption/steps.hpp"
#include "consumption/tiny_economy.hpp"

namespace tarvo::testing {
namespace {

// ---------------------------------------------------------------- output damage

// A 30 % damage to K-firm 1 producing 10 machines for two clients ordering 6 and 4.
TEST(OutputDamage, FirmSpecificShareCutsOutputAndOrdersInProportion) {
  TinyEconomy e;
  Model& m = e.m;
  m.p.flag_outputshocks = 1;
  m.shocks_output1(1) = 0.3;
  e.order(1, 5, 1);
  e.order(4, 1, 3);
  e.hold(2, 2, 1, 2)->g_pb = 1;
  auto marked = e.hold(2, 2, 4, 4);
  marked->g_pb = 3;
  marked->C_pb = 1;
  PRODMACH(m);
  EXPECT_EQ(m.Q1(1), 7);
  EXPECT_EQ(m.I(1), e.machines(4));  // floor(7 x 6 / 10)
  EXPECT_EQ(m.EI(1, 1), e.machines(4));
  EXPECT_EQ(m.SI(1), 0);
  EXPECT_EQ(m.I(4), e.machines(2));  // floor(7 x 4 / 10)
  EXPECT_EQ(m.EI(1, 4), e.machines(1));
  EXPECT_EQ(m.SI(4), e.machines(1));
  // labour and energy stay at their planned values; sales and deliveries follow the cut
  EXPECT_EQ(m.Ld1(1), 10);
  EXPECT_EQ(m.D1_en(1), 10);
  EXPECT_EQ(m.S1(1), 6 * m.p1(1));
  EXPECT_EQ(m.mach.at(m.t, 1, 1).gtemp, 4);
  EXPECT_EQ(m.mach.at(m.t, 1, 4).gtemp, 2);
  EXPECT_EQ(marked->gtemp, 3);
  EXPECT_EQ(m.rng.draws, 0);
}

// K-firms 2 and 3 produce 4 and 6 machines; half the total output, 5 machines, is lost.
TEST(OutputDamage, AggregateLossFallsOnDrawnFirmsAndSkipsFirmsWithoutOutput) {
  TinyEconomy e;
  Model& m = e.m;
  m.p.flag_outputshocks = 2;
  m.shocks_output1(1) = 0.5;
  e.order(2, 4, 0);
  e.order(3, 6, 0);
  m.Q1(2) = 4;
  m.Q1(3) = 6;
  damage_output(m);
  Random r;
  r.seed = -7;
  int first;
  do first = random_index(r.ran1(), 3, 12, 3);
  while (first == 1);
  if (first == 2) {  // K-firm 2 loses all, the rest of the loss falls on K-firm 3
    while (random_index(r.ran1(), 3, 12, 3) != 3) {
    }
    EXPECT_EQ(m.Q1(2), 0);
    EXPECT_EQ(m.Q1(3), 5);
    EXPECT_EQ(m.I(2), 0);
    EXPECT_EQ(m.I(3), e.machines(5));
  } else {
    EXPECT_EQ(m.Q1(2), 4);
    EXPECT_EQ(m.Q1(3), 1);
    EXPECT_EQ(m.I(3), e.machines(1));
  }
  EXPECT_EQ(m.rng.draws, r.draws);
  EXPECT_EQ(m.loss, 0);
}

// Only K-firm 1 can be hit: every attempt draws a firm and an acceptance uniform.
TEST(OutputDamage, RiskWeightedDrawsAlternateFirmAndAcceptance) {
  TinyEconomy e;
  Model& m = e.m;
  m.p.flag_outputshocks = 3;
  m.shocks_output1(1) = 0.2;
  m.risk_k(1) = 1;
  for (int i = 1; i <= 3; i++) m.Q1(i) = 5;
  damage_output(m);
  Random r;
  r.seed = -7;
  double last_acceptance = 0;
  for (;;) {
    const int k = random_index(r.ran1(), 3, 12, 3);
    last_acceptance = r.ran1();
    if (k == 1) break;
  }
  EXPECT_EQ(m.rng.draws, r.draws);
  EXPECT_EQ(m.rnd, last_acceptance);
  EXPECT_EQ(m.Q1(1), 2);
  EXPECT_EQ(m.Q1(2), 5);
  EXPECT_EQ(m.Q1(3), 5);
}

// ---------------------------------------------------------------- capital damage

struct SevenMachines : TinyEconomy {
  SevenMachines() {
    m.p.flag_capshocks = 1;
    hold(1, 1, 1, 3, 3, 10);
    hold(2, 2, 1, 2, 3, 20);
    hold(4, 3, 1, 2, 3, 30);
    m.K(1) = machines(7);
    m.CapitalStock(1, 1) = 1000;
    m.Q2(1) = 10;
    m.Ld2(1) = 100;
  }
};

TEST(CapitalDamage, FirmSpecificShareOfSevenMachinesDestroysThree) {
  SevenMachines e;
  Model& m = e.m;
  m.shocks_capstock(1) = 0.5;
  const MachineCell before[3] = {m.mach.at(1, 1, 1), m.mach.at(2, 2, 1), m.mach.at(4, 3, 1)};
  damage_capital(m);
  EXPECT_EQ(e.held(1), 4);
  EXPECT_EQ(m.K(1), e.machines(4));
  EXPECT_EQ(m.K_cur(1), e.machines(4));
  const MachineCell* after[3] = {&m.mach.at(1, 1, 1), &m.mach.at(2, 2, 1), &m.mach.at(4, 3, 1)};
  double written_off = 0;
  for (int k = 0; k < 3; k++) {
    const double lost = before[k].gtemp - after[k]->gtemp;
    EXPECT_GE(lost, 0);
    EXPECT_EQ(after[k]->g_c3, after[k]->gtemp);  // the labour re-plan was not needed
    written_off += lost * before[k].g_price;
  }
  EXPECT_EQ(m.Loss_Capital(1), written_off);
  EXPECT_EQ(m.CapitalStock(1, 1), 1000 - written_off);
  EXPECT_EQ(m.rng.draws % 2, 0);  // a K-firm, then a vintage
  // re-planned on the remaining machines: output capped at the capacity left
  EXPECT_EQ(m.Q2(1), e.machines(4));
  EXPECT_EQ(m.A2e2(1), 1);
  EXPECT_EQ(m.D2_en(1), m.Q2(1));
  for (int j = 2; j <= m.p.N2; j++) EXPECT_EQ(m.A2e2(j), 0) << "untouched C-firm " << j;
}

TEST(CapitalDamage, AggregateWithOneMachinePerFirmDestroysNothing) {
  TinyEconomy e;
  Model& m = e.m;
  m.p.flag_capshocks = 2;
  m.shocks_capstock(1) = 0.5;
  for (int j = 1; j <= m.p.N2; j++) {
    e.hold(1, 1, j, 1);
    m.K(j) = e.machines(1);
  }
  damage_capital(m);
  EXPECT_EQ(m.rng.draws, 0);
  for (int j = 1; j <= m.p.N2; j++) {
    EXPECT_EQ(e.held(j), 1);
    EXPECT_EQ(m.K_loss(j), 0);
    EXPECT_EQ(m.A2e2(j), 0);  // no re-plan
  }
}

TEST(CapitalDamage, AggregateLossIsBookedOnTheHitFirmsOnly) {
  TinyEconomy e;
  Model& m = e.m;
  m.p.flag_capshocks = 2;
  m.shocks_capstock(1) = 0.25;
  for (int j = 1; j <= m.p.N2; j++) {
    const double n = j == 1 ? 10 : 1;
    e.hold(3, 2, j, n);
    m.K(j) = e.machines(n);
    m.CapitalStock(1, j) = 1000;
    m.Q2(j) = 1;
    m.Ld2(j) = 100;
  }
  damage_capital(m);  // floor(0.25 x 21) = 5 machines
  double lost = 0;
  for (int j = 1; j <= m.p.N2; j++) {
    const double n = j == 1 ? 10 : 1;
    lost += m.K_loss(j);
    EXPECT_EQ(e.held(j), n - m.K_loss(j));
    EXPECT_EQ(m.K(j), e.machines(n - m.K_loss(j)));
    EXPECT_EQ(m.Loss_Capital(j), m.K_loss(j) * 10);
    EXPECT_EQ(m.Q2(j), std::min(1.0, m.K_cur(j)));
    EXPECT_EQ(m.A2e2(j) > 0, m.K_loss(j) > 0 && m.Q2(j) > 0) << "re-plan of C-firm " << j;
  }
  EXPECT_EQ(lost, 5);
}

// Each case has one cell the damage can hit. The firm's old machines of vintage 1 were all
// replaced this period (gone from gtemp, still running this period in g_c2 and g_c3).
TEST(CapitalDamage, FourWaysToDestroyMachines) {
  struct Case {
    const char* what;
    int vintage;
    double share, expansion, replacement, capital;
    double gtemp, K, K_cur, EI, dK_nominal, Loss_Capital, CapitalStock;
  } cases[] = {
      // 2 of 5 new machines, 1 machine's worth of replacement: K falls by one machine now,
      // the expansion by one machine, the nominal investment by 2 machine prices
      {"current vintage, part of the cell", 5, 0.4, 4, 1, 500, 3, 8, 10, 6, 30, 0, 500},
      {"current vintage, part of the cell, no replacement", 5, 0.4, 5, 0, 500, 3, 10, 10, 6, 30, 0,
       500},
      {"current vintage, whole cell", 5, 1, 4, 1, 500, 0, 8, 10, 0, 0, 0, 500},
      {"current vintage, whole cell, no replacement", 5, 1, 5, 0, 500, 0, 10, 10, 0, 0, 0, 500},
      {"old vintage, part of the cell", 2, 0.4, 0, 0, 500, 3, 6, 6, 0, 50, 20, 480},
      {"old vintage, whole cell, written off down to zero capital", 2, 1, 0, 0, 30, 0, 0, 0, 0, 50,
       30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TinyEconomy e;
    Model& m = e.m;
    m.p.flag_capshocks = 1;
    auto replaced = e.hold(1, 2, 1, 5);
    replaced->gtemp = 0;
    auto hit = e.hold(c.vintage, 1, 1, 5, 0, 10);
    if (c.vintage == m.t) hit->g = hit->g_c = hit->g_c2 = hit->g_c3 = 0;
    e.order(1, c.expansion, c.replacement);
    m.K(1) = e.machines(5);
    m.CapitalStock(1, 1) = c.capital;
    m.deltaCapitalStock(1, 1) = 50;
    m.shocks_capstock(1) = c.share;
    m.Q2(1) = 0;
    damage_capital(m);
    EXPECT_EQ(hit->gtemp, c.gtemp);
    EXPECT_EQ(m.K(1), c.K);
    EXPECT_EQ(m.K_cur(1), c.K_cur);
    EXPECT_EQ(m.EI(1, 1), c.EI);
    EXPECT_EQ(m.SI(1), e.machines(c.replacement));
    EXPECT_EQ(m.deltaCapitalStock(1, 1), c.dK_nominal);
    EXPECT_EQ(m.Loss_Capital(1), c.Loss_Capital);
    EXPECT_EQ(m.CapitalStock(1, 1), c.CapitalStock);
    if (c.vintage < m.t) {
      EXPECT_EQ(hit->g_c2, c.gtemp);
      EXPECT_EQ(hit->g_c3, c.gtemp);
    }
    EXPECT_EQ(replaced->g_c3, 5);
  }
}

// ---------------------------------------------------------------- re-plan

// Cheap machines: 3 at productivity 4; dear ones: 5 at productivity 1 (two units each).
struct TwoKinds : TinyEconomy {
  TwoKinds() {
    hold(2, 3, 1, 5);
    hold(3, 1, 1, 3);
    m.A(3, 1) = 4;
    m.Q2(1) = 8;
    m.K_cur(1) = machines(8);
  }
};

TEST(Adjustemissenlab, EnoughWorkersRunTheCheapestRemainingMachines) {
  TwoKinds e;
  Model& m = e.m;
  m.Ld2(1) = 10;
  ADJUSTEMISSENLAB(m, 1);
  EXPECT_EQ(m.A2e2(1), 3 * 4.0 / 4 + 1 * 1.0 / 4);  // 3 cheap machines and 1 dear one
  EXPECT_EQ(m.A2e_en2(1), 1);
  EXPECT_EQ(m.A2e_ef2(1), 1);
  EXPECT_EQ(m.Ld2_control(1), 8 / 3.25);
  EXPECT_EQ(m.Q2(1), 8);
  EXPECT_EQ(m.D2_en(1), 8);
  EXPECT_EQ(m.mach.at(3, 1, 1).g_c3, 3);  // the labour re-plan did not run
}

TEST(Adjustemissenlab, TooFewWorkersRunOnlyTheMachinesTheyCanStaff) {
  TwoKinds e;
  Model& m = e.m;
  m.Ld2(1) = 1;  // enough for 2 of the cheap machines (1.5 workers for all 3)
  ADJUSTEMISSENLAB(m, 1);
  EXPECT_EQ(m.nmachprod, 2);
  EXPECT_EQ(m.mach.at(3, 1, 1).g_c3, 1);
  EXPECT_EQ(m.A2e2(1), 4);
  EXPECT_EQ(m.Q2(1), 4 * 1);
  EXPECT_EQ(m.D2_en(1), 4);
  EXPECT_EQ(m.Ldtemp, 0);
}

// Workers hired at the shocked productivity, labour per machine counted without the shock:
// 9 machines at productivity 1 and 1 at 10, shock 0.5, the productive machine lost.
TEST(Adjustemissenlab, WorkersLeftWhenNoMachineIsLeftEndTheRePlan) {
  TinyEconomy e(1);
  Model& m = e.m;
  m.shocks_labprod2(1) = 0.5;
  e.hold(1, 1, 1, 9);
  auto lost = e.hold(2, 2, 1, 1);
  m.A(2, 2) = 10;
  lost->gtemp = lost->g_c2 = lost->g_c3 = 0;
  m.Q2(1) = 9;             // min(10 planned, capacity left)
  m.Ld2(1) = 10 / 0.95;    // hired for 10 units at 0.95 each
  ADJUSTEMISSENLAB(m, 1);  // 9 machines need 18 workers at the shocked productivity
  EXPECT_EQ(m.Ld2_control(1), 18);
  EXPECT_EQ(m.nmachprod, 9);
  EXPECT_EQ(m.mach.at(1, 1, 1).g_c3, 0);
  EXPECT_GT(m.Ldtemp, 0);  // 9 of the workers staff the 9 machines, the rest stay idle
  EXPECT_EQ(m.A2e2(1), 0.5);
  EXPECT_EQ(m.Q2(1), 0.5 * (10 / 0.95));
  EXPECT_EQ(m.D2_en(1), m.Q2(1));
}

// The cheapest machine to run is the least productive one: with every machine staffed and
// workers left, output is bounded by the machines in use.
TEST(Adjustemissenlab, WorkersLeftOverCannotProduceMoreThanTheMachinesInUse) {
  TinyEconomy e(1);
  Model& m = e.m;
  m.shocks_labprod2(1) = 0.5;
  e.hold(1, 1, 1, 1);  // productivity 1, energy efficiency 100
  e.hold(2, 2, 1, 1);  // productivity 10, energy efficiency 0.5
  m.A_en(1, 1) = 100;
  m.A(2, 2) = 10;
  m.A_en(2, 2) = 0.5;
  m.Q2(1) = 1;
  m.Ld2(1) = 1.5;
  ADJUSTEMISSENLAB(m, 1);
  EXPECT_EQ(m.nmachprod, 2);
  EXPECT_EQ(m.A2e2(1), (0.5 + 5) / 2);
  EXPECT_EQ(m.Q2(1), 2);  // not 2.75 x 1.5
  EXPECT_EQ(m.A2e_en2(1), (100 + 0.5) / 2);
  EXPECT_EQ(m.D2_en(1), 2 / 50.25);
}

TEST(Adjustemissenlab, FatalChecksStopWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(Model&)> set;
    std::string console, file;
  } cases[] = {
      {"no labour productivity", [](Model& m) { m.A(2, 3) = -1; },
       "\n\n ERROR: Q2>0 and A2e2 == 0!!!", "\n  Q2>0 and A2e2 == 0 in period 5"},
      {"energy efficiency destroyed", [](Model& m) { m.shocks_eneff2(1) = 1; },
       "\n\n ERROR: Q2>0 and A2e_en2 == 0!!!", "\n  Q2>0 and A2e_en2 == 0 in period 5"},
      {"no emission intensity", [](Model& m) { m.A_ef(2, 3) = 0; },
       "\n\n ERROR: Q2>0 and A2e_ef2 or A2e_en2 == 0!!!",
       "\n  Q2>0 and A2e_ef2 or A2e_en2 == 0 in period 5"},
      {"more output than machines", [](Model& m) { m.Q2(1) = 11; },
       "\n\n ERROR: Capital damage: no machine left to run the output in period 5 for C-firm 1",
       "\n Capital damage: no machine left to run the output in period 5 for C-firm 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TinyEconomy e;
    Model& m = e.m;
    e.hold(2, 3, 1, 5);
    m.Q2(1) = 6;
    m.Ld2(1) = 100;
    c.set(m);
    expect_model_error([&] { ADJUSTEMISSENLAB(m, 1); }, c.console, c.file);
  }
}

// ---------------------------------------------------------------- loops that could not end

TEST(Damage, LoopsThatCouldNeverEndStop) {
  struct Case {
    const char* what;
    std::function<void(Model&)> set;
    std::string message;
  } cases[] = {
      {"output share above 1",
       [](Model& m) {
         m.p.flag_outputshocks = 2;
         m.shocks_output1(1) = 1.5;
       },
       "Output damage: no K-firm left that the damage can hit in period 5"},
      {"no K-firm at risk",
       [](Model& m) {
         m.p.flag_outputshocks = 3;
         m.shocks_output1(1) = 0.5;
       },
       "Output damage: no K-firm left that the damage can hit in period 5"},
      {"capital share above 1",
       [](Model& m) {
         m.p.flag_capshocks = 1;
         m.shocks_capstock(7) = 1.5;
       },
       "Capital damage: no machine left to destroy in period 5 for C-firm 7"},
      {"no C-firm at risk",
       [](Model& m) {
         m.p.flag_capshocks = 3;
         m.shocks_capstock(1) = 0.5;
       },
       "Capital damage: no C-firm left that the damage can hit in period 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TinyEconomy e;
    Model& m = e.m;
    for (int j = 1; j <= m.p.N2; j++) {
      e.hold(2, 1, j, 4);
      m.K(j) = e.machines(4);
      m.Ld2(j) = 100;
    }
    for (int i = 1; i <= 3; i++) m.Q1(i) = 4;
    c.set(m);
    expect_model_error(
        [&] {
          damage_output(m);
          damage_capital(m);
        },
        "\n\n ERROR: " + c.message, "\n " + c.message);
  }
}

}  // namespace
}  // namespace tarvo::testing
