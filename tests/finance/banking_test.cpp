// Bank income statements, failures, recapitalisation and take-over.
#include <gtest/gtest.h>

#include <cmath>

#include "finance/bank_fixture.hpp"
#include "finance/steps.hpp"

namespace tarvo::testing {
namespace {

void set_rates(Model& m) {
  m.r_cbreserves = 0.25;
  m.r = 0.5;
  m.r_bonds = 0.5;
  m.p.db = 0.75;
  m.p.aliqb = 0.25;
}

TEST(Banking, ProfitableBankPaysTaxesAndDividendsToItsHouseholdDeposits) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  set_rates(*m);
  m->Reserves_b(2, 1) = 100;  // interest 25
  m->GB_b(2, 1) = 40;         // 20
  m->LoanInterest(1) = 10;
  m->Advances_b(2, 1) = 8;  // costs 4
  m->InterestDeposits(1) = 6;
  m->baddebt_b(1) = 3;
  m->capitalRecovered(1) = 2;
  m->LossEntry_b(1) = 4;  // profit 25 + 20 + 10 - 4 - 6 - 3 + 2 - 4 = 40
  m->NW_b(2, 1) = 200;
  m->NW_b(1, 1) = 7;  // replaced: net worth is carried from last period's
  m->Reserves_b(2, 2) = 8;
  m->Deposits_hb(1, 1) = 10;
  m->Deposits_hb(1, 2) = 30;
  m->Deposits_h(1) = 40;
  m->Deposits(1, 1) = 50;
  m->Taxes = 1;
  m->Dividends(1) = 2;
  BANKING(*m);

  EXPECT_EQ(m->InterestReserves_b(1), 25);
  EXPECT_EQ(m->InterestReserves_b(2), 2);
  EXPECT_EQ(m->InterestReserves, 27);
  EXPECT_EQ(m->InterestAdvances_b(1), 4);
  EXPECT_EQ(m->InterestAdvances, 4);
  EXPECT_EQ(m->BankProfits(1), 40);
  EXPECT_EQ(m->Dividends_b(1), 30);
  EXPECT_EQ(m->Taxes_b(1), 10);
  EXPECT_EQ(m->Taxes, 1 + 10 + 0.5);  // bank 2 earns 2 on its reserves and pays 0.5
  EXPECT_EQ(m->Dividends(1), 2 + 30 + 1.5);
  EXPECT_EQ(m->Deposits(1, 1), 80);
  EXPECT_EQ(m->Deposits_hb(1, 1), 40);
  EXPECT_EQ(m->Deposits_h(1), 40 + 30 + 1.5);
  EXPECT_EQ(m->Inflows(1), 25);
  EXPECT_EQ(m->Outflows(1), 4 + 10);
  EXPECT_EQ(m->NW_b(1, 1), 200);
  EXPECT_EQ(m->Fragility(1), 7.0 / 200.0);
  // the household split after the dividends: 40 and 31.5
  EXPECT_EQ(m->DepositShare_h(1), 40 / 71.5);
  EXPECT_EQ(m->DepositShare_h(2), 31.5 / 71.5);
}

TEST(Banking, LossMakingBankPaysNothingAndLosesNetWorth) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  set_rates(*m);
  // bank 1: loss 8 on net worth 5; bank 2: loss 8 on 100, of which entry losses 6
  m->LoanInterest(1) = 1;
  m->InterestDeposits(1) = 2;
  m->baddebt_b(1) = 7;
  m->NW_b(2, 1) = 5;
  m->LoanInterest(2) = 2;
  m->baddebt_b(2) = 4;
  m->LossEntry_b(2) = 6;
  m->NW_b(2, 2) = 100;
  m->Fragility(1) = 0.3;
  BANKING(*m);
  EXPECT_EQ(m->BankProfits(1), -8);
  EXPECT_EQ(m->BankProfits(2), -8);
  for (int b = 1; b <= 2; ++b) {
    EXPECT_EQ(m->Taxes_b(b), 0);
    EXPECT_EQ(m->Dividends_b(b), 0);
    EXPECT_EQ(m->Outflows(b), 0);
  }
  EXPECT_EQ(m->Taxes, 0);
  EXPECT_EQ(m->Deposits_h(1), 0);
  EXPECT_EQ(m->NW_b(1, 1), -3);
  EXPECT_EQ(m->NW_b(1, 2), 92);
  EXPECT_EQ(m->Fragility(1), 0);  // no positive net worth: the bail-out follows
  EXPECT_EQ(m->Fragility(2), 10.0 / 92.0);
  // no household deposits: shares of capacities, bank 1 holds all 15 firms
  EXPECT_EQ(m->DepositShare_h(1), 1);
  EXPECT_EQ(m->DepositShare_h(2), 0);
}

