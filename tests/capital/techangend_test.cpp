#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "capital/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::TempDir;

// Coordinates in the order A1, A1p, A1_en, A1p_en, A1_ef, A1p_ef.
using Tech = std::array<double, 6>;
constexpr Tech base{1, 1, 1, 1, 1, 1};

// Three K-firms with the base technology, sales of 100 (an R&D budget of 4), one client
// each, a wage of 1 and no energy price or carbon tax. `certain` and `never` are search
// productivities that make a success draw certain or impossible.
struct Fixture {
  static constexpr double certain = 1e3, never = 0;
  TempDir dir;
  std::unique_ptr<Model> owner = testing::sized_model(testing::small_document(5), dir.path());
  Model& m = *owner;

  Fixture() {
    m.rng.seed = -7;
    m.t = 1;
    m.w(1) = 1;
    for (int i = 1; i <= 3; i++) {
      set(i, base);
      m.S1(i) = 100;
      m.nclient(i) = 1;
    }
    search(never, never);
  }
  void search(double o1, double o2) {
    m.p.o1 = o1;
    m.p.o2 = o2;
  }
  // no sales and no budget of its own: the firm never succeeds
  void idle(int i) {
    m.S1(i) = 0;
    m.RD(2, i) = 0;
  }
  // every innovation jump fixed: lower = upper bound
  void jumps(double r_A, double r_en, double r_ef) {
    m.p.uu11 = m.p.uu21 = m.p.uu12 = m.p.uu22 = r_A;
    m.p.uu31 = m.p.uu41 = m.p.uu32 = m.p.uu42 = r_en;
    m.p.uu51 = m.p.uu61 = m.p.uu52 = m.p.uu62 = r_ef;
  }
  void set(int i, const Tech& x) {
    m.A1(i) = x[0];
    m.A1p(i) = x[1];
    m.A1_en(i) = x[2];
    m.A1p_en(i) = x[3];
    m.A1_ef(i) = x[4];
    m.A1p_ef(i) = x[5];
  }
  Tech tech(int i) const {
    return {m.A1(i), m.A1p(i), m.A1_en(i), m.A1p_en(i), m.A1_ef(i), m.A1p_ef(i)};
  }
};

TEST(Techangend, BudgetFromSalesOrLastPeriodsWhenNoSales) {
  Fixture f;
  f.m.w(1) = 2;
  f.m.S1(1) = 100;
  f.m.S1(2) = 0;  // one client: keeps last period's budget
  f.m.RD(2, 2) = 7;
  f.m.S1(3) = 50;
  f.m.RD(2, 3) = 7;
  f.m.p.xi = 0.25;
  TECHANGEND(f.m);
  const double nu = f.m.p.nu;
  const double expected_RD[] = {nu * 100, 7, nu * 50};
  double total = 0;
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(f.m.RD(1, i), expected_RD[i - 1]) << "K-firm " << i;
    EXPECT_EQ(f.m.Ld1rd(i), expected_RD[i - 1] / 2) << "K-firm " << i;
    EXPECT_EQ(f.m.RDin(i), 0.25 * f.m.Ld1rd(i));
    EXPECT_EQ(f.m.RDim(i), 0.75 * f.m.Ld1rd(i));
    total += expected_RD[i - 1] / 2;
  }
  EXPECT_EQ(f.m.LD1rdtot, total);
  // nothing discovered: the technology stays and becomes next period's vintage
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(f.tech(i), base);
    EXPECT_EQ(f.m.A(2, i), 1);
    EXPECT_EQ(f.m.A_en(2, i), 1);
    EXPECT_EQ(f.m.A_ef(2, i), 1);
  }
}

