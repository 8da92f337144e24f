#include <array>
#include <cmath>
#include <utility>

#include "checks/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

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

double sum_of(const Matrix& x, int n) { return sum_row1(x, n); }
double sum_of(const RowVector& x, int n) { return sum_vec(x, n); }

// The sums of the first n entries of K rows, each its own accumulation from +0 in index
// order, side by side in one pass: sums[r] is sum_row1 / sum_vec of rows[r].
template <std::size_t K, std::size_t... R>
std::array<double, K> sums_side_by_side(const std::array<const double*, K>& rows, int n,
                                        std::index_sequence<R...>) {
  std::array<double, K> sums{};
  for (int k = 0; k < n; k++) ((sums[R] += rows[R][k]), ...);
  return sums;
}

// Row 1 of x when it holds n entries, else nullptr.
const double* first_row(const RowVector& x, int n) { return x.Ncols() >= n ? x.Store() : nullptr; }
const double* first_row(const Matrix& x, int n) {
  return x.Nrows() >= 1 && x.Ncols() >= n ? x.Store() : nullptr;
}

// The sums of row 1 of each of the arrays over n entries, as sum_row1 and sum_vec take them.
template <class... A>
std::array<double, sizeof...(A)> row_sums(int n, const A&... x) {
  const std::array<const double*, sizeof...(A)> rows{first_row(x, n)...};
  for (const double* r : rows)
    if (r == nullptr) return {sum_of(x, n)...};
  return sums_side_by_side(rows, n, std::make_index_sequence<sizeof...(A)>{});
}

void sum_error(const Model& m, const char* name) {
  report(m, cat("Sum error ", name, " in period ", m.t),
         cat("\n Sum error ", name, " in period ", m.t));
}

void inconsistent(const Model& m, const char* sector) {
  report(m,
         cat("\n\n ERROR: Stock and flow measures of net worth for ", sector,
             " are not consistent in period ", m.t),
         cat("\n Stock and flow measures of net worth for ", sector,
             " are not consistent in period ", m.t));
}

// The firms' net worths on the balance sheet and carried forward, at<R> as in PROFIT.
template <bool R>
void k_firm_net_worths(Model& m) {
  for (int i = 1; i <= m.p.N1; i++) {
    at<R>(m.Balances_1, i) = at<R>(m.InterestDeposits_1, i) + at<R>(m.Sales1, i) -
                             at<R>(m.Wages_1, i) - at<R>(m.EnergyPayments_1, i) -
                             at<R>(m.Dividends_1, i) - at<R>(m.Taxes_1, i) -
                             at<R>(m.Taxes_CO2_1, i);
    at<R>(m.NW_1, 1, i) = at<R>(m.Deposits_1, 1, i);
    at<R>(m.NW_1_c, i) = at<R>(m.NW_1, 2, i) + at<R>(m.Balances_1, i) + at<R>(m.baddebt_1, i) +
                         at<R>(m.Injection_1, i);
  }
}

template <bool R>
void c_firm_net_worths(Model& m) {
  for (int j = 1; j <= m.p.N2; j++) {
    at<R>(m.NW_2, 1, j) = at<R>(m.Deposits_2, 1, j) + at<R>(m.Inventories, 1, j) +
                          at<R>(m.deltaCapitalStock, 1, j) + at<R>(m.CapitalStock, 1, j) -
                          at<R>(m.Loans_2, 1, j);
    at<R>(m.NW_2_c, j) = at<R>(m.NW_2, 2, j) + (at<R>(m.Pi2, j) + at<R>(m.Emiss2, j) * m.t_CO2) +
                         at<R>(m.baddebt_2, j) + at<R>(m.Injection_2, j) - at<R>(m.Dividends_2, j) -
                         at<R>(m.Taxes_2, j) - at<R>(m.Taxes_CO2_2, j) - at<R>(m.Loss_Capital, j) -
                         at<R>(m.Loss_Inventories, j);
  }
}

}  // namespace

// Bank-level breakdowns of each financial stock must add up to the sector totals.
void CHECKSUMS(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double tol = m.tolerance;

  const double hb = sum_row1(m.Deposits_hb, nb);
  m.deviation = std::fabs(m.Deposits_h(1) - hb) / std::fabs(hb);
  if (m.deviation > tol && hb > tol && m.Deposits_h(1) > tol) sum_error(m, "Deposits_h");

  const double eb = sum_row1(m.Deposits_eb, nb);
  m.deviation = std::fabs(m.Deposits_e(1) - eb) / std::fabs(eb);
  if (m.deviation > tol && eb > tol && m.Deposits_e(1) > tol) sum_error(m, "Deposits_e");

  const double gb = sum_row1(m.GB_b, nb);
  m.deviation = std::fabs(gb + m.GB_cb(1) - m.GB(1)) / std::fabs(m.GB(1));
  if (m.deviation > tol) sum_error(m, "GB");

  const double dep = sum_row1(m.Deposits, nb);
  const double firm_and_sector =
      sum_row1(m.Deposits_1, N1) + sum_row1(m.Deposits_2, N2) + hb + eb;
  m.deviation = std::fabs(firm_and_sector - dep) / std::fabs(dep);
  if (m.deviation > tol && dep > tol) sum_error(m, "Deposits");

  const double res = sum_row1(m.Reserves_b, nb);
  m.deviation = std::fabs(m.Reserves(1) - res) / std::fabs(res);
  if (m.deviation > tol && res > tol && m.Reserves(1) > tol) sum_error(m, "Reserves");

  const double adv = sum_row1(m.Advances_b, nb);
  m.deviation = std::fabs(m.Advances(1) - adv) / std::fabs(adv);
  if (m.deviation > tol && adv > tol && m.Advances(1) > tol) sum_error(m, "Advances");

  const double loans_b = sum_row1(m.Loans_b, nb);
  const double loans_2 = sum_row1(m.Loans_2, N2);
  m.deviation = std::fabs(loans_2 - loans_b) / std::fabs(loans_b);
  if (m.deviation > tol && loans_b > tol && loans_2 > tol) sum_error(m, "Loans");
}

