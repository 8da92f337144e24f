// Ratings and loan rates against the literal procedure: every column lifted non-client by
// non-client above the largest value so far, every rank found by a search for the smallest
// value (the last among equals), every firm rated through each of its marks. Cases with many ties, signed zeros, infinite,
// undefined and huge ratios, firms with no mark, several marks or a mark other than 1.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "finance/bank_fixture.hpp"
#include "finance/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

void literal_loanrates(Model& m) {
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);
  for (int j = 1; j <= N2; ++j)
    m.DebtServiceToSales2(j) = m.DebtService_2(2, j) / (m.S2(2, j) + m.tolerance);
  for (int b = 1; b <= nb; ++b) {
    double top = m.DebtServiceToSales2(1);
    for (int j = 1; j <= N2; ++j) {
      m.DebtServiceToSales2_bank(j, b) = m.DebtServiceToSales2(j);
      if (m.DebtServiceToSales2(j) > top) top = m.DebtServiceToSales2(j);
    }
    for (int j = 1; j <= N2; ++j) {
      if (m.BankMatch_2(j, b) == 0) {
        const double lifted = 1 + top;
        m.DebtServiceToSales2_bank(j, b) = lifted;
        if (lifted > top) top = lifted;
      }
    }
  }
  for (int b = 1; b <= nb; ++b) {
    RowVector& temp = m.DebtServiceToSales2_temp;
    for (int j = 1; j <= N2; ++j) temp(j) = m.DebtServiceToSales2_bank(j, b);
    for (int r = 1; r <= N2; ++r) {
      m.DS2_min = temp.Minimum1(m.DS2_min_index);
      m.DS2_rating(m.DS2_min_index, b) = r;
      temp(m.DS2_min_index) = 1 + temp.Maximum();
    }
  }
  for (int j = 1; j <= N2; ++j) {
    for (int b = 1; b <= nb; ++b) {
      if (m.BankMatch_2(j, b) != 1) continue;
      m.k(j) = m.DS2_rating(j, b);
      const double q = m.NL_2(b);
      if (m.k(j) <= 0.25 * q)
        m.r_deb_h(j) = m.r_deb(b);
      else if (m.k(j) <= 0.5 * q)
        m.r_deb_h(j) = m.r_deb(b) * (1 + m.p.k_const);
      else if (m.k(j) <= 0.75 * q)
        m.r_deb_h(j) = m.r_deb(b) * (1 + 2 * m.p.k_const);
      else
        m.r_deb_h(j) = m.r_deb(b) * (1 + 3 * m.p.k_const);
    }
  }
}

using testing::same_bits;

// A random economy of 12 C-firms; `kind` picks the ratios: 0 few levels, 1 with signed
// zeros and negative debt service, 2 with an infinite or undefined ratio, 3 with huge ones.
void random_case(Model& m, unsigned seed, int kind) {
  std::mt19937 gen(seed);
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 1; j <= N2; ++j) {
    for (int b = 1; b <= nb; ++b) m.BankMatch_2(j, b) = 0;
    const unsigned marks = gen() % 10;
    if (marks == 0) continue;  // a firm without a bank
    m.BankMatch_2(j, 1 + static_cast<int>(gen() % nb)) = 1;
    if (marks == 1) m.BankMatch_2(j, 1 + static_cast<int>(gen() % nb)) = 1;  // maybe two
    if (marks == 2) m.BankMatch_2(j, 1 + static_cast<int>(gen() % nb)) = 2;  // not a plain 1
  }
  for (int b = 1; b <= nb; ++b) {
    m.NL_2(b) = static_cast<double>(gen() % 14);
    m.r_deb(b) = 0.01 * static_cast<double>(1 + gen() % 5);
  }
  m.p.k_const = 0.1;
  for (int j = 1; j <= N2; ++j) {
    double ds = static_cast<double>(gen() % 3);
    double s2 = (gen() % 4 == 0) ? 0.0 : 1.0 + static_cast<double>(gen() % 2);
    if (kind == 1) {
      if (gen() % 3 == 0) ds = -ds;
      if (gen() % 4 == 0) s2 = -m.tolerance;  // 0 / -0: undefined; 1 / -0: -inf
      if (gen() % 4 == 0) ds = -0.0;
    }
    if (kind == 2 && gen() % 6 == 0) ds = gen() % 2 ? inf : nan;
    if (kind == 3 && gen() % 5 == 0) ds = gen() % 2 ? 4503599627370496.0 : -1e300;
    m.DebtService_2(2, j) = ds;
    m.S2(2, j) = s2;
    for (int b = 1; b <= nb; ++b) m.DS2_rating(j, b) = 90 + j;  // last period's ranks
    m.k(j) = -1;
    m.r_deb_h(j) = -1;
  }
}

