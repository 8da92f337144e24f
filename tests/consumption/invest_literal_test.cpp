// INVEST reads each vintage's costs once for all firms, passes over each firm's cells once
// for scrapping and ranking, decides most payback tests without dividing and orders the
// ranked cells by the places of all vintages' rankings (a shocked firm's by counting); the
// literal step runs SCRAPPING and then COSTPROD with its repeated search for the cheapest
// cell, firm by firm. Both must leave the same state and
// stop with the same errors, also with many equal costs, costs of 1e16 and above, NaN and
// infinite technologies, shocked and unshocked firms side by side, and paybacks at b.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "consumption/steps.hpp"
#include "core/report.hpp"
#include "random/random.hpp"
#include "support/literal_steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::literal_costprod;
using testing::same_bits;
using testing::same_or_nan;

using testing::sized_model;
using testing::small_document;
using testing::TempDir;

void literal_scrapping(Model& m, int j) {
  const double dim_mach = m.p.dim_mach;
  m.K_temp(j) = m.K(j) / dim_mach;
  const int s = static_cast<int>(m.fornit(j));
  for (int i = 1; i <= m.p.N1; i++)
    for (int tt = m.t0; tt <= m.t; tt++) {
      MachineCell* c = m.mach.find(tt, i, j);
      if (c == nullptr) continue;  // holds nothing: C_pb and g_pb are 0 already
      c->C_pb = 0;
      c->g_pb = 0;
      if (c->g > 0 && c->age > m.p.agemax) {
        c->g_pb = std::min(c->g, m.K_temp(j) - 1);
        c->C_pb = m.C(tt, i);
        if (m.p.flag_scrap_age == 1) {
          m.scrap_age(j) += c->g_pb * dim_mach;
        } else {
          m.SId(j) += c->g_pb * dim_mach;
          m.SId_age(j) += c->g_pb * dim_mach;
          if (m.SId(j) == 0 && m.K_temp(j) == 1) m.marker_age(j) = 1;
        }
        m.K_temp(j) = m.K_temp(j) - c->g_pb;
      }
      if (c->g > 0 && c->g_pb == 0 && m.A1(s) > m.A(tt, i)) {
        if (m.w(2) <= 0 || m.A(tt, i) <= 0 || m.A1(s) <= 0 || m.A1_en(s) <= 0 ||
            m.A_en(tt, i) <= 0)
          throw ModelError{
              cat("\n\n ERROR: payback division by zero in period ", m.t, " for C-firm ", j),
              cat("\n Payback division by zero in period ", m.t, " for C-firm ", j)};
        const double old_cost = m.A_ef(tt, i) * m.t_CO2 / m.A_en(tt, i) +
                                m.c_en(2) / m.A_en(tt, i) + m.w(2) / m.A(tt, i);
        const double new_cost = m.w(2) / m.A1(s) + m.c_en(2) / m.A1_en(s) +
                                m.A1_ef(s) * m.t_CO2 / m.A1_en(s);
        m.payback = m.p1(s) / (old_cost - new_cost);
        if (m.payback > 0 && m.payback <= m.p.b) {
          c->g_pb = c->g;
          c->C_pb = m.C(tt, i);
          m.SId(j) += c->g_pb * dim_mach;
          m.SId_cost(j) += c->g_pb * dim_mach;
        }
      }
    }
}


// ORD as stated: the money left and the room to borrow in the model throughout.
double literal_finance(double desired, double p, double dim_mach, double& funds, double& room,
                       bool use_up) {
  const double cost = desired / dim_mach * p;
  if (funds > cost) {
    if (use_up) funds = funds - cost;
    return desired;
  }
  if (room >= cost - funds) {
    if (use_up) {
      room = room - (cost - funds);
      funds = 0;
    }
    return desired;
  }
  double planned = std::floor((funds + room) / p) * dim_mach;
  if (planned < 0) planned = 0;
  if (use_up) {
    funds = 0;
    room = 0;
  }
  return planned;
}

