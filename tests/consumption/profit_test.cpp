#include <gtest/gtest.h>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

// Two K-firms with a client each, two C-firms with equal shares and nothing to sell,
// households that spend nothing and an energy sector that pays no dividends unless a test
// says so, energy at price 1.
std::unique_ptr<Model> accounts(const TempDir& dir, int nb = 1) {
  auto m = economy(dir, 2, 2, nb);
  for (int i = 1; i <= 2; i++) m->nclient(i) = 1;
  for (int j = 1; j <= 2; j++) m->f2(1, j) = 0.5;
  m->p.a1 = m->p.a2 = m->p.a3 = 0;
  m->p.aliqw = 0;
  m->p.de = 0;
  m->c_en(1) = 1;
  return m;
}

// Tax and dividends are shares of the pre-tax profit, each capped at what is left.
TEST(Profit, KFirmTaxAndDividendsAreCappedAtTheDeposit) {
  struct Case {
    double deposit, tax, dividends, left;
  } cases[] = {{30, 20, 10, 0}, {15, 15, 0, 0}, {200, 20, 10, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deposit);
    TempDir dir;
    auto m = accounts(dir);
    m->p.aliq = 0.2;
    m->p.d1 = 0.1;
    m->S1(1) = 100;  // already received with the machine payments
    set_k_deposit(*m, 1, c.deposit);
    PROFIT(*m);
    EXPECT_EQ(m->Pi1(1), 100);
    EXPECT_EQ(m->Taxes_1(1), c.tax);
    EXPECT_EQ(m->Dividends_1(1), c.dividends);
    EXPECT_EQ(m->Deposits_1(1, 1), c.left);
    EXPECT_EQ(m->Taxes, c.tax);
    EXPECT_EQ(m->Divtot_1, c.dividends);
    EXPECT_EQ(m->Dividends(1), c.dividends);
    EXPECT_EQ(m->Deposits_h(1), c.dividends);
    EXPECT_EQ(m->Pitot1, 100);
    EXPECT_EQ(m->mD1, c.left);
    EXPECT_EQ(m->ns1, 2);
    EXPECT_EQ(m->exiting_1(1), 0);
  }
}

TEST(Profit, KFirmWithoutClientsLeavesAndHouseholdsGetItsDeposit) {
  TempDir dir;
  auto m = accounts(dir);
  m->nclient(2) = 0;
  set_k_deposit(*m, 2, 40);
  set_k_deposit(*m, 1, 7);
  PROFIT(*m);
  EXPECT_EQ(m->exiting_1(2), 1);
  EXPECT_EQ(m->baddebt_1(2), -40);
  EXPECT_EQ(m->Deposits_1(1, 2), 0);
  EXPECT_EQ(m->Deposits_recovered_1, 40);
  EXPECT_EQ(m->Deposits_h(1), 40);
  EXPECT_EQ(m->ns1, 1);
  EXPECT_EQ(m->mD1, 7);
  EXPECT_EQ(m->Outflows(1), 40);
  EXPECT_EQ(m->Inflows(1), 40);
  EXPECT_EQ(m->Deposits(1, 1), 47);
}

// A K-firm short of its energy bill pays what it has; beyond the tolerance it leaves,
// and a leaving firm owes no carbon tax.
TEST(Profit, KFirmShortOfEnergyPaysItsDeposit) {
  struct Case {
    double shortfall;
    bool leaves;
  } cases[] = {{1e-07, false}, {1e-05, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortfall);
    TempDir dir;
    auto m = accounts(dir);
    m->c_en(1) = 2;
    m->D1_en(1) = 50;
    m->Emiss1(1) = 3;
    m->t_CO2 = 1;
    const double deposit = 100 * (1 - c.shortfall);
    set_k_deposit(*m, 1, deposit);
    PROFIT(*m);
    EXPECT_EQ(m->EnergyPayments_1(1), deposit);
    EXPECT_EQ(m->EnergyPayments, deposit);
    EXPECT_EQ(m->Deposits_e(1), deposit);  // the energy sector is paid what the firm paid
    EXPECT_EQ(m->Pi1(1), -100 - 3);        // the profit counts the full bill and the tax
    EXPECT_EQ(m->exiting_1(1), c.leaves ? 1 : 0);
    EXPECT_EQ(m->Taxes_CO2_1(1), 0);
    EXPECT_EQ(m->Deposits_1(1, 1), 0);
  }
}