TEST(Banking, SettledProfitsKeepEveryBanksBalanceSheetEqualToItsNetWorth) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  set_rates(*m);
  m->r_bonds = 0;  // bond interest comes with the government's payment
  // bank 1: reserves 100, loans 50, deposits 120 (20 of households); bank 2: loans 80,
  // deposits 60 (10 of households), advances 8
  const double reserves[] = {100, 0}, loans[] = {50, 80}, deposits[] = {120, 60},
               advances[] = {0, 8}, households[] = {20, 10};
  for (int b = 1; b <= 2; ++b) {
    for (int row = 1; row <= 2; ++row) {
      m->Reserves_b(row, b) = reserves[b - 1];
      m->Loans_b(row, b) = loans[b - 1];
      m->Deposits(row, b) = deposits[b - 1];
      m->Advances_b(row, b) = advances[b - 1];
      m->Deposits_hb(row, b) = households[b - 1];
      m->NW_b(row, b) = reserves[b - 1] + loans[b - 1] - deposits[b - 1] - advances[b - 1];
    }
  }
  m->Deposits_h(1) = 30;
  m->Reserves(1) = 100;
  m->Advances(1) = 8;
  BANKING(*m);
  BAILOUT(*m);
  SETTLEMENT(*m);

  double dividends = 0, deposits_total = 0;
  for (int b = 1; b <= 2; ++b) {
    EXPECT_EQ(m->NW_b(1, b), m->Reserves_b(1, b) + m->GB_b(1, b) + m->Loans_b(1, b) -
                                 m->Deposits(1, b) - m->Advances_b(1, b))
        << "bank " << b;
    dividends += m->Dividends_b(b);
    deposits_total += m->Deposits(1, b);
  }
  EXPECT_EQ(m->NW_b(1, 1), 30);  // profit 25, dividends 18.75, taxes 6.25
  EXPECT_EQ(m->NW_b(1, 2), 8);   // loss 4
  EXPECT_EQ(deposits_total - 180, dividends);
  EXPECT_EQ(m->Deposits_h(1), m->Deposits_hb(1, 1) + m->Deposits_hb(1, 2));
  EXPECT_EQ(m->Reserves(1), m->Reserves_b(1, 1) + m->Reserves_b(1, 2));
  EXPECT_EQ(m->Advances(1), m->Advances_b(1, 1) + m->Advances_b(1, 2));
  EXPECT_EQ(m->Reserves(1) - m->Advances(1) - (100 - 8),
            m->InterestReserves - m->InterestAdvances - m->Taxes);
  EXPECT_EQ(m->ProfitCB(1), 4 - 25);
  EXPECT_EQ(m->counter_bankfailure, 0);
}

