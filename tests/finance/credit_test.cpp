// Deposit interest, credit ceilings, ratings and loan rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "finance/bank_fixture.hpp"
#include "finance/steps.hpp"

namespace tarvo::testing {
namespace {

// Two banks: K-firm 1 and C-firms 1..5 at bank 1, the others at bank 2; bank books consistent.
std::unique_ptr<Model> two_bank_depositors(const TempDir& dir) {
  auto m = bank_model(dir, 2);
  for (int i = 2; i <= 3; ++i) match_k_firm(*m, i, 2);
  for (int j = 6; j <= 12; ++j) match_c_firm(*m, j, 2);
  count_clients(*m);
  m->r_depo = 0.25;
  for (int i = 1; i <= 3; ++i) {
    m->Deposits_1(2, i) = 4 * i;
    m->Deposits_1(1, i) = 4 * i + 8;  // payments already booked this period stay
  }
  for (int j = 1; j <= 12; ++j) m->Deposits_2(1, j) = m->Deposits_2(2, j) = 8 * j;
  m->Deposits_h(1) = m->Deposits_h(2) = 64;
  m->Deposits_e(1) = m->Deposits_e(2) = 32;
  const double hb[] = {48, 16}, eb[] = {8, 24};
  for (int b = 1; b <= 2; ++b) {
    m->Deposits_hb(1, b) = m->Deposits_hb(2, b) = hb[b - 1];
    m->Deposits_eb(1, b) = m->Deposits_eb(2, b) = eb[b - 1];
    m->Deposits(1, b) = hb[b - 1] + eb[b - 1];
  }
  for (int i = 1; i <= 3; ++i)
    m->Deposits(1, static_cast<int>(m->BankingSupplier_1(i))) += m->Deposits_1(1, i);
  for (int j = 1; j <= 12; ++j)
    m->Deposits(1, static_cast<int>(m->BankingSupplier_2(j))) += m->Deposits_2(1, j);
  return m;
}

double client_deposits(const Model& m, int b) {
  double s = m.Deposits_hb(1, b) + m.Deposits_eb(1, b);
  for (int i = 1; i <= m.p.N1; ++i)
    if (m.BankMatch_1(i, b) == 1) s += m.Deposits_1(1, i);
  for (int j = 1; j <= m.p.N2; ++j)
    if (m.BankMatch_2(j, b) == 1) s += m.Deposits_2(1, j);
  return s;
}

TEST(DepositInterest, CreditsLastPeriodsDepositsThroughTheDepositorsBank) {
  TempDir dir;
  auto m = two_bank_depositors(dir);
  const double before[] = {m->Deposits(1, 1), m->Deposits(1, 2)};
  DEPOSITINTEREST(*m);

  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(m->InterestDeposits_1(i), i);
    EXPECT_EQ(m->Deposits_1(1, i), 5 * i + 8);
  }
  for (int j = 1; j <= 12; ++j) {
    EXPECT_EQ(m->InterestDeposits_2(j), 2 * j);
    EXPECT_EQ(m->Deposits_2(1, j), 10 * j);
  }
  EXPECT_EQ(m->InterestDeposits_h, 16);
  EXPECT_EQ(m->Deposits_h(1), 80);
  EXPECT_EQ(m->InterestDeposits_e, 8);
  EXPECT_EQ(m->Deposits_e(1), 40);
  // bank 1: K-firm 1, C-firms 1..5, households 48, energy 8; bank 2 the rest
  EXPECT_EQ(m->InterestDeposits(1), 1 + 2 * 15 + 12 + 2);
  EXPECT_EQ(m->InterestDeposits(2), 5 + 2 * 63 + 4 + 6);
  EXPECT_EQ(m->Deposits_hb(1, 1), 60);
  EXPECT_EQ(m->Deposits_eb(1, 2), 30);
  EXPECT_EQ(m->DepositShare_h(1), 0.75);
  EXPECT_EQ(m->DepositShare_h(2), 0.25);
  EXPECT_EQ(m->DepositShare_e(1), 0.25);
  EXPECT_EQ(m->DepositShare_e(2), 0.75);
  // the books stay consistent: each bank's deposits rise by the interest it pays and still
  // equal what its depositors hold; the household and energy splits add up to their totals
  for (int b = 1; b <= 2; ++b) {
    EXPECT_EQ(m->Deposits(1, b) - before[b - 1], m->InterestDeposits(b)) << "bank " << b;
    EXPECT_EQ(m->Deposits(1, b), client_deposits(*m, b)) << "bank " << b;
  }
  EXPECT_EQ(m->Deposits_hb(1, 1) + m->Deposits_hb(1, 2), m->Deposits_h(1));
  EXPECT_EQ(m->Deposits_eb(1, 1) + m->Deposits_eb(1, 2), m->Deposits_e(1));
}

TEST(DepositInterest, SharesFallBackToCapacitiesWhereNoDepositsAreLeft) {
  TempDir dir;
  auto m = two_bank_depositors(dir);
  // capacities (K, C): bank 1 (1, 5), bank 2 (2, 7) of 15 firms
  for (int b = 1; b <= 2; ++b) m->Deposits_hb(1, b) = m->Deposits_hb(2, b) = 0;
  m->Deposits_h(1) = m->Deposits_h(2) = 0;
  DEPOSITINTEREST(*m);
  EXPECT_EQ(m->DepositShare_h(1), 6.0 / 15.0);
  EXPECT_EQ(m->DepositShare_h(2), 9.0 / 15.0);
  EXPECT_EQ(m->DepositShare_e(1), 0.25);  // energy deposits still split by holdings
  EXPECT_EQ(m->DepositShare_e(2), 0.75);
}

TEST(TotCredit, CeilingIsNetWorthOverAFragilityScaledBuffer) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  m->p.beta_basel = 2;
  m->p.credit_multiplier = 0.5;
  m->NW_b(1, 1) = 10;
  m->NW_b(1, 2) = 30;
  m->NW_b(2, 1) = m->NW_b(2, 2) = 99;
  m->Fragility(2) = 0.5;
  TOTCREDIT(*m);
  EXPECT_EQ(m->buffer(1), 0.5);
  EXPECT_EQ(m->buffer(2), 1.0);
  EXPECT_EQ(m->BaselBankCredit(1), 20);
  EXPECT_EQ(m->BaselBankCredit(2), 30);
  EXPECT_EQ(m->BankCredit(1), 20);
  EXPECT_EQ(m->BankCredit(2), 30);
}

