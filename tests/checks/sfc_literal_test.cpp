// SFC_CHECK against its literal form (every sum in its own pass, each taken where it is
// used) on random books with ties, signed zeros, NaN and infinities: the same figures, the
// same reports in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "checks/steps.hpp"
#include "core/report.hpp"
#include "finance/bank_fixture.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {
namespace literal {

// Sums in index order; the bounds are checked once, not at every term.
double sum_row1(const Matrix& x, int n) {
  double s = 0.0;
  if (x.Nrows() >= 1 && x.Ncols() >= n) {
    const double* v = x.Store();
    for (int k = 0; k < n; k++) s += v[k];
    return s;
  }
  for (int k = 1; k <= n; k++) s += x(1, k);
  return s;
}

double sum_vec(const RowVector& x, int n) {
  double s = 0.0;
  if (x.Ncols() >= n) {
    const double* v = x.Store();
    for (int k = 0; k < n; k++) s += v[k];
    return s;
  }
  for (int k = 1; k <= n; k++) s += x(k);
  return s;
}

void inconsistent(const Model& m, const char* sector) {
  report(m,
         cat("\n\n ERROR: Stock and flow measures of net worth for ", sector,
             " are not consistent in period ", m.t),
         cat("\n Stock and flow measures of net worth for ", sector,
             " are not consistent in period ", m.t));
}

// Sectoral balances sum to zero, each sector's balance-sheet net worth equals its net worth
// carried forward with the period's flows, and aggregate net worth equals tangible assets.
// A deviation that is not a number (zero denominator) passes.
void sfc_check(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double tol = m.tolerance;
  const int t = m.t;

  // 1. Sectoral balances
  m.Balance_h = m.Wages + m.Benefits + m.InterestDeposits_h + m.Dividends(1) + m.TransferFuel -
                m.Taxes_h - m.Consumption - m.FirmTransfers;
  m.Balance_1 = sum_vec(m.Sales1, N1) + sum_vec(m.InterestDeposits_1, N1) + m.FirmTransfers_1 -
                sum_vec(m.Wages_1, N1) - sum_vec(m.EnergyPayments_1, N1) -
                sum_vec(m.Dividends_1, N1) - sum_vec(m.Taxes_1, N1) -
                sum_vec(m.Taxes_CO2_1, N1);
  m.Balance_2 = sum_vec(m.Sales2, N2) + sum_vec(m.InterestDeposits_2, N2) + m.FirmTransfers_2 -
                sum_vec(m.Wages_2, N2) - sum_vec(m.Investment_2, N2) -
                sum_vec(m.LoanInterest_2, N2) - sum_vec(m.EnergyPayments_2, N2) -
                sum_vec(m.Dividends_2, N2) - sum_vec(m.Taxes_2, N2) -
                sum_vec(m.Taxes_CO2_2, N2);
  m.Balance_b = sum_vec(m.LoanInterest, nb) + sum_vec(m.InterestBonds_b, nb) +
                sum_vec(m.InterestReserves_b, nb) + sum_vec(m.Bailout_b, nb) + m.BankTransfer -
                sum_vec(m.InterestDeposits, nb) - sum_vec(m.Taxes_b, nb) -
                sum_vec(m.InterestAdvances_b, nb) - sum_vec(m.Dividends_b, nb);
  m.Balance_e = m.EnergyPayments + m.InterestDeposits_e + m.Subsidy_Exp - m.Wages_en -
                m.Dividends_e - m.Taxes_CO2_e - m.FuelCost - m.Taxes_e_shock;
  m.Balance_cb = m.InterestAdvances + m.InterestBonds_cb - m.InterestReserves - m.TransferCB;
  m.Balance_g = m.Taxes + m.TransferCB + m.Taxes_CO2 + m.Taxes_e_shock + m.Taxes_f_shock -
                m.InterestBonds - m.Bailout - m.EntryCosts - m.G - m.Subsidy_Exp;
  m.Balance_f = m.FuelCost - m.TransferFuel - m.Taxes_f_shock;
  m.BalanceSum = m.Balance_h + m.Balance_1 + m.Balance_2 + m.Balance_b + m.Balance_e +
                 m.Balance_cb + m.Balance_g + m.Balance_f;
  const double abs_sum = std::fabs(m.Balance_h) + std::fabs(m.Balance_1) +
                         std::fabs(m.Balance_2) + std::fabs(m.Balance_b) +
                         std::fabs(m.Balance_e) + std::fabs(m.Balance_cb) +
                         std::fabs(m.Balance_g) + std::fabs(m.Balance_f);
  m.deviation = std::fabs(m.BalanceSum) / abs_sum;
  if (m.deviation > tol)
    report(m, cat("\n\n ERROR: Sectoral balances do not sum to zero in period ", t),
           cat("\n Sectoral balances do not sum to zero in period ", t));

  // 2. Banks, with this period's stock adjustment
  for (int b = 1; b <= nb; b++) {
    m.NW_b(1, b) += m.Adjustment(b);
    if (m.NW_b(1, b) <= 0 && m.Bank_active(b) == 1)
      report(m, cat("\n\n ERROR: NW of active bank ", b, " is negative in period ", t),
             cat("\n NW of active bank ", b, " is negative in period ", t));
    m.NW_b_c(b) = m.Reserves_b(1, b) + m.GB_b(1, b) + m.Loans_b(1, b) - m.Deposits(1, b) -
                  m.Advances_b(1, b);
  }
  const double nwb_c = sum_vec(m.NW_b_c, nb);
  m.deviation = std::fabs((nwb_c - sum_row1(m.NW_b, nb)) / nwb_c);
  if (m.deviation > tol) inconsistent(m, "BANKS");

  // 3. K-firms
  for (int i = 1; i <= N1; i++) {
    m.Balances_1(i) = m.InterestDeposits_1(i) + m.Sales1(i) - m.Wages_1(i) -
                      m.EnergyPayments_1(i) - m.Dividends_1(i) - m.Taxes_1(i) -
                      m.Taxes_CO2_1(i);
    m.NW_1(1, i) = m.Deposits_1(1, i);
    m.NW_1_c(i) = m.NW_1(2, i) + m.Balances_1(i) + m.baddebt_1(i) + m.Injection_1(i);
  }
  const double nw1_c = sum_vec(m.NW_1_c, N1);
  m.deviation = std::fabs((nw1_c - sum_row1(m.NW_1, N1)) / nw1_c);
  if (m.deviation > tol) inconsistent(m, "K-FIRMS");

  // 4. C-firms. The profit already charges the carbon tax due (Emiss2 x t_CO2); the
  // carried-forward measure adds it back and charges the tax as paid, so it counts once.
  for (int j = 1; j <= N2; j++) {
    m.NW_2(1, j) = m.Deposits_2(1, j) + m.Inventories(1, j) + m.deltaCapitalStock(1, j) +
                   m.CapitalStock(1, j) - m.Loans_2(1, j);
    m.NW_2_c(j) = m.NW_2(2, j) + (m.Pi2(j) + m.Emiss2(j) * m.t_CO2) + m.baddebt_2(j) +
                  m.Injection_2(j) - m.Dividends_2(j) - m.Taxes_2(j) - m.Taxes_CO2_2(j) -
                  m.Loss_Capital(j) - m.Loss_Inventories(j);
  }
  const double nw2_c = sum_vec(m.NW_2_c, N2);
  m.deviation = std::fabs((nw2_c - sum_row1(m.NW_2, N2)) / nw2_c);
  if (m.deviation > tol) inconsistent(m, "C-FIRMS");

  // 5. Households
  m.NW_h(1) = m.Deposits_h(1);
  m.NW_h_c = m.NW_h(2) + m.Balance_h + m.Deposits_recovered_1 + m.Deposits_recovered_2;
  m.deviation = std::fabs((m.NW_h(1) - m.NW_h_c) / m.NW_h_c);
  if (m.deviation > tol && m.NW_h(1) > 0 && m.NW_h_c > tol) inconsistent(m, "HOUSEHOLDS");

  // 6. Central bank: a mismatch small relative to nominal GDP is not reported
  m.NW_cb(1) = m.Advances(1) + m.GB_cb(1) - m.Reserves(1) - m.Deposits_fuel_cb(1);
  m.NW_cb_c = m.NW_cb(2) + m.Balance_cb + m.Adjustment_cb;
  m.deviation = std::fabs((m.NW_cb(1) - m.NW_cb_c) / m.NW_cb_c);
  if (m.deviation > tol && std::fabs(m.NW_cb(1) / m.GDP_n(1)) > tol &&
      std::fabs(m.NW_cb_c / m.GDP_n(1)) > tol)
    inconsistent(m, "the CENTRAL BANK");

  // 7. Government
  m.NW_gov(1) = -m.GB(1);
  m.NW_gov_c = m.NW_gov(2) + m.Balance_g;
  m.deviation = std::fabs((m.NW_gov(1) - m.NW_gov_c) / m.NW_gov_c);
  if (m.deviation > tol) inconsistent(m, "the GOVERNMENT");

  // 8. Energy sector
  m.NW_e(1) = m.Deposits_e(1) + m.CapitalStock_e(1);
  m.NW_e_c = m.NW_e(2) + m.Balance_e + m.CapitalStock_e(1) - m.CapitalStock_e(2);
  m.deviation = std::fabs((m.NW_e(1) - m.NW_e_c) / m.NW_e_c);
  if (m.deviation > tol) inconsistent(m, "the ENERGY SECTOR");

  // 9. Fossil-fuel sector
  m.NW_f(1) = m.Deposits_fuel(1);
  // Grouped as the sector books its flows (windfall tax off the fuel bill, then the
  // transfer to households), so a sector that passes on all it holds measures exactly 0
  // both ways instead of a rounding residue against 0.
  m.NW_f_c = m.Deposits_fuel(2) + (m.FuelCost - m.Taxes_f_shock) - m.TransferFuel;
  m.deviation = std::fabs((m.NW_f(1) - m.NW_f_c) / m.NW_f_c);
  if (m.deviation > tol) inconsistent(m, "the FOSSIL FUEL SECTOR");

  // 10. Aggregate net worth against tangible assets
  m.NWSum = m.NW_h(1) + sum_row1(m.NW_1, N1) + sum_row1(m.NW_2, N2) + sum_row1(m.NW_b, nb) +
            m.NW_e(1) + m.NW_cb(1) + m.NW_gov(1) + m.NW_f(1);
  m.RealAssets = sum_row1(m.CapitalStock, N2) + sum_row1(m.deltaCapitalStock, N2) +
                 sum_row1(m.Inventories, N2) + m.CapitalStock_e(1);
  m.deviation = std::fabs((m.NWSum - m.RealAssets) / m.RealAssets);
  if (m.deviation > tol)
    report(m, cat("\n\n ERROR: Aggregate net worth not equal to tangible assets in period ", t),
           cat("\n Aggregate net worth not equal to tangible assets in period ", t));
}

}  // namespace literal

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// Ties, signed zeros, extremes and (unless `finite`) non-finite values, or (`plain`) only
// values with full mantissas, whose sums round differently in another order.
double awkward(std::mt19937& g, bool finite, bool plain) {
  const double pool[] = {1.0, 2.0, 0.5, 0.0, -0.0, 3.0, 1e-300, 1e300, -1.0, inf, -inf, qnan};
  const int last = static_cast<int>(std::size(pool)) - (finite ? 4 : 1);
  if (plain || std::uniform_int_distribution<int>(0, 1)(g) == 0)
    return std::uniform_real_distribution<double>(-1, 10)(g);
  return pool[std::uniform_int_distribution<int>(0, last)(g)];
}