TEST(Techangend, LastPeriodWritesNoFurtherVintage) {
  Fixture f;
  f.search(Fixture::certain, Fixture::never);
  f.jumps(0.1, 0.1, 0.1);
  f.m.t = f.m.p.T;
  ASSERT_NO_THROW(TECHANGEND(f.m));
  EXPECT_EQ(f.m.A1(1), 1.1);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(f.m.A(f.m.p.T, i), 0);
  f.m.t = f.m.p.T - 1;
  TECHANGEND(f.m);
  EXPECT_EQ(f.m.A(f.m.p.T, 1), f.m.A1(1));
}

TEST(Techangend, FatalChecksWithBothTexts) {
  struct Case {
    const char* name;
    void (*setup)(Fixture&);
    const char* message;
    long draws_before;  // the budget checks come before the firm's draws
  } cases[] = {
      {"no sales, no client",
       [](Fixture& f) {
         f.m.S1(2) = 0;
         f.m.nclient(2) = 0;
       },
       "nclient < 1 for K-firm 2 in period 1", 2},
      {"zero wage", [](Fixture& f) { f.m.w(1) = 0; }, "w=0 in period 1", 0},
      {"negative wage", [](Fixture& f) { f.m.w(1) = -1; }, "w=0 in period 1", 0},
      {"innovating firm without labour productivity",
       [](Fixture& f) {
         f.search(Fixture::certain, Fixture::never);
         f.m.A1p(1) = 0;
       },
       "A1=0 for K-firm 1 in period 1", -1},
      {"innovating firm without energy efficiency",
       [](Fixture& f) {
         f.search(Fixture::certain, Fixture::never);
         f.m.A1_en(1) = 0;
       },
       "A1_en=0 for K-firm 1 in period 1", -1},
      {"imitating firm without labour productivity",
       [](Fixture& f) {
         f.search(Fixture::never, Fixture::certain);
         f.m.A1(1) = 0;
       },
       "A1=0 for K-firm 1 in period 1", 3},
      {"imitating firm without emission intensity",
       [](Fixture& f) {
         f.search(Fixture::never, Fixture::certain);
         f.m.A1p_ef(1) = 0;
       },
       "A1_ef=0 for K-firm 1 in period 1", 3},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.setup(f);
    try {
      TECHANGEND(f.m);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ModelError& e) {
      EXPECT_EQ(e.console_text, std::string("\n\n ERROR: ") + c.message) << c.name;
      EXPECT_EQ(e.file_text, std::string("\n ") + c.message) << c.name;
    }
    if (c.draws_before >= 0) {
      EXPECT_EQ(f.m.rng.draws, c.draws_before) << c.name;
    }
  }
}

TEST(Techangend, InnovationChecksNoEmissionIntensity) {
  Fixture f;
  f.search(Fixture::certain, Fixture::never);
  f.m.A1_ef(1) = 0;
  EXPECT_NO_THROW(TECHANGEND(f.m));
}

