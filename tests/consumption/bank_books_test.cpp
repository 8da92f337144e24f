// After the period's payments, the allocation of consumption and the accounts, each bank's
// books still agree with its depositors: the deposit totals with the sum of all deposits,
// and the flows between banks with the change of each bank's deposits.
#include <gtest/gtest.h>

#include <algorithm>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

constexpr int N1 = 3, N2 = 4, NB = 3;

// Three banks; firms spread over them; every kind of payment of the three steps happens:
// wages, machines between banks, a K-firm short of wages, a K-firm without clients, energy
// bills, carbon taxes, profit taxes, dividends, debt service, a C-firm liquidated with bad
// debt, the energy sector's wages, fuel, subsidy and dividends, the fuel transfer.
std::unique_ptr<Model> busy_economy(const TempDir& dir, double initial_loans[N2 + 1]) {
  auto m = economy(dir, N1, N2, NB);
  const double share_h[] = {0.2, 0.3, 0.5}, share_e[] = {0.5, 0.25, 0.25};
  for (int b = 1; b <= NB; b++) {
    m->DepositShare_h(b) = share_h[b - 1];
    m->DepositShare_e(b) = share_e[b - 1];
  }
  m->w(2) = 1;
  m->c_en(1) = 1.1;
  m->t_CO2 = 0.5;
  m->t_CO2_en = 0.5;
  m->p.aliqw = 0.1;
  m->p.aliq = 0.2;
  m->p.repayment_share = 0.1;

  const double k_deposit[] = {50, 80, 5}, k_Ld[] = {10, 20, 30}, k_sales[] = {20, 30, 10},
               k_clients[] = {2, 0, 1};
  for (int i = 1; i <= N1; i++) {
    m->BankingSupplier_1(i) = i;
    set_k_deposit(*m, i, k_deposit[i - 1]);
    m->Ld1(i) = k_Ld[i - 1];
    m->Ld1rd(i) = 2;
    m->S1(i) = k_sales[i - 1];
    m->Q1(i) = k_sales[i - 1] / 10;
    m->p1(i) = 10;
    m->nclient(i) = k_clients[i - 1];
    m->D1_en(i) = 5;
    m->Emiss1(i) = 1;
  }

  const int c_bank[] = {1, 2, 3, 3}, supplier[] = {1, 2, 2, 3};
  const double c_deposit[] = {200, 300, 100, 50}, c_Ld[] = {50, 60, 30, 10},
               machines[] = {20, 30, 0, 10}, loans[] = {100, 0, 0, 200},
               prices[] = {1, 1.2, 0.9, 1.1}, shares[] = {0.3, 0.3, 0.2, 0.2},
               capital[] = {500, 500, 500, 0}, output[] = {100, 100, 100, 10};
  for (int j = 1; j <= N2; j++) {
    m->BankingSupplier_2(j) = c_bank[j - 1];
    set_c_deposit(*m, j, c_deposit[j - 1]);
    m->Ld2(j) = c_Ld[j - 1];
    m->fornit(j) = supplier[j - 1];
    m->EI_n(j) = machines[j - 1];
    m->Loans_2(1, j) = loans[j - 1];
    initial_loans[j] = loans[j - 1];
    m->Loans_b(1, c_bank[j - 1]) += loans[j - 1];
    m->r_deb_h(j) = 0.02;
    m->D2_en(j) = 10;
    m->Emiss2(j) = 2;
    m->Q2(j) = output[j - 1];
    m->p2(j) = prices[j - 1];
    m->f2(2, j) = m->f2(3, j) = shares[j - 1];
    m->CapitalStock(1, j) = capital[j - 1];
  }

  set_household_deposits(*m, 1000);
  m->Deposits_h(2) = 1000;
  m->Benefits = 15;
  m->Dividends(2) = 20;
  m->InterestDeposits_h = 1;

  set_energy_deposits(*m, 300);
  m->Wages_en = 25;
  m->FuelCost = 20;
  m->Subsidy_Exp = 3;
  m->Emiss_en = 10;
  m->CapitalStock_e(1) = m->CapitalStock_e(2) = 10;
  return m;
}

TEST(BankBooks, AgreeWithTheDepositorsAfterPaymentsConsumptionAndAccounts) {
  TempDir dir;
  double initial_loans[N2 + 1];
  auto m = busy_economy(dir, initial_loans);
  double before[NB + 1];
  for (int b = 1; b <= NB; b++) before[b] = m->Deposits(1, b);

  PAY_LAB_INV(*m);
  COMPET2(*m);
  PROFIT(*m);

  // the fixture does what it is meant to
  ASSERT_EQ(m->exiting_1(3), 1);     // short of wages
  ASSERT_EQ(m->exiting_1(2), 1);     // no clients
  ASSERT_EQ(m->exit_equity2(4), 1);  // liquidated with bad debt
  ASSERT_GT(m->baddebt_b(3), 0);
  ASSERT_GT(m->baddebt_2(4), 0);
  ASSERT_LT(m->baddebt_2(4), initial_loans[4] - m->DebtRemittances2(4));  // some deposits
  ASSERT_GT(m->Consumption, 0);
  ASSERT_GT(m->Divtot_2 + m->Divtot_1, 0);
  ASSERT_GT(m->DebtService_2(1, 1), 0);
  ASSERT_GT(m->Dividends_e, 0);

  double all_deposits = m->Deposits_h(1) + m->Deposits_e(1);
  for (int i = 1; i <= N1; i++) all_deposits += m->Deposits_1(1, i);
  for (int j = 1; j <= N2; j++) all_deposits += m->Deposits_2(1, j);
  double banks = 0.0, households = 0.0, energy = 0.0;
  for (int b = 1; b <= NB; b++) {
    banks += m->Deposits(1, b);
    households += m->Deposits_hb(1, b);
    energy += m->Deposits_eb(1, b);
  }
  EXPECT_NEAR(banks, all_deposits, 1e-9);
  EXPECT_NEAR(households, m->Deposits_h(1), 1e-9);
  EXPECT_NEAR(energy, m->Deposits_e(1), 1e-9);

  // Within a bank, debt service and the netting of a liquidated firm's deposits against
  // its loan change deposits without a flow; everything else is an inflow or an outflow.
  double within[NB + 1] = {0, 0, 0, 0};
  for (int j = 1; j <= N2; j++) {
    const int b = static_cast<int>(m->BankingSupplier_2(j));
    within[b] += m->DebtService_2(1, j);
    if (m->exit_equity2(j) == 1 || m->exit_payments2(j) == 1) {
      const double loans_at_exit = initial_loans[j] - m->DebtRemittances2(j);
      within[b] += loans_at_exit - std::max(m->baddebt_2(j), 0.0);
    }
  }
  for (int b = 1; b <= NB; b++) {
    SCOPED_TRACE(b);
    EXPECT_NEAR(m->Deposits(1, b) - before[b], m->Inflows(b) - m->Outflows(b) - within[b], 1e-9);
  }
}

}  // namespace
}  // namespace tarvo::testing