// Sectoral balances sum to zero, each sector's balance-sheet net worth equals its net worth
// carried forward with the period's flows, and aggregate net worth equals tangible assets.
// A deviation that is not a number (zero denominator) passes.
void SFC_CHECK(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double tol = m.tolerance;
  const int t = m.t;

  // 1. Sectoral balances
  m.Balance_h = m.Wages + m.Benefits + m.InterestDeposits_h + m.Dividends(1) + m.TransferFuel -
                m.Taxes_h - m.Consumption - m.FirmTransfers;
  const auto s1 = row_sums(N1, m.Sales1, m.InterestDeposits_1, m.Wages_1, m.EnergyPayments_1,
                           m.Dividends_1, m.Taxes_1, m.Taxes_CO2_1);
  m.Balance_1 = s1[0] + s1[1] + m.FirmTransfers_1 - s1[2] - s1[3] - s1[4] - s1[5] - s1[6];
  const auto s2 =
      row_sums(N2, m.Sales2, m.InterestDeposits_2, m.Wages_2, m.Investment_2, m.LoanInterest_2,
               m.EnergyPayments_2, m.Dividends_2, m.Taxes_2, m.Taxes_CO2_2);
  m.Balance_2 =
      s2[0] + s2[1] + m.FirmTransfers_2 - s2[2] - s2[3] - s2[4] - s2[5] - s2[6] - s2[7] - s2[8];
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
  // NW_b, NW_1 and NW_2 are not written again in this step: their sums serve the aggregate too
  const double nwb = sum_row1(m.NW_b, nb);
  m.deviation = std::fabs((nwb_c - nwb) / nwb_c);
  if (m.deviation > tol) inconsistent(m, "BANKS");

  // 3. K-firms
  if (hold(N1,
           {&m.Balances_1, &m.InterestDeposits_1, &m.Sales1, &m.Wages_1, &m.EnergyPayments_1,
            &m.Dividends_1, &m.Taxes_1, &m.Taxes_CO2_1, &m.NW_1_c, &m.baddebt_1, &m.Injection_1},
           1, {&m.Deposits_1}) &&
      m.NW_1.Nrows() >= 2 && m.NW_1.Ncols() >= N1)
    k_firm_net_worths<true>(m);
  else
    k_firm_net_worths<false>(m);
  const auto nw1_sums = row_sums(N1, m.NW_1_c, m.NW_1);
  const double nw1_c = nw1_sums[0], nw1 = nw1_sums[1];
  m.deviation = std::fabs((nw1_c - nw1) / nw1_c);
  if (m.deviation > tol) inconsistent(m, "K-FIRMS");

  // 4. C-firms. The profit already charges the carbon tax due (Emiss2 x t_CO2); the
  // carried-forward measure adds it back and charges the tax as paid, so it counts once.
  if (hold(N2,
           {&m.NW_2_c, &m.Pi2, &m.Emiss2, &m.baddebt_2, &m.Injection_2, &m.Dividends_2, &m.Taxes_2,
            &m.Taxes_CO2_2, &m.Loss_Capital, &m.Loss_Inventories},
           1, {&m.Deposits_2, &m.Inventories, &m.deltaCapitalStock, &m.CapitalStock, &m.Loans_2}) &&
      m.NW_2.Nrows() >= 2 && m.NW_2.Ncols() >= N2)
    c_firm_net_worths<true>(m);
  else
    c_firm_net_worths<false>(m);
  const auto nw2_sums =
      row_sums(N2, m.NW_2_c, m.NW_2, m.CapitalStock, m.deltaCapitalStock, m.Inventories);
  const double nw2_c = nw2_sums[0], nw2 = nw2_sums[1];
  m.deviation = std::fabs((nw2_c - nw2) / nw2_c);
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
  m.NWSum = m.NW_h(1) + nw1 + nw2 + nwb + m.NW_e(1) + m.NW_cb(1) + m.NW_gov(1) + m.NW_f(1);
  // the capital stocks and inventories were summed beside NW_2 (this step writes none of them)
  m.RealAssets = nw2_sums[2] + nw2_sums[3] + nw2_sums[4] + m.CapitalStock_e(1);
  m.deviation = std::fabs((m.NWSum - m.RealAssets) / m.RealAssets);
  if (m.deviation > tol)
    report(m, cat("\n\n ERROR: Aggregate net worth not equal to tangible assets in period ", t),
           cat("\n Aggregate net worth not equal to tangible assets in period ", t));
}

}  // namespace tarvo
