#include <cmath>
#include <vector>

#include "checks/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

// Rebuilds every bank's balance sheet from the authoritative figures (clients' loans and
// deposits, sector deposits split by shares, reserves, advances and bonds split by their
// shares) and records the change of each bank's and the central bank's net worth.
void ADJUSTSTOCKS(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double tol = m.tolerance;
  auto sum_row1 = [nb](const Matrix& x) {
    double s = 0.0;
    for (int b = 1; b <= nb; b++) s += x(1, b);
    return s;
  };

  // 1. Net worth before the rebuild
  m.deviation = 0;
  for (int b = 1; b <= nb; b++)
    m.prior(b) = m.GB_b(1, b) + m.Reserves_b(1, b) + m.Loans_b(1, b) - m.Deposits(1, b) -
                 m.Advances_b(1, b);
  m.prior_cb = m.GB_cb(1) + m.Advances(1) - m.Reserves(1);

  // 2. Totals that have become non-positive are cleared
  if (m.Advances(1) <= 0 || sum_row1(m.Advances_b) <= 0) {
    m.Advances(1) = 0;
    for (int b = 1; b <= nb; b++) m.Advances_b(1, b) = 0;
  }
  if (m.Reserves(1) <= 0 || sum_row1(m.Reserves_b) <= 0) {
    m.Reserves(1) = 0;
    for (int b = 1; b <= nb; b++) m.Reserves_b(1, b) = 0;
  }
  if (m.GB(1) < 0) {  // a government claim sits entirely with the central bank
    m.GB_cb(1) = m.GB(1);
    for (int b = 1; b <= nb; b++) m.GB_b(1, b) = 0;
  }
  if (m.GB(1) > 0 && std::fabs(m.GB_cb(1) - m.GB(1)) / m.GB(1) < tol &&
      sum_row1(m.GB_b) < tol) {
    m.GB_cb(1) = m.GB(1);
    for (int b = 1; b <= nb; b++) m.GB_b(1, b) = 0;
  }
  if (m.GB(1) > 0 && std::fabs(m.GB_cb(1) - m.GB(1)) / m.GB(1) > tol &&
      sum_row1(m.GB_b) > tol) {
    const double gb = sum_row1(m.GB_b);
    for (int b = 1; b <= nb; b++)
      m.ShareBonds(b) = gb > 0 ? m.GB_b(1, b) / gb : (m.NL_2(b) + m.NL_1(b)) / (N2 + N1);
  }

  // 3. Shares
  const double hb = sum_row1(m.Deposits_hb), eb = sum_row1(m.Deposits_eb);
  const double res = sum_row1(m.Reserves_b), adv = sum_row1(m.Advances_b);
  for (int b = 1; b <= nb; b++) {
    m.DepositShare_h(b) = (m.Deposits_h(1) > 0 && hb > 0)
                              ? m.Deposits_hb(1, b) / hb
                              : (m.NL_1(b) + m.NL_2(b)) / (N2 + N1);
    m.DepositShare_e(b) = (m.Deposits_e(1) > 0 && eb > 0)
                              ? m.Deposits_eb(1, b) / eb
                              : (m.NL_1(b) + m.NL_2(b)) / (N2 + N1);
    if (m.Reserves(1) > 0) m.ShareReserves(b) = m.Reserves_b(1, b) / res;
    if (m.Advances(1) > 0) m.ShareAdvances(b) = m.Advances_b(1, b) / adv;
  }

  // 4. Rebuild. Every bank's sums over its clients, firm by firm in order, are taken in
  // a pass over the client rows for each quantity (the rebuild changes none of the terms).
  std::vector<double> loans_of(static_cast<std::size_t>(nb) + 1, 0.0);
  std::vector<double> c_deposits_of(loans_of), k_deposits_of(loans_of);
  const bool shaped = m.BankMatch_1.Nrows() == N1 && m.BankMatch_1.Ncols() == nb &&
                      m.BankMatch_2.Nrows() == N2 && m.BankMatch_2.Ncols() == nb &&
                      m.Loans_2.Ncols() >= N2 && m.Deposits_2.Ncols() >= N2 &&
                      m.Deposits_1.Ncols() >= N1;
  if (shaped) {
    add_client_rows(m.BankMatch_2, m.Loans_2.Store(), N2, nb, loans_of.data() + 1);
    add_client_rows(m.BankMatch_2, m.Deposits_2.Store(), N2, nb, c_deposits_of.data() + 1);
    add_client_rows(m.BankMatch_1, m.Deposits_1.Store(), N1, nb, k_deposits_of.data() + 1);
  }
  for (int b = 1; b <= nb; b++) {
    double loans = loans_of[b], c_deposits = c_deposits_of[b], k_deposits = k_deposits_of[b];
    if (!shaped) {  // the literal sums, with the bounds checked
      for (int j = 1; j <= N2; j++) {
        if (m.BankMatch_2(j, b) == 1) {
          loans += m.Loans_2(1, j);
          c_deposits += m.Deposits_2(1, j);
        }
      }
      for (int i = 1; i <= N1; i++)
        if (m.BankMatch_1(i, b) == 1) k_deposits += m.Deposits_1(1, i);
    }
    m.Loans_b(1, b) = loans;
    m.Deposits(1, b) = c_deposits + k_deposits;
    if (m.Deposits_h(1) > 0) {
      m.Deposits_hb(1, b) = m.DepositShare_h(b) * m.Deposits_h(1);
      m.Deposits(1, b) += m.Deposits_hb(1, b);
    } else {
      m.Deposits_hb(1, b) = 0;
    }
    if (m.Deposits_e(1) > 0) {
      m.Deposits_eb(1, b) = m.DepositShare_e(b) * m.Deposits_e(1);
      m.Deposits(1, b) += m.Deposits_eb(1, b);
    } else {
      m.Deposits_eb(1, b) = 0;
    }
    m.Reserves_b(1, b) = m.Reserves(1) > 0 ? m.ShareReserves(b) * m.Reserves(1) : 0;
    m.Advances_b(1, b) = m.Advances(1) > 0 ? m.ShareAdvances(b) * m.Advances(1) : 0;
    if (m.GB(1) > 0 && std::fabs(m.GB_cb(1) - m.GB(1)) / m.GB(1) > tol)
      m.GB_b(1, b) = m.ShareBonds(b) * (m.GB(1) - m.GB_cb(1));
    m.post = m.GB_b(1, b) + m.Reserves_b(1, b) + m.Loans_b(1, b) - m.Deposits(1, b) -
             m.Advances_b(1, b);
    m.Adjustment(b) = m.post - m.prior(b);
    m.deviation += std::fabs(m.Adjustment(b));
  }

  // 5. Central bank
  m.post_cb = m.GB_cb(1) + m.Advances(1) - m.Reserves(1);
  m.Adjustment_cb = m.post_cb - m.prior_cb;
  m.deviation += std::fabs(m.Adjustment_cb);

  // 6. Report a large total adjustment
  if (m.deviation / m.GDP_n(1) > tol)
    report(m, cat("\n\n ERROR: Adjustment in stocks exceeds tolerance in period ", m.t),
           cat("\n Adjustment in stocks exceeds tolerance in period ", m.t));
}

}  // namespace tarvo
