#pragma once
// A tiny economy for the production, labour and damage steps: 3 K-firms, 12 C-firms,
// nothing but the values these steps read. C-firm j buys from K-firm (j - 1) % 3 + 1.
#include <memory>

#include <gtest/gtest.h>

#include "core/model.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {

struct TinyEconomy {
  TempDir dir;
  std::unique_ptr<Model> model;
  Model& m;

  explicit TinyEconomy(double dim_mach = 2)
      : model(sized_model(small_document(10), dir.path())), m(*model) {
    m.p.dim_mach = dim_mach;
    m.p.a = 1;
    m.p.agemax = 20;
    m.t = 5;
    m.t0 = 1;
    m.rng.seed = -7;
    m.w(2) = 1;
    m.c_en(2) = 1;
    m.LS = 1e9;
    for (int i = 1; i <= m.p.N1; i++) {
      m.A1p(i) = 1;
      m.A1p_en(i) = 1;
      m.A1p_ef(i) = 1;
      m.p1(i) = 10.0 * i;
      for (int tt = 1; tt <= m.p.T; tt++) {
        m.A(tt, i) = 1;
        m.A_en(tt, i) = 1;
        m.A_ef(tt, i) = 1;
      }
    }
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = (j - 1) % m.p.N1 + 1;
      m.Match(j, static_cast<int>(m.fornit(j))) = 1;
      m.A2e(j) = 1;
      m.A2e_en(j) = 1;
      m.A2e_ef(j) = 1;
    }
  }

  double machines(double n) const { return n * m.p.dim_mach; }  // in capital units

  // Orders of C-firm j, in machines.
  void order(int j, double expansion, double replacement) {
    m.EI(1, j) = machines(expansion);
    m.SI(j) = machines(replacement);
    m.I(j) = m.EI(1, j) + m.SI(j);
  }

  // A cell of the store, found again at each use: adding a cell to a firm (as a step
  // may) can move the firm's other cells.
  struct Cell {
    Model* m;
    int tt, i, j;
    MachineCell* operator->() const { return &m->mach.at(tt, i, j); }
  };

  // Machines of vintage tt from K-firm i held by C-firm j since the start of the period.
  Cell hold(int tt, int i, int j, double n, int age = 3, double price = 10) {
    MachineCell& c = m.mach.at(tt, i, j);
    c.g = c.gtemp = c.g_c = c.g_c2 = c.g_c3 = n;
    c.age = age;
    c.g_price = price;
    return {&m, tt, i, j};
  }

  double held(int j) const {  // machines of C-firm j in gtemp
    double s = 0;
    for (int i = 1; i <= m.p.N1; i++)
      for (int tt = m.t0; tt <= m.t; tt++)
        if (const MachineCell* c = m.mach.find(tt, i, j)) s += c->gtemp;
    return s;
  }
};

// Runs `step` and checks that it stops with exactly these texts on both streams.
template <class Step>
void expect_model_error(Step step, const std::string& console, const std::string& file) {
  try {
    step();
    ADD_FAILURE() << "no error; expected " << file;
  } catch (const ModelError& e) {
    EXPECT_EQ(e.console_text, console);
    EXPECT_EQ(e.file_text, file);
  }
}

}  // namespace tarvo::testing
