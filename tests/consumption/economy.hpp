#pragma once
// Tiny economies for the payment, market-share, allocation and profit steps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/model.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {

// N1 K-firms, N2 C-firms and nb banks, sized and otherwise empty: every firm banks with
// bank 1, every C-firm buys from K-firm 1, households and the energy sector hold equal
// parts of their deposits at every bank; prices 1, unfilled demand 1, period 10.
inline std::unique_ptr<Model> economy(const TempDir& dir, int N1, int N2, int nb = 1) {
  rapidjson::Document d = small_document();
  set_int(d, "params", "N1", N1);
  set_int(d, "params", "N2", N2);
  auto m = sized_model(d, dir.path());
  m->NB = nb;
  m->NB_long = nb;
  zeros(m->Deposits, 2, nb);
  zeros(m->Deposits_hb, 2, nb);
  zeros(m->Deposits_eb, 2, nb);
  zeros(m->Loans_b, 2, nb);
  zeros(m->Inflows, nb);
  zeros(m->Outflows, nb);
  zeros(m->DepositShare_h, nb);
  zeros(m->DepositShare_e, nb);
  zeros(m->baddebt_b, nb);
  zeros(m->LoanInterest, nb);
  for (int b = 1; b <= nb; b++) {
    m->DepositShare_h(b) = 1.0 / nb;
    m->DepositShare_e(b) = 1.0 / nb;
  }
  m->t = 10;
  m->tolerance = 1e-06;
  m->N1r = N1;
  m->N2r = N2;
  for (int i = 1; i <= N1; i++) m->BankingSupplier_1(i) = 1;
  for (int j = 1; j <= N2; j++) {
    m->BankingSupplier_2(j) = 1;
    m->fornit(j) = 1;
    m->p2(j) = 1;
    m->l2(j) = 1;
  }
  m->rng.seed = -1;
  return m;
}

// Households' deposits placed at the banks by their shares (and the bank totals with them).
inline void set_household_deposits(Model& m, double x) {
  m.Deposits_h(1) = x;
  for (int b = 1; b <= static_cast<int>(m.NB); b++) {
    m.Deposits_hb(1, b) = m.DepositShare_h(b) * x;
    m.Deposits(1, b) += m.Deposits_hb(1, b);
  }
}

inline void set_energy_deposits(Model& m, double x) {
  m.Deposits_e(1) = x;
  for (int b = 1; b <= static_cast<int>(m.NB); b++) {
    m.Deposits_eb(1, b) = m.DepositShare_e(b) * x;
    m.Deposits(1, b) += m.Deposits_eb(1, b);
  }
}

// A firm's deposit together with its bank's total.
inline void set_c_deposit(Model& m, int j, double x) {
  m.Deposits(1, static_cast<int>(m.BankingSupplier_2(j))) += x - m.Deposits_2(1, j);
  m.Deposits_2(1, j) = x;
}
inline void set_k_deposit(Model& m, int i, double x) {
  m.Deposits(1, static_cast<int>(m.BankingSupplier_1(i))) += x - m.Deposits_1(1, i);
  m.Deposits_1(1, i) = x;
}

// The fatal error a call throws (a failed expectation when it throws none).
inline ModelError model_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelError& e) {
    return e;
  }
  ADD_FAILURE() << "no ModelError thrown";
  return ModelError("", "");
}

}  // namespace tarvo::testing