// Both models get the same books: the same seed draws the same values in the same order.
void fill(Model& m, unsigned seed) {
  std::mt19937 g(seed);
  const bool finite = seed % 2 == 0, plain = seed % 4 == 2;
  auto v = [&] { return awkward(g, finite, plain); };
  m.t = 7;
  m.tolerance = 1e-6;
  for (RowVector* x :
       {&m.Sales1, &m.InterestDeposits_1, &m.Wages_1, &m.EnergyPayments_1, &m.Dividends_1,
        &m.Taxes_1, &m.Taxes_CO2_1, &m.baddebt_1, &m.Injection_1})
    for (int i = 1; i <= m.p.N1; i++) (*x)(i) = v();
  for (RowVector* x : {&m.Sales2, &m.InterestDeposits_2, &m.Wages_2, &m.Investment_2,
                       &m.LoanInterest_2, &m.EnergyPayments_2, &m.Dividends_2, &m.Taxes_2,
                       &m.Taxes_CO2_2, &m.Pi2, &m.Emiss2, &m.baddebt_2, &m.Injection_2,
                       &m.Loss_Capital, &m.Loss_Inventories})
    for (int j = 1; j <= m.p.N2; j++) (*x)(j) = v();
  for (int i = 1; i <= m.p.N1; i++) {
    m.Deposits_1(1, i) = v();
    m.NW_1(2, i) = v();
  }
  for (int j = 1; j <= m.p.N2; j++) {
    m.Deposits_2(1, j) = v();
    m.Inventories(1, j) = v();
    m.deltaCapitalStock(1, j) = v();
    m.CapitalStock(1, j) = v();
    m.Loans_2(1, j) = v();
    m.NW_2(2, j) = v();
  }
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    for (RowVector* x : {&m.LoanInterest, &m.InterestBonds_b, &m.InterestReserves_b,
                         &m.Bailout_b, &m.InterestDeposits, &m.Taxes_b, &m.InterestAdvances_b,
                         &m.Dividends_b, &m.Adjustment})
      (*x)(b) = v();
    m.NW_b(1, b) = v();
    m.Reserves_b(1, b) = v();
    m.GB_b(1, b) = v();
    m.Loans_b(1, b) = v();
    m.Deposits(1, b) = v();
    m.Advances_b(1, b) = v();
  }
  m.t_CO2 = v();
  m.FirmTransfers_1 = v();
  m.FirmTransfers_2 = v();
  m.Deposits_h(1) = v();
  m.NW_h(2) = v();
  m.GDP_n(1) = 1000;
  m.CapitalStock_e(1) = v();
}

