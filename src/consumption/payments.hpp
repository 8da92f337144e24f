#pragma once
// Bookings of payments through the banks, shared by the payment, allocation and profit steps.
// A payment from a depositor of bank b lowers the payer's deposit and the bank's deposit
// total and is recorded as an outflow of b; a receipt raises both and is an inflow.
#include "core/model.hpp"

namespace tarvo {

inline int bank_of(double supplier_index) { return static_cast<int>(supplier_index); }

inline void pay_out(Model& m, double& deposit, int b, double x) {
  deposit -= x;
  m.Deposits(1, b) -= x;
  m.Outflows(b) += x;
}

inline void pay_in(Model& m, double& deposit, int b, double x) {
  deposit += x;
  m.Deposits(1, b) += x;
  m.Inflows(b) += x;
}

// The amount a payer with deposit d pays of a tax or dividend x: all of it when covered,
// the whole deposit when it is short, nothing when the deposit is already negative.
inline double capped(double x, double d) {
  if (d >= x) return x;
  if (d >= 0) return d;
  return 0.0;
}

// Household receipts and payments are spread over the banks by the deposit shares.
inline void households_in_at_banks(Model& m, double x) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    const double part = m.DepositShare_h(b) * x;
    m.Deposits(1, b) += part;
    m.Deposits_hb(1, b) += part;
    m.Inflows(b) += part;
  }
}

inline void households_out_at_banks(Model& m, double x) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    const double part = m.DepositShare_h(b) * x;
    m.Deposits(1, b) -= part;
    m.Deposits_hb(1, b) -= part;
    m.Outflows(b) += part;
  }
}

// The same for the energy sector's deposits.
inline void energy_in_at_banks(Model& m, double x) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    const double part = m.DepositShare_e(b) * x;
    m.Deposits(1, b) += part;
    m.Deposits_eb(1, b) += part;
    m.Inflows(b) += part;
  }
}

inline void energy_out_at_banks(Model& m, double x) {
  const int nb = static_cast<int>(m.NB);
  for (int b = 1; b <= nb; b++) {
    const double part = m.DepositShare_e(b) * x;
    m.Deposits(1, b) -= part;
    m.Deposits_eb(1, b) -= part;
    m.Outflows(b) += part;
  }
}

}  // namespace tarvo
