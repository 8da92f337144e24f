#pragma once
// A small economy at the point where exit and entry run: accounts settled by the profit
// step, firms marked for exit, second-hand offers cleared as at the start of a period.
#include <memory>
#include <string>

#include "support/test_support.hpp"

namespace tarvo::testing {

struct EntryEconomy {
  int N1, N2, t, T;
  double households = 1e6;  // household deposits, spread over the banks
};

void set_households(Model& m, double total);

// K-firm i supplies the block of C-firms (i-1)*step+1 .. i*step; every C-firm holds two
// machines of each vintage 1 .. t from its supplier (K-firm 1 if it has none), bought
// at p1 and aged t - tt. Firms bank round-robin; household shares are unequal. Nobody
// exits yet.
inline std::unique_ptr<Model> entry_economy(const EntryEconomy& e, const std::string& dir,
                                            rapidjson::Document doc) {
  set_int(doc, "params", "N1", e.N1);
  set_int(doc, "params", "N2", e.N2);
  set_int(doc, "params", "T", e.T);
  auto mp = sized_model(doc, dir);
  Model& m = *mp;
  const int N1 = e.N1, N2 = e.N2, nb = static_cast<int>(m.NB);
  m.rng.seed = -7;
  m.t = e.t;
  m.t0 = 1;
  m.N1r = N1;
  m.N2r = N2;
  m.NB_long = nb;
  m.step = N2 / N1;
  m.tolerance = 1e-6;
  m.w(2) = 1;
  m.c_en(2) = 0.5;
  m.t_CO2 = 0;
  for (int tt = 1; tt <= e.T; tt++)
    for (int i = 1; i <= N1; i++) {
      m.C_secondhand(tt, i) = 1000000;
      m.A(tt, i) = 1 + 0.1 * tt + 0.01 * i;
      m.A_en(tt, i) = 2 + 0.1 * tt;
      m.A_ef(tt, i) = 0.5;
      m.C(tt, i) = 10 - tt + 0.1 * i;  // newer vintages are cheaper to run
    }
  for (int b = 1; b <= nb; b++) {
    m.NL_1(b) = 1 + b;
    m.NL_2(b) = 10 + 2 * b;
  }
  // unequal household shares that sum to 1
  double wsum = 0;
  for (int b = 1; b <= nb; b++) wsum += b;
  for (int b = 1; b <= nb; b++) m.DepositShare_h(b) = b / wsum;

  for (int i = 1; i <= N1; i++) {
    m.BankingSupplier_1(i) = (i - 1) % nb + 1;
    m.A1(i) = 1 + i;
    m.A1p(i) = 2 + i;
    m.A1_en(i) = 3 + i;
    m.A1p_en(i) = 4 + i * i;
    m.A1_ef(i) = 0.1 * i;
    m.A1p_ef(i) = 0.2 * i;
    m.p1(i) = 10 + i;
    m.shocks_labprod1(i) = 0.01 * i;
    m.shocks_eneff1(i) = 0.02 * i;
    m.Deposits_1(1, i) = m.Deposits_1(2, i) = 100 * i;
    m.S1(i) = 5 * i;
    m.f1(1, i) = m.f1(2, i) = 1.0 / N1;
    m.Ld1rd(i) = 3;
    for (int k = 0; k < m.step; k++) {
      const int j = (i - 1) * m.step + 1 + k;
      m.Match(j, i) = 1;
      m.fornit(j) = i;
    }
  }
  for (int j = 1; j <= N2; j++) {
    m.BankingSupplier_2(j) = (j - 1) % nb + 1;
    m.Deposits_2(1, j) = m.Deposits_2(2, j) = 50;
    m.D2(1, j) = 10;
    for (int k = 1; k <= 3; k++) m.f2(k, j) = 1.0 / N2;
    m.A2_en(j) = 1 + 0.01 * j;
    m.S2(1, j) = 20 + j;
    m.Inventories(1, j) = m.Inventories(2, j) = 2;
    m.N(1, j) = m.N(2, j) = 2;
    m.CapitalStock(1, j) = 30;
    const int i = m.fornit(j) > 0 ? static_cast<int>(m.fornit(j)) : 1;
    for (int tt = 1; tt <= e.t; tt++) {
      MachineCell& c = m.mach.at(tt, i, j);
      c.g = c.gtemp = c.g_c = c.g_c2 = c.g_c3 = 2;
      c.g_price = m.p1(i);
      c.age = e.t - tt;
    }
    m.n_mach(j) = 2 * e.t;
    m.K(j) = m.p.dim_mach * m.n_mach(j);
  }
  // the profit step leaves the sum of the survivors' deposits and their number
  m.ns1 = N1;
  m.mD1 = 0;
  for (int i = 1; i <= N1; i++) m.mD1 += m.Deposits_1(1, i);
  set_households(m, e.households);
  for (int b = 1; b <= nb; b++) m.Deposits(1, b) = m.Deposits_hb(1, b);
  for (int i = 1; i <= N1; i++)
    m.Deposits(1, static_cast<int>(m.BankingSupplier_1(i))) += m.Deposits_1(1, i);
  for (int j = 1; j <= N2; j++)
    m.Deposits(1, static_cast<int>(m.BankingSupplier_2(j))) += m.Deposits_2(1, j);
  return mp;
}

inline std::unique_ptr<Model> entry_economy(const EntryEconomy& e, const std::string& dir) {
  return entry_economy(e, dir, baseline_document());
}

// Sets the household deposits to `total`, spread by the banks' shares.
inline void set_households(Model& m, double total) {
  m.Deposits_h(1) = total;
  for (int b = 1; b <= m.NB; b++) {
    const double part = total * m.DepositShare_h(b);
    m.Deposits(1, b) += part - m.Deposits_hb(1, b);
    m.Deposits_hb(1, b) = part;
  }
}

// The profit step's work on a leaving firm: the marker, its deposits closed, the
// survivor statistics of K-firms.
inline void exit_kfirm(Model& m, int i) {
  m.exiting_1(i) = 1;
  m.ns1 -= 1;
  m.mD1 -= m.Deposits_1(1, i);
  m.Deposits(1, static_cast<int>(m.BankingSupplier_1(i))) -= m.Deposits_1(1, i);
  m.Deposits_1(1, i) = 0;
}

inline void exit_cfirm(Model& m, int j, double baddebt = 0) {
  m.exiting_2(j) = 1;
  m.Deposits(1, static_cast<int>(m.BankingSupplier_2(j))) -= m.Deposits_2(1, j);
  m.Deposits_2(1, j) = 0;
  m.baddebt_2(j) = baddebt;
}

inline double bank_deposits(const Model& m) {
  double s = 0;
  for (int b = 1; b <= m.NB; b++) s += m.Deposits(1, b);
  return s;
}

}  // namespace tarvo::testing
