#include "consumption/payments.hpp"
#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

enum class Settled { full, cut, failed, nothing };

// Wage and machine bills: a bill the deposit does not cover is accepted, cut to the
// deposit, when the relative shortfall is within the tolerance. A bill x <= 0 that even
// so exceeds the deposit is left unpaid.
Settled with_tolerance(Model& m, double& x, double d) {
  if (d >= x) return Settled::full;
  if (!(x > 0)) return Settled::nothing;
  m.deviation = (x - d) / x;
  if (m.deviation <= m.tolerance) {
    x = d;
    return Settled::cut;
  }
  return Settled::failed;
}

}  // namespace

void PAY_LAB_INV(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w_prev = m.w(2);

  for (int j = 1; j <= N2; j++) {
    const int b = bank_of(m.BankingSupplier_2(j));
    double& deposit = m.Deposits_2(1, j);

    m.Wages_2(j) = w_prev * m.Ld2(j);
    const Settled wages = with_tolerance(m, m.Wages_2(j), deposit);
    if (wages == Settled::failed)
      throw ModelError(cat("\n\n ERROR: C-Firm ", j, " cannot pay wages in period ", m.t),
                       cat("\n C-Firm ", j, " cannot pay wages in period ", m.t));
    if (wages != Settled::nothing) {
      pay_out(m, deposit, b, m.Wages_2(j));
      m.Wages += m.Wages_2(j);
    }

    const int s = static_cast<int>(m.fornit(j));
    const int b_supplier = bank_of(m.BankingSupplier_1(s));
    m.Investment_2(j) = m.EI_n(j) + m.SI_n(j);
    double x = m.Investment_2(j);
    const Settled machines = with_tolerance(m, x, deposit);
    if (machines == Settled::failed)
      throw ModelError(cat("\n\n ERROR: C-Firm ", j, " cannot pay for investment in period ", m.t),
                       cat("\n C-Firm ", j, " cannot pay for investment in period ", m.t));
    if (machines == Settled::cut) {
      // the supplier sold only what its client could pay
      m.S1(s) = m.S1(s) - m.Investment_2(j) + x;
      m.Investment_2(j) = x;
    }
    if (machines != Settled::nothing) {
      pay_out(m, deposit, b, x);
      pay_in(m, m.Deposits_1(1, s), b_supplier, x);
    }
  }

  for (int i = 1; i <= N1; i++) {
    const int b = bank_of(m.BankingSupplier_1(i));
    double& deposit = m.Deposits_1(1, i);
    m.Wages_1(i) = w_prev * (m.Ld1rd(i) + m.Ld1(i));
    const Settled wages = with_tolerance(m, m.Wages_1(i), deposit);
    if (wages == Settled::failed) {
      // a K-firm that cannot pay its workers pays what it has and leaves
      m.Wages_1(i) = deposit;
      m.exiting_1(i) = 1;
    }
    if (wages != Settled::nothing) {
      pay_out(m, deposit, b, m.Wages_1(i));
      m.Wages += m.Wages_1(i);
    }
  }

  // The energy sector's wage bill has no "only if positive" guard: a bill of 0 against a
  // negative deposit is a shortfall of infinite relative size.
  if (m.Deposits_e(1) >= m.Wages_en) {
    m.Deposits_e(1) -= m.Wages_en;
  } else {
    m.deviation = (m.Wages_en - m.Deposits_e(1)) / m.Wages_en;
    if (m.deviation <= m.tolerance) {
      m.Wages_en = m.Deposits_e(1);
      m.Deposits_e(1) -= m.Wages_en;
    } else {
      throw ModelError(cat("\n\n ERROR: Energy sector cannot pay wages in period ", m.t),
                       cat("\n Energy sector cannot pay wages in period ", m.t));
    }
  }
  m.Wages += m.Wages_en;
  energy_out_at_banks(m, m.Wages_en);

  const double income = m.Wages + m.Benefits;
  m.Deposits_h(1) += income;
  households_in_at_banks(m, income);
}

}  // namespace tarvo
