#include <gtest/gtest.h>

#include <cmath>

#include "finance/steps.hpp"
#include "state/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::TempDir;

// A model read, sized and initialised with `seed`; its files go into `dir`.
std::unique_ptr<Model> initialised(const rapidjson::Document& d, const TempDir& dir,
                                   int seed = 1) {
  auto m = testing::sized_model(d, dir.path());
  for (int k = 1; k <= 28; k++) m->out.nomefile[k] = dir.file("result" + std::to_string(k));
  INITIALIZE(*m, -seed);
  return m;
}

// Equal up to the rounding of sums taken in another order.
void expect_close(double a, double b, const std::string& what) {
  EXPECT_NEAR(a, b, 1e-12 * std::max(std::fabs(a), std::fabs(b))) << what;
}

rapidjson::Document baseline_short() {
  auto d = testing::baseline_document();
  testing::set_int(d, "params", "T", 3);  // the vintage store grows with T
  return d;
}

rapidjson::Document small_with_loans() {
  auto d = testing::small_document(3);
  testing::set_real(d, "inits", "L0", 300);  // bank bonds follow loans
  return d;
}

TEST(Initialize, EveryFirmHasExactlyOneBankAndCapacitiesAreFilled) {
  for (auto economy : {baseline_short, small_with_loans}) {
    TempDir dir;
    auto m = initialised(economy(), dir);
    const int N1 = m->p.N1, N2 = m->p.N2, nb = static_cast<int>(m->NB);
    double sum_NL_1 = 0, sum_NL_2 = 0;
    for (int b = 1; b <= nb; b++) {
      sum_NL_1 += m->NL_1(b);
      sum_NL_2 += m->NL_2(b);
      EXPECT_EQ(m->NbClient_1(b), m->NL_1(b)) << "bank " << b;
      EXPECT_EQ(m->NbClient_2(b), m->NL_2(b)) << "bank " << b;
    }
    EXPECT_EQ(sum_NL_1, N1);
    EXPECT_EQ(sum_NL_2, N2);
    for (int j = 1; j <= N2; j++) {
      double links = 0;
      for (int b = 1; b <= nb; b++) links += m->BankMatch_2(j, b);
      EXPECT_EQ(links, 1) << "C-firm " << j;
      EXPECT_EQ(m->BankMatch_2(j, static_cast<int>(m->BankingSupplier_2(j))), 1);
    }
    for (int i = 1; i <= N1; i++) {
      double links = 0;
      for (int b = 1; b <= nb; b++) links += m->BankMatch_1(i, b);
      EXPECT_EQ(links, 1) << "K-firm " << i;
      EXPECT_EQ(m->BankMatch_1(i, static_cast<int>(m->BankingSupplier_1(i))), 1);
    }
  }
}