TEST(LoanRates, OneBankRanksAllFirmsWithTiesToTheHighestIndexAndRatesByQuartile) {
  TempDir dir;
  auto m = bank_model(dir, 1);
  m->r_deb(1) = 0.25;
  m->p.k_const = 0.5;
  for (int j = 1; j <= 12; ++j) {
    m->S2(2, j) = 100;
    m->DebtService_2(2, j) = j;
    m->S2(1, j) = 1;  // this period's values are not used
    m->DebtService_2(1, j) = 1000 - j;
  }
  for (int j : {2, 5, 9}) m->DebtService_2(2, j) = 0;  // no debt: ratio 0
  m->DebtService_2(2, 11) = 10;                        // tied with firm 10
  LOANRATES(*m);

  EXPECT_EQ(m->DebtServiceToSales2(9), 0);
  EXPECT_EQ(m->DebtServiceToSales2(3), 3 / (100 + 1e-6));
  // rank of firm j, and its rate class (quartiles of NL_2 = 12: 3, 6, 9)
  const int rank[] = {0, 4, 3, 5, 6, 2, 7, 8, 9, 1, 11, 10, 12};
  const double rate[] = {0,   0.375, 0.25, 0.375, 0.375, 0.25, 0.5,
                         0.5, 0.5,   0.25, 0.625, 0.625, 0.625};
  for (int j = 1; j <= 12; ++j) {
    EXPECT_EQ(m->DS2_rating(j, 1), rank[j]) << "firm " << j;
    EXPECT_EQ(m->k(j), rank[j]) << "firm " << j;
    EXPECT_EQ(m->r_deb_h(j), rate[j]) << "firm " << j;
  }
  // the last minimum found is the worst-rated firm's ratio
  EXPECT_EQ(m->DS2_min_index, 12);
  EXPECT_EQ(m->DS2_min, 12 / (100 + 1e-6));
}

TEST(LoanRates, ClientsRankAheadOfNonClientsAndQuartilesUseTheBanksCapacity) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  for (int j = 2; j <= 12; j += 2) match_c_firm(*m, j, 2);
  count_clients(*m);
  m->NL_2(2) = 12;  // capacity above the six clients, as after a take-over
  m->r_deb(1) = 0.25;
  m->r_deb(2) = 0.5;
  m->p.k_const = 0.5;
  for (int j = 1; j <= 12; ++j) {
    m->S2(2, j) = 100;
    m->DebtService_2(2, j) = 13 - j;  // the higher the index, the better the ratio
  }
  LOANRATES(*m);

  // bank 1 serves the odd firms: 11, 9, ..., 1 first, then the even ones in index order
  const int rank1[] = {0, 6, 7, 5, 8, 4, 9, 3, 10, 2, 11, 1, 12};
  const int rank2[] = {0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 2, 12, 1};
  for (int j = 1; j <= 12; ++j) {
    EXPECT_EQ(m->DS2_rating(j, 1), rank1[j]) << "firm " << j;
    EXPECT_EQ(m->DS2_rating(j, 2), rank2[j]) << "firm " << j;
  }
  // each non-client is placed one above the largest value before it
  const double top = 12 / (100 + 1e-6);
  EXPECT_EQ(m->DebtServiceToSales2_bank(2, 1), 1 + top);
  EXPECT_EQ(m->DebtServiceToSales2_bank(4, 1), 1 + (1 + top));
  EXPECT_EQ(m->DebtServiceToSales2_bank(1, 2), 1 + top);
  EXPECT_EQ(m->DebtServiceToSales2_bank(3, 2), 1 + (1 + top));
  EXPECT_EQ(m->DebtServiceToSales2_bank(12, 2), 1 / (100 + 1e-6));
  // bank 1 (capacity 6): 1.5, 3, 4.5; bank 2 (capacity 12): 3, 6, 9
  const double rate[] = {0, 0.625, 0.75, 0.625, 0.75, 0.5, 0.75, 0.375, 0.5, 0.375, 0.5, 0.25, 0.5};
  for (int j = 1; j <= 12; ++j) {
    EXPECT_EQ(m->k(j), j % 2 ? rank1[j] : rank2[j]) << "firm " << j;
    EXPECT_EQ(m->r_deb_h(j), rate[j]) << "firm " << j;
  }
}

