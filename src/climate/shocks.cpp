/*
 * Turns temperature, or one preset shock, into damage rates for productivity, energy plants, LS,
 * consumption, capital, output, inventories and R&D. SHOCKS derives Beta distributions from the
 * current temperature and sets fresh rates, while SINGLESHOCK sets its rates in one period and
 * afterwards scales what the previous call left in the model. Both apply the first-channel
 * productivity, plant and LS losses at once through shared helpers; the other rates are only
 * stored for later steps. Random draws come from the shared generator m.rng, so reordering them
 * changes the results of a seeded run.
 */
#include <algorithm>
#include <cmath>

#include "climate/steps.hpp"

namespace tarvo {

namespace {

// The mean a / (a + b) of a Beta(a, b) distribution, used where one aggregate rate replaces
// separate draws: a = 1 and b = 4 give 0.2.
double mean_damage(const Model& m, int k) { return m.X_a(k) / (m.X_b(k) + m.X_a(k)); }

double sum_of(const RowVector& x) {
  double s = 0.0;
  for (int k = 1; k <= x.Ncols(); k++) s += x(k);
  return s;
}

// Exposure weights in (0, 1]: normal draws shifted above the smallest and scaled by the
// largest, so the most exposed firm has weight 1.
void draw_weights(Model& m, RowVector& risk, int n) {
  for (int k = 1; k <= n; k++) risk(k) = m.rng.gasdev();
  double gmin = risk(1);
  for (int k = 2; k <= n; k++) gmin = std::min(gmin, risk(k));
  // The 0.01 keeps the least exposed firm's weight positive, so a draw accepted with that
  // probability can still reach it. Draws of -1, 0 and 1 become 0.01, 1.01 and 2.01, then about
  // 0.005, 0.5 and 1.
  for (int k = 1; k <= n; k++) risk(k) = risk(k) - gmin + 0.01;
  double rmax = risk(1);
  for (int k = 2; k <= n; k++) rmax = std::max(rmax, risk(k));
  for (int k = 1; k <= n; k++) risk(k) = risk(k) / rmax;
}

// Productivity damage of channel 1 to K-firm i: `mach` hits what the firm offers (and,
// by mode, the installed vintages it built), `tech` its own production technique.
// Nothing falls below the initial values.
void hit_machines(Model& m, int i, double mach) {
  const int mode = m.p.flag_prodshocks1;
  const double A0 = m.p.A0, A0_en = m.p.A0_en;
  // Modes 1 and 4 hit A1, 2 and 5 hit A1_en, 3 and 6 hit both. The floor can absorb part of a
  // loss: with A0 = 1, a value of 1.05 and a rate of 0.1 give 0.945, which is stored as 1.
  if (mode == 1 || mode == 3 || mode == 4 || mode == 6) m.A1(i) = std::max(A0, (1 - mach) * m.A1(i));
  if (mode == 2 || mode == 3 || mode == 5 || mode == 6)
    m.A1_en(i) = std::max(A0_en, (1 - mach) * m.A1_en(i));
  if (mode >= 4 && mode <= 6) {
    // The loss is written into the stored vintages themselves, so one that is still in the window
    // t0..t next period is reduced again from its already lowered value.
    for (int tt = m.t0; tt <= m.t; tt++) {
      if (mode == 4 || mode == 6) m.A(tt, i) = std::max(A0, (1 - mach) * m.A(tt, i));
      if (mode == 5 || mode == 6) m.A_en(tt, i) = std::max(A0_en, (1 - mach) * m.A_en(tt, i));
    }
  }
}

void hit_technique(Model& m, int i, double tech) {
  const int mode = m.p.flag_prodshocks1;
  // Same mode split as in hit_machines, but modes 4 to 6 add nothing here. The floor for A1p is A0
  // scaled by pm, while A1p_en uses plain A0_en.
  if (mode == 1 || mode == 3 || mode == 4 || mode == 6)
    m.A1p(i) = std::max(m.p.pm * m.p.A0, (1 - tech) * m.A1p(i));
  if (mode == 2 || mode == 3 || mode == 5 || mode == 6)
    m.A1p_en(i) = std::max(m.p.A0_en, (1 - tech) * m.A1p_en(i));
}

// Energy plants lose the share `de` (dirty) and `ge` (green) of their capacity.
void hit_plants(Model& m, double de, double ge) {
  for (int tt = 1; tt <= m.t; tt++) {
    if (m.G_de(tt) > 0) m.G_de(tt) = ROUND((1 - de) * m.G_de(tt));
    if (m.G_ge(tt) > 0) {
      m.G_ge(tt) = ROUND((1 - ge) * m.G_ge(tt));
      m.G_ge_n(tt) = ROUND((1 - ge) * m.G_ge_n(tt));
    }
  }
  // Rebuilt from the reduced entries instead of being scaled by ge, so that the total agrees with
  // the rounded values.
  m.CapitalStock_e(1) = sum_of(m.G_ge_n);
}

void fill(RowVector& x, int n, double v) {
  for (int k = 1; k <= n; k++) x(k) = v;
}

}  // namespace

// Temperature-driven damage distributions and, from t_start_climbox + 5 on, the damages
// of every channel that is switched on.
void SHOCKS(Model& m) {
  const Params& p = m.p;
  const int N1 = p.N1, N2 = p.N2;
  // At the initial temperature both ratios are 1 and the log is 0, so the parameters equal a_0 and
  // b_0. With positive exponents, warming raises X_a and lowers X_b, which moves the mean damage
  // up. This runs before the early return, so the parameters stay current even while no damage is
  // applied.
  for (int k = 1; k <= p.nshocks; k++) {
    m.X_a(k) = p.a_0(k) * std::pow(1 + std::log((p.T_pre + m.Tmixed(2)) /
                                                 (p.Tmixedinit1 + p.T_pre)),
                                    p.shockexponent1(k));
    m.X_b(k) = p.b_0(k) * std::pow((p.T_pre + p.Tmixedinit1) / (p.T_pre + m.Tmixed(2)),
                                    p.shockexponent2(k));
  }
  if (m.t <= p.t_start_climbox + 4) return;

  if (p.flag_prodshocks1 >= 1 && p.flag_prodshocks1 <= 6) {
    for (int i = 1; i <= N1; i++) {
      m.shocks_machprod(i) = m.rng.betadev(m.X_a(1), m.X_b(1));
      hit_machines(m, i, m.shocks_machprod(i));
      m.shocks_techprod(i) = m.rng.betadev(m.X_a(1), m.X_b(1));
      hit_technique(m, i, m.shocks_techprod(i));
    }
  }

  // Mode 1 sets labour productivity rates, 2 energy efficiency rates, 3 both. Unlike the first
  // channel, nothing is multiplied into the stored productivities here; ADJUSTEMISSENLAB, for one,
  // applies the C-firm rates when it computes a firm's averages.
  const int f2 = p.flag_prodshocks2;
  if (f2 == 1 || f2 == 2 || f2 == 3) {
    const double a = m.X_a(2), b = m.X_b(2);
    for (int j = 1; j <= N2; j++) {
      if (f2 == 1 || f2 == 3) m.shocks_labprod2(j) = m.rng.betadev(a, b);
      if (f2 == 2 || f2 == 3) m.shocks_eneff2(j) = m.rng.betadev(a, b);
    }
    for (int i = 1; i <= N1; i++) {
      if (f2 == 1 || f2 == 3) m.shocks_labprod1(i) = m.rng.betadev(a, b);
      if (f2 == 2 || f2 == 3) m.shocks_eneff1(i) = m.rng.betadev(a, b);
    }
  }

  if (p.flag_encapshocks > 0) {
    // Plants take the mean rate, not a draw, and both kinds lose the same share.
    const double m3 = mean_damage(m, 3);
    m.shocks_encapstock_de(m.t) = m3;
    m.shocks_encapstock_ge(m.t) = m3;
    hit_plants(m, m3, m3);
  }

  if (p.flag_popshocks > 0) {
    m.shock_pop = mean_damage(m, 4);
    // The reduction is permanent and compounds: the next call starts from the lowered LS.
    m.LS = m.LS * (1 - m.shock_pop);
  }

  if (p.flag_demandshocks > 0) m.shock_cons = mean_damage(m, 5);

  if (p.flag_capshocks > 0) {
    // Mode 1 gives each firm its own rate. The other modes store one common rate in every element,
    // and the aggregate damage routines read it from element 1.
    if (p.flag_capshocks == 1)
      for (int j = 1; j <= N2; j++) m.shocks_capstock(j) = m.rng.betadev(m.X_a(6), m.X_b(6));
    else
      fill(m.shocks_capstock, N2, mean_damage(m, 6));
    // A zero sum means no weights exist yet, since drawn weights are all positive. Capital, output
    // and inventory damage share risk_c, so whichever needs it first draws it and the others reuse
    // the same exposure.
    if (p.flag_capshocks == 3 && sum_of(m.risk_c) == 0) draw_weights(m, m.risk_c, N2);
  }

  if (p.flag_outputshocks > 0) {
    if (p.flag_outputshocks == 1)
      for (int j = 1; j <= N2; j++) m.shocks_output2(j) = m.rng.betadev(m.X_a(7), m.X_b(7));
    else
      fill(m.shocks_output2, N2, mean_damage(m, 7));
    if (p.flag_outputshocks == 3 && sum_of(m.risk_c) == 0) draw_weights(m, m.risk_c, N2);
    if (p.flag_outputshocks == 1)
      for (int i = 1; i <= N1; i++) m.shocks_output1(i) = m.rng.betadev(m.X_a(7), m.X_b(7));
    else
      fill(m.shocks_output1, N1, mean_damage(m, 7));
    // K-firms have their own weights, independent of the C-firms' risk_c.
    if (p.flag_outputshocks == 3 && sum_of(m.risk_k) == 0) draw_weights(m, m.risk_k, N1);
  }

  if (p.flag_inventshocks > 0) {
    if (p.flag_inventshocks == 1)
      for (int j = 1; j <= N2; j++) m.shocks_invent(j) = m.rng.betadev(m.X_a(8), m.X_b(8));
    else
      fill(m.shocks_invent, N2, mean_damage(m, 8));
    if (p.flag_inventshocks == 3 && sum_of(m.risk_c) == 0) draw_weights(m, m.risk_c, N2);
  }

  if (p.flag_RDshocks > 0)
    for (int i = 1; i <= N1; i++) m.shocks_rd(i) = m.rng.betadev(m.X_a(9), m.X_b(9));
}

// One exogenous shock in period 300 that fades by `persistence` every later period.
void SINGLESHOCK(Model& m) {
  constexpr int shock_period = 300;
  const Params& p = m.p;
  const int N1 = p.N1, N2 = p.N2;
  if (m.t < shock_period) return;
  const bool uniform = p.flag_uniformshocks != 0;
  // The first element serves as the mean for all firms when rates are drawn; the uniform case
  // copies the whole row instead.
  const double s_k = p.shocks_kfirms(1), s_c = p.shocks_cfirms(1);
  // shape so that Beta(X_a(k), b_0(k)) has mean s
  auto shape = [&](int k, double s) { m.X_a(k) = s * p.b_0(k) / (1 - s); };
  // Uses b_0 rather than the temperature-driven X_b, so shape must be called for k first. With s =
  // 0.2 and b_0 = 4, shape gives X_a = 1 and the mean is 1 / 5 = 0.2.
  auto beta = [&](int k) { return m.rng.betadev(m.X_a(k), p.b_0(k)); };
  auto copy = [](RowVector& to, const RowVector& from, int n) {
    for (int k = 1; k <= n; k++) to(k) = from(k);
  };

  if (m.t == shock_period) {
    if (p.flag_prodshocks1 > 0) {
      if (uniform) {
        copy(m.shocks_machprod, p.shocks_kfirms, N1);
        copy(m.shocks_techprod, p.shocks_kfirms, N1);
      } else {
        shape(1, s_k);
        for (int i = 1; i <= N1; i++) {
          m.shocks_machprod(i) = beta(1);
          m.shocks_techprod(i) = beta(1);
        }
      }
    }
    const int f2 = p.flag_prodshocks2;
    if (f2 == 1 || f2 == 2 || f2 == 3) {
      const bool lab = f2 == 1 || f2 == 3, eff = f2 == 2 || f2 == 3;
      if (uniform) {
        if (lab) copy(m.shocks_labprod2, p.shocks_cfirms, N2);
        if (eff) copy(m.shocks_eneff2, p.shocks_cfirms, N2);
        if (lab) copy(m.shocks_labprod1, p.shocks_kfirms, N1);
        if (eff) copy(m.shocks_eneff1, p.shocks_kfirms, N1);
      } else {
        shape(2, s_c);
        for (int j = 1; j <= N2; j++) {
          if (lab) m.shocks_labprod2(j) = beta(2);
          if (eff) m.shocks_eneff2(j) = beta(2);
        }
        // Overwrites X_a(2) so that the K-firm draws below have their own mean; the C-firm draws
        // must be finished by now.
        shape(2, s_k);
        for (int i = 1; i <= N1; i++) {
          if (lab) m.shocks_labprod1(i) = beta(2);
          if (eff) m.shocks_eneff1(i) = beta(2);
        }
      }
    }
    if (p.flag_encapshocks > 0) {
      // The whole row is filled because later periods read the element of their own period, and
      // the fading loop scales all elements together. With a scalar of 0.1 and persistence 0.5,
      // element 302 holds 0.025 when period 302 reads it.
      fill(m.shocks_encapstock_de, m.shocks_encapstock_de.Ncols(), p.shock_scalar);
      fill(m.shocks_encapstock_ge, m.shocks_encapstock_ge.Ncols(), p.shock_scalar);
    }
    if (p.flag_popshocks > 0) m.shock_pop = p.shock_scalar;
    if (p.flag_demandshocks > 0) m.shock_cons = p.shock_scalar;
    if (p.flag_capshocks > 0) {
      if (uniform) {
        copy(m.shocks_capstock, p.shocks_cfirms, N2);
      } else {
        shape(6, s_c);
        for (int j = 1; j <= N2; j++) m.shocks_capstock(j) = beta(6);
      }
      if (p.flag_capshocks == 3) draw_weights(m, m.risk_c, N2);
    }
    if (p.flag_outputshocks > 0) {
      if (uniform) {
        copy(m.shocks_output2, p.shocks_cfirms, N2);
        copy(m.shocks_output1, p.shocks_kfirms, N1);
      } else {
        shape(7, s_c);
        for (int j = 1; j <= N2; j++) m.shocks_output2(j) = beta(7);
        shape(7, s_k);
        for (int i = 1; i <= N1; i++) m.shocks_output1(i) = beta(7);
      }
      if (p.flag_outputshocks == 3) {
        // Replaces any weights drawn for capital damage above, whereas the inventory step below
        // keeps weights that already exist.
        draw_weights(m, m.risk_c, N2);
        draw_weights(m, m.risk_k, N1);
      }
    }
    if (p.flag_inventshocks > 0) {
      if (uniform) {
        copy(m.shocks_invent, p.shocks_cfirms, N2);
      } else {
        shape(8, s_c);
        for (int j = 1; j <= N2; j++) m.shocks_invent(j) = beta(8);
      }
      if (p.flag_inventshocks == 3 && sum_of(m.risk_c) == 0) draw_weights(m, m.risk_c, N2);
    }
    if (p.flag_RDshocks > 0) {
      if (uniform) {
        copy(m.shocks_rd, p.shocks_kfirms, N1);
      } else {
        shape(9, s_k);
        for (int i = 1; i <= N1; i++) m.shocks_rd(i) = beta(9);
      }
    }
  } else {
    // Each call multiplies once more, so the fading is right only with one call per period. A
    // persistence of 0 ends the shock after its first period, and 1 keeps it at full size.
    const double f = p.persistence;
    for (RowVector* x :
         {&m.shocks_rd, &m.shocks_labprod2, &m.shocks_labprod1, &m.shocks_eneff2,
          &m.shocks_eneff1, &m.shocks_output2, &m.shocks_output1, &m.shocks_capstock,
          &m.shocks_encapstock_de, &m.shocks_encapstock_ge, &m.shocks_invent,
          &m.shocks_machprod, &m.shocks_techprod})
      for (int k = 1; k <= x->Ncols(); k++) (*x)(k) = (*x)(k) * f;
    m.shock_pop = m.shock_pop * f;
    m.shock_cons = m.shock_cons * f;
  }

  // direct damages, every period from the shock on, with the faded values
  if (p.flag_prodshocks1 >= 1 && p.flag_prodshocks1 <= 6) {
    for (int i = 1; i <= N1; i++) {
      hit_machines(m, i, m.shocks_machprod(i));
      hit_technique(m, i, m.shocks_techprod(i));
    }
  }
  if (p.flag_encapshocks > 0)
    hit_plants(m, m.shocks_encapstock_de(m.t), m.shocks_encapstock_ge(m.t));
  // Losses accumulate even as the rate fades: an LS of 1000 with a rate of 0.1 and persistence 0.5
  // becomes 900, then 900 * 0.95 = 855.
  if (p.flag_popshocks > 0) m.LS = m.LS * (1 - m.shock_pop);
}

}  // namespace tarvo