// Each bank's balance sheet closes at its share of the banks' initial net worth, and the
// central bank holds the bonds that close all deposits and bank net worth.
TEST(Initialize, InitialBalanceSheetsClose) {
  for (auto economy : {baseline_short, small_with_loans}) {
    TempDir dir;
    auto m = initialised(economy(), dir);
    const Params& p = m->p;
    const int N1 = p.N1, N2 = p.N2, nb = static_cast<int>(m->NB);
    for (int row = 1; row <= 2; row++) {
      const std::string r = " row " + std::to_string(row);
      double deposits_all = m->Deposits_h(row) + m->Deposits_e(row);
      for (int i = 1; i <= N1; i++) deposits_all += m->Deposits_1(row, i);
      for (int j = 1; j <= N2; j++) deposits_all += m->Deposits_2(row, j);
      double sum_GB_b = 0, sum_Loans_b = 0, sum_NW_b = 0, sum_Deposits = 0, sum_fB = 0;
      for (int b = 1; b <= nb; b++) {
        const std::string bank = " bank " + std::to_string(b) + r;
        // deposits of the bank's clients plus its share of household and energy deposits
        double own = 0, loans = 0;
        for (int i = 1; i <= N1; i++)
          if (m->BankingSupplier_1(i) == b) own += m->Deposits_1(row, i);
        for (int j = 1; j <= N2; j++)
          if (m->BankingSupplier_2(j) == b) {
            own += m->Deposits_2(row, j);
            loans += m->Loans_2(row, j);
          }
        const double fB = (m->NL_1(b) + m->NL_2(b)) / (N1 + N2);
        EXPECT_EQ(m->fB(row, b), fB) << bank;
        expect_close(m->Deposits(row, b), own + (p.D_h0 + p.D_e0) * fB, "deposits" + bank);
        EXPECT_EQ(m->Loans_b(row, b), loans) << bank;
        EXPECT_EQ(m->GB_b(row, b), loans * p.varphi) << bank;
        EXPECT_EQ(m->NW_b(row, b), m->GB_b(row, b) + m->Reserves_b(row, b) +
                                       m->Loans_b(row, b) - m->Deposits(row, b))
            << bank;
        expect_close(m->NW_b(row, b), p.NW_b0 * fB, "net worth" + bank);
        sum_GB_b += m->GB_b(row, b);
        sum_Loans_b += m->Loans_b(row, b);
        sum_NW_b += m->NW_b(row, b);
        sum_Deposits += m->Deposits(row, b);
        sum_fB += m->fB(row, b);
      }
      expect_close(sum_fB, 1, "shares" + r);
      expect_close(sum_Deposits, deposits_all, "deposits at banks" + r);
      expect_close(sum_NW_b, p.NW_b0, "bank net worth" + r);
      expect_close(m->GB_cb(row) + sum_GB_b + sum_Loans_b, deposits_all + sum_NW_b,
                   "central bank bonds" + r);
      expect_close(m->GB(row), m->GB_cb(row) + sum_GB_b, "bonds" + r);
      EXPECT_EQ(m->Reserves(row), m->GB_cb(row));
      EXPECT_EQ(m->NW_cb(row), 0);
      EXPECT_EQ(m->NW_gov(row), -m->GB(row));
      EXPECT_EQ(m->NW_h(row), p.D_h0);
      EXPECT_EQ(m->NW_e(row), p.D_e0);
    }
    double share_h = 0, share_e = 0;
    for (int b = 1; b <= nb; b++) {
      share_h += m->DepositShare_h(b);
      share_e += m->DepositShare_e(b);
    }
    expect_close(share_h, 1, "household shares");
    expect_close(share_e, 1, "energy shares");
    if (nb == 1) {
      EXPECT_EQ(m->fB(1, 1), 1);
      EXPECT_EQ(m->DepositShare_h(1), 1);
      EXPECT_EQ(m->DepositShare_e(1), 1);
    }
    // a C-firm's net worth: deposits, machines and inventories less loans
    for (int j = 1; j <= N2; j++)
      EXPECT_EQ(m->NW_2(1, j), m->Deposits_2(1, j) + m->CapitalStock(1, j) +
                                   m->Inventories(1, j) - m->Loans_2(1, j));
  }
}

// Supplier blocks of N2 / N1 C-firms; left-over C-firms have no supplier.
TEST(Initialize, SupplierBlocks) {
  struct Case {
    rapidjson::Document doc;
    int step;
    std::vector<std::pair<int, int>> fornit;  // C-firm, supplier
  };
  auto ten = testing::small_document(3);
  testing::set_int(ten, "params", "N2", 10);
  Case cases[] = {{baseline_short(), 4, {{1, 1}, {4, 1}, {5, 2}, {197, 50}, {200, 50}}},
                  {std::move(ten), 3, {{1, 1}, {3, 1}, {4, 2}, {9, 3}, {10, 0}}}};
  for (auto& c : cases) {
    TempDir dir;
    auto m = initialised(c.doc, dir);
    EXPECT_EQ(m->step, c.step);
    for (auto [j, i] : c.fornit) {
      EXPECT_EQ(m->fornit(j), i) << "C-firm " << j;
      for (int k = 1; k <= m->p.N1; k++) EXPECT_EQ(m->Match(j, k), k == i ? 1 : 0);
    }
    // the initial machines come from every K-firm but the firm's own supplier
    for (int j = 1; j <= m->p.N2; j++)
      for (int i = 1; i <= m->p.N1; i++)
        EXPECT_EQ(m->mach.at(1, i, j).g > 0, m->fornit(j) != i) << "C-firm " << j;
  }
}

