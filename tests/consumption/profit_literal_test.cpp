// The C-firms' accounts as the step takes them (totals, the firm's deposit and its bank's
// entries in locals, the profit from the terms at hand) against the literal form
// with every access checked: the same bits everywhere, for short deposits, firms already
// leaving, ties, zeros, NaN and infinities, and the same stop for a negative deposit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "consumption/economy.hpp"
#include "consumption/profit_detail.hpp"
#include "core/report.hpp"

namespace tarvo::testing {
namespace {

// Each seed builds two equal economies, runs c_firm_accounts on one with literal false and on the
// other with literal true, and compares the stop texts and then the accounts. The inputs come from
// fill, which must get the same seed for both models. The comparison follows a stop too, so
// whatever was written before the stop has to agree as well.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The generator is local, so equal seeds give equal models. A draw added in the middle shifts the
// ones after it.
void fill(Model& m, unsigned seed, bool negative_deposit) {
  std::mt19937 g(seed);
  // The order matters: pick(n) draws from the first n values. pick(9) stops at 100, and 0.1, -1,
  // inf and nan come only with pick(all).
  const double values[] = {0, -0.0, 0.5, 1, 1, 2, 3, 10, 100, 0.1, -1, inf, nan};
  auto pick = [&](int n) { return values[g() % static_cast<unsigned>(n)]; };
  constexpr int all = sizeof values / sizeof values[0];
  const int nb = static_cast<int>(m.NB);
  m.c_en(1) = 0.5;
  m.t_CO2 = (seed % 3) * 0.25;
  m.p.aliq = 0.1;
  m.p.d2 = 0.8;
  m.p.repayment_share = 0.1;
  for (int b = 1; b <= nb; b++) {
    m.Deposits(1, b) = 1000 * b;
    m.Loans_b(1, b) = 500 * b;
    m.Outflows(b) = 1;
    m.LoanInterest(b) = 2;
  }
  for (int j = 1; j <= m.p.N2; j++) {
    // Forty firms share three banks, so a bank's entries build up over many firms and depend on
    // their order.
    m.BankingSupplier_2(j) = 1 + static_cast<int>(g() % static_cast<unsigned>(nb));
    // mostly finite and non-negative, now and then anything
    const int common = g() % 8 == 0 ? all : 9;
    // Small deposits leave firms short: 3 x 0.5 = 1.5 cannot cover an energy demand of 10 at c_en
    // 0.5. With the full list, 3 x -1 = -3 can turn up even when negative_deposit is false.
    m.Deposits_2(1, j) = 3 * pick(common);
    m.S2(1, j) = pick(common) * 20;
    m.Wages_2(j) = pick(common) * 5;
    m.D2_en(j) = pick(common);
    m.N(1, j) = pick(common);
    m.p2(j) = 1 + pick(9);
    m.Inventories(2, j) = pick(common);
    m.Loans_2(1, j) = pick(common) * 10;
    m.r_deb_h(j) = 0.01 * pick(9);
    m.exiting_2(j) = g() % 5 == 0;
    m.InterestDeposits_2(j) = pick(common) * 0.1;
    m.deltaCapitalStock(1, j) = pick(common);
    m.Investment_2(j) = pick(common);
    m.Emiss2(j) = pick(common);
  }
  // Comes after the loop, which would otherwise overwrite the -1.
  if (negative_deposit) m.Deposits_2(1, 1 + static_cast<int>(g() % static_cast<unsigned>(m.p.N2))) = -1;
}

// An empty string means no stop. Exceptions other than ModelError pass through and fail the test.
std::string run(Model& m, bool literal) {
  try {
    profit_detail::c_firm_accounts(m, literal);
  } catch (const ModelError& e) {
    return e.console_text;
  }
  return "";
}

// Plain == would not do here: it takes 0 and -0.0 as equal and NaN as different from itself.
void expect_same(const Model& a, const Model& b, unsigned seed) {
  const int N2 = a.p.N2, nb = static_cast<int>(a.NB);
  auto rows = [&](const RowVector& x, const RowVector& y, const char* name) {
    for (int j = 1; j <= x.Ncols(); j++)
      EXPECT_TRUE(same_bits(x(j), y(j))) << name << " " << j << " seed " << seed;
  };
  // Row 2 is not compared, such as the Inventories(2, j) that fill sets.
  auto row1 = [&](const Matrix& x, const Matrix& y, const char* name, int n) {
    for (int j = 1; j <= n; j++)
      EXPECT_TRUE(same_bits(x(1, j), y(1, j))) << name << " " << j << " seed " << seed;
  };
  row1(a.Deposits_2, b.Deposits_2, "Deposits_2", N2);
  row1(a.Inventories, b.Inventories, "Inventories", N2);
  row1(a.Loans_2, b.Loans_2, "Loans_2", N2);
  row1(a.DebtService_2, b.DebtService_2, "DebtService_2", N2);
  row1(a.Deposits, b.Deposits, "Deposits", nb);
  row1(a.Loans_b, b.Loans_b, "Loans_b", nb);
  rows(a.Outflows, b.Outflows, "Outflows");
  rows(a.LoanInterest, b.LoanInterest, "LoanInterest");
  rows(a.dNm, b.dNm, "dNm");
  rows(a.EnergyPayments_2, b.EnergyPayments_2, "EnergyPayments_2");
  rows(a.mol, b.mol, "mol");
  rows(a.LoanInterest_2, b.LoanInterest_2, "LoanInterest_2");
  rows(a.Pi2, b.Pi2, "Pi2");
  rows(a.DebtRemittances2, b.DebtRemittances2, "DebtRemittances2");
  rows(a.Taxes_CO2_2, b.Taxes_CO2_2, "Taxes_CO2_2");
  rows(a.Taxes_2, b.Taxes_2, "Taxes_2");
  rows(a.Dividends_2, b.Dividends_2, "Dividends_2");
  rows(a.exiting_2, b.exiting_2, "exiting_2");
  rows(a.exit_payments2, b.exit_payments2, "exit_payments2");
  // sa and sb pair up by position, and a failure reports only that position: total 2 is Taxes. A
  // new total needs both lists and the loop bound changed.
  const double sa[] = {a.EnergyPayments, a.Taxes_CO2, a.Taxes, a.Divtot_2, a.Dividends(1), a.Pitot2};
  const double sb[] = {b.EnergyPayments, b.Taxes_CO2, b.Taxes, b.Divtot_2, b.Dividends(1), b.Pitot2};
  for (int k = 0; k < 6; k++) EXPECT_TRUE(same_or_nan(sa[k], sb[k])) << "total " << k << " seed " << seed;
}

TEST(ProfitLiteral, CFirmAccountsSameAsTheLiteralForm) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 60; seed++) {
    auto a = economy(dir, 2, 40, 3), b = economy(dir, 2, 40, 3);
    const bool negative = seed % 10 == 0;
    fill(*a, seed, negative);
    fill(*b, seed, negative);
    const std::string stop_a = run(*a, false), stop_b = run(*b, true);
    EXPECT_EQ(stop_a, stop_b) << seed;
    // Without this check, two runs that both missed the negative deposit would agree on an empty
    // text.
    if (negative) {
      EXPECT_NE(stop_a, "") << seed;
    }
    expect_same(*a, *b, seed);
  }
}

}  // namespace
}  // namespace tarvo::testing