void literal_ord(Model& m) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    m.InternalFunds = std::max(0.0, m.Deposits_2(1, j) - m.Loans_2(1, j));
    m.prestmax = m.Qd(j) > 0 ? m.p.phi2 * m.mol(j) - m.Loans_2(1, j) : 0;
    if (m.prestmax < 0) m.prestmax = 0;
    m.InternalFunds = std::max(0.0, m.InternalFunds - m.c2e(j) * m.Qd(j));
    const double p = m.p1(static_cast<int>(m.fornit(j)));
    m.SIp_age(j) =
        literal_finance(m.SId_age(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.EIp(j) = literal_finance(m.EId(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.SIp_cost(j) =
        literal_finance(m.SId_cost(j), p, dim_mach, m.InternalFunds, m.prestmax, false);
    m.SIp(j) = m.SIp_age(j) + m.SIp_cost(j);
    m.Ip(j) = m.EIp(j) + m.SIp(j);
    const bool any = m.Ip(j) > 0;
    m.CmachEI(j) = any ? m.EIp(j) * p / dim_mach : 0;
    m.CmachSI(j) = any ? m.SIp(j) * p / dim_mach : 0;
    m.CmachSI_age(j) = any ? m.SIp_age(j) * p / dim_mach : 0;
    m.CmachSI_cost(j) = any ? m.SIp_cost(j) * p / dim_mach : 0;
    m.Cmach(j) = any ? m.Ip(j) * p / dim_mach : 0;
  }
}

void literal_invest(Model& m) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    m.De(j) = m.p.alfa * m.De(j) + (1 - m.p.alfa) * m.D2(2, j);
    if (m.De(j) <= 0) m.De(j) = 1;
    m.Ne(j) = m.p.omicron * m.De(j);
    m.Qd(j) = m.De(j) + m.Ne(j) - m.N(2, j);
    if (m.Qd(j) < 0) m.Qd(j) = 0;
    m.Kd(j) = m.Qd(j) / m.p.u;
    literal_scrapping(m, j);
    m.Ktrig(j) = ROUND((m.K(j) - m.scrap_age(j)) / dim_mach) * dim_mach;
    if (m.Kd(j) >= m.Ktrig(j)) {
      if (m.p.I_max > 0) {
        m.K_top = ROUND((1 + m.p.I_max) * m.Ktrig(j) / dim_mach) * dim_mach;
        if (m.K(j) + dim_mach > m.K_top) m.K_top = m.K_top + dim_mach;
      } else {
        m.K_top = m.Kd(j) + 1;
      }
      if (m.Kd(j) > m.K_top)
        m.EId(j) = m.K_top - m.Ktrig(j);
      else
        m.EId(j) = std::floor((m.Kd(j) - (m.K(j) - m.scrap_age(j))) / dim_mach) * dim_mach;
    } else {
      m.EId(j) = 0;
    }
    if (m.SId(j) == 0 && m.EId(j) == 0 && m.marker_age(j) == 1) m.EId(j) = dim_mach;
    if (m.Qd(j) > m.K(j)) m.Qd(j) = m.K(j);
    if (m.Qd(j) > 0 && m.K(j) > m.Qd(j)) {
      literal_costprod(m, j);
    } else {
      m.A2e(j) = m.A2(j);
      m.c2e(j) = m.c2(j);
      m.A2e_en(j) = m.A2_en(j);
      m.A2e_ef(j) = m.A2_ef(j);
    }
  }
  literal_ord(m);
}


std::string error_of(Model& m, void (*step)(Model&)) {
  try {
    step(m);
  } catch (const ModelError& e) {
    return e.console_text + "|" + e.file_text;
  }
  return "";
}

