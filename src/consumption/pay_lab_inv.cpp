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

  // The C-firms' rows straight from storage (0-based by firm, each sized N2; the deposits'
  // row 1); the K-firms and banks through the checked access.
  const double* bank_2 = m.BankingSupplier_2.Store();
  double* deposits_2 = m.Deposits_2.Store();
  double* wages_2 = m.Wages_2.Store();
  const double* Ld2 = m.Ld2.Store();
  const double* fornit = m.fornit.Store();
  double* investment_2 = m.Investment_2.Store();
  const double* EI_n = m.EI_n.Store();
  const double* SI_n = m.SI_n.Store();
  for (int j = 1; j <= N2; j++) {
    const std::size_t k = static_cast<std::size_t>(j - 1);
    const int b = bank_of(bank_2[k]);
    double& deposit = deposits_2[k];

    wages_2[k] = w_prev * Ld2[k];
    const Settled wages = with_tolerance(m, wages_2[k], deposit);
    if (wages == Settled::failed)
      throw ModelError(cat("\n\n ERROR: C-Firm ", j, " cannot pay wages in period ", m.t),
                       cat("\n C-Firm ", j, " cannot pay wages in period ", m.t));
    if (wages != Settled::nothing) {
      pay_out(m, deposit, b, wages_2[k]);
      m.Wages += wages_2[k];
    }

    const int s = static_cast<int>(fornit[k]);
    const int b_supplier = bank_of(m.BankingSupplier_1(s));
    investment_2[k] = EI_n[k] + SI_n[k];
    double x = investment_2[k];
    const Settled machines = with_tolerance(m, x, deposit);
    if (machines == Settled::failed)
      throw ModelError(cat("\n\n ERROR: C-Firm ", j, " cannot pay for investment in period ", m.t),
                       cat("\n C-Firm ", j, " cannot pay for investment in period ", m.t));
    if (machines == Settled::cut) {
      // the supplier sold only what its client could pay
      m.S1(s) = m.S1(s) - investment_2[k] + x;
      investment_2[k] = x;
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
