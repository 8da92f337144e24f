// Deposit interest, credit ceilings, ratings and loan rates: the financial opening of a period.
#include <algorithm>
#include <cmath>
#include <vector>

#include "finance/steps.hpp"

namespace tarvo {

void DEPOSITINTEREST(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  for (int i = 1; i <= N1; ++i) {
    const int b = static_cast<int>(m.BankingSupplier_1(i));
    m.InterestDeposits_1(i) = m.Deposits_1(2, i) * m.r_depo;
    m.Deposits_1(1, i) += m.InterestDeposits_1(i);
    m.Deposits(1, b) += m.InterestDeposits_1(i);
    m.InterestDeposits(b) += m.InterestDeposits_1(i);
  }
  for (int j = 1; j <= N2; ++j) {
    const int b = static_cast<int>(m.BankingSupplier_2(j));
    m.InterestDeposits_2(j) = m.Deposits_2(2, j) * m.r_depo;
    m.InterestDeposits(b) += m.InterestDeposits_2(j);
    m.Deposits_2(1, j) += m.InterestDeposits_2(j);
    m.Deposits(1, b) += m.InterestDeposits_2(j);
  }
  // Households and the energy sector are credited once on their total and once bank by bank
  // on their split, so that the split keeps adding up to the total.
  m.InterestDeposits_h = m.r_depo * m.Deposits_h(2);
  m.Deposits_h(1) += m.InterestDeposits_h;
  m.InterestDeposits_e = m.r_depo * m.Deposits_e(2);
  m.Deposits_e(1) += m.InterestDeposits_e;
  for (int b = 1; b <= nb; ++b) {
    const double x = m.Deposits_hb(2, b) * m.r_depo;
    m.InterestDeposits(b) += x;
    m.Deposits_hb(1, b) += x;
    m.Deposits(1, b) += x;
    const double y = m.Deposits_eb(2, b) * m.r_depo;
    m.InterestDeposits(b) += y;
    m.Deposits_eb(1, b) += y;
    m.Deposits(1, b) += y;
  }
  double sum_hb = 0.0, sum_eb = 0.0;
  for (int b = 1; b <= nb; ++b) sum_hb += m.Deposits_hb(1, b);
  for (int b = 1; b <= nb; ++b) sum_eb += m.Deposits_eb(1, b);
  const double firms = static_cast<double>(N1 + N2);
  // Without deposits anywhere a bank's share is its share of the firms it can serve.
  for (int b = 1; b <= nb; ++b) {
    m.DepositShare_h(b) =
        sum_hb > 0 ? m.Deposits_hb(1, b) / sum_hb : (m.NL_1(b) + m.NL_2(b)) / firms;
    m.DepositShare_e(b) =
        sum_eb > 0 ? m.Deposits_eb(1, b) / sum_eb : (m.NL_1(b) + m.NL_2(b)) / firms;
  }
}

void TOTCREDIT(Model& m) {
  const int nb = static_cast<int>(m.NB);
  // A capital-adequacy ceiling: the bank lends a multiple of last period's net worth, less the
  // more fragile it was.
  for (int b = 1; b <= nb; ++b) {
    m.buffer(b) = (1 + m.p.beta_basel * m.Fragility(b)) * m.p.credit_multiplier;
    m.BaselBankCredit(b) = m.NW_b(1, b) / m.buffer(b);
    m.BankCredit(b) = m.BaselBankCredit(b);
  }
}

namespace {

// Ranks the C-firms for bank b: rank r goes to the smallest ratio left, which is then lifted
// above the largest value so it cannot be picked again. Among equal ratios the highest firm
// index ranks first.
void rank_for_bank(Model& m, int b, std::vector<int>& order) {
  const int N2 = m.p.N2;
  RowVector& temp = m.DebtServiceToSales2_temp;
  bool finite = true;
  double top = m.DebtServiceToSales2_bank(1, b);
  for (int j = 1; j <= N2; ++j) {
    const double v = m.DebtServiceToSales2_bank(j, b);
    temp(j) = v;
    if (!std::isfinite(v)) finite = false;
    if (v > top) top = v;
  }
  // While every lifted value lies strictly above all ratios left (finite values well inside
  // the range where adding 1 increases a double), the repeated search visits the firms in
  // sorted order; a sort gives the same ranks in N2 log N2 instead of N2 * N2.
  const double exact_range = 4503599627370496.0;  // 2^52
  if (finite && std::fabs(top) < exact_range) {
    // (ratio, firm) pairs side by side, sorted in place
    std::vector<std::pair<double, int>> ranked(static_cast<std::size_t>(N2));
    for (int j = 1; j <= N2; ++j) ranked[j - 1] = {temp(j), j};
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
      return x.first < y.first || (x.first == y.first && x.second > y.second);
    });
    for (int j = 1; j <= N2; ++j) order[j - 1] = ranked[j - 1].second;
    m.DS2_min = temp(order[N2 - 1]);
    m.DS2_min_index = order[N2 - 1];
    double lifted = top;
    for (int r = 1; r <= N2; ++r) {
      const int f = order[r - 1];
      m.DS2_rating(f, b) = r;
      lifted = 1 + lifted;
      temp(f) = lifted;
    }
    return;
  }
  // Infinite, undefined or huge ratios: the search itself, step by step.
  for (int r = 1; r <= N2; ++r) {
    m.DS2_min = temp.Minimum1(m.DS2_min_index);
    m.DS2_rating(m.DS2_min_index, b) = r;
    temp(m.DS2_min_index) = 1 + temp.Maximum();
  }
}

}  // namespace

void LOANRATES(Model& m) {
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);
  for (int j = 1; j <= N2; ++j)
    m.DebtServiceToSales2(j) = m.DebtService_2(2, j) / (m.S2(2, j) + m.tolerance);

  // Non-clients of a bank are placed above every client, each above the one before.
  for (int b = 1; b <= nb; ++b) {
    double top = m.DebtServiceToSales2(1);  // the column's maximum, as a search from the top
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

  std::vector<int> order(static_cast<std::size_t>(N2));
  for (int b = 1; b <= nb; ++b) rank_for_bank(m, b, order);

  // The rate rises by quartile of the rank within the bank's capacity of C-firm clients.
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

}  // namespace tarvo