TEST(LoanRates, FirmWithoutSalesHasAFiniteRatioAndRanksLast) {
  TempDir dir;
  auto m = bank_model(dir, 1);
  m->DebtService_2(2, 4) = 1;  // all others: no debt, no sales
  LOANRATES(*m);
  EXPECT_TRUE(std::isfinite(m->DebtServiceToSales2(4)));
  EXPECT_GT(m->DebtServiceToSales2(4), 1e5);
  EXPECT_EQ(m->DS2_rating(4, 1), 12);
  for (int j = 12, r = 1; j >= 1; --j)
    if (j != 4) {
      EXPECT_EQ(m->DS2_rating(j, 1), r++) << "firm " << j;
    }
}

TEST(LoanRates, AnInfiniteRatioLeavesTheRanksAsTheRepeatedSearchDoes) {
  // Once every value is infinite, lifting a value no longer moves it above the others: the
  // search then picks the last firm again and the infinite one keeps last period's rank.
  TempDir dir;
  auto m = bank_model(dir, 1);
  for (int j = 1; j <= 12; ++j) {
    m->S2(2, j) = 1;
    m->DebtService_2(2, j) = j;
    m->DS2_rating(j, 1) = 99;
  }
  m->DebtService_2(2, 4) = std::numeric_limits<double>::infinity();
  LOANRATES(*m);
  const int rank[] = {0, 1, 2, 3, 99, 4, 5, 6, 7, 8, 9, 10, 12};
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(m->DS2_rating(j, 1), rank[j]) << "firm " << j;
  EXPECT_EQ(m->DS2_min_index, 12);
  EXPECT_EQ(m->DS2_min, std::numeric_limits<double>::infinity());
}

// The ranking as the model states it: take the smallest (last of equals), lift it one above
// the largest, repeat.
void reference_ranks(Model& m, Matrix& rating, RowVector& temp, double& last_min, int& last_index) {
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);
  Matrix col = m.DebtServiceToSales2_bank;
  for (int b = 1; b <= nb; ++b) {
    for (int j = 1; j <= N2; ++j) col(j, b) = m.DebtServiceToSales2(j);
    for (int j = 1; j <= N2; ++j)
      if (m.BankMatch_2(j, b) == 0) col(j, b) = 1 + col.Column(b).Maximum();
  }
  for (int b = 1; b <= nb; ++b) {
    temp = col.Column(b).t();
    for (int r = 1; r <= N2; ++r) {
      last_min = temp.Minimum1(last_index);
      rating(last_index, b) = r;
      temp(last_index) = 1 + temp.Maximum();
    }
  }
}

TEST(LoanRates, RanksMatchTheRepeatedSearchWithManyTies) {
  TempDir dir;
  auto m = bank_model(dir, 3);
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    for (int j = 1; j <= 12; ++j) {
      match_c_firm(*m, j, 1 + static_cast<int>(gen() % 3));
      m->DebtService_2(2, j) = static_cast<double>(gen() % 3);  // many equal ratios
      m->S2(2, j) = (gen() % 4 == 0) ? 0.0 : 1.0 + static_cast<double>(gen() % 2);
    }
    count_clients(*m);
    Matrix rating = m->DS2_rating;
    RowVector temp = m->DebtServiceToSales2_temp;
    double last_min = 0;
    int last_index = 0;
    m->DebtServiceToSales2 = 0.0;
    for (int j = 1; j <= 12; ++j)
      m->DebtServiceToSales2(j) = m->DebtService_2(2, j) / (m->S2(2, j) + m->tolerance);
    reference_ranks(*m, rating, temp, last_min, last_index);

    LOANRATES(*m);
    for (int b = 1; b <= 3; ++b)
      for (int j = 1; j <= 12; ++j)
        ASSERT_EQ(m->DS2_rating(j, b), rating(j, b)) << "trial " << trial << " firm " << j;
    for (int j = 1; j <= 12; ++j) ASSERT_EQ(m->DebtServiceToSales2_temp(j), temp(j));
    ASSERT_EQ(m->DS2_min, last_min);
    ASSERT_EQ(m->DS2_min_index, last_index);
  }
}

}  // namespace
}  // namespace tarvo::testing
