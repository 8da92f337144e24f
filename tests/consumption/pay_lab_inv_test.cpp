#include <gtest/gtest.h>

#include <cmath>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

TEST(PayLabInv, WagesArePaidAtLastPeriodsWage) {
  TempDir dir;
  auto m = economy(dir, 2, 2);
  m->w(1) = 5;  // this period's wage is set later; firms pay last period's
  m->w(2) = 2;
  m->Ld2(1) = 10;
  m->Ld1(2) = 3;
  m->Ld1rd(2) = 1;
  set_c_deposit(*m, 1, 100);
  set_k_deposit(*m, 2, 100);
  PAY_LAB_INV(*m);
  EXPECT_EQ(m->Wages_2(1), 20);
  EXPECT_EQ(m->Wages_1(2), 8);
  EXPECT_EQ(m->Deposits_2(1, 1), 80);
  EXPECT_EQ(m->Deposits_1(1, 2), 92);
  EXPECT_EQ(m->Wages, 28);
  EXPECT_EQ(m->Outflows(1), 28);
}

// A C-firm short of its bill by a relative 1e-07 pays its whole deposit; by 1e-05 the
// run stops. Both bills follow the rule; the cut machine bill lowers the supplier's sales.
TEST(PayLabInv, ShortfallWithinToleranceIsPaidBeyondItStops) {
  struct Case {
    const char* bill;
    double shortfall;
    bool stops;
  } cases[] = {{"wages", 1e-07, false},
               {"wages", 1e-05, true},
               {"machines", 1e-07, false},
               {"machines", 1e-05, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bill) + " " + std::to_string(c.shortfall));
    TempDir dir;
    auto m = economy(dir, 2, 2);
    const double bill = 1000, deposit = bill * (1 - c.shortfall);
    const bool wages = std::string(c.bill) == "wages";
    m->w(2) = 1;
    if (wages) {
      m->Ld2(2) = bill;
    } else {
      m->EI_n(2) = 600;
      m->SI_n(2) = 400;
      m->fornit(2) = 2;
      m->S1(2) = 1500;
    }
    set_c_deposit(*m, 2, deposit);
    if (c.stops) {
      const ModelError e = model_error([&] { PAY_LAB_INV(*m); });
      const std::string what = wages ? " cannot pay wages" : " cannot pay for investment";
      EXPECT_EQ(e.console_text, "\n\n ERROR: C-Firm 2" + what + " in period 10");
      EXPECT_EQ(e.file_text, "\n C-Firm 2" + what + " in period 10");
      continue;
    }
    PAY_LAB_INV(*m);
    EXPECT_EQ(m->Deposits_2(1, 2), 0);
    EXPECT_EQ(m->Outflows(1), deposit);
    if (wages) {
      EXPECT_EQ(m->Wages_2(2), deposit);
      EXPECT_EQ(m->Wages, deposit);
    } else {
      EXPECT_EQ(m->Investment_2(2), deposit);
      EXPECT_EQ(m->S1(2), 1500 - bill + deposit);
      EXPECT_EQ(m->Deposits_1(1, 2), deposit);
      EXPECT_EQ(m->Inflows(1), deposit);
    }
  }
}

TEST(PayLabInv, KFirmShortOfWagesPaysItsDepositAndLeaves) {
  TempDir dir;
  auto m = economy(dir, 2, 2);
  m->w(2) = 1;
  m->Ld1(1) = 60;
  m->Ld1rd(1) = 20;
  set_k_deposit(*m, 1, 50);
  PAY_LAB_INV(*m);
  EXPECT_EQ(m->Wages_1(1), 50);
  EXPECT_EQ(m->Deposits_1(1, 1), 0);
  EXPECT_EQ(m->exiting_1(1), 1);
  EXPECT_EQ(m->exiting_1(2), 0);
  EXPECT_EQ(m->Wages, 50);
  EXPECT_EQ(m->Deposits_h(1), 50);
}