void expect_same(const Model& x, const Model& y, const std::string& what) {
  const int N2 = x.p.N2, nb = static_cast<int>(x.NB);
  for (int j = 1; j <= N2; ++j) {
    for (int b = 1; b <= nb; ++b) {
      EXPECT_TRUE(same_bits(x.DS2_rating(j, b), y.DS2_rating(j, b)))
          << what << " rank of firm " << j << " at bank " << b;
      EXPECT_TRUE(same_bits(x.DebtServiceToSales2_bank(j, b), y.DebtServiceToSales2_bank(j, b)))
          << what << " lifted ratio of firm " << j << " at bank " << b;
    }
    EXPECT_TRUE(same_bits(x.DebtServiceToSales2(j), y.DebtServiceToSales2(j))) << what;
    EXPECT_TRUE(same_bits(x.DebtServiceToSales2_temp(j), y.DebtServiceToSales2_temp(j)))
        << what << " firm " << j;
    EXPECT_TRUE(same_bits(x.k(j), y.k(j))) << what << " firm " << j;
    EXPECT_TRUE(same_bits(x.r_deb_h(j), y.r_deb_h(j))) << what << " firm " << j;
  }
  EXPECT_TRUE(same_bits(x.DS2_min, y.DS2_min)) << what;
  EXPECT_EQ(x.DS2_min_index, y.DS2_min_index) << what;
}

TEST(LoanRates, EveryStateLikeTheLiteralProcedure) {
  for (int nb : {1, 3, 4}) {
    TempDir dir;
    auto literal = bank_model(dir, nb), fast = bank_model(dir, nb);
    for (int kind = 0; kind < 4; ++kind) {
      for (unsigned trial = 0; trial < 60; ++trial) {
        const unsigned seed = 1000 * static_cast<unsigned>(nb) + 100 * kind + trial;
        random_case(*literal, seed, kind);
        random_case(*fast, seed, kind);
        literal_loanrates(*literal);
        LOANRATES(*fast);
        expect_same(*literal, *fast,
                    "banks " + std::to_string(nb) + " kind " + std::to_string(kind) +
                        " trial " + std::to_string(trial));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Ratios just below the range where adding 1 increases a double: the bank with two
// non-clients sorts its clients, while the lifted values of a bank with eight leave that
// range and it ranks by the search itself.
TEST(LoanRates, OneBankSortsWhileAnotherSearchesLikeTheLiteralProcedure) {
  TempDir dir;
  auto literal = bank_model(dir, 2), fast = bank_model(dir, 2);
  for (Model* m : {literal.get(), fast.get()}) {
    random_case(*m, 77, 0);
    for (int j = 1; j <= 12; ++j) {
      m->BankMatch_2(j, 1) = j == 2 || j == 7 ? 0 : 1;
      m->BankMatch_2(j, 2) = j % 3 == 0 ? 1 : 0;
      m->S2(2, j) = 1;
      m->DebtService_2(2, j) = j % 4;
    }
    m->DebtService_2(2, 5) = (4503599627370496.0 - 6) * (1 + m->tolerance);
  }
  literal_loanrates(*literal);
  LOANRATES(*fast);
  expect_same(*literal, *fast, "one bank sorts, one searches");
}

// Banks with many clients (sorted by other means than short lists) and more banks than fit
// one word of marks; marks that are a NaN (a client without a rate) or a signed zero (not a
// client).
TEST(LoanRates, ManyClientsAndManyBanksLikeTheLiteralProcedure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int nb : {2, 70}) {
    TempDir dir;
    auto d = small_document();
    set_int(d, "params", "N2", 90);
    auto literal = sized_model(d, dir.path()), fast = sized_model(d, dir.path());
    for (Model* m : {literal.get(), fast.get()}) {
      set_banks(*m, nb);
      m->tolerance = 1e-6;
    }
    for (int kind = 0; kind < 4; ++kind) {
      for (unsigned trial = 0; trial < 8; ++trial) {
        const unsigned seed = 7000 + 100 * static_cast<unsigned>(nb) + 10 * kind + trial;
        for (Model* m : {literal.get(), fast.get()}) {
          random_case(*m, seed, kind);
          std::mt19937 gen(seed);
          for (int j = 1; j <= 90; j += 1 + static_cast<int>(gen() % 9)) {
            const int b = 1 + static_cast<int>(gen() % static_cast<unsigned>(nb));
            m->BankMatch_2(j, b) = gen() % 2 ? nan : -0.0;
          }
        }
        literal_loanrates(*literal);
        LOANRATES(*fast);
        expect_same(*literal, *fast,
                    "banks " + std::to_string(nb) + " kind " + std::to_string(kind) +
                        " trial " + std::to_string(trial));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::testing