void expect_same_state(const Model& a, const Model& b) {
  const double as[] = {a.cmin, a.nmachprod, a.nmp_temp, a.payback, a.K_top, a.InternalFunds,
                       a.prestmax};
  const double bs[] = {b.cmin, b.nmachprod, b.nmp_temp, b.payback, b.K_top, b.InternalFunds,
                       b.prestmax};
  for (int k = 0; k < 7; k++) EXPECT_TRUE(same_or_nan(as[k], bs[k])) << k << ": " << as[k] << " " << bs[k];
  EXPECT_EQ(a.imin, b.imin);
  EXPECT_EQ(a.jmin, b.jmin);
  EXPECT_EQ(a.tmin, b.tmin);
  for (RowVector Model::*x :
       {&Model::De, &Model::Ne, &Model::Qd, &Model::Kd, &Model::Ktrig, &Model::EId, &Model::SId,
        &Model::SId_age, &Model::SId_cost, &Model::scrap_age, &Model::marker_age, &Model::K_temp,
        &Model::A2e, &Model::A2e_en, &Model::A2e_ef, &Model::c2e, &Model::EIp, &Model::SIp,
        &Model::SIp_age, &Model::SIp_cost, &Model::Ip, &Model::Cmach, &Model::CmachEI,
        &Model::CmachSI, &Model::CmachSI_age, &Model::CmachSI_cost})
    for (int j = 1; j <= a.p.N2; j++)
      EXPECT_TRUE(same_bits((a.*x)(j), (b.*x)(j))) << "firm " << j << ": " << (a.*x)(j) << " "
                                                   << (b.*x)(j);
  for (int j = 1; j <= a.p.N2; j++)
    for (int i = 1; i <= a.p.N1; i++)
      for (int tt = 1; tt <= a.p.T; tt++) {
        const MachineCell* x = a.mach.find(tt, i, j);
        const MachineCell* y = b.mach.find(tt, i, j);
        const MachineCell none;
        if (x == nullptr) x = &none;
        if (y == nullptr) y = &none;
        EXPECT_TRUE(same_bits(x->g_c, y->g_c)) << tt << " " << i << " " << j;
        EXPECT_TRUE(same_bits(x->g_pb, y->g_pb)) << tt << " " << i << " " << j;
        EXPECT_TRUE(same_bits(x->C_pb, y->C_pb)) << tt << " " << i << " " << j;
      }
}