// Taxes hold what is actually paid.
TEST(Profit, CFirmCarbonTaxIsCappedAtTheDeposit) {
  TempDir dir;
  auto m = accounts(dir);
  m->Emiss2(1) = 10;
  m->t_CO2 = 2;
  set_c_deposit(*m, 1, 15);
  PROFIT(*m);
  EXPECT_EQ(m->Taxes_CO2_2(1), 15);
  EXPECT_EQ(m->Taxes_CO2, 15);
  EXPECT_EQ(m->Pi2(1), -20);
  EXPECT_EQ(m->Deposits_2(1, 1), 0);
  EXPECT_EQ(m->exiting_2(1), 0);
}

TEST(Profit, CFirmPaysTaxAndDividendsOutOfProfit) {
  TempDir dir;
  auto m = accounts(dir);
  m->p.aliq = 0.1;
  m->p.d2 = 0.85;
  m->InterestDeposits_2(2) = 100;  // already credited
  set_c_deposit(*m, 2, 100);
  PROFIT(*m);
  EXPECT_EQ(m->Pi2(2), 100);
  EXPECT_EQ(m->Taxes_2(2), 10);
  EXPECT_EQ(m->Dividends_2(2), 85);
  EXPECT_DOUBLE_EQ(m->Deposits_2(1, 2), 5);
  EXPECT_EQ(m->Divtot_2, 85);
  EXPECT_EQ(m->Dividends(1), 85);
  EXPECT_EQ(m->Deposits_h(1), 85);
  EXPECT_EQ(m->Pitot2, 100);
}

// Interest and repayment go to the firm's own bank: the loan and the deposit shrink and
// no flow between banks is recorded.
TEST(Profit, CFirmServicesItsDebtAtItsBank) {
  TempDir dir;
  auto m = accounts(dir);
  m->p.repayment_share = 0.1;
  m->r_deb_h(1) = 0.05;
  m->Loans_2(1, 1) = 100;
  m->Loans_b(1, 1) = 100;
  set_c_deposit(*m, 1, 100);
  m->CapitalStock(1, 1) = 50;
  PROFIT(*m);
  EXPECT_EQ(m->LoanInterest_2(1), 5);
  EXPECT_EQ(m->DebtRemittances2(1), 10);
  EXPECT_EQ(m->DebtService_2(1, 1), 15);
  EXPECT_EQ(m->Deposits_2(1, 1), 85);
  EXPECT_EQ(m->Loans_2(1, 1), 90);
  EXPECT_EQ(m->Loans_b(1, 1), 90);
  EXPECT_EQ(m->LoanInterest(1), 5);
  EXPECT_EQ(m->Deposits(1, 1), 85);
  EXPECT_EQ(m->Outflows(1), 0);
  EXPECT_EQ(m->Pi2(1), -5);
  EXPECT_EQ(m->NW_2(1, 1), 85 + 50 - 90);
  EXPECT_EQ(m->exiting_2(1), 0);
}

// A C-firm that cannot pay its debt service pays no interest, no repayment and no tax,
// keeps its profit without interest and is liquidated: the bank loses what the deposits
// do not cover.
TEST(Profit, CFirmThatCannotServiceItsDebtIsLiquidated) {
  TempDir dir;
  auto m = accounts(dir);
  m->p.repayment_share = 0.1;
  m->p.aliq = 0.1;
  m->r_deb_h(1) = 0.05;
  m->Loans_2(1, 1) = 100;
  m->Loans_b(1, 1) = 130;
  m->InterestDeposits_2(1) = 50;
  m->Emiss2(1) = 1;
  m->t_CO2 = 0.5;
  set_c_deposit(*m, 1, 10);
  PROFIT(*m);
  EXPECT_EQ(m->LoanInterest_2(1), 0);
  EXPECT_EQ(m->DebtRemittances2(1), 0);
  EXPECT_EQ(m->Taxes_2(1), 0);
  EXPECT_EQ(m->Taxes_CO2_2(1), 0);
  EXPECT_EQ(m->Pi2(1), 50 - 0.5);
  EXPECT_EQ(m->exit_payments2(1), 1);
  EXPECT_EQ(m->exiting_2(1), 1);
  EXPECT_EQ(m->exit_equity2(1), 0);
  EXPECT_EQ(m->baddebt_2(1), 90);
  EXPECT_EQ(m->baddebt_b(1), 90);
  EXPECT_EQ(m->Loans_b(1, 1), 30);
  EXPECT_EQ(m->Loans_2(1, 1), 0);
  EXPECT_EQ(m->Deposits_2(1, 1), 0);
  EXPECT_EQ(m->Deposits(1, 1), 0);
}