// The machine payment leaves the client's bank and enters the supplier's, recorded on
// both sides even when it is the same bank.
TEST(PayLabInv, MachinePaymentIsAnOutflowAndAnInflow) {
  for (int supplier_bank : {1, 2}) {
    SCOPED_TRACE(supplier_bank);
    TempDir dir;
    auto m = economy(dir, 2, 2, 2);
    m->BankingSupplier_1(2) = supplier_bank;
    m->fornit(1) = 2;
    m->EI_n(1) = 30;
    m->SI_n(1) = 12;
    set_c_deposit(*m, 1, 100);
    set_k_deposit(*m, 2, 5);
    PAY_LAB_INV(*m);
    EXPECT_EQ(m->Investment_2(1), 42);
    EXPECT_EQ(m->Deposits_2(1, 1), 58);
    EXPECT_EQ(m->Deposits_1(1, 2), 47);
    EXPECT_EQ(m->Outflows(1), 42);
    EXPECT_EQ(m->Inflows(supplier_bank), 42);
    EXPECT_EQ(m->Deposits(1, 1), supplier_bank == 1 ? 105 : 58);
    EXPECT_EQ(m->Deposits(1, 2), supplier_bank == 1 ? 0 : 47);
  }
}

TEST(PayLabInv, HouseholdsReceiveAllWagesAndBenefitsByDepositShares) {
  TempDir dir;
  auto m = economy(dir, 2, 2, 2);
  m->DepositShare_h(1) = 0.25;
  m->DepositShare_h(2) = 0.75;
  m->DepositShare_e(1) = 0.5;
  m->DepositShare_e(2) = 0.5;
  m->w(2) = 1;
  m->Ld2(1) = 30;
  m->Ld1(1) = 10;
  m->Wages_en = 20;
  m->Benefits = 40;
  set_c_deposit(*m, 1, 30);
  set_k_deposit(*m, 1, 10);
  set_energy_deposits(*m, 100);
  PAY_LAB_INV(*m);
  EXPECT_EQ(m->Wages, 60);  // C-firm, K-firm and energy-sector wages
  EXPECT_EQ(m->Deposits_e(1), 80);
  EXPECT_EQ(m->Deposits_eb(1, 1), 40);
  EXPECT_EQ(m->Deposits_eb(1, 2), 40);
  EXPECT_EQ(m->Deposits_h(1), 100);
  EXPECT_EQ(m->Deposits_hb(1, 1), 25);
  EXPECT_EQ(m->Deposits_hb(1, 2), 75);
  EXPECT_EQ(m->Inflows(1), 25);
  EXPECT_EQ(m->Inflows(2), 75);
  EXPECT_EQ(m->Outflows(1), 50);  // the firms' wages and half the energy wages
  EXPECT_EQ(m->Outflows(2), 10);
  EXPECT_EQ(m->Deposits(1, 1), 25 + 40);
  EXPECT_EQ(m->Deposits(1, 2), 75 + 40);
}

// The energy sector's bill has no "only if positive" guard.
TEST(PayLabInv, EnergySectorWagesFollowTheRuleAsWritten) {
  struct Case {
    double deposit, bill;
    bool stops;
    double paid;
  } cases[] = {
      {100, 20, false, 20},
      {1000 * (1 - 1e-07), 1000, false, 1000 * (1 - 1e-07)},
      {1000 * (1 - 1e-05), 1000, true, 0},
      {-1, 0, true, 0},       // a bill of 0 against a negative deposit: infinite shortfall
      {-10, -5, false, -10},  // a negative bill above the deposit is cut to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deposit);
    TempDir dir;
    auto m = economy(dir, 2, 2);
    m->Wages_en = c.bill;
    set_energy_deposits(*m, c.deposit);
    if (c.stops) {
      const ModelError e = model_error([&] { PAY_LAB_INV(*m); });
      EXPECT_EQ(e.console_text, "\n\n ERROR: Energy sector cannot pay wages in period 10");
      EXPECT_EQ(e.file_text, "\n Energy sector cannot pay wages in period 10");
      continue;
    }
    PAY_LAB_INV(*m);
    EXPECT_EQ(m->Wages_en, c.paid);
    EXPECT_EQ(m->Wages, c.paid);
    EXPECT_EQ(m->Deposits_e(1), c.deposit - c.paid);
    EXPECT_EQ(m->Outflows(1), c.paid);
    EXPECT_EQ(m->Deposits_h(1), c.paid);
  }
}

}  // namespace
}  // namespace tarvo::testing