TEST(InvestLiteral, SameStateAndErrorsAsTheStepFirmByFirm) {
  TempDir dir;
  std::unique_ptr<Model> base = sized_model(small_document(12), dir.path());
  std::mt19937 gen(11);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int errors = 0, costprods = 0;
  for (int round = 0; round < 400; ++round) {
    Model m = *base;
    const int N1 = m.p.N1, N2 = m.p.N2;
    m.t = 6 + static_cast<int>(gen() % 6);
    m.t0 = 1 + static_cast<int>(gen() % 4);
    m.w(2) = pick({1, 2});
    m.c_en(2) = pick({0.5, 1});
    m.t_CO2 = pick({0, 0.25});
    m.p.dim_mach = pick({1, 2});
    m.p.agemax = pick({3, 5});
    m.p.b = pick({1, 3, 10});
    m.p.I_max = pick({0, 0.1});
    m.p.flag_scrap_age = round % 4 == 0 ? 1 : 0;
    const bool special = round % 5 == 0;  // NaN, infinite and non-positive technologies
    // few technology levels, so that many costs are equal; some never usable
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        m.A(tt, i) = gen() % 60 == 0 ? 1e-17 : pick({1, 2, 2, 4});
        m.A_en(tt, i) = pick({1, 2, 2});
        m.A_ef(tt, i) = pick({0.5, 1});
        m.C(tt, i) = pick({1, 2, 3});
        if (special && gen() % 10 == 0)
          (gen() % 2 ? m.A_en(tt, i) : m.A(tt, i)) = pick({NAN, INFINITY, -INFINITY, 0, -1});
      }
    for (int i = 1; i <= N1; i++) {
      m.A1(i) = pick({2, 4, 8});
      m.A1_en(i) = pick({1, 2});
      m.A1_ef(i) = pick({0.5, 1});
      m.p1(i) = pick({1, 4, 20});
      if (special && gen() % 4 == 0) m.A1_en(i) = 0;
    }
    for (int j = 1; j <= N2; j++) {
      m.fornit(j) = 1 + static_cast<int>(gen() % N1);
      m.shocks_labprod2(j) = gen() % 3 == 0 ? pick({0.5, 0.25, 1e-17}) : 0;
      m.shocks_eneff2(j) = gen() % 3 == 0 ? 0.25 : 0;
      double held = 0;
      for (int tt = 1; tt <= m.t; tt++)
        for (int i = 1; i <= N1; i++)
          if (gen() % 3 == 0) {
            MachineCell& c = m.mach.at(tt, i, j);
            c.g = pick({0, 1, 2, 3});
            c.g_c = gen() % 60 == 0 ? 0 : c.g;
            c.g_pb = pick({0, 0, 1});  // left over from the period before
            c.C_pb = pick({0, 5});
            c.age = static_cast<int>(gen() % 8);
            if (tt >= m.t0) held += c.g;
          }
      m.K(j) = held * m.p.dim_mach;
      m.D2(2, j) = std::floor(held * pick({0.3, 0.6, 0.9, 1.2}) * m.p.dim_mach);
      m.De(j) = m.D2(2, j);
      m.N(2, j) = pick({0, 1});
      m.Deposits_2(1, j) = pick({0, 5, 50});
      m.Loans_2(1, j) = pick({0, 5});
      m.mol(j) = pick({0, 10});
      m.A2(j) = m.A2_en(j) = m.A2_ef(j) = m.c2(j) = 1;
    }
    // the payback test near and at its bounds: b equal to, or one double either side of,
    // the payback of a held cell; b and p1 not positive, not finite, subnormal or huge
    if (round % 3 == 1) {
      const int j = 1 + static_cast<int>(gen() % N2), s = static_cast<int>(m.fornit(j));
      for (auto [tt, i, c] : m.mach.cells(j, m.t0, m.t)) {
        if (!(c.g > 0) || gen() % 2 == 0) continue;
        const double old_cost = m.A_ef(tt, i) * m.t_CO2 / m.A_en(tt, i) +
                                m.c_en(2) / m.A_en(tt, i) + m.w(2) / m.A(tt, i);
        const double new_cost = m.w(2) / m.A1(s) + m.c_en(2) / m.A1_en(s) +
                                m.A1_ef(s) * m.t_CO2 / m.A1_en(s);
        const double payback = m.p1(s) / (old_cost - new_cost);
        m.p.b = pick({payback, std::nextafter(payback, -INFINITY),
                      std::nextafter(payback, INFINITY)});
        break;
      }
    } else if (round % 7 == 2) {
      m.p.b = pick({0, -1, INFINITY, NAN, 1e-310, 1e308, 1e-300});
      for (int i = 1; i <= N1; i++)
        if (gen() % 2) m.p1(i) = pick({0, -4, 1e-310, 1e-300, 1e308, INFINITY, NAN});
    }
    Model literal = m;

    const std::string e = error_of(m, INVEST);
    const std::string e_literal = error_of(literal, literal_invest);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_literal);
    errors += !e.empty();
    costprods += m.nmachprod > 0;
    expect_same_state(m, literal);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(errors, 10) << "some economies stop";
  EXPECT_LT(errors, 300);
  EXPECT_GT(costprods, 100);
}

