#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "consumption/payments.hpp"
#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// A C-firm drawn at random; with risk weighting a second uniform must not exceed the
// firm's exposure, otherwise both draws are repeated.
int draw_c_firm(Model& m, bool risk_weighted) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  for (;;) {
    const int r = random_index(m.rng.ran1(), N1, N2, N2);
    if (!risk_weighted || m.rng.ran1() <= m.risk_c(r)) return r;
  }
}

// The aggregate damages are spread by random draws until the loss is placed. The draws
// only make progress on firms that still have something to lose (and, with risk weighting,
// a positive exposure); when none is left the loss can never be placed.
[[noreturn]] void no_firm_left(const Model& m, const char* what) {
  throw ModelError(cat("\n\n ERROR: No C-firm left to bear the ", what, " in period ", m.t),
                   cat("\n No C-firm left to bear the ", what, " in period ", m.t));
}

void output_damage(Model& m) {
  const int N2 = m.p.N2;
  const int mode = m.p.flag_outputshocks;
  if (mode == 1) {
    for (int j = 1; j <= N2; j++) m.Q2(j) = (1 - m.shocks_output2(j)) * m.Q2(j);
    return;
  }
  if (mode != 2 && mode != 3) return;
  const bool risk_weighted = mode == 3;
  double sum_Q2 = 0.0;
  int can_be_hit = 0;
  for (int j = 1; j <= N2; j++) {
    sum_Q2 += m.Q2(j);
    if (m.Q2(j) > 0 && (!risk_weighted || m.risk_c(j) > 0)) can_be_hit++;
  }
  m.loss = static_cast<int>(m.shocks_output2(1) * sum_Q2);
  while (m.loss > 0) {
    if (can_be_hit == 0) no_firm_left(m, "output damage");
    const int r = draw_c_firm(m, risk_weighted);
    if (m.Q2(r) >= m.loss) {
      m.Q2(r) -= m.loss;
      m.loss = 0;
    } else {
      if (m.Q2(r) > 0 && (!risk_weighted || m.risk_c(r) > 0)) can_be_hit--;
      m.loss = static_cast<int>(m.loss - m.Q2(r));
      m.Q2(r) = 0;
    }
  }
}

void inventory_damage(Model& m) {
  const int N2 = m.p.N2;
  const int mode = m.p.flag_inventshocks;
  if (mode == 1) {
    for (int j = 1; j <= N2; j++) {
      if (m.N(2, j) > 0) {
        m.ptemp = m.Inventories(2, j) / m.N(2, j);
        m.Loss_Inventories(j) += m.shocks_invent(j) * m.N(2, j) * m.ptemp;
        m.N(2, j) = (1 - m.shocks_invent(j)) * m.N(2, j);
        m.Inventories(2, j) -= m.Loss_Inventories(j);
      }
    }
    return;
  }
  if (mode != 2 && mode != 3) return;
  const bool risk_weighted = mode == 3;
  double sum_N = 0.0;
  int can_be_hit = 0;
  for (int j = 1; j <= N2; j++) {
    sum_N += m.N(2, j);
    if (m.N(2, j) > 0 && (!risk_weighted || m.risk_c(j) > 0)) can_be_hit++;
  }
  m.loss = static_cast<int>(m.shocks_invent(1) * sum_N);
  while (m.loss > 0) {
    if (can_be_hit == 0) no_firm_left(m, "inventory damage");
    const int r = draw_c_firm(m, risk_weighted);
    // without risk weighting a firm without stock is passed over and another one drawn
    if (!risk_weighted && m.N(2, r) <= 0) continue;
    if (m.N(2, r) >= m.loss && m.N(2, r) > 0) {
      // a partial loss ends the loop, so each firm loses part of its stock at most once
      m.ptemp = m.Inventories(2, r) / m.N(2, r);
      m.Loss_Inventories(r) += m.ptemp * m.loss;
      m.Inventories(2, r) -= m.Loss_Inventories(r);
      m.N(2, r) -= m.loss;
      m.loss = 0;
    } else {
      if (m.N(2, r) > 0 && (!risk_weighted || m.risk_c(r) > 0)) can_be_hit--;
      m.Loss_Inventories(r) += m.Inventories(2, r);
      m.Inventories(2, r) = 0;
      m.loss = static_cast<int>(m.loss - m.N(2, r));
      m.N(2, r) = 0;
    }
  }
}

}  // namespace

// Rounding in the allocation rounds can leave the firms' receipts slightly above the
// budget: sales are cut in proportion until they fit. The total is taken afresh from the
// values already cut (a sum over the firms in order); it changes only when a sale did.
// The partial sums up to the firm cut stay as they were, and from it on they are added
// again only until one comes out with the same bits as before: every later one is then the
// same sum of the same sales. (A cut is tiny beside the total, so that happens soon.)
void correct_overspending(Model& m) {
  const int N2 = m.p.N2;
  double* sales = m.S2.Store();  // row 1: this period's sales, firm by firm
  thread_local std::vector<double> partial;  // of the first k
  partial.assign(static_cast<std::size_t>(N2) + 1, 0.0);
  for (int k = 1; k <= N2; k++) partial[k] = partial[k - 1] + sales[k - 1];
  // after the sale of firm j has changed, and no other since the sums were last right
  auto resum_from = [&](int j) {
    for (int k = j; k <= N2; k++) {
      const double s = partial[k - 1] + sales[k - 1];
      if (std::memcmp(&s, &partial[k], sizeof s) == 0) break;
      partial[k] = s;
    }
  };
  m.Consumption = partial[N2];
  while (m.Consumption > m.Cons) {
    bool any_cut = false;
    double total = partial[N2];
    for (int j = 1; j <= N2; j++) {
      double& S2 = sales[j - 1];
      const double share = S2 / total;
      if (S2 > (m.Consumption - m.Cons) * share) {
        const double before = S2;
        S2 -= share * (m.Consumption - m.Cons);
        if (S2 != before) {
          any_cut = true;
          resum_from(j);
          total = partial[N2];
        }
      }
    }
    m.Consumption = partial[N2];
    // a pass that changes nothing would be repeated unchanged for ever
    if (!any_cut)
      throw ModelError(
          cat("\n\n ERROR: Consumption exceeds the budget and cannot be reduced in period ", m.t),
          cat("\n Consumption exceeds the budget and cannot be reduced in period ", m.t));
  }
}

