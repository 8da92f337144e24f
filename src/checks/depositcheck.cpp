#include <cmath>
#include <limits>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "checks/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

#ifdef __SSE2__
namespace {

// The banks' sums over their clients (below) for 2 x sizeof...(H) banks, known when
// compiled: the sums stay in registers, two banks to a register, each lane adding as the
// scalar form does. Stores the sums only when every value is finite, and says whether.
template <std::size_t... H>
bool add_client_rows_of(const double* row, const double* x, int n, double* sums,
                        std::index_sequence<H...>) {
  constexpr int NB = 2 * sizeof...(H);
  __m128d s[] = {_mm_loadu_pd(sums + 2 * H)...};
  const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
  __m128d finite = _mm_cmpeq_pd(zero, zero);
  for (int k = 0; k < n; k++, row += NB) {
    const __m128d v = _mm_set1_pd(x[k]);
    finite = _mm_and_pd(finite, _mm_cmpeq_pd(_mm_sub_pd(v, v), zero));  // v - v is 0
    ((s[H] = _mm_add_pd(s[H], _mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(row + 2 * H), one), v))), ...);
  }
  if (_mm_movemask_pd(finite) != 3) return false;
  (_mm_storeu_pd(sums + 2 * H, s[H]), ...);
  return true;
}

}  // namespace
#endif

// No branch per entry (which bank a firm is with is as good as random): a firm adds +0 to
// the banks it is not with. A sum that starts at +0 never becomes -0 (round to nearest:
// only -0 + -0 is -0), so adding +0 leaves it as it is, NaN and infinities included. Which
// NaN two NaNs give depends on the order of the operands: with a value that is not finite
// among the firms' the sums are taken with a branch per entry, as they always were.
void add_client_rows(const Matrix& match, const double* x, int n, int nb, double* sums) {
#ifdef __SSE2__
  // the default economy's number of banks
  if (nb == 10 && add_client_rows_of(match.Store(), x, n, sums, std::make_index_sequence<5>{}))
    return;
#endif
  bool finite = true;
  for (int k = 0; k < n; k++) finite &= std::fabs(x[k]) <= std::numeric_limits<double>::max();
  const double* row = match.Store();
  if (!finite) {
    for (int k = 0; k < n; k++, row += nb) {
      const double v = x[k];
      for (int b = 0; b < nb; b++)
        if (row[b] == 1) sums[b] += v;
    }
    return;
  }
  for (int k = 0; k < n; k++, row += nb) {
    const double v = x[k];
    for (int b = 0; b < nb; b++) sums[b] += row[b] == 1 ? v : 0.0;
  }
}

// Each bank's deposit book against its clients and against the shares that split
// household and energy-sector deposits. 0/0 (a bank taken over) passes.
void DEPOSITCHECK(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double tol = m.tolerance;
  double sum_eb = 0.0, sum_hb = 0.0;
  for (int b = 1; b <= nb; b++) sum_eb += m.Deposits_eb(1, b);
  for (int b = 1; b <= nb; b++) sum_hb += m.Deposits_hb(1, b);
  // every bank's client deposits, firm by firm in order: a pass over the client rows
  std::vector<double> k_sums(static_cast<std::size_t>(nb) + 1, 0.0);
  std::vector<double> c_sums(static_cast<std::size_t>(nb) + 1, 0.0);
  const bool shaped = m.BankMatch_1.Nrows() == N1 && m.BankMatch_1.Ncols() == nb &&
                     m.BankMatch_2.Nrows() == N2 && m.BankMatch_2.Ncols() == nb &&
                     m.Deposits_1.Ncols() >= N1 && m.Deposits_2.Ncols() >= N2;
  if (shaped) {
    add_client_rows(m.BankMatch_1, m.Deposits_1.Store(), N1, nb, k_sums.data() + 1);
    add_client_rows(m.BankMatch_2, m.Deposits_2.Store(), N2, nb, c_sums.data() + 1);
  }
  for (int b = 1; b <= nb; b++) {
    if (std::fabs(m.DepositShare_e(b) - m.Deposits_eb(1, b) / sum_eb) > tol)
      report(m, cat("Share error Deposits_eb for bank ", b, " in period ", m.t),
             cat("\n Share error Deposits_eb for bank ", b, " in period ", m.t));
    if (std::fabs(m.DepositShare_h(b) - m.Deposits_hb(1, b) / sum_hb) > tol)
      report(m, cat("Share error Deposits_hb for bank ", b, " in period ", m.t),
             cat("\n Share error Deposits_hb for bank ", b, " in period ", m.t));
    m.DepositsCheck_1 = m.Deposits(1, b) - m.Deposits_hb(1, b) - m.Deposits_eb(1, b);
    if (!shaped) {  // the literal sums, with the bounds checked
      for (int i = 1; i <= N1; i++)
        if (m.BankMatch_1(i, b) == 1) k_sums[b] += m.Deposits_1(1, i);
      for (int j = 1; j <= N2; j++)
        if (m.BankMatch_2(j, b) == 1) c_sums[b] += m.Deposits_2(1, j);
    }
    m.DepositsCheck_2 = k_sums[b] + c_sums[b];
    m.deviation = std::fabs((m.DepositsCheck_1 - m.DepositsCheck_2) / m.Deposits(1, b));
    if (m.deviation > tol)
      report(m, cat("Share error firm deposits for bank ", b, " in period ", m.t),
             cat("\n Share error firm deposits for bank ", b, " in period ", m.t));
  }
}