TEST(Profit, CFirmShortOfEnergyPaysItsDepositAndLeaves) {
  TempDir dir;
  auto m = accounts(dir);
  m->D2_en(2) = 50;
  set_c_deposit(*m, 2, 30);
  PROFIT(*m);
  EXPECT_EQ(m->EnergyPayments_2(2), 30);
  EXPECT_EQ(m->Pi2(2), -30);
  EXPECT_EQ(m->mol(2), -50);  // the margin counts the whole bill
  EXPECT_EQ(m->exit_payments2(2), 1);
  EXPECT_EQ(m->exiting_2(2), 1);
  EXPECT_EQ(m->Deposits_e(1), 30);
}

// Deposits 50 against loans 80 leave a bad debt of 30 at the bank; deposits 80 against
// loans 50 hand 30 to the households.
TEST(Profit, LiquidationSettlesLoansAgainstDeposits) {
  struct Case {
    double deposits, loans;
    bool share_vanished;
    double baddebt_bank, recovered;
  } cases[] = {{50, 80, false, 30, 0}, {80, 50, true, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deposits);
    TempDir dir;
    auto m = accounts(dir);
    m->p.repayment_share = 0;
    m->Loans_2(1, 2) = c.loans;
    m->Loans_b(1, 1) = c.loans;
    set_c_deposit(*m, 2, c.deposits);
    m->exit_marketshare2(2) = c.share_vanished ? 1 : 0;
    PROFIT(*m);
    EXPECT_EQ(m->exit_equity2(2), c.share_vanished ? 0 : 1);  // 50 - 80 < 0
    EXPECT_EQ(m->exiting_2(2), 1);
    EXPECT_EQ(m->baddebt_2(2), c.loans - c.deposits);
    EXPECT_EQ(m->baddebt_b(1), c.baddebt_bank);
    EXPECT_EQ(m->Deposits_recovered_2, c.recovered);
    EXPECT_EQ(m->Deposits_h(1), c.recovered);
    EXPECT_EQ(m->Loans_b(1, 1), 0);
    EXPECT_EQ(m->Loans_2(1, 2), 0);
    EXPECT_EQ(m->Deposits_2(1, 2), 0);
    EXPECT_EQ(m->Outflows(1), c.recovered);
    EXPECT_EQ(m->Inflows(1), c.recovered);
    EXPECT_EQ(m->Deposits(1, 1), c.recovered);  // now the households' deposit
  }
}

TEST(Profit, FirmThatLeftForLackOfCreditIsMarkedButNotLiquidatedAgain) {
  TempDir dir;
  auto m = accounts(dir);
  m->exiting_2(1) = 1;
  m->r_deb_h(1) = 0.05;
  m->Loans_2(1, 1) = 100;
  m->Loans_b(1, 1) = 100;
  set_c_deposit(*m, 1, 20);
  PROFIT(*m);
  EXPECT_EQ(m->LoanInterest_2(1), 0);
  EXPECT_EQ(m->exit_payments2(1), 1);
  EXPECT_EQ(m->exit_equity2(1), 0);
  EXPECT_EQ(m->Loans_2(1, 1), 100);
  EXPECT_EQ(m->Deposits_2(1, 1), 20);
  EXPECT_EQ(m->baddebt_b(1), 0);
}

// Budget = (1 - shock) x (a1 x disposable labour income + a2 x capital income + a3 x
// wealth), never more than the households hold.
TEST(Profit, HouseholdsBudgetIsCappedAtTheirDeposits) {
  struct Case {
    double deposits, Cons;
  } cases[] = {{1000, 72}, {40, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deposits);
    TempDir dir;
    auto m = accounts(dir);
    m->p.aliqw = 0.1;
    m->p.a1 = 0.8;
    m->p.a2 = 0.5;
    m->p.a3 = 0.1;
    m->shock_cons = 0.5;
    m->Wages = 100;
    m->Benefits = 20;
    m->Dividends(2) = 10;
    m->InterestDeposits_h = 2;
    m->Deposits_h(2) = 500;
    set_household_deposits(*m, c.deposits);
    // goods enough, and the firms' profits taxed and paid out at 0
    m->Q2(1) = m->Q2(2) = 1000;
    m->p.flag_inventories = 0;
    m->p.aliq = 0;
    m->p.d2 = 0;
    PROFIT(*m);
    EXPECT_EQ(m->Taxes_h, 10);
    EXPECT_EQ(m->Taxes, 10);
    EXPECT_DOUBLE_EQ(m->Cons, c.Cons);
    EXPECT_DOUBLE_EQ(m->Consumption, c.Cons);
    EXPECT_DOUBLE_EQ(m->Deposits_h(1), c.deposits - 10 - c.Cons);
    EXPECT_GE(m->Deposits_h(1), 0);
  }
}

