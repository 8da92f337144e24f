// Exit and entry followed by the banks' accounts, their failures, the government budget and
// the settlement: money is neither created nor lost except by the flows booked, and every
// active bank's books still match its balance sheet and its clients.
#include <gtest/gtest.h>

#include <cmath>

#include "entry/entry_fixture.hpp"
#include "entry/steps.hpp"
#include "finance/steps.hpp"
#include "macro/steps.hpp"

namespace tarvo {
namespace {

using testing::EntryEconomy;
using testing::TempDir;

constexpr int N1 = 4, N2 = 200, NB = 10;

struct Scenario {
  const char* name;
  double households;  // household deposits before entry
  int flag_entry, flagbailout;
  double baddebt;  // bad debt of the leaving C-firm 17 at bank 7
  bool bank7_taken_over;
};

// 200 C-firms and 10 banks; K-firm 3 and C-firms 5 and 17 leave; some survivors carry
// loans; bank 7 carries the bad debt of C-firm 17. Every bank's opening net worth is what
// its balance sheet shows plus the bad debt booked this period (the loans are already
// written off), with reserves, advances and bonds of last period.
std::unique_ptr<Model> banked_economy(const TempDir& dir, const Scenario& s) {
  auto d = testing::baseline_document();
  testing::set_int(d, "flags", "flag_entry", s.flag_entry);
  testing::set_int(d, "flags", "flagbailout", s.flagbailout);
  auto mp = testing::entry_economy({N1, N2, 3, 5}, dir.path(), std::move(d));
  Model& m = *mp;
  for (int i = 1; i <= N1; i++) m.BankMatch_1(i, static_cast<int>(m.BankingSupplier_1(i))) = 1;
  for (int j = 1; j <= N2; j++) m.BankMatch_2(j, static_cast<int>(m.BankingSupplier_2(j))) = 1;
  for (int b = 1; b <= NB; b++) {
    m.Bank_active(b) = 1;
    m.NL_1(b) = m.NL_2(b) = 0;
    for (int i = 1; i <= N1; i++) m.NL_1(b) += m.BankMatch_1(i, b);
    for (int j = 1; j <= N2; j++) m.NL_2(b) += m.BankMatch_2(j, b);
  }
  testing::set_households(m, s.households);
  testing::exit_kfirm(m, 3);
  testing::exit_cfirm(m, 5);
  testing::exit_cfirm(m, 17, s.baddebt);
  m.baddebt_b(7) = s.baddebt;
  for (int j = 3; j <= N2; j += 3) {
    m.Loans_2(1, j) = 20 + j % 7;
    m.Loans_b(1, static_cast<int>(m.BankingSupplier_2(j))) += m.Loans_2(1, j);
  }
  m.r = 0.01;
  m.r_cbreserves = 0.0001;
  m.r_bonds = 0.008;
  m.GB_cb(1) = m.GB_cb(2) = 500;
  m.GB(1) = m.GB(2) = 500;
  m.G = 40;
  for (int b = 1; b <= NB; b++) {
    m.GB_b(1, b) = m.GB_b(2, b) = 50 + b;
    m.GB(1) += m.GB_b(1, b);
    m.GB(2) += m.GB_b(1, b);
    m.Advances_b(1, b) = m.Advances_b(2, b) = b % 3 == 0 ? 30 : 0;
    m.NW_b(2, b) = 300 + 10 * b;  // bank 10 is the richest
    m.Reserves_b(1, b) = m.NW_b(2, b) - m.baddebt_b(b) - m.GB_b(1, b) - m.Loans_b(1, b) +
                         m.Deposits(1, b) + m.Advances_b(1, b);
    m.Reserves_b(2, b) = m.Reserves_b(1, b);
    m.Reserves(1) += m.Reserves_b(1, b);
    m.Advances(1) += m.Advances_b(1, b);
    for (Matrix* x : {&m.Deposits, &m.Deposits_hb, &m.Loans_b}) (*x)(2, b) = (*x)(1, b);
  }
  return mp;
}

double sum_row1(const Matrix& x, int n) {
  double s = 0;
  for (int k = 1; k <= n; k++) s += x(1, k);
  return s;
}

// A taken-over bank keeps the flows it booked this period; the acquirer books them too.
double sum_active(const Model& m, const RowVector& x) {
  double s = 0;
  for (int b = 1; b <= NB; b++)
    if (m.Bank_active(b) == 1) s += x(b);
  return s;
}

TEST(EntryAndBanks, MoneyIsOnlyMovedOrBookedAndEveryBanksBooksStayConsistent) {
  const Scenario scenarios[] = {
      {"households pay; bank 7 recapitalised", 1e6, 0, 0, 1000, false},
      {"households pay; bank 7 taken over by the richest", 1e6, 0, 1, 500, true},
      {"households short, banks bear it; taken over", 5, 1, 1, 500, true},
      {"households short, government bears it; recapitalised", 5, 0, 0, 1000, false},
      {"loss too large for any bank: recapitalised after all", 1e6, 0, 1, 3000, false},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    auto mp = banked_economy(dir, s);
    Model& m = *mp;
    const Model before = m;

    ::testing::internal::CaptureStderr();  // the notices
    ENTRYEXIT(m);
    BANKING(m);
    BAILOUT(m);
    GOV_BUDGET(m);
    SETTLEMENT(m);
    ::testing::internal::GetCapturedStderr();

    // the fixture does what it is meant to
    ASSERT_EQ(m.counter_bankfailure, 1);
    ASSERT_GT(m.capitalRecovered(7), 0);
    if (s.households < 100) {
      ASSERT_GT(s.flag_entry == 1 ? sum_active(m, m.LossEntry_b) : m.EntryCosts, 0);
      ASSERT_GT(s.flag_entry == 1 ? sum_active(m, m.LossEntry_b) : m.BankTransfer,
                s.flag_entry == 1 ? m.capitalRecovered(7) : 0);  // unpaid capital too
    }

    const double tol = 1e-9;
    // Money enters the deposits only as entry costs paid by the government, deposits the
    // banks create against their own losses, and bank dividends; it leaves them as the
    // capital value households pay to banks.
    const double d_deposits = sum_row1(m.Deposits, NB) - sum_row1(before.Deposits, NB);
    EXPECT_NEAR(d_deposits,
                m.EntryCosts + sum_active(m, m.LossEntry_b) - sum_active(m, m.capitalRecovered) +
                    sum_active(m, m.Dividends_b),
                tol);
    double depositors = m.Deposits_h(1);
    for (int i = 1; i <= N1; i++) depositors += m.Deposits_1(1, i);
    for (int j = 1; j <= N2; j++) depositors += m.Deposits_2(1, j);
    EXPECT_NEAR(sum_row1(m.Deposits, NB), depositors, tol);
    EXPECT_NEAR(sum_row1(m.Deposits_hb, NB), m.Deposits_h(1), tol);

    // Between banks the payments net out: what the banks gained in reserves net of advances
    // came from the government (entry costs, the unpaid capital among them, and bailouts,
    // interest and bonds) and the central bank.
    double net_in = 0;
    for (int b = 1; b <= NB; b++)
      if (m.Bank_active(b) == 1) net_in += m.Inflows(b) - m.Outflows(b);
    const double d_bonds = sum_row1(m.GB_b, NB) - sum_row1(before.GB_b, NB);
    EXPECT_NEAR(net_in,
                m.EntryCosts + m.Bailout + m.InterestReserves - m.InterestAdvances -
                    sum_active(m, m.Taxes_b) + sum_active(m, m.InterestBonds_b) - d_bonds,
                tol);
    EXPECT_NEAR(m.Reserves(1) - m.Advances(1),
                before.Reserves(1) - before.Advances(1) + net_in, tol);
    EXPECT_NEAR(m.Reserves(1), sum_row1(m.Reserves_b, NB), tol);
    EXPECT_NEAR(m.Advances(1), sum_row1(m.Advances_b, NB), tol);
    EXPECT_NEAR(m.GB(1), sum_row1(m.GB_b, NB) + m.GB_cb(1), tol);

    // Every active bank: net worth as booked equals its balance sheet, and its deposits and
    // loans are those of its clients.
    for (int b = 1; b <= NB; b++) {
      SCOPED_TRACE(b);
      double clients = m.Deposits_hb(1, b) + m.Deposits_eb(1, b), loans = 0;
      for (int i = 1; i <= N1; i++)
        if (m.BankingSupplier_1(i) == b) clients += m.Deposits_1(1, i);
      for (int j = 1; j <= N2; j++)
        if (m.BankingSupplier_2(j) == b) {
          clients += m.Deposits_2(1, j);
          loans += m.Loans_2(1, j);
        }
      EXPECT_NEAR(m.Deposits(1, b), clients, tol);
      EXPECT_NEAR(m.Loans_b(1, b), loans, tol);
      if (m.Bank_active(b) != 1) continue;
      EXPECT_NEAR(m.NW_b(1, b),
                  m.Reserves_b(1, b) + m.GB_b(1, b) + m.Loans_b(1, b) - m.Deposits(1, b) -
                      m.Advances_b(1, b),
                  tol);
      EXPECT_GT(m.NW_b(1, b), 0);
    }

    // The failed bank: recapitalised, or gone with all its clients to the richest bank.
    if (s.bank7_taken_over) {
      EXPECT_EQ(m.Bank_active(7), 0);
      EXPECT_EQ(m.Bailout, 0);
      EXPECT_EQ(m.NL_2(7) + m.NL_1(7), 0);
      EXPECT_EQ(m.NL_2(10), before.NL_2(10) + before.NL_2(7));
      for (const Matrix* x : {&m.Deposits, &m.Loans_b, &m.Reserves_b, &m.Advances_b, &m.GB_b})
        EXPECT_EQ((*x)(1, 7), 0);
      for (int j = 1; j <= N2; j++) {
        if (before.BankingSupplier_2(j) != 7) continue;
        EXPECT_EQ(m.BankingSupplier_2(j), 10) << j;
        EXPECT_EQ(m.BankMatch_2(j, 10), 1) << j;
        EXPECT_EQ(m.BankMatch_2(j, 7), 0) << j;
      }
    } else {
      EXPECT_EQ(m.Bank_active(7), 1);
      EXPECT_GT(m.Bailout_b(7), 0);
      EXPECT_EQ(m.Bailout, m.Bailout_b(7));
    }

    // every leaver is replaced under its index and at its bank
    EXPECT_EQ(m.BankingSupplier_1(3), before.BankingSupplier_1(3));
    EXPECT_GT(m.Deposits_1(1, 3), 0);
    EXPECT_EQ(m.nclient(3), m.step);
    for (int j : {5, 17}) {
      EXPECT_GE(m.n_mach(j), 1) << j;
      EXPECT_GE(m.fornit(j), 1) << j;
      EXPECT_GT(m.f2(1, j), 0) << j;
      EXPECT_GT(m.Deposits_2(1, j), 0) << j;
    }
  }
}

}  // namespace
}  // namespace tarvo