namespace {

struct Negativity {
  const Model& m;
  // "Error <name> for <entity> <index> in period <t>"
  void firm(double value, double limit, const char* name, const char* entity, int k,
            const char* file_gap = " ") const {
    if (value < limit)
      report(m, cat("Error ", name, " for ", entity, " ", k, " in period ", m.t),
             cat("\n Error ", name, file_gap, "for ", entity, " ", k, " in period ", m.t));
  }
  // "Error <name> in period <t>"
  void sector(double value, const char* name) const {
    if (value < 0)
      report(m, cat("Error ", name, " in period ", m.t),
             cat("\n Error ", name, " in period ", m.t));
  }
};

// Whether one of the first n entries (of row 1 of a matrix) is below `limit` (a NaN is not),
// in one pass without a branch per entry; also when there are fewer than n entries, which
// the checks entry by entry then meet.
bool any_below(const double* v, int n, double limit) {
  bool below = false;
  int k = 0;
#ifdef __SSE2__
  const __m128d lim = _mm_set1_pd(limit);
  __m128d lanes = _mm_setzero_pd();
  for (; k + 4 <= n; k += 4) {
    lanes = _mm_or_pd(lanes, _mm_cmplt_pd(_mm_loadu_pd(v + k), lim));
    lanes = _mm_or_pd(lanes, _mm_cmplt_pd(_mm_loadu_pd(v + k + 2), lim));
  }
  below = _mm_movemask_pd(lanes) != 0;
#endif
  for (; k < n; k++) below |= v[k] < limit;
  return below;
}
bool any_below(const RowVector& x, int n, double limit) {
  return x.Ncols() < n || any_below(x.Store(), n, limit);
}
bool any_below(const Matrix& x, int n, double limit) {
  return x.Nrows() < 1 || x.Ncols() < n || any_below(x.Store(), n, limit);
}

}  // namespace