// Three banks with four C-firms and one K-firm each (C-firms 1..4 and K-firm 1 at bank 1,
// and so on); multipliers fixed by equal bounds: 0.5 against the best capitalisation,
// 2 against the bank's own last net worth.
std::unique_ptr<Model> three_bank_model(const TempDir& dir) {
  auto m = bank_model(dir, 3);
  for (int j = 1; j <= 12; ++j) match_c_firm(*m, j, 1 + (j - 1) / 4);
  for (int i = 1; i <= 3; ++i) match_k_firm(*m, i, i);
  count_clients(*m);
  m->p.b1inf = m->p.b1sup = 0.5;
  m->p.b2inf = m->p.b2sup = 2;
  m->p.credit_multiplier = 0.25;
  m->rng.seed = -5;
  return m;
}

struct RecapCase {
  const char* name;
  double nw_first, nw_failed, nw_other, loans;
  bool first_bank_gone;  // bank 1 taken over earlier: no capacities, 0/0 per client
  double multiplier, target;
};

TEST(Bailout, GovernmentRecapitalisesAFailedBank) {
  // bank 2 fails (net worth last period 20, 5 clients); bank 3 has 5 clients
  const RecapCase cases[] = {
      // best capitalisation 45 / 5 = 9: target 5 x 0.5 x 9 = 22.5 above 0.25 x 40
      {"to the best capitalisation", 4, -10, 45, 40, false, 0.5, 22.5},
      {"to a multiple of its loans", 4, -10, 45, 100, false, 0.5, 25},
      // no bank with positive net worth: 20 x 2 = 40
      {"no bank well capitalised", 0, -10, 0, 40, false, 2, 40},
      // the search starts at the undefined value of bank 1 and keeps it
      {"first bank already taken over", 0, -10, 45, 40, true, 2, 40},
  };
  for (const RecapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto m = three_bank_model(dir);
    m->p.flagbailout = 0;
    m->NW_b(1, 1) = c.nw_first;
    if (c.first_bank_gone) {
      m->NL_1(1) = m->NL_2(1) = 0;
      m->Bank_active(1) = 0;
    }
    m->NW_b(1, 2) = c.nw_failed;
    m->NW_b(2, 2) = 20;
    m->Loans_b(1, 2) = c.loans;
    m->NW_b(1, 3) = c.nw_other;
    m->Inflows(2) = 3;
    m->Bailout = 1;
    BAILOUT(*m);

    EXPECT_EQ(m->counter_bankfailure, 1);
    EXPECT_EQ(m->rng.draws, 1);
    EXPECT_EQ(m->multip_bailout, c.multiplier);
    EXPECT_EQ(m->NW_b(1, 2), c.target);
    EXPECT_EQ(m->Bailout_b(2), c.target - c.nw_failed);
    EXPECT_EQ(m->Bailout, 1 + c.target - c.nw_failed);
    EXPECT_EQ(m->Inflows(2), 3 + c.target - c.nw_failed);
    EXPECT_EQ(m->Bank_active(2), 1);
    EXPECT_EQ(m->Bailout_b(1), 0);
    EXPECT_EQ(m->Bailout_b(3), 0);
  }
}

TEST(Bailout, MultiplierIsDrawnBetweenItsBounds) {
  TempDir dir;
  auto m = three_bank_model(dir);
  m->p.flagbailout = 0;
  m->p.b1inf = 0.25;
  m->p.b1sup = 1;
  m->NW_b(1, 1) = -1;
  m->NW_b(1, 3) = 8;
  Random copy = m->rng;
  BAILOUT(*m);
  const double u = copy.ran1();
  const double multiplier = 0.25 + (1 - 0.25) * u;
  const double bailout = 5 * multiplier * (8.0 / 5.0) - (-1.0);  // target above -1
  EXPECT_EQ(m->multip_bailout, multiplier);
  EXPECT_EQ(m->Bailout_b(1), bailout);
  EXPECT_EQ(m->NW_b(1, 1), -1.0 + bailout);
}