// One cursor over the K-firms for all C-firms, skipping each firm's own supplier:
// with three machines each (N1 = 3, four C-firms per supplier) the cells follow by hand.
TEST(Initialize, InitialMachinesFollowTheSupplierCursor) {
  auto d = testing::small_document(3);
  testing::set_real(d, "inits", "K0", 3);
  testing::set_real(d, "params", "agemax", 1);  // 3 / 2 = 1.5 rounds down to 1 per vintage
  TempDir dir;
  auto m = initialised(d, dir);
  const int expected[12][3] = {{0, 2, 1}, {0, 1, 2}, {0, 2, 1}, {0, 1, 2},
                               {2, 0, 1}, {1, 0, 2}, {2, 0, 1}, {1, 0, 2},
                               {2, 1, 0}, {1, 2, 0}, {2, 1, 0}, {1, 2, 0}};
  for (int j = 1; j <= 12; j++) {
    EXPECT_EQ(m->I(j), 1);
    for (int i = 1; i <= 3; i++) {
      const MachineCell& c = m->mach.at(1, i, j);
      const double n = expected[j - 1][i - 1];
      EXPECT_EQ(c.g, n) << "C-firm " << j << ", K-firm " << i;
      EXPECT_EQ(c.gtemp, n);
      EXPECT_EQ(c.g_c, n);
      EXPECT_EQ(c.g_c2, n);
      EXPECT_EQ(c.g_c3, n);
      EXPECT_EQ(c.g_price, n > 0 ? m->p1(i) : 0);
      if (n > 0) {
        EXPECT_GE(c.age, 1);
        EXPECT_LE(c.age, 2);
      }
      for (int tt = 2; tt <= 3; tt++) EXPECT_EQ(m->mach.at(tt, i, j).g, 0);
    }
  }
}

TEST(Initialize, FractionalCapitalGetsTheNextWholeMachine) {
  auto d = testing::small_document(3);
  testing::set_real(d, "inits", "K0", 5);
  testing::set_real(d, "params", "dim_mach", 2);
  testing::set_real(d, "params", "agemax", 1);
  TempDir dir;
  auto m = initialised(d, dir);
  for (int j = 1; j <= 12; j++) {
    double machines = 0;
    for (int i = 1; i <= 3; i++) machines += m->mach.at(1, i, j).g;
    EXPECT_EQ(machines, 3) << "C-firm " << j;
  }
}

// Draws: the bank capacities first, then one uniform per firm matched (one bank takes
// every first draw), then one per machine placed. C-firm 1 gets its 20 machines from
// K-firms 2 and 3 in turn, so the last ones placed are the 19th and 20th uniforms after
// the matching.
TEST(Initialize, MachineAgesFollowTheBankDraws) {
  auto d = testing::small_document(3);
  testing::set_real(d, "inits", "K0", 20);
  testing::set_real(d, "params", "agemax", 19);
  TempDir dir, twin_dir;
  auto m = initialised(d, dir, 5);

  auto twin = testing::sized_model(d, twin_dir.path());
  twin->rng.seed = -5;
  twin->N1r = 3;
  twin->N2r = 12;
  ALLOCATEBANKCUSTOMERS(*twin);
  for (int k = 0; k < 12 + 3; k++) twin->rng.ran1();
  double u[20];
  for (double& x : u) x = twin->rng.ran1();
  auto age = [](double x) { return static_cast<int>(static_cast<long>(x * 20) % 20 + 1); };
  EXPECT_EQ(m->mach.at(1, 2, 1).g, 10);
  EXPECT_EQ(m->mach.at(1, 3, 1).g, 10);
  EXPECT_EQ(m->mach.at(1, 2, 1).age, age(u[18]));
  EXPECT_EQ(m->mach.at(1, 3, 1).age, age(u[19]));
  for (int j = 1; j <= 12; j++)
    for (int i = 1; i <= 3; i++) {
      const MachineCell& c = m->mach.at(1, i, j);
      if (c.g == 0) continue;
      EXPECT_GE(c.age, 1);
      EXPECT_LE(c.age, 20);
    }
}

