// Deposit interest, credit ceilings, ratings and loan rates: the financial opening of a period.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  std::vector<int> clients;  // bank c's clients in firm order at [c * N2, c * N2 + count[c])
  std::vector<int> count;    // per bank: its clients
  std::vector<std::pair<double, int>> ranked;  // one bank's clients: (ratio, firm)
  std::vector<std::pair<double, int>> rest;    // scratch of the sort
  std::vector<double> counts;                  // k at [k], k from 0 to N2 + 1
  std::vector<std::uint64_t> masks;            // per row: bit c where bank c has a mark
  std::vector<int> below;                      // per bank: its clients in the rows so far
  std::vector<double> rank_base;               // per bank: see the rows' pass
};

// Sorts (ratio, firm) at a[0 .. n) by rising ratio, the higher firm first among equals; no
// ratio a NaN, the pairs given in rising firm order. Short lists by insertion from the last:
// equal ratios keep the order they are taken in.
void sort_part(std::pair<double, int>* a, std::size_t n) {
  if (n > 32) {
    std::sort(a, a + n, [](const auto& x, const auto& y) {
      return x.first < y.first || (x.first == y.first && x.second > y.second);
    });
    return;
  }
  std::reverse(a, a + n);
  for (std::size_t i = 1; i < n; ++i) {
    const std::pair<double, int> x = a[i];
    std::size_t k = i;
    for (; k > 0 && x.first < a[k - 1].first; --k) a[k] = a[k - 1];
    a[k] = x;
  }
}

// The same for the whole list, `rest` its scratch. Zero ratios (firms without debt service,
// common) lie between the negative and the positive ones and need no sorting: the higher
// firm first is the reverse of firm order.
void sort_ranked(std::vector<std::pair<double, int>>& ranked,
                 std::vector<std::pair<double, int>>& rest) {
  const std::size_t n = ranked.size();
  std::pair<double, int>* a = ranked.data();
  rest.resize(n);
  std::pair<double, int>* zero_end = rest.data() + n;  // the zeros, from the back
  std::pair<double, int>* positive = rest.data();
  std::size_t negatives = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].first < 0)
      a[negatives++] = a[i];
    else if (a[i].first == 0)
      *--zero_end = a[i];
    else
      *positive++ = a[i];
  }
  sort_part(a, negatives);
  const std::size_t zeros = static_cast<std::size_t>(rest.data() + n - zero_end);
  const std::size_t positives = static_cast<std::size_t>(positive - rest.data());
  std::copy(zero_end, zero_end + zeros, a + negatives);  // already in reverse firm order
  std::copy(rest.data(), positive, a + negatives + zeros);
  sort_part(a + negatives + zeros, positives);
}

// Bit c of the result: whether row[c] (c < n <= 64) is not 0 (a NaN counts as not 0).
std::uint64_t nonzero_mask(const double* row, std::size_t n) {
  std::uint64_t mask = 0;
  std::size_t c = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  for (; c + 2 <= n; c += 2) {
    const int two = _mm_movemask_pd(_mm_cmpneq_pd(_mm_loadu_pd(row + c), zero));
    mask |= static_cast<std::uint64_t>(two) << c;
  }
#endif
  for (; c < n; ++c) mask |= static_cast<std::uint64_t>(row[c] != 0) << c;
  return mask;
}

