// Credit allocation: banks serve their C-firm clients in rating order up to their ceilings;
// rationed firms cut their plans, and firms that cannot go on exit.
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/report.hpp"
#include "finance/steps.hpp"

namespace tarvo {

namespace {

void full_plan(Model& m, int f) {
  if (!in_range(f, m.p.N2)) {  // (the checked access throws)
    m.Q2(f) = m.Qd(f);
    m.EI(1, f) = m.EIp(f);
    m.SI(f) = m.SIp(f);
    m.I(f) = m.EI(1, f) + m.SI(f);
    return;
  }
  // the firm's entries straight from storage: each row is sized N2 (EI's row 1)
  const std::size_t k = static_cast<std::size_t>(f - 1);
  m.Q2.Store()[k] = m.Qd.Store()[k];
  const double ei = m.EIp.Store()[k], si = m.SIp.Store()[k];
  m.EI.Store()[k] = ei;
  m.SI.Store()[k] = si;
  m.I.Store()[k] = ei + si;
}

// The firm pays its whole loan back out of its deposits.
void repay_loan(Model& m, int f, int b) {
  double& L = m.Loans_2(1, f);
  double& D = m.Deposits_2(1, f);
  D -= L;
  m.Loans_b(1, b) = std::max(0.0, m.Loans_b(1, b) - L);
  m.Deposits(1, b) -= L;
  L = 0;
}

// A reduced plan costing `cost`: the new loan tops the deposits up to exactly the spending,
// unless the deposits already cover the plan and the old loan.
void finance_plan(Model& m, int f, int b, double cost) {
  double& L = m.Loans_2(1, f);
  double& D = m.Deposits_2(1, f);
  const double X = cost + L - D;
  if (X >= 0) {
    m.Loans_b(1, b) += cost - D;
    L = cost + L - D;
    m.Deposits(1, b) += cost - D;
    D = cost;
  } else {
    m.Loans_b(1, b) = std::max(0.0, m.Loans_b(1, b) - L);
    m.Deposits(1, b) -= L;
    D -= L;
    L = 0;
  }
}

// Exit for lack of credit: the deposits repay what they can and the rest of the loan is bad
// debt of the bank; deposits left over go to the households. `credit_case` marks the firm that
// had credit left: its bad debt also comes off the bank's remaining ceiling.
void exit_settlement(Model& m, int f, int b, bool credit_case) {
  double& L = m.Loans_2(1, f);
  double& D = m.Deposits_2(1, f);
  if (L > D) {
    m.Loans_b(1, b) -= D;
    m.Deposits(1, b) -= D;
    L -= D;
    D = 0;
    m.baddebt_2(f) = L;
    m.baddebt_b(b) += L;
    if (credit_case) m.BankCredit(b) -= L;
    m.Loans_b(1, b) = std::max(0.0, m.Loans_b(1, b) - L);
    L = 0;
  } else {
    m.Loans_b(1, b) = std::max(0.0, m.Loans_b(1, b) - L);
    m.baddebt_2(f) = L - D;
    m.Deposits_recovered_2 += D - L;
    m.Deposits(1, b) -= D;
    m.Outflows(b) += D - L;
    D = 0;
    L = 0;
  }
  m.EI(1, f) = 0;
  m.SI(f) = 0;
  m.I(f) = 0;
  m.exiting_2(f) = 1;
  m.f2(1, f) = 0;
  m.f2(2, f) = 0;
  m.f2(3, f) = 0;
}

void serve(Model& m, int f, int b) {
  double& L = m.Loans_2(1, f);
  double& D = m.Deposits_2(1, f);
  double& BC = m.BankCredit(b);
  const double P = m.Qd(f) * m.c2e(f);
  const double demand = m.CreditDemand(f);

  if (demand == 0) {  // self-financed
    full_plan(m, f);
    repay_loan(m, f, b);
    return;
  }
  if (demand > 0 && BC >= demand) {  // full credit; the new loan replaces the old one
    D = std::max(0.0, D + demand - L);
    m.Deposits(1, b) += demand - L;
    m.Loans_b(1, b) += demand - L;
    L = demand;
    BC -= demand;
    full_plan(m, f);
    return;
  }
  // Rationed: drop cost-driven replacement, then all replacement, then expansion.
  const double cost_age = P + m.CmachEI(f) + m.CmachSI_age(f);
  if (BC >= cost_age + L - D) {
    finance_plan(m, f, b, cost_age);
    BC -= L;
    m.Q2(f) = m.Qd(f);
    m.EI(1, f) = m.EIp(f);
    m.SI(f) = m.SIp_age(f);
    m.I(f) = m.EI(1, f) + m.SI(f);
    return;
  }
  const double cost_exp = P + m.CmachEI(f);
  if (BC >= cost_exp + L - D) {
    finance_plan(m, f, b, cost_exp);
    BC -= L;
    m.Q2(f) = m.Qd(f);
    m.EI(1, f) = m.EIp(f);
    m.SI(f) = 0;
    m.I(f) = m.EI(1, f);
    return;
  }
  if (BC >= P + L - D) {
    finance_plan(m, f, b, P);
    BC -= L;
    m.Q2(f) = m.Qd(f);
    m.EI(1, f) = 0;
    m.SI(f) = 0;
    m.I(f) = 0;
    return;
  }
  if (BC >= L - D) {  // production cut to what the rest of the ceiling finances
    m.Q2(f) = (D + BC - L) / m.c2e(f);
    if (m.Q2(f) >= 1) {
      m.Loans_b(1, b) += BC - L;
      D = D - L + BC;
      m.Deposits(1, b) += BC - L;
      L = BC;
      BC = 0;
      m.EI(1, f) = 0;
      m.SI(f) = 0;
      m.I(f) = 0;
    } else if (m.Q2(f) < 1) {
      exit_settlement(m, f, b, true);
      m.Q2(f) = 0;
    }
    return;
  }
  // The firm cannot even roll over its net debt.
  m.Q2(f) = 0;
  BC = 0;
  exit_settlement(m, f, b, false);
}

// Whether column `col` (element j at col[(j - 1) * stride]) holds the ranks 1 .. N, each
// once; then the firm of rank r is left at slot[r] (slot sized N + 1, all 0).
bool holds_ranks(const double* col, std::size_t stride, int N, int* slot) {
#if defined(__SSE2__)
  // Two firms at a time, without a branch per firm: the truncation is that of the
  // instruction (a NaN or a value out of the int range gives INT_MIN), so a value is a rank
  // exactly when its truncation r lies in 1 .. N and equals it; a rank seen before finds its
  // slot taken. Slot 0 takes what is not a rank.
  const __m128i one = _mm_set1_epi32(1), above = _mm_set1_epi32(N + 1);
  __m128d differs = _mm_setzero_pd();
  __m128i outside = _mm_setzero_si128();
  int taken = 0;
  const double* p = col;
  int j = 1;
  for (; j + 1 <= N; j += 2, p += 2 * stride) {
    const __m128d v = _mm_loadh_pd(_mm_load_sd(p), p + stride);
    const __m128i r = _mm_cvttpd_epi32(v);  // in the low two lanes, 0 above
    differs = _mm_or_pd(differs, _mm_cmpneq_pd(_mm_cvtepi32_pd(r), v));
    const __m128i in = _mm_andnot_si128(_mm_cmplt_epi32(r, one), _mm_cmplt_epi32(r, above));
    outside = _mm_or_si128(outside, _mm_andnot_si128(in, _mm_set_epi32(0, 0, -1, -1)));
    const __m128i at = _mm_and_si128(r, in);
    const int a0 = _mm_cvtsi128_si32(at), a1 = _mm_cvtsi128_si32(_mm_srli_si128(at, 4));
    taken |= slot[a0];
    slot[a0] = j;
    taken |= slot[a1];
    slot[a1] = j + 1;
  }
  bool bad = _mm_movemask_pd(differs) != 0 || _mm_movemask_epi8(outside) != 0 || taken != 0;
  if (j == N) {
    const double v = *p;
    if (!(v >= 1 && v <= N)) return false;
    const int r = static_cast<int>(v);
    if (r != v || slot[r] != 0) return false;
    slot[r] = j;
  }
  return !bad;
#else
  const double* p = col;
  for (int j = 1; j <= N; ++j, p += stride) {
    const double v = *p;
    if (!(v >= 1 && v <= N)) return false;
    const int r = static_cast<int>(v);
    if (r != v || slot[r] != 0) return false;
    slot[r] = j;
  }
  return true;
#endif
}

}  // namespace

void credit_picks(Matrix& rating, int b, double count, std::vector<int>& picks) {
  const int N = rating.Nrows();
  picks.clear();
  double top = rating(1, b);  // also checks the column
  // Column b, element j at col[(j - 1) * stride].
  double* col = rating.Store() + (b - 1);
  const std::size_t stride = static_cast<std::size_t>(rating.Ncols());
  auto at = [&](int j) -> double& { return col[static_cast<std::size_t>(j - 1) * stride]; };
  // Whether the column holds the ranks 1 .. N, each once, as the ratings leave it; then the
  // firm of rank r is at_rank[r], every rating is finite and the largest is N.
  thread_local std::vector<int> at_rank;
  at_rank.assign(static_cast<std::size_t>(N) + 1, 0);
  const bool ranks = holds_ranks(col, stride, N, at_rank.data());
  bool finite = true;
  if (ranks) {
    top = N;
  } else {
    for (int j = 1; j <= N; ++j) {
      if (!std::isfinite(at(j))) finite = false;
      if (j >= 2 && at(j) > top) top = at(j);
    }
  }
  auto pick = [&](int f) {
    picks.push_back(f);
    const double lifted = 1 + top;
    at(f) = lifted;
    if (lifted > top) top = lifted;
  };
  int n = 1;
  // the picks the order below serves, up to one per firm: the largest k <= N with k <= count
  const int fast = count >= N ? N : count >= 1 ? static_cast<int>(count) : 0;
  // While every lifted rating lies strictly above the ratings not yet picked (finite values
  // well inside the range where adding 1 increases a double), the repeated search takes the
  // firms in the order of (rating, index descending): the first `fast` of that order give
  // the same picks. Distinct ranks 1 .. N are that order themselves.
  if (ranks) {  // every lifted rating N + k lies above the one before
    picks.resize(static_cast<std::size_t>(fast));
    int* out = picks.data();
    const int* firm = at_rank.data();
    for (; n <= fast; ++n) {
      const int f = firm[n];
      out[n - 1] = f;
      top = 1 + top;
      col[static_cast<std::size_t>(f - 1) * stride] = top;
    }
  } else if (finite && std::fabs(top) < 4503599627370496.0 /* 2^52 */) {
    thread_local std::vector<std::pair<double, int>> order;
    order.resize(static_cast<std::size_t>(N));
    for (int j = 1; j <= N; ++j) order[j - 1] = {at(j), j};
    std::partial_sort(order.begin(), order.begin() + fast, order.end(),
                      [](const auto& x, const auto& y) {
                        return x.first < y.first || (x.first == y.first && x.second > y.second);
                      });
    for (; n <= fast; ++n) pick(order[n - 1].second);
  }
  // Beyond that the search itself, step by step.
  for (; n <= count; ++n) {
    int f = 1;
    double smallest = at(1);
    for (int j = 2; j <= N; ++j) {
      if (at(j) <= smallest) {
        smallest = at(j);
        f = j;
      }
    }
    pick(f);
  }
}

void ALLOCATECREDIT(Model& m) {
  const int N2 = m.p.N2, nb = static_cast<int>(m.NB);

  for (int j = 1; j <= N2; ++j) {
    const double P = m.Qd(j) * m.c2e(j);
    const double L = m.Loans_2(1, j), D = m.Deposits_2(1, j);
    m.CreditDemand(j) = D >= P + m.Cmach(j) + L ? 0 : P + m.Cmach(j) + L - D;
  }

  // Each bank picks up to its capacity of firms, best rank first, and serves its clients.
  thread_local std::vector<int> picks;  // scratch, reused from period to period
  for (int b = 1; b <= nb; ++b) {
    credit_picks(m.DS2_rating, b, m.NL_2(b), picks);
    for (int f : picks) {
      m.rated_firm_2 = f;
      if (m.BankMatch_2(f, b) != 1) continue;
      serve(m, f, b);
    }
  }

  for (int j = 1; j <= N2; ++j) {
    if (m.A2e(j) > 0) {
      m.Ld2(j) = m.Q2(j) / m.A2e(j);
    } else {
      throw ModelError{cat("\n\n ERROR: A2e(j) = 0 in period ", m.t, " for C-firm ", j),
                       cat("\n ERROR: A2e(j) = 0 in period ", m.t, " for C-firm ", j)};
    }
  }
}

}  // namespace tarvo
