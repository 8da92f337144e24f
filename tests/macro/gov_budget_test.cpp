#include <gtest/gtest.h>

#include <memory>

#include "macro/steps.hpp"

namespace tarvo {
namespace {

// Two banks holding 32 of the 100 bonds each, the central bank 36; bond rate and
// repayment share 1/16 (interest 6.25, scheduled repayments 2 per bank and 2.25 for the
// central bank); bank profits 10 and 30 (after tax 9 and 27); loans 1000 each, so each
// bank wants 0.2 * 1000 - 32 = 168 more bonds. All values are exact in binary.
std::unique_ptr<Model> budget_model() {
  auto mp = std::make_unique<Model>();
  Model& m = *mp;
  m.NB = 2;
  for (Matrix* x : {&m.GB_b, &m.Loans_b}) zeros(*x, 2, 2);
  for (RowVector* x : {&m.BankProfits, &m.BankProfits_temp, &m.bonds_dem, &m.bonds_purchased,
                       &m.Bond_share, &m.InterestBonds_b, &m.BondRepayments_b, &m.Inflows,
                       &m.Outflows})
    zeros(*x, 2);
  m.GB(1) = m.GB(2) = 100;
  m.GB_cb(1) = m.GB_cb(2) = 36;
  for (int b = 1; b <= 2; b++) {
    m.GB_b(1, b) = m.GB_b(2, b) = 32;
    m.Loans_b(1, b) = 1000;
  }
  m.BankProfits(1) = 10;
  m.BankProfits(2) = 30;
  m.r_bonds = 0.0625;
  m.r_cbreserves = 0.0625;
  m.p.bonds_share = 0.0625;
  m.p.varphi = 0.2;
  m.p.aliqb = 0.1;
  return mp;
}

// A government holding a claim of 50 on the central bank; no bank holds bonds.
void claim(Model& m) {
  m.GB(1) = m.GB(2) = -50;
  m.GB_cb(1) = m.GB_cb(2) = -50;
  for (int b = 1; b <= 2; b++) m.GB_b(1, b) = m.GB_b(2, b) = 0;
}

TEST(GovBudget, BondsIssuedOrRepaidAndHeldByBanksAndTheCentralBank) {
  struct Case {
    const char* name;
    void (*setup)(Model&);
    double deficit, GB, GB_cb, GB_b1, GB_b2, in1, in2, out1, out2;
  } cases[] = {
      // deficit 0: the scheduled repayments (6.25) are refinanced, split by profits 1:3
      {"balanced budget", [](Model& m) { m.Taxes = 6.25; }, 0, 100, 33.75, 31.5625, 34.6875, 4,
       4, 1.5625, 4.6875},
      // requirement 62.5; banks want only 8 and 0: they buy that, the central bank the rest
      {"bank demand below the requirement",
       [](Model& m) {
         m.G = 50;
         m.Loans_b(1, 1) = 200;
         m.Loans_b(1, 2) = 100;
       },
       56.25, 156.25, 88.25, 38, 30, 4, 4, 8, 0},
      {"no bank with after-tax profits buys within its demand",
       [](Model& m) {
         m.Taxes = 6.25;
         m.BankProfits(1) = 0;
         m.BankProfits(2) = -5;
       },
       0, 100, 40, 30, 30, 4, 4, 0, 0},
      // surplus 20 (less than the banks hold): banks are repaid pro rata, the central bank
      // only on schedule
      {"surplus below bank holdings", [](Model& m) { m.Taxes = 26.25; }, -20, 80, 33.75,
       23.125, 23.125, 10.875, 10.875, 0, 0},
      // surplus 80: banks repaid in full first, the central bank takes the remainder
      {"surplus above bank holdings", [](Model& m) { m.Taxes = 86.25; }, -80, 20, 20, 0, 0, 34,
       34, 0, 0},
      // surplus 150 exceeds the debt: the central bank's holdings turn into a claim
      {"surplus above the whole debt", [](Model& m) { m.Taxes = 156.25; }, -150, -50, -50, 0, 0,
       34, 34, 0, 0},
      // a claim of 50 earns 3.125 and covers a requirement of 23.125
      {"claim covers the requirement",
       [](Model& m) {
         claim(m);
         m.G = 20;
       },
       23.125, -26.875, -26.875, 0, 0, 0, 0, 0, 0},
      // requirement 83.125: the claim is used up, bonds of 33.125 go to the banks by profits
      {"claim used up, then bonds",
       [](Model& m) {
         claim(m);
         m.G = 80;
       },
       83.125, 33.125, 0, 8.28125, 24.84375, 0, 0, 8.28125, 24.84375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mp = budget_model();
    Model& m = *mp;
    c.setup(m);
    const Matrix GB_b_before = m.GB_b;
    GOV_BUDGET(m);
    EXPECT_EQ(m.Deficit, c.deficit);
    EXPECT_EQ(m.GB(1), c.GB);
    EXPECT_EQ(m.GB_cb(1), c.GB_cb);
    EXPECT_EQ(m.GB_b(1, 1), c.GB_b1);
    EXPECT_EQ(m.GB_b(1, 2), c.GB_b2);
    EXPECT_EQ(m.Inflows(1), c.in1);
    EXPECT_EQ(m.Inflows(2), c.in2);
    EXPECT_EQ(m.Outflows(1), c.out1);
    EXPECT_EQ(m.Outflows(2), c.out2);
    // the stock is held by someone, and each bank's reserves move by its bond trades
    // and the interest it receives
    EXPECT_EQ(m.GB(1), m.GB_cb(1) + m.GB_b(1, 1) + m.GB_b(1, 2));
    for (int b = 1; b <= 2; b++)
      EXPECT_EQ(m.Inflows(b) - m.Outflows(b),
                -(m.GB_b(1, b) - GB_b_before(1, b)) + m.InterestBonds_b(b))
          << "bank " << b;
  }
}

TEST(GovBudget, InterestAndTransferFromTheCentralBank) {
  auto mp = budget_model();
  Model& m = *mp;
  m.ProfitCB(2) = 3;
  m.G = 10;
  m.Bailout = 1;
  m.EntryCosts = 2;
  m.Taxes = 4;
  m.Taxes_CO2 = 0.5;
  m.Taxes_e_shock = 0.25;
  m.Taxes_f_shock = 0.125;
  m.Subsidy_Exp = 0.75;
  GOV_BUDGET(m);
  EXPECT_EQ(m.TransferCB, 3);
  EXPECT_EQ(m.InterestBonds, 6.25);
  EXPECT_EQ(m.InterestBonds_cb, 2.25);
  EXPECT_EQ(m.InterestBonds_b(1), 2);
  EXPECT_EQ(m.Deficit, 6.25 + 10 + 1 + 2 - 4 - 3 - 0.5 - 0.25 - 0.125 + 0.75);
  EXPECT_EQ(m.BondRepayments_b(2), 2);
  EXPECT_EQ(m.BondRepayments_cb, 2.25);

  auto cp = budget_model();
  Model& c = *cp;
  claim(c);
  c.ProfitCB(2) = 3;
  GOV_BUDGET(c);
  EXPECT_EQ(c.InterestBonds, 3.125);  // the claim earns the reserve rate
  EXPECT_EQ(c.InterestBonds_cb, 3.125);
  EXPECT_EQ(c.Deficit, 3.125 - 3);
  EXPECT_EQ(c.BondRepayments_cb, 0);
  EXPECT_EQ(c.InterestBonds_b(1), 0);
}

}  // namespace
}  // namespace tarvo