bool same(double x, double y) { return same_or_nan(x, y); }

TEST(SfcCheckLiteral, SameFiguresAndReportsAsTheLiteralForm) {
  for (unsigned seed = 0; seed < 64; ++seed) {
    TempDir dir_a, dir_b;
    auto fast = bank_model(dir_a, 2);
    auto lit = bank_model(dir_b, 2);
    for (Model* m : {fast.get(), lit.get()}) {
      write_file(m->out.errorfilename, "");
      fill(*m, seed);
    }
    ::testing::internal::CaptureStderr();
    SFC_CHECK(*fast);
    const std::string fast_console = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    literal::sfc_check(*lit);
    const std::string literal_console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fast_console, literal_console) << "seed " << seed;
    EXPECT_EQ(read_file(fast->out.errorfilename), read_file(lit->out.errorfilename));
    const Model& a = *fast;
    const Model& b = *lit;
    const double pairs[][2] = {{a.Balance_1, b.Balance_1}, {a.Balance_2, b.Balance_2},
                               {a.Balance_b, b.Balance_b}, {a.BalanceSum, b.BalanceSum},
                               {a.NWSum, b.NWSum},         {a.RealAssets, b.RealAssets},
                               {a.deviation, b.deviation}, {a.NW_1(1, 2), b.NW_1(1, 2)},
                               {a.NW_1_c(3), b.NW_1_c(3)}, {a.Balances_1(1), b.Balances_1(1)},
                               {a.NW_2(1, 5), b.NW_2(1, 5)}, {a.NW_2_c(12), b.NW_2_c(12)},
                               {a.NW_b_c(2), b.NW_b_c(2)}};
    for (std::size_t k = 0; k < std::size(pairs); ++k)
      EXPECT_TRUE(same(pairs[k][0], pairs[k][1]))
          << "seed " << seed << " quantity " << k << ": " << pairs[k][0] << " against "
          << pairs[k][1];
  }
}

}  // namespace
}  // namespace tarvo::testing