void ALLOC(Model& m) {
  const int N2 = m.p.N2;

  int n = 1;  // allocation round
  m.ftot = 0.0;
  m.Cres = m.Cons;
  m.cpi_temp = m.cpi(1);

  output_damage(m);
  inventory_damage(m);

  // The rounds read and write the firms' rows straight from storage (0-based by firm; every
  // one is sized N2) and keep the budget, price index and share total in locals, stored
  // where the step leaves them: the same operations in the same order.
  double* f_temp = m.f_temp2.Store();
  double* D_temp = m.D_temp2.Store();
  double* Q2temp = m.Q2temp.Store();
  double* D2 = m.D2.Store();  // row 1
  double* S2 = m.S2.Store();  // row 1
  double* l2 = m.l2.Store();
  const double* p2 = m.p2.Store();
  const double* f2 = m.f2.Store();  // row 1
  const double* Q2 = m.Q2.Store();
  const double* N_prev = m.N.Store() + m.N.Ncols();  // row 2
  double ftot1 = m.ftot(1);
  for (int k = 0; k < N2; k++) {
    f_temp[k] = f2[k];
    ftot1 += f_temp[k];
    Q2temp[k] = Q2[k] + N_prev[k];
  }

  // Each round shares the budget left over the firms that still have goods; a firm that
  // cannot serve its part sells what it has and drops out, its customers' money going
  // round again.
  double cres = m.Cres, cresbis = m.Cresbis, cpi_temp = m.cpi_temp;
  while (cres >= 1 && ftot1 > 0) {
    cresbis = cres;
    for (int k = 0; k < N2; k++) {
      if (!(f_temp[k] > 0)) continue;
      const double d = (cres / cpi_temp) * f_temp[k];
      D_temp[k] = d;
      if (n == 1) D2[k] += d;
      const double q = Q2temp[k];
      if (q >= d) {
        if (n > 1) D2[k] += d;
        S2[k] += d * p2[k];
        cresbis -= d * p2[k];
        if (n == 1) l2[k] = 1;
        Q2temp[k] = q - d;
      } else {
        if (n > 1) D2[k] += q;
        S2[k] += q * p2[k];
        cresbis -= q * p2[k];
        f_temp[k] = 0;
        if (n == 1) l2[k] = 1 + (d - q);
        Q2temp[k] = 0;
      }
    }
    double sum_f = 0.0;
    for (int k = 0; k < N2; k++) sum_f += f_temp[k];
    ftot1 = sum_f;
    double cpi_round = 0.0;
    for (int k = 0; k < N2; k++) {
      f_temp[k] = f_temp[k] / ftot1;
      cpi_round += p2[k] * f_temp[k];
    }
    cres = cresbis;
    cpi_temp = cpi_round;
    n = n + 1;
  }
  m.ftot(1) = ftot1;
  m.Cres = cres;
  m.Cresbis = cresbis;
  m.cpi_temp = cpi_temp;

  correct_overspending(m);

  double real = 0.0;
  for (int k = 0; k < N2; k++) real += S2[k] / p2[k];
  m.Consumption_r = real;

  m.Deposits_h(1) -= m.Consumption;
  households_out_at_banks(m, m.Consumption);

  // the average price actually paid
  m.cpi(1) = m.Consumption / m.Consumption_r;

  double sum_Q2 = 0.0;
  bool sum_Q2_known = false;
  const double* bank_2 = m.BankingSupplier_2.Store();
  double* deposits_2 = m.Deposits_2.Store();  // row 1
  double* N_now = m.N.Store();                // row 1
  for (int j = 1; j <= N2; j++) {
    const std::size_t k = static_cast<std::size_t>(j - 1);
    const int b = bank_of(bank_2[k]);
    pay_in(m, deposits_2[k], b, S2[k]);
    N_now[k] = N_prev[k] + (Q2[k] - S2[k] / p2[k]) * m.p.flag_inventories;
    if (N_now[k] < 0) {
      if (!sum_Q2_known) {
        for (int jj = 1; jj <= N2; jj++) sum_Q2 += m.Q2(jj);
        sum_Q2_known = true;
      }
      if (std::fabs(N_now[k]) / sum_Q2 < m.tolerance)
        N_now[k] = 0;
      else
        throw ModelError(
            cat("\n\n ERROR: Inventories of C-firm ", j, " are negative in period ", m.t),
            cat("\n Inventories of C-firm ", j, " are negative in period ", m.t));
    }
  }

  // row 1 of each, N1 or N2 wide
  std::copy(m.S1.Store(), m.S1.Store() + m.p.N1, m.S1_temp.Store());
  std::copy(S2, S2 + N2, m.S2_temp.Store());
}

}  // namespace tarvo