// The six beta deviates, row by row, with their own shapes and bounds, and the two
// damage variants; the twin stream replays the stated order of draws.
TEST(Techangend, InnovationDrawsInRowOrderWithShockVariants) {
  for (int flag : {0, 1, 2}) {
    Fixture f;
    Params& p = f.m.p;
    p.flag_RDshocks = flag;
    f.search(Fixture::certain, Fixture::certain);
    f.idle(2);
    f.idle(3);
    f.set(2, {1.5, 1.2, 1.1, 1.3, 0.9, 0.8});  // the only firm firm 1 can imitate
    f.m.shocks_rd(1) = 0.3;
    const double shape_a[6] = {2, 4, 1.5, 1.5, 3.5, 3.5}, shape_b[6] = {3, 5, 2.5, 2.5, 1.2, 1.2};
    p.b_a11 = 2, p.b_b11 = 3, p.b_a12 = 4, p.b_b12 = 5, p.b_a2 = 1.5, p.b_b2 = 2.5;
    p.b_a3 = 3.5, p.b_b3 = 1.2;
    const double lower[6] = {-0.02, -0.01, -0.03, -0.04, -0.05, -0.06};
    const double upper[6] = {0.05, 0.04, 0.06, 0.07, 0.02, 0.03};
    p.uu11 = lower[0], p.uu12 = lower[1], p.uu31 = lower[2], p.uu32 = lower[3];
    p.uu51 = lower[4], p.uu52 = lower[5];
    p.uu21 = upper[0], p.uu22 = upper[1], p.uu41 = upper[2], p.uu42 = upper[3];
    p.uu61 = upper[4], p.uu62 = upper[5];
    const Tech before = f.tech(1);

    Random twin;
    twin.seed = f.m.rng.seed;
    twin.ran1();  // innovation trial
    twin.ran1();  // imitation trial
    const double s = 0.3;
    double r[6];
    for (int k = 0; k < 6; k++) {
      const double a = flag == 1 ? shape_a[k] * (1 - s) : shape_a[k];
      const double x = twin.betadev(a, shape_b[k]);
      r[k] = flag == 2 ? (1 + s) * lower[k] + ((1 - s) * upper[k] - (1 + s) * lower[k]) * x
                       : lower[k] + (upper[k] - lower[k]) * x;
    }
    twin.ran1();  // choice of the firm to imitate

    TECHANGEND(f.m);
    EXPECT_EQ(f.m.Inn(1), 1);
    EXPECT_EQ(f.m.Imm(1), 1);
    EXPECT_EQ(f.m.A1inn(1), before[0] * (1 + r[0])) << "flag " << flag;
    EXPECT_EQ(f.m.A1pinn(1), before[1] * (1 + r[1])) << "flag " << flag;
    EXPECT_EQ(f.m.EE_inn(1), before[2] * (1 + r[2])) << "flag " << flag;
    EXPECT_EQ(f.m.EEp_inn(1), before[3] * (1 + r[3])) << "flag " << flag;
    EXPECT_EQ(f.m.EF_inn(1), before[4] * (1 - r[4])) << "flag " << flag;
    EXPECT_EQ(f.m.EFp_inn(1), before[5] * (1 - r[5])) << "flag " << flag;
    EXPECT_EQ(f.m.A1imm(1), 1.5);
    EXPECT_EQ(f.m.EFp_imm(1), 0.8);
    // firm 1: two trials, the betas, one uniform to imitate; firms 2 and 3: two trials
    EXPECT_EQ(f.m.rng.draws, twin.draws + 4) << "flag " << flag;
    if (flag == 1) {
      EXPECT_EQ(f.m.b_a1_shock, 4 * (1 - s));  // row 2 uses b_a12
      EXPECT_EQ(f.m.b_a2_shock, 1.5 * (1 - s));
      EXPECT_EQ(f.m.b_a3_shock, 3.5 * (1 - s));
    } else {
      EXPECT_EQ(f.m.b_a1_shock, 0);
    }
  }
}

TEST(Techangend, FullDamageShapeBecomesSmallPositive) {
  Fixture f;
  f.m.p.flag_RDshocks = 1;
  f.search(Fixture::certain, Fixture::never);
  f.idle(2);  // the last innovating firm leaves the shapes
  f.idle(3);
  f.m.shocks_rd(1) = 1.5;
  TECHANGEND(f.m);
  EXPECT_EQ(f.m.b_a1_shock, 0.0001);
  EXPECT_EQ(f.m.b_a2_shock, 0.0001);
  EXPECT_EQ(f.m.b_a3_shock, 0.0001);
}

// A full damage to R&D stops both searches when it cuts the probabilities (3) or the
// researchers (4); the R&D workers hired stay the same.
TEST(Techangend, DamageToSuccessOrResearchers) {
  struct Case {
    int flag;
    double expected_success, expected_RDin;
  } cases[] = {{0, 1, 2}, {3, 0, 2}, {4, 0, 0}};
  for (const auto& c : cases) {
    Fixture f;
    f.m.p.flag_RDshocks = c.flag;
    f.search(Fixture::certain, Fixture::certain);
    f.m.shocks_rd(1) = 1;
    TECHANGEND(f.m);
    EXPECT_EQ(f.m.Inn(1), c.expected_success) << "flag " << c.flag;
    EXPECT_EQ(f.m.Imm(1), c.expected_success) << "flag " << c.flag;
    EXPECT_EQ(f.m.Ld1rd(1), 4) << "flag " << c.flag;
    EXPECT_EQ(f.m.RDin(1), c.expected_RDin) << "flag " << c.flag;  // xi = 0.5 of 4
  }
}

