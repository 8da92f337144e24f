// Deposit interest, credit ceilings, ratings and loan rates: the financial opening of a period.
#include <algorithm>
#include <cmath>
#include <vector>

#include "finance/steps.hpp"

namespace tarvo {

void DEPOSITINTEREST(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2, nb = static_cast<int>(m.NB);
  const double r_depo = m.r_depo;
  // The firms' rows straight from storage (0-based by firm; each sized N1 or N2, the
  // deposits two rows of them); the banks through the checked access.
  {
    const double* bank_of = m.BankingSupplier_1.Store();
    double* interest = m.InterestDeposits_1.Store();
    double* deposits = m.Deposits_1.Store();  // row 1, then row 2
    const double* deposits_prev = deposits + m.Deposits_1.Ncols();
    for (int k = 0; k < N1; ++k) {
      const int b = static_cast<int>(bank_of[k]);
      const double x = deposits_prev[k] * r_depo;
      interest[k] = x;
      deposits[k] += x;
      m.Deposits(1, b) += x;
      m.InterestDeposits(b) += x;
    }
  }
  {
    const double* bank_of = m.BankingSupplier_2.Store();
    double* interest = m.InterestDeposits_2.Store();
    double* deposits = m.Deposits_2.Store();
    const double* deposits_prev = deposits + m.Deposits_2.Ncols();
    for (int k = 0; k < N2; ++k) {
      const int b = static_cast<int>(bank_of[k]);
      const double x = deposits_prev[k] * r_depo;
      interest[k] = x;
      m.InterestDeposits(b) += x;
      deposits[k] += x;
      m.Deposits(1, b) += x;
    }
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

// Ranks the C-firms for bank b by the literal search: rank r goes to the smallest value left
// in the column (the last among equals), which is then lifted above the largest value so it
// cannot be picked again. Used where the column holds infinite, undefined or huge values.
void search_ranks(Model& m, int b) {
  const int N2 = m.p.N2;
  RowVector& temp = m.DebtServiceToSales2_temp;
  for (int j = 1; j <= N2; ++j) temp(j) = m.DebtServiceToSales2_bank(j, b);
  for (int r = 1; r <= N2; ++r) {
    m.DS2_min = temp.Minimum1(m.DS2_min_index);
    m.DS2_rating(m.DS2_min_index, b) = r;
    temp(m.DS2_min_index) = 1 + temp.Maximum();
  }
}

// Scratch of LOANRATES, reused from period to period.
struct RankScratch {
  std::vector<double> lift;  // the value of the k-th non-client of any bank, k from 0
  std::vector<double> top;   // per bank: the column's maximum
  std::vector<char> finite;  // per bank: every value in the column is finite
  std::vector<char> sorted;  // per bank: the ranks follow from sorting the clients
  std::vector<int> next;     // per bank: non-clients so far
  std::vector<double> next_rank;  // per bank: the next non-client's rank
  std::vector<std::vector<std::pair<double, int>>> clients;  // per bank: (ratio, firm)
};

// The loan rate of C-firm j, client of bank b at rank k: it rises by quartile of the rank
// within the bank's capacity of C-firm clients.
void rate(Model& m, int j, int b, double k) {
  m.k(j) = k;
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

}  // namespace

void LOANRATES(Model& m) {
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);
  for (int j = 1; j <= N2; ++j)
    m.DebtServiceToSales2(j) = m.DebtService_2(2, j) / (m.S2(2, j) + m.tolerance);

  // Non-clients of a bank are placed above every client, each above the one before. The
  // column's maximum before the lifting is that of the ratios, the same for every bank, so
  // the k-th non-client of every bank gets the same value.
  thread_local RankScratch s;
  const double* ratio = m.DebtServiceToSales2.Store();
  bool finite = true;
  double top = m.DebtServiceToSales2(1);  // the column's maximum, as a search from the top
  for (int j = 1; j <= N2; ++j) {
    if (!std::isfinite(ratio[j - 1])) finite = false;
    if (ratio[j - 1] > top) top = ratio[j - 1];
  }
  const double top_ratio = top;
  s.lift.resize(static_cast<std::size_t>(N2));
  double* lift = s.lift.data();
  for (int k = 0; k < N2; ++k) {
    const double lifted = 1 + top;
    lift[k] = lifted;
    if (lifted > top) top = lifted;
  }

  // The matrices are N2 x NB, stored row by row: one pass over the rows fills every column
  // and gathers the clients of every bank in firm order.
  const std::size_t nbs = static_cast<std::size_t>(nb);
  s.top.resize(nbs);
  s.sorted.assign(nbs, 0);
  s.next.assign(nbs, 0);
  s.clients.resize(nbs);
  for (auto& c : s.clients) c.clear();
  int* next = s.next.data();
  const double* match = m.BankMatch_2.Store();
  double* bank = m.DebtServiceToSales2_bank.Store();
  for (int j = 1; j <= N2; ++j) {
    const double v = ratio[j - 1];
    const double* match_row = match + static_cast<std::size_t>(j - 1) * nbs;
    double* bank_row = bank + static_cast<std::size_t>(j - 1) * nbs;
    for (std::size_t c = 0; c < nbs; ++c) {
      if (match_row[c] == 0) {
        bank_row[c] = lift[next[c]++];
      } else {
        bank_row[c] = v;
        s.clients[c].push_back({v, j});
      }
    }
  }
  // Each column's maximum and whether it is finite. With finite ratios, every lifted value
  // is finite, none lies below the ratios' maximum and each lies at or above the one
  // before: the column's maximum is the last lifted value, or that of the ratios where the
  // bank serves every firm. Otherwise the search over the column itself.
  s.finite.assign(nbs, 1);
  for (std::size_t c = 0; c < nbs; ++c) {
    if (finite) {
      s.top[c] = next[c] > 0 ? lift[next[c] - 1] : top_ratio;
      continue;
    }
    double t = bank[c];
    for (int j = 1; j <= N2; ++j) {
      const double x = bank[static_cast<std::size_t>(j - 1) * nbs + c];
      if (!std::isfinite(x)) s.finite[c] = 0;
      if (x > t) t = x;
    }
    s.top[c] = t;
  }

  // While every lifted value lies strictly above all values left (finite values well inside
  // the range where adding 1 increases a double), the repeated search visits the firms in
  // the order of (value, firm index descending). The non-clients' values then lie above
  // every client's and rise in firm order: the clients come first, sorted, and the
  // non-clients follow in firm order. The search itself for the other columns.
  const double exact_range = 4503599627370496.0;  // 2^52
  double* rating = m.DS2_rating.Store();
  for (int b = 1; b <= nb; ++b) {
    const std::size_t c = static_cast<std::size_t>(b - 1);
    if (!(s.finite[c] && std::fabs(s.top[c]) < exact_range)) {
      search_ranks(m, b);
      continue;
    }
    s.sorted[c] = 1;
    auto& ranked = s.clients[c];
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
      return x.first < y.first || (x.first == y.first && x.second > y.second);
    });
    const int n = static_cast<int>(ranked.size());
    for (int r = 1; r <= n; ++r)
      rating[static_cast<std::size_t>(ranked[r - 1].second - 1) * nbs + c] = r;
    if (b < nb) continue;
    // The last bank's search leaves its last minimum and the lifted values behind: the
    // lifted values go up from the column's maximum in rank order.
    double lifted = s.top[c];
    for (const auto& [x, f] : ranked) {
      lifted = 1 + lifted;
      m.DebtServiceToSales2_temp(f) = lifted;
    }
    if (next[c] == 0) {
      m.DS2_min = ranked.back().first;
      m.DS2_min_index = ranked.back().second;
    }
    for (int j = 1; j <= N2; ++j) {
      if (match[static_cast<std::size_t>(j - 1) * nbs + c] != 0) continue;
      lifted = 1 + lifted;
      m.DebtServiceToSales2_temp(j) = lifted;
      m.DS2_min = lift[next[c] - 1];
      m.DS2_min_index = j;
    }
  }

  // The non-clients' ranks follow the clients', and every client gets its rate.
  s.next_rank.resize(nbs);
  double* next_rank = s.next_rank.data();
  for (std::size_t c = 0; c < nbs; ++c)
    next_rank[c] = static_cast<double>(s.clients[c].size()) + 1;
  const char* sorted = s.sorted.data();
  for (int j = 1; j <= N2; ++j) {
    const double* match_row = match + static_cast<std::size_t>(j - 1) * nbs;
    double* rating_row = rating + static_cast<std::size_t>(j - 1) * nbs;
    for (std::size_t c = 0; c < nbs; ++c) {
      if (match_row[c] == 0) {
        if (sorted[c]) {
          rating_row[c] = next_rank[c];
          next_rank[c] += 1;
        }
      } else if (match_row[c] == 1) {
        rate(m, j, static_cast<int>(c) + 1, rating_row[c]);
      }
    }
  }
}

}  // namespace tarvo