// The loan rates of bank b's C-firm clients: the rate rises by quartile of the rank within
// the bank's capacity of C-firm clients.
struct BankRates {
  double quarter, half, three_quarters;  // of the capacity
  double rate[4];                        // the base rate, then raised by 1, 2, 3 steps
  BankRates() = default;
  BankRates(const Model& m, int b) {
    const double q = m.NL_2(b);
    quarter = 0.25 * q;
    half = 0.5 * q;
    three_quarters = 0.75 * q;
    rate[0] = m.r_deb(b);
    rate[1] = m.r_deb(b) * (1 + m.p.k_const);
    rate[2] = m.r_deb(b) * (1 + 2 * m.p.k_const);
    rate[3] = m.r_deb(b) * (1 + 3 * m.p.k_const);
  }
  // C-firm j at rank k
  void set(Model& m, int j, double k) const {
    m.k(j) = k;
    if (k <= quarter)
      m.r_deb_h(j) = rate[0];
    else if (k <= half)
      m.r_deb_h(j) = rate[1];
    else if (k <= three_quarters)
      m.r_deb_h(j) = rate[2];
    else
      m.r_deb_h(j) = rate[3];
  }
};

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
  if (s.counts.size() != static_cast<std::size_t>(N2) + 2) {
    s.counts.resize(static_cast<std::size_t>(N2) + 2);
    for (int k = 0; k <= N2 + 1; ++k) s.counts[static_cast<std::size_t>(k)] = k;
  }
  const double* counts = s.counts.data();
  for (int k = 0; k < N2; ++k) {
    const double lifted = 1 + top;
    lift[k] = lifted;
    if (lifted > top) top = lifted;
  }

  // The matrices are N2 x NB, stored row by row. One pass over the rows of the matches
  // gathers the clients (a mark other than 0) of every bank in firm order; every column is
  // then written bank by bank: the non-clients between two clients take the next lifted
  // values and ranks in a run.
  const std::size_t nbs = static_cast<std::size_t>(nb), n2 = static_cast<std::size_t>(N2);
  s.clients.resize(nbs * n2);
  s.count.assign(nbs, 0);
  int* clients = s.clients.data();
  int* count = s.count.data();
  const double* match = m.BankMatch_2.Store();
  const bool by_rows = nbs <= 64;  // the marks of a row fit one word
  s.masks.resize(n2);
  std::uint64_t* masks = s.masks.data();
  for (int j = 1; j <= N2; ++j) {
    const double* match_row = match + static_cast<std::size_t>(j - 1) * nbs;
    if (by_rows) {
      const std::uint64_t marks = nonzero_mask(match_row, nbs);
      masks[j - 1] = marks;
      for (std::uint64_t mask = marks; mask != 0; mask &= mask - 1) {
        const std::size_t c = static_cast<std::size_t>(__builtin_ctzll(mask));
        clients[c * n2 + static_cast<std::size_t>(count[c]++)] = j;
      }
    } else {
      for (std::size_t c = 0; c < nbs; ++c)
        if (match_row[c] != 0) clients[c * n2 + static_cast<std::size_t>(count[c]++)] = j;
    }
  }

  double* bank = m.DebtServiceToSales2_bank.Store();
  double* rating = m.DS2_rating.Store();
  const double exact_range = 4503599627370496.0;  // 2^52
  // With finite ratios, whether every bank's clients sort (below) is known before any column
  // is written.
  bool all_sorted = finite;
  for (std::size_t c = 0; c < nbs && all_sorted; ++c) {
    const int others = N2 - count[c];
    if (!(std::fabs(others > 0 ? lift[others - 1] : top_ratio) < exact_range)) all_sorted = false;
  }
  if (by_rows) {
    // Row by row, as the matrices are stored: the k-th non-client of bank c, at row j (from
    // 0) below `below[c]` of its clients, is k = j - below[c]; its lifted value lift[k] and,
    // where every bank's clients sort, its rank count[c] + 1 + k. A client's entries are set
    // after (its rank by the sort below).
    s.below.assign(nbs, 0);
    int* below = s.below.data();
    s.rank_base.resize(nbs);
    double* rank_base = s.rank_base.data();  // count[c] + 1 - below[c]
    for (std::size_t c = 0; c < nbs; ++c) rank_base[c] = static_cast<double>(count[c]) + 1;
    for (std::size_t j = 0; j < n2; ++j) {
      double* bank_row = bank + j * nbs;
      double* rating_row = rating + j * nbs;
      for (std::size_t c = 0; c < nbs; ++c)
        bank_row[c] = lift[j - static_cast<std::size_t>(below[c])];
      if (all_sorted) {
        // the rank as (count[c] + 1 - below[c]) + j: small whole numbers, exact
        const double row = static_cast<double>(j);
        std::size_t c = 0;
#if defined(__SSE2__)
        const __m128d row2 = _mm_set1_pd(row);
        for (; c + 2 <= nbs; c += 2)
          _mm_storeu_pd(rating_row + c, _mm_add_pd(_mm_loadu_pd(rank_base + c), row2));
#endif
        for (; c < nbs; ++c) rating_row[c] = rank_base[c] + row;
      }
      for (std::uint64_t mask = masks[j]; mask != 0; mask &= mask - 1) {
        const std::size_t c = static_cast<std::size_t>(__builtin_ctzll(mask));
        bank_row[c] = ratio[j];
        ++below[c];
        rank_base[c] -= 1;
      }
    }
  }
  for (int b = 1; b <= nb; ++b) {
    const std::size_t c = static_cast<std::size_t>(b - 1);
    const int* own = clients + c * n2;
    const int n = count[c], others = N2 - n;
    double* bank_col = bank + c;
    double* rating_col = rating + c;
    // Runs the non-clients in firm order: f(first row from 0, rows, k) for each run of
    // `rows` of them between two clients, its first the k-th non-client (k from 0).
    auto each_run = [&](auto&& f) {
      std::size_t row = 0, k = 0;
      for (int t = 0; t < n; ++t) {
        const std::size_t end = static_cast<std::size_t>(own[t] - 1);
        if (end > row) f(row, end - row, k);
        k += end - row;
        row = end + 1;
      }
      if (n2 > row) f(row, n2 - row, k);
    };
    if (!by_rows) {
      for (int t = 0; t < n; ++t) {
        const std::size_t row = static_cast<std::size_t>(own[t] - 1);
        bank_col[row * nbs] = ratio[row];
      }
    }
    // The column's maximum and whether it is finite. With finite ratios, every lifted value
    // is finite, none lies below the ratios' maximum and each lies at or above the one
    // before: the column's maximum is the last lifted value, or that of the ratios where the
    // bank serves every firm. Otherwise the search over the column itself.
    //
    // While every lifted value lies strictly above all values left (finite values well
    // inside the range where adding 1 increases a double), the repeated search visits the
    // firms in the order of (value, firm index descending). The non-clients' values then lie
    // above every client's and rise in firm order: the clients come first, sorted, and the
    // non-clients follow in firm order, the k-th at rank n + 1 + k. The search itself for
    // the other columns.
    double col_top;
    bool sorted;
    if (finite) {
      col_top = others > 0 ? lift[others - 1] : top_ratio;
      sorted = std::fabs(col_top) < exact_range;
      // the lifted values and, where the clients are sorted, the ranks, in one walk (where
      // not written above)
      const double* ranks = counts + n + 1;
      if (by_rows) {
        if (sorted && !all_sorted) {
          each_run([&](std::size_t row, std::size_t rows, std::size_t k) {
            double* to = rating_col + row * nbs;
            for (std::size_t i = 0; i < rows; ++i, to += nbs) *to = ranks[k + i];
          });
        }
      } else each_run([&](std::size_t row, std::size_t rows, std::size_t k) {
        double* to = bank_col + row * nbs;
        double* to_rank = rating_col + row * nbs;
        const double* from = lift + k;
        if (sorted) {
          const double* from_rank = ranks + k;
          for (std::size_t i = 0; i < rows; ++i, to += nbs, to_rank += nbs) {
            *to = from[i];
            *to_rank = from_rank[i];
          }
        } else {
          for (std::size_t i = 0; i < rows; ++i, to += nbs) *to = from[i];
        }
      });
    } else {
      if (!by_rows) {
        each_run([&](std::size_t row, std::size_t rows, std::size_t k) {
          double* to = bank_col + row * nbs;
          for (std::size_t i = 0; i < rows; ++i, to += nbs) *to = lift[k + i];
        });
      }
      bool col_finite = true;
      col_top = bank_col[0];
      for (std::size_t row = 0; row < n2; ++row) {
        const double x = bank_col[row * nbs];
        if (!std::isfinite(x)) col_finite = false;
        if (x > col_top) col_top = x;
      }
      sorted = col_finite && std::fabs(col_top) < exact_range;
      if (sorted) {
        each_run([&](std::size_t row, std::size_t rows, std::size_t k) {
          double* to = rating_col + row * nbs;
          for (std::size_t i = 0; i < rows; ++i, to += nbs) *to = counts[n + 1 + k + i];
        });
      }
    }

    // Every client marked 1 gets its rate (in rank order where sorted); a firm marked at
    // several banks keeps the last bank's, as each setting writes both of its values.
    // (a bank outside the rates' bounds: the checked access throws at its first client)
    const bool in_bounds = in_range(b, m.NL_2.Ncols()) && in_range(b, m.r_deb.Ncols());
    const BankRates rates = in_bounds ? BankRates(m, b) : BankRates();
    auto set_rate = [&](int f, double r) {
      if (in_bounds) [[likely]]
        rates.set(m, f, r);
      else
        BankRates(m, b).set(m, f, r);
    };
    if (!sorted) {
      search_ranks(m, b);
      for (int t = 0; t < n; ++t) {
        const std::size_t row = static_cast<std::size_t>(own[t] - 1);
        if (match[row * nbs + c] == 1) set_rate(own[t], rating_col[row * nbs]);
      }
      continue;
    }
    auto& ranked = s.ranked;
    ranked.resize(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) ranked[t] = {ratio[own[t] - 1], own[t]};
    sort_ranked(ranked, s.rest);
    for (int r = 1; r <= n; ++r) {
      const int f = ranked[r - 1].second;
      const std::size_t row = static_cast<std::size_t>(f - 1);
      rating_col[row * nbs] = r;
      if (match[row * nbs + c] == 1) set_rate(f, r);
    }
    if (b < nb) continue;
    // The last bank's search leaves its last minimum and the lifted values behind: the
    // lifted values go up from the column's maximum in rank order.
    double lifted = col_top;
    for (const auto& [x, f] : ranked) {
      lifted = 1 + lifted;
      m.DebtServiceToSales2_temp(f) = lifted;
    }
    if (others == 0) {
      m.DS2_min = ranked.back().first;
      m.DS2_min_index = ranked.back().second;
      continue;
    }
    int last = 0;
    each_run([&](std::size_t row, std::size_t rows, std::size_t) {
      for (std::size_t i = 0; i < rows; ++i) {
        lifted = 1 + lifted;
        last = static_cast<int>(row + i) + 1;
        m.DebtServiceToSales2_temp(last) = lifted;
      }
    });
    m.DS2_min = lift[others - 1];
    m.DS2_min_index = last;
  }
}

}  // namespace tarvo