TEST(Bailout, CountsEveryFailureOfThePeriodAndOnlyActiveBanksWithNegativeNetWorth) {
  TempDir dir;
  auto m = three_bank_model(dir);
  m->p.flagbailout = 0;
  m->NW_b(1, 1) = -1;
  m->NW_b(1, 2) = 0;  // not failed
  m->NW_b(1, 3) = -2;
  BAILOUT(*m);
  EXPECT_EQ(m->counter_bankfailure, 2);
  EXPECT_EQ(m->rng.draws, 2);
  EXPECT_GT(m->Bailout_b(1), 0);
  EXPECT_EQ(m->Bailout_b(2), 0);
  EXPECT_GT(m->Bailout_b(3), 0);
}

// Stocks of both rows at bank b, distinct per bank and matrix.
void fill_stocks(Model& m) {
  Matrix* stocks[] = {&m.Deposits,    &m.Advances_b,  &m.Reserves_b, &m.GB_b,
                      &m.Deposits_hb, &m.Deposits_eb, &m.Loans_b};
  for (int s = 0; s < 7; ++s)
    for (int b = 1; b <= 3; ++b)
      for (int row = 1; row <= 2; ++row) (*stocks[s])(row, b) = 100 * s + 10 * b + row;
}

TEST(Bailout, RichestBankTakesOverTheFailedOneWithAllItsClients) {
  struct Case {
    const char* name;
    double nw2, nw3;
    int acquirer;
  } cases[] = {
      {"the richest", 60, 50, 2},
      {"the higher index among equals", 50, 50, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto m = three_bank_model(dir);
    m->p.flagbailout = 1;
    fill_stocks(*m);
    m->NW_b(1, 1) = -10;
    m->NW_b(2, 1) = 15;
    m->NW_b(1, 2) = c.nw2;
    m->NW_b(1, 3) = c.nw3;
    m->NW_b(2, 2) = m->NW_b(2, 3) = 40;
    for (int b = 1; b <= 3; ++b) {
      m->Inflows(b) = b;
      m->Outflows(b) = 2 * b;
      m->capitalRecovered(b) = 3 * b;
      m->LossEntry_b(b) = 4 * b;
      m->DepositShare_h(b) = 0.25 * b / 1.5;
      m->DepositShare_e(b) = b / 6.0;
    }
    const Model before = *m;
    BAILOUT(*m);

    const int a = c.acquirer, other = 5 - a;
    EXPECT_EQ(m->counter_bankfailure, 1);
    EXPECT_EQ(m->rng.draws, 0);
    EXPECT_EQ(m->Bailout, 0);
    EXPECT_EQ(m->LossAbsorbed(1), 10);
    EXPECT_EQ(m->Bank_active(1), 0);
    EXPECT_EQ(m->Bank_active(a), 1);
    EXPECT_EQ(m->NW_b(1, a), before.NW_b(1, a) - 10);
    EXPECT_EQ(m->NW_b(2, a), 40 + 15);
    EXPECT_EQ(m->NW_b(1, 1), 0);
    EXPECT_EQ(m->NW_b(2, 1), 0);
    // money is only moved: every stock summed over the banks is unchanged
    const Matrix Model::*stocks[] = {&Model::Deposits, &Model::Advances_b,  &Model::Reserves_b,
                                     &Model::GB_b,     &Model::Deposits_hb, &Model::Deposits_eb,
                                     &Model::Loans_b};
    for (const Matrix Model::*s : stocks) {
      for (int row = 1; row <= 2; ++row) {
        EXPECT_EQ((m.get()->*s)(row, a), (before.*s)(row, a) + (before.*s)(row, 1));
        EXPECT_EQ((m.get()->*s)(row, 1), 0);
        EXPECT_EQ((m.get()->*s)(row, other), (before.*s)(row, other));
      }
    }
    double nw = 0, nw_before = 0;
    for (int b = 1; b <= 3; ++b) {
      nw += m->NW_b(1, b);
      nw_before += before.NW_b(1, b);
    }
    EXPECT_EQ(nw, nw_before);
    // clients and capacities
    EXPECT_EQ(m->NL_2(a), 8);
    EXPECT_EQ(m->NL_1(a), 2);
    EXPECT_EQ(m->NL_2(1), 0);
    EXPECT_EQ(m->NL_1(1), 0);
    EXPECT_EQ(m->NL_2(other), 4);
    for (int j = 1; j <= 12; ++j) {
      const int bank = j <= 4 ? a : 1 + (j - 1) / 4;
      EXPECT_EQ(m->BankingSupplier_2(j), bank) << "C-firm " << j;
      for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(m->BankMatch_2(j, b), b == bank ? 1 : 0) << "C-firm " << j << " bank " << b;
    }
    EXPECT_EQ(m->BankingSupplier_1(1), a);
    EXPECT_EQ(m->BankMatch_1(1, a), 1);
    EXPECT_EQ(m->BankMatch_1(1, 1), 0);
    EXPECT_EQ(m->BankingSupplier_1(other), other);
    // the shares move; the flows are settled by the acquirer and stay on the failed bank's
    // books for the period
    EXPECT_EQ(m->DepositShare_h(a), before.DepositShare_h(a) + before.DepositShare_h(1));
    EXPECT_EQ(m->DepositShare_e(a), before.DepositShare_e(a) + before.DepositShare_e(1));
    EXPECT_EQ(m->DepositShare_h(1), 0);
    EXPECT_EQ(m->DepositShare_e(1), 0);
    EXPECT_EQ(m->Inflows(a), a + 1);
    EXPECT_EQ(m->Outflows(a), 2 * a + 2);
    EXPECT_EQ(m->capitalRecovered(a), 3 * a + 3);
    EXPECT_EQ(m->LossEntry_b(a), 4 * a + 4);
    EXPECT_EQ(m->Inflows(1), 1);
    EXPECT_EQ(m->Outflows(1), 2);
  }
}

TEST(Bailout, GovernmentStepsInWhenNoBankCanAbsorbTheLoss) {
  struct Case {
    const char* name;
    int banks;
    double nw_failed, nw_other;
    double multiplier, target;
  } cases[] = {
      // a single bank is itself the richest: its own last net worth 20 x 2 = 40
      {"single bank", 1, -10, 0, 2, 40},
      // bank 2 has 36 but the loss is 50: 6 clients x 0.5 x 36 / 9 clients, above 0.25 x 40
      {"richest bank too weak", 2, -50, 36, 0.5, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto m = bank_model(dir, c.banks);
    m->p.flagbailout = 1;
    m->p.b1inf = m->p.b1sup = 0.5;
    m->p.b2inf = m->p.b2sup = 2;
    m->p.credit_multiplier = 0.25;
    if (c.banks == 2) {  // bank 1: C-firms 1..5 and K-firm 1; bank 2 the other 9 firms
      for (int j = 6; j <= 12; ++j) match_c_firm(*m, j, 2);
      for (int i = 2; i <= 3; ++i) match_k_firm(*m, i, 2);
      count_clients(*m);
    }
    m->NW_b(1, 1) = c.nw_failed;
    m->NW_b(2, 1) = 20;
    m->Loans_b(1, 1) = 40;
    if (c.banks == 2) m->NW_b(1, 2) = c.nw_other;
    BAILOUT(*m);
    EXPECT_EQ(m->counter_bankfailure, 1);
    EXPECT_EQ(m->rng.draws, 2);  // the discarded draw, then the recapitalisation's
    EXPECT_EQ(m->multip_bailout, c.multiplier);
    EXPECT_EQ(m->NW_b(1, 1), c.target);
    EXPECT_EQ(m->Bailout, c.target - c.nw_failed);
    EXPECT_EQ(m->Bank_active(1), 1);
    EXPECT_EQ(m->NL_2(1) + m->NL_1(1), c.banks == 1 ? 15 : 6);
  }
}

}  // namespace
}  // namespace tarvo::testing