// No stock or flow that must be non-negative may have become negative. Firm tests have no
// tolerance; bank stocks tolerate a small negative amount scaled by the price level.
void NEGATIVITYCHECK(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const Negativity check{m};
  // The firm checks entry by entry only when a scan finds a value to report: the reports
  // then come in the same order.
  const bool c_firm_below =
      any_below(m.Loans_2, N2, 0) || any_below(m.Deposits_2, N2, 0) ||
      any_below(m.CapitalStock, N2, 0) || any_below(m.Inventories, N2, 0) ||
      any_below(m.Investment_2, N2, 0) || any_below(m.Taxes_2, N2, 0) ||
      any_below(m.Wages_2, N2, 0) || any_below(m.EnergyPayments_2, N2, 0) ||
      any_below(m.Dividends_2, N2, 0) || any_below(m.LoanInterest_2, N2, 0) ||
      any_below(m.InterestDeposits_2, N2, 0) || any_below(m.S2, N2, 0) ||
      any_below(m.DebtRemittances2, N2, 0) || any_below(m.Taxes_CO2_2, N2, 0);
  for (int j = 1; c_firm_below && j <= N2; j++) {
    const char* c = "C-firm";
    check.firm(m.Loans_2(1, j), 0, "loans", c, j);
    check.firm(m.Deposits_2(1, j), 0, "deposits", c, j);
    check.firm(m.CapitalStock(1, j), 0, "Capital", c, j);
    check.firm(m.Inventories(1, j), 0, "Inventories", c, j);
    check.firm(m.Investment_2(j), 0, "Investment", c, j);
    check.firm(m.Taxes_2(j), 0, "Taxes", c, j);
    check.firm(m.Wages_2(j), 0, "Wages", c, j);
    check.firm(m.EnergyPayments_2(j), 0, "EnergyPayments", c, j);
    check.firm(m.Dividends_2(j), 0, "Dividends", c, j);
    check.firm(m.LoanInterest_2(j), 0, "LoanInterest", c, j);
    check.firm(m.InterestDeposits_2(j), 0, "InterestDeposits", c, j);
    check.firm(m.S2(1, j), 0, "S2", c, j);
    check.firm(m.DebtRemittances2(j), 0, "DebtRemittances", c, j);
    check.firm(m.Taxes_CO2_2(j), 0, "Taxes_CO2", c, j);
  }
  const bool k_firm_below =
      any_below(m.Deposits_1, N1, 0) || any_below(m.S1, N1, 0) ||
      any_below(m.Taxes_1, N1, 0) || any_below(m.Wages_1, N1, 0) ||
      any_below(m.EnergyPayments_1, N1, 0) || any_below(m.Dividends_1, N1, 0) ||
      any_below(m.InterestDeposits_1, N1, 0) || any_below(m.Taxes_CO2_1, N1, 0);
  for (int i = 1; k_firm_below && i <= N1; i++) {
    const char* k = "K-firm";
    check.firm(m.Deposits_1(1, i), 0, "Deposits", k, i);
    check.firm(m.S1(i), 0, "S1", k, i);
    check.firm(m.Taxes_1(i), 0, "Taxes", k, i);
    check.firm(m.Wages_1(i), 0, "Wages", k, i);
    check.firm(m.EnergyPayments_1(i), 0, "EnergyPayments", k, i);
    check.firm(m.Dividends_1(i), 0, "Dividends", k, i);
    check.firm(m.InterestDeposits_1(i), 0, "InterestDeposits", k, i);
    check.firm(m.Taxes_CO2_1(i), 0, "Taxes_CO2", k, i);
  }
  const double stock_limit = -m.tolerance * m.cpi(1);
  for (int b = 1; b <= nb; b++) {
    const char* e = "Bank";
    check.firm(m.Loans_b(1, b), stock_limit, "Loans", e, b);
    check.firm(m.Deposits(1, b), stock_limit, "Deposits", e, b);
    check.firm(m.Deposits_hb(1, b), stock_limit, "Deposits_hb", e, b, "  ");
    check.firm(m.Deposits_eb(1, b), stock_limit, "Deposits_eb", e, b);
    check.firm(m.GB_b(1, b), stock_limit, "GB", e, b);
    check.firm(m.Reserves_b(1, b), stock_limit, "Reserves", e, b);
    check.firm(m.Advances_b(1, b), stock_limit, "Advances", e, b);
    check.firm(m.Taxes_b(b), 0, "Taxes", e, b);
    check.firm(m.Dividends_b(b), 0, "Dividends", e, b);
    check.firm(m.LoanInterest(b), 0, "LoanInterest", e, b);
    check.firm(m.InterestDeposits(b), 0, "InterestDeposits", e, b);
    check.firm(m.InterestBonds_b(b), 0, "InterestBonds", e, b);
    check.firm(m.BondRepayments_b(b), 0, "BondRepayments", e, b);
    check.firm(m.InterestReserves_b(b), 0, "InterestReserves", e, b);
    check.firm(m.InterestAdvances_b(b), 0, "InterestAdvances", e, b);
    check.firm(m.Bailout_b(b), 0, "Bailout", e, b);
  }
  check.sector(m.Deposits_h(1), "Deposits_h");
  check.sector(m.Consumption, "Consumption");
  check.sector(m.Benefits, "Benefits");
  check.sector(m.Taxes_h, "Taxes_h");
  check.sector(m.Wages, "Wages");
  check.sector(m.Dividends(1), "Dividends");
  check.sector(m.InterestDeposits_h, "InterestDeposits_h");
  check.sector(m.G, "G");
  check.sector(m.Taxes, "Taxes");
  check.sector(m.Bailout, "Bailout");
  check.sector(m.InterestReserves, "InterestReserves");
  check.sector(m.InterestAdvances, "InterestAdvances");
  check.sector(m.EnergyPayments, "EnergyPayments");
  check.sector(m.Wages_en, "Wages_en");
  check.sector(m.Dividends_e, "Dividends_e");
  check.sector(m.InterestDeposits_e, "InterestDeposits_e");
}

}  // namespace tarvo