// The energy sector is paid the firms' energy bills, pays fuel and carbon tax, receives
// its subsidy and pays out a share of its profit; the fuel sector passes its receipts on.
TEST(Profit, EnergyAndFuelSectorAccounts) {
  struct Case {
    double start, Emiss_en, tax, dividends, left;
  } cases[] = {
      {0, 10, 10, 0.6 * 55, 32},  // profit 10 + 5 + 100 - 20 - 10 - 30 = 55
      {-60, 20, 15, 0, 0},        // tax and dividends capped at what is left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    TempDir dir;
    auto m = accounts(dir, 2);
    m->DepositShare_e(1) = 0.25;
    m->DepositShare_e(2) = 0.75;
    m->p.de = 0.6;
    m->p.d_f = 1;
    set_energy_deposits(*m, c.start);
    m->D2_en(1) = 100;
    set_c_deposit(*m, 1, 100);
    m->CapitalStock_e(1) = 110;
    m->CapitalStock_e(2) = 100;
    m->InterestDeposits_e = 5;
    m->Wages_en = 20;
    m->Emiss_en = c.Emiss_en;
    m->t_CO2_en = 1;
    m->FuelCost = 30;
    m->Subsidy_Exp = 5;
    PROFIT(*m);
    EXPECT_EQ(m->ProfitEnergy, 10 + 5 + 100 - 20 - c.Emiss_en - 30);
    EXPECT_EQ(m->Taxes_CO2_e, c.tax);
    EXPECT_EQ(m->Taxes_CO2, c.tax);
    EXPECT_DOUBLE_EQ(m->Dividends_e, c.dividends);
    EXPECT_DOUBLE_EQ(m->Dividends(1), c.dividends);
    EXPECT_NEAR(m->Deposits_e(1), c.left, 1e-12);
    EXPECT_NEAR(m->Deposits_eb(1, 1) + m->Deposits_eb(1, 2), m->Deposits_e(1), 1e-12);
    EXPECT_NEAR(m->Deposits_eb(1, 2), 3 * m->Deposits_eb(1, 1), 1e-12);
    EXPECT_EQ(m->Deposits_fuel(1), 0);
    EXPECT_EQ(m->TransferFuel, 30);
    EXPECT_DOUBLE_EQ(m->Deposits_h(1), 30 + c.dividends);
  }
}

// The windfall taxes apply only in their scenarios and from period 246 on. The energy
// sector sells 100 at price 2 (1.5 before the shock): excess 25. The fuel bill is 30 at
// price 2 (1 before): excess 15.
TEST(Profit, WindfallTaxesOnlyInTheirScenarios) {
  struct Case {
    int flag, t;
    double Taxes_e_shock, Taxes_f_shock, Transfer_shock;
  } cases[] = {
      {0, 300, 0, 0, 7},
      {1, 245, 0, 0, 7},
      {1, 246, 0.33 * 25, 0, 0.5 * 25},
      {2, 246, 0.33 * 25, 0, 0.5 * 25},
      {3, 246, 0, 0.33 * 15, 0.5 * 15},
      {4, 300, 0, 0.33 * 15, 0.5 * 15},
      {3, 245, 0, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.t));
    TempDir dir;
    auto m = accounts(dir);
    m->t = c.t;
    m->p.flag_energyshocks = c.flag;
    m->p.aliqe = 0.33;
    m->p.tre = 0.5;
    m->p.d_f = 1;
    m->Transfer_shock = 7;
    m->G = 1000;
    m->c_en(1) = 2;
    m->c_en_preshock = 1.5;
    m->D2_en(1) = 50;
    set_c_deposit(*m, 1, 100);
    m->FuelCost = 30;
    m->pf = 2;
    m->pf_preshock = 1;
    set_energy_deposits(*m, 1000);
    PROFIT(*m);
    EXPECT_DOUBLE_EQ(m->Taxes_e_shock, c.Taxes_e_shock);
    EXPECT_DOUBLE_EQ(m->Taxes_f_shock, c.Taxes_f_shock);
    EXPECT_DOUBLE_EQ(m->Transfer_shock, c.Transfer_shock);
    // the transfer is paid with next period's benefits, never counted in this period's G
    EXPECT_EQ(m->G, 1000);
    EXPECT_DOUBLE_EQ(m->Deposits_e(1), 1000 + 100 - 30 - c.Taxes_e_shock - m->Dividends_e);
    EXPECT_DOUBLE_EQ(m->TransferFuel, 30 - c.Taxes_f_shock);
  }
}

}  // namespace
}  // namespace tarvo::testing