TEST(Techangend, ImitationCopiesNothingWhenAllTechnologiesAreEqual) {
  Fixture f;
  f.search(Fixture::never, Fixture::certain);
  TECHANGEND(f.m);
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(f.m.Imm(i), 1);
    EXPECT_EQ(f.m.A1imm(i), 1e-5);
    EXPECT_EQ(f.m.EE_imm(i), 1e-5);
    EXPECT_EQ(f.m.EF_imm(i), 100000);
    EXPECT_EQ(f.tech(i), base);
  }
  EXPECT_EQ(f.m.rng.draws, 3 * 3);  // two trials and the imitation uniform per firm
}

// Firm 1 innovates; firms 2 and 3 hold a worse technology and can only find the better
// one by imitating what firm 1 has just adopted.
TEST(Techangend, LaterFirmImitatesWhatAnEarlierFirmAdoptedInTheSameCall) {
  Fixture f;
  f.search(Fixture::certain, Fixture::certain);
  f.jumps(0.1, 0.1, 0.1);
  const Tech worse{0.5, 0.5, 0.5, 0.5, 1, 1};
  f.set(2, worse);
  f.set(3, worse);
  TECHANGEND(f.m);
  const Tech innovated{1 * (1 + 0.1), 1 * (1 + 0.1), 1 * (1 + 0.1),
                       1 * (1 + 0.1), 1 * (1 - 0.1), 1 * (1 - 0.1)};
  EXPECT_EQ(f.tech(1), innovated);
  EXPECT_EQ(f.tech(2), innovated);
  EXPECT_EQ(f.tech(3), innovated);
  EXPECT_EQ(f.m.A(2, 2), innovated[0]);
  EXPECT_EQ(f.m.A_ef(2, 3), innovated[4]);
}

// Current over imitated over innovated when costs are equal. Without an energy price,
// energy efficiency does not enter the cost, so technologies that differ only there
// cost the same; an energy price of 1 breaks the tie.
TEST(Techangend, TiesKeepTheEarlierTechnology) {
  struct Case {
    const char* name;
    Tech firm2;
    bool innovate, imitate;
    double r_A, r_en;
    double c_en;
    double expected_A1_en;
  } cases[] = {
      {"imitated ties current", {1, 1, 2, 2, 1, 1}, false, true, 0, 0, 0, 1},
      {"imitated cheaper", {1, 1, 2, 2, 1, 1}, false, true, 0, 0, 1, 2},
      {"innovated ties current", base, true, false, 0, 1, 0, 1},
      {"innovated cheaper", base, true, false, 0, 1, 1, 2},
      // imitation moves to productivity 2 and efficiency 3; innovation reaches
      // productivity 2 with efficiency 1
      {"innovated ties imitated", {2, 2, 3, 3, 1, 1}, true, true, 1, 0, 0, 3},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.search(c.innovate ? Fixture::certain : Fixture::never,
             c.imitate ? Fixture::certain : Fixture::never);
    f.jumps(c.r_A, c.r_en, 0);
    f.set(2, c.firm2);
    f.m.c_en(1) = c.c_en;
    TECHANGEND(f.m);
    EXPECT_EQ(f.m.A1_en(1), c.expected_A1_en) << c.name;
    EXPECT_EQ(f.m.A1p_en(1), c.expected_A1_en) << c.name;
  }
}

}  // namespace
}  // namespace tarvo