TEST(Initialize, QuarterlyRatesAndAnnualTarget) {
  struct Case {
    double d_cpi_target, expected;
  } cases[] = {{0.005, std::pow(1.005, 4) - 1}, {0.02, 0.02}, {0.03, 0.03}};
  for (const auto& c : cases) {
    auto d = testing::small_document(3);
    testing::set_real(d, "params", "d_cpi_target", c.d_cpi_target);
    TempDir dir;
    auto m = initialised(d, dir);
    EXPECT_EQ(m->d_cpi_target_a, c.expected) << c.d_cpi_target;
    EXPECT_EQ(m->r, std::pow(1.02, 0.25) - 1);
    EXPECT_EQ(m->r_depo, m->r * (1 - 0.5));
    EXPECT_EQ(m->r_deb(1), (1 + 1.0) * m->r);
  }
}

// The closing round of technical change runs at t = 0: the K-firms' technology after it
// fills vintage 1, and their budgets come from the initial machine sales.
TEST(Initialize, ClosingTechnicalChangeFillsTheFirstVintage) {
  for (auto economy : {baseline_short, small_with_loans}) {
    TempDir dir;
    auto m = initialised(economy(), dir);
    const Params& p = m->p;
    EXPECT_EQ(m->t, 0);
    EXPECT_EQ(m->t0, 1);
    double ld = 0;
    for (int i = 1; i <= p.N1; i++) {
      EXPECT_EQ(m->A(1, i), m->A1(i)) << "K-firm " << i;
      EXPECT_EQ(m->A_en(1, i), m->A1_en(i));
      EXPECT_EQ(m->A_ef(1, i), m->A1_ef(i));
      EXPECT_GT(m->S1(i), 0);
      EXPECT_EQ(m->RD(1, i), p.nu * m->S1(i));
      EXPECT_EQ(m->RD(2, i), m->RD(1, i));
      ld += m->Ld1rd(i);
    }
    EXPECT_EQ(m->LD1rdtot, ld);
    // the vintages after the first still hold the initial technology
    EXPECT_EQ(m->A(2, 1), p.A0);
  }
}

TEST(Initialize, StartWithoutReplacementInvestmentIsRejected) {
  struct Case {
    double K0;
    const char* error;  // empty: accepted
  } cases[] = {{20, "parameter file: K0 / (1 + agemax) / dim_mach must be above 0.5, got 0.5 "
                    "(the initial replacement investment would round to no machine)"},
               {21, ""}};
  for (const auto& c : cases) {
    auto d = testing::small_document(3);
    testing::set_real(d, "inits", "K0", c.K0);
    testing::set_real(d, "params", "agemax", 39);
    TempDir dir;
    if (*c.error) {
      try {
        testing::sized_model(d, dir.path());
        ADD_FAILURE() << "K0 = " << c.K0 << " accepted";
      } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_NO_THROW(initialised(d, dir));
    }
  }
}

// No periods: nothing indexed by period or vintage is written.
TEST(Initialize, BaselineRunsOnePeriod) {
  TempDir dir;
  auto d = testing::baseline_document();
  testing::set_int(d, "params", "T", 1);
  testing::write_file(dir.file("p.json"), testing::to_json(d));
  const auto r = testing::run_program({"p.json", "-s", "3"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
}  // namespace tarvo