// Without a carbon tax the vintages' costs leave out the emission term where it is a zero
// that changes no sum: with emission intensities, efficiencies, prices and wages at zeros
// of either sign, subnormal, huge, infinite and NaN the step still leaves what the literal
// one leaves.
// C-firms with plain machines (1 or 2 in a cell, in one cell of `one_in` on average),
// funds for part of their investment and a few shocks.
void plain_firms(Model& m, std::mt19937& gen, unsigned one_in) {
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  const int N1 = m.p.N1, N2 = m.p.N2;
  for (int j = 1; j <= N2; j++) {
    m.fornit(j) = 1 + static_cast<int>(gen() % N1);
    m.shocks_labprod2(j) = gen() % 4 == 0 ? 0.5 : 0;
    m.shocks_eneff2(j) = gen() % 4 == 0 ? 0.25 : 0;
    double held = 0;
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++)
        if (gen() % one_in == 0) {
          MachineCell& c = m.mach.at(tt, i, j);
          c.g = c.g_c = pick({1, 2});
          c.age = static_cast<int>(gen() % 4);
          if (tt >= m.t0) held += c.g;
        }
    m.K(j) = held * m.p.dim_mach;
    m.D2(2, j) = std::floor(held * pick({0.3, 0.6}) * m.p.dim_mach);
    m.De(j) = m.D2(2, j);
    m.Deposits_2(1, j) = 5;
  }
}

TEST(InvestLiteral, SameStateWithoutACarbonTaxAtZerosAndNonFiniteValues) {
  TempDir dir;
  std::unique_ptr<Model> base = sized_model(small_document(12), dir.path());
  std::mt19937 gen(23);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  int costprods = 0;
  for (int round = 0; round < 300; ++round) {
    Model m = *base;
    const int N1 = m.p.N1;
    m.t = 6 + static_cast<int>(gen() % 6);
    m.t0 = 1 + static_cast<int>(gen() % 4);
    m.t_CO2 = pick({0.0, -0.0});
    m.w(2) = round % 4 == 0 ? pick({1, 0, -0.0, 1e-320, 1e300, INFINITY}) : 1;
    m.c_en(2) = pick({0.5, 0.0, -0.0, 1e-320, 1e300, INFINITY});
    m.p.b = 3;
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        m.A(tt, i) = gen() % 8 == 0 ? pick({1e-320, 1e300, INFINITY, NAN, -0.0}) : pick({1, 2});
        m.A_en(tt, i) =
            gen() % 6 == 0 ? pick({0.0, -0.0, 1e-320, 1e300, INFINITY, NAN, -1}) : pick({1, 2});
        m.A_ef(tt, i) =
            gen() % 6 == 0 ? pick({0.0, -0.0, -1, 1e308, INFINITY, -INFINITY, NAN}) : 0.5;
      }
    for (int i = 1; i <= N1; i++) {  // with no wage, machines no better: no payback test
      m.A1(i) = m.w(2) > 0 ? pick({2, 4}) : 0.5;
      m.A1_en(i) = 1;
      m.A1_ef(i) = 0.5;
      m.p1(i) = pick({1, 20});
    }
    plain_firms(m, gen, 3);
    Model literal = m;
    const std::string e = error_of(m, INVEST);
    const std::string e_literal = error_of(literal, literal_invest);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_literal);
    costprods += m.nmachprod > 0;
    expect_same_state(m, literal);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(costprods, 30);
}

// Two runs of INVEST in one process do not share what one of them has computed: the same
// economy, run after a different one, gives the same results.
TEST(InvestLiteral, NothingCarriesOverFromTheRunBefore) {
  TempDir dir;
  std::unique_ptr<Model> base = sized_model(small_document(12), dir.path());
  auto economy = [&](double level) {
    Model m = *base;
    m.t = 8;
    m.t0 = 2;
    m.w(2) = 1;
    m.c_en(2) = 1;
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= m.p.N1; i++) {
        m.A(tt, i) = level * (1 + (tt * 7 + i * 3) % 5);
        m.A_en(tt, i) = 1 + (tt + i) % 3;
        m.A_ef(tt, i) = 1;
      }
    for (int i = 1; i <= m.p.N1; i++) m.A1(i) = m.A1_en(i) = m.p1(i) = 1;
    for (int j = 1; j <= m.p.N2; j++) {
      m.fornit(j) = 1 + j % m.p.N1;
      double held = 0;
      for (int tt = m.t0; tt <= m.t; tt++)
        for (int i = 1; i <= m.p.N1; i++)
          if ((tt + i + j) % 2 == 0) {
            MachineCell& c = m.mach.at(tt, i, j);
            c.g = c.g_c = 1 + (tt + j) % 3;
            held += c.g;
          }
      m.K(j) = held * m.p.dim_mach;
      m.De(j) = m.D2(2, j) = std::floor(held * 0.5) * m.p.dim_mach;
    }
    return m;
  };
  Model first = economy(1);
  INVEST(first);
  Model other = economy(3);
  INVEST(other);
  Model again = economy(1);
  INVEST(again);
  expect_same_state(first, again);
}

// The vintages' costs four at a time (where the CPU has AVX2) as two at a time: K-firms with
// 1 to 11 vintages (every remainder of four), carbon taxes of zero, huge, infinite and NaN,
// costs all negative or all zeros, technologies at zeros of either sign, subnormal, huge,
// infinite, NaN of either sign and negative, and few levels, so that many costs are equal.
TEST(InvestLiteral, SameStateWithTheVintagesFourAtATimeAsTwoAtATime) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  TempDir dir;
  std::unique_ptr<Model> base = sized_model(small_document(12), dir.path());
  std::mt19937 gen(31);
  auto pick = [&gen](std::initializer_list<double> v) { return v.begin()[gen() % v.size()]; };
  auto odd = [&pick] {
    return pick({0.0, -0.0, 4.9e-324, -1e-310, 1e-300, 1e300, 1.7e308, INFINITY, -INFINITY, NAN,
                 -NAN, -1, -2});
  };
  int costprods = 0;
  for (int round = 0; round < 400; ++round) {
    Model m = *base;
    const int N1 = m.p.N1;
    m.t = 1 + static_cast<int>(gen() % 11);
    m.t0 = 1 + static_cast<int>(gen() % m.t);
    m.t_CO2 = round % 3 == 0 ? pick({0.0, -0.0, 0.3, 1e308, INFINITY, NAN, -0.5}) : pick({0, 0.3});
    // also energy prices below zero (every cost negative) and costs that are zeros
    m.w(2) = round % 5 == 0 ? odd() : round % 5 == 3 ? -0.0 : pick({1, 1.3});
    m.c_en(2) = round % 5 == 1   ? odd()
                : round % 5 == 2 ? pick({-10, -30})
                : round % 5 == 3 ? pick({0.0, -0.0})
                                 : pick({0.5, 1});
    m.p.b = pick({1, 3});
    const int oddness = static_cast<int>(gen() % 4);  // 0: none, else one in 12, 6 or 3
    auto tech = [&](std::initializer_list<double> plain) {
      return oddness > 0 && gen() % (24 >> oddness) == 0 ? odd() : pick(plain);
    };
    for (int tt = 1; tt <= m.t; tt++)
      for (int i = 1; i <= N1; i++) {
        m.A(tt, i) = tech({1, 3, 3, 0.7});
        m.A_en(tt, i) = tech({1, 1.1, 3});
        m.A_ef(tt, i) = tech({0.5, 0.3, 0});
      }
    for (int i = 1; i <= N1; i++) {
      m.A1(i) = pick({2, 5});
      m.A1_en(i) = 1;
      m.A1_ef(i) = 0.5;
      m.p1(i) = pick({1, 20});
    }
    plain_firms(m, gen, 2);
    Model pairs = m;
    const std::string e = error_of(m, INVEST);
    invest_costs_four_at_a_time(false);
    const std::string e_pairs = error_of(pairs, INVEST);
    invest_costs_four_at_a_time(true);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(e, e_pairs);
    costprods += m.nmachprod > 0;
    expect_same_state(m, pairs);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(costprods, 100);
}

}  // namespace
}  // namespace tarvo
