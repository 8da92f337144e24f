#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <utility>
#include <vector>

#include "capital/steps.hpp"
#include "capital/vintage_bounds.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// Running cost of one unit of output on a machine with labour productivity L, energy
// efficiency E and emission intensity F: energy, labour and carbon tax per unit.
inline double unit_cost(double w, double e, double t_CO2, double L, double E, double F) {
  return e / E + w / L + F * t_CO2 / E;
}

// The energy-price shock scenarios, whose shock hits in period 245.
bool passthrough_scenario(int flag_energyshocks) {
  return flag_energyshocks == 1 || flag_energyshocks == 3 || flag_energyshocks == 5;
}

// (a double is -0 exactly when its bits are the sign bit alone)
bool starts_at_negative_zero(double a, double b, double c, double d, double e) {
  auto negative_zero = [](double x) {
    return std::bit_cast<std::uint64_t>(x) == std::uint64_t{1} << 63;
  };
  return negative_zero(a) | negative_zero(b) | negative_zero(c) | negative_zero(d) |
         negative_zero(e);
}

// The averages of a firm that holds only machines it runs at the vintages' own technology:
// per cell, the sums (A2, A2_en) and (c2, c2p) each take one two-lane step, whose lanes
// round as the scalar steps do, in the same order. `Cp` holds the running costs at the
// pricing energy price, read when the firm does not pass the energy price on.
// `rows[tt]` is the first K-firm's terms of vintage tt, `terms` those of the first open one.
template <bool Passes>
[[gnu::always_inline]] inline void add_held(Vintages& mach, int j, int t0, int t, const VintageTerms* const* rows, const VintageTerms* terms,
              const double* Cp, double n_mach, double& c2, double& c2p, double& A2,
              double& A2_en, double& A2_ef) {
  __m128d LE = _mm_set_pd(A2_en, A2), costs = _mm_set_pd(c2p, c2);
  double F = A2_ef;
  mach.each_cell(j, t0, t, [&](int tt, int i, MachineCell& cell) __attribute__((always_inline)) {
    const double g = cell.gtemp;
    cell.g = g;
    cell.g_c = g;
    cell.g_c2 = g;
    cell.g_c3 = g;
    const VintageTerms& v = rows[tt][i - 1];
    const double omega = g / n_mach;
    const __m128d o = _mm_set1_pd(omega);
    const __m128d cost =
        Passes ? _mm_set1_pd(v.C) : _mm_loadh_pd(_mm_load_sd(&v.C), Cp + (&v - terms));
    LE = _mm_add_pd(LE, _mm_mul_pd(o, _mm_load_pd(&v.L)));
    costs = _mm_add_pd(costs, _mm_mul_pd(o, cost));
    F += omega * v.F;
  });
  A2 = _mm_cvtsd_f64(LE);
  A2_en = _mm_cvtsd_f64(_mm_unpackhi_pd(LE, LE));
  c2 = _mm_cvtsd_f64(costs);
  c2p = _mm_cvtsd_f64(_mm_unpackhi_pd(costs, costs));
  A2_ef = F;
}

}  // namespace

void MACH(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w2 = m.w(2), c_en2 = m.c_en(2);

  // Energy-price pass-through: one period after the shock every firm stops passing it on,
  // then each firm still at 0 switches with probability `passthrough` every period.
  if (passthrough_scenario(m.p.flag_energyshocks)) {
    if (m.t == 246) {
      for (int i = 1; i <= N1; i++) m.pass_1(i) = 0;
      for (int j = 1; j <= N2; j++) m.pass_2(j) = 0;
    }
    if (m.t > 245) {
      for (int i = 1; i <= N1; i++) {
        if (m.pass_1(i) == 0) {
          m.rnd = m.rng.ran1();
          if (m.rnd <= m.p.passthrough) m.pass_1(i) = 1;
        }
      }
      for (int j = 1; j <= N2; j++) {
        if (m.pass_2(j) == 0) {
          m.rnd = m.rng.ran1();
          if (m.rnd <= m.p.passthrough) m.pass_2(j) = 1;
        }
      }
    }
  }

  // K-firms: unit cost of every vintage they ever built, their own unit cost and the
  // sticky price, revised with probability theta. When every open vintage has a positive
  // productivity and efficiency (the bounds tell) no firm stops, and the unit costs, each
  // depending on its own cell only, are worked out vintage by vintage through the storage.
  const VintageBounds bounds = vintage_bounds(m);
  const bool costs_ahead = bounds.finite && bounds.A_min > 0 && bounds.A_en_min > 0;
  // The open vintages' terms, vintage by vintage (from t0), K-firm by K-firm; no step below
  // changes the technologies, the wage, the energy prices or the carbon tax.
  thread_local std::vector<VintageTerms> terms;
  thread_local std::vector<double> pricing_costs;
  thread_local std::vector<const VintageTerms*> rows;  // by vintage
  bool pricing_costs_known = false;
  if (costs_ahead) {
    // The open vintages are one stretch of each matrix (rows t0 .. t of N1 entries), worked
    // out in one call.
    const std::size_t n_open = static_cast<std::size_t>(m.t - m.t0 + 1) * N1;
    terms.resize(n_open);
    rows.resize(static_cast<std::size_t>(m.t) + 1);
    for (int tt = m.t0; tt <= m.t; tt++)
      rows[tt] = terms.data() + static_cast<std::size_t>(tt - m.t0) * N1;
    const std::size_t off = static_cast<std::size_t>(m.t0 - 1) * N1;
    running_costs(w2, c_en2, m.t_CO2, m.A.Store() + off, m.A_en.Store() + off,
                  m.A_ef.Store() + off, m.C.Store() + off, terms.data(), static_cast<int>(n_open));
  }
  for (int i = 1; i <= N1; i++) {
    if (!costs_ahead) {
      for (int tt = m.t0; tt <= m.t; tt++) {
        if (m.A(tt, i) > 0 && m.A_en(tt, i) > 0) {
          m.C(tt, i) = unit_cost(w2, c_en2, m.t_CO2, m.A(tt, i), m.A_en(tt, i), m.A_ef(tt, i));
        } else {
          throw ModelError{cat("\n\n ERROR: A_en(tt,i) = 0 in period ", m.t, " for K-firm ", i),
                           cat("\n A_en(tt,i) = 0 in period ", m.t, " for K-firm ", i)};
        }
      }
    }
    m.c1(i) = c_en2 / (m.A1p_en(i) * (1 - m.shocks_eneff1(i))) +
              w2 / (m.p.a * (1 - m.shocks_labprod1(i)) * m.A1p(i)) +
              m.A1p_ef(i) * m.t_CO2 / (m.A1p_en(i) * (1 - m.shocks_eneff1(i)));
    if (m.pass_1(i) == 1) {
      m.c1p(i) = m.c1(i);
    } else {
      m.c1p(i) = m.c_en_preshock / (m.A1p_en(i) * (1 - m.shocks_eneff1(i))) +
                 w2 / (m.p.a * (1 - m.shocks_labprod1(i)) * m.A1p(i)) +
                 m.A1p_ef(i) * m.t_CO2 / (m.A1p_en(i) * (1 - m.shocks_eneff1(i)));
    }
    m.rnd = m.rng.ran1();
    if (m.rnd <= m.p.theta) m.p1(i) = (1 + m.p.mi1) * m.c1p(i);
    if (m.p1(i) < m.p.pmin) m.p1(i) = m.p.pmin;
  }

  // Whether the cells a firm does not hold add nothing depends, within the period, only on
  // the energy price and the firm's shares; most firms share them.
  struct AddsNothing {
    const VintageBounds& bounds;
    double w, t_CO2;
    bool known = false, answer = false;
    std::uint64_t e = 0, keep_L = 0, keep_E = 0;  // the bits of the last question
    bool at(double e_, double keep_L_, double keep_E_) {
      const auto be = std::bit_cast<std::uint64_t>(e_), bL = std::bit_cast<std::uint64_t>(keep_L_),
                 bE = std::bit_cast<std::uint64_t>(keep_E_);
      if (!known || be != e || bL != keep_L || bE != keep_E) {
        answer = empty_cells_add_nothing(bounds, w, e_, t_CO2, keep_L_, keep_E_);
        known = true;
        e = be;
        keep_L = bL;
        keep_E = bE;
      }
      return answer;
    }
  } adds_nothing{bounds, w2, m.t_CO2};

  // C-firms. Last period's deliveries and scrappings (recorded in gtemp) count from now
  // on; each firm's commitment and the valuation of its machines share one pass over its
  // cells, the commitment of a cell coming first.
  // The firms' entries, read and written through `x`: straight from storage when every
  // vector holds them, else through the bounds-checked access.
  // (the parameters and the pre-shock energy price, which no step here changes, in locals)
  const double dim_mach = m.p.dim_mach, deltami2 = m.p.deltami2, theta = m.p.theta,
               pmin = m.p.pmin, c_en_preshock = m.c_en_preshock;
  auto c_firms = [&](auto x) {
    for (int j = 1; j <= N2; j++) {
      // (each value written is kept in a local and read from there)
      const double K = x.K(j) + x.EI2(j) - x.scrap_age(j);
      x.K(j) = K;
      x.CS1(j) = x.CS1(j) + x.dCS2(j);
      x.scrap_age(j) = 0;

      const double n_mach = K / dim_mach;
      x.n_mach(j) = n_mach;
      if (n_mach <= 0)
        throw ModelError{cat("\n\n ERROR n_mach = 0 in period ", m.t, " for C-firm ", j),
                         cat("\n n_mach = 0 in period ", m.t, " for C-firm ", j)};

      // Average unit cost and technology of the firm's machines, weighted by their number.
      const double keep_L = 1 - x.labprod(j), keep_E = 1 - x.eneff(j);
      const bool passes = x.pass(j) == 1;
      const double c_en_pricing = passes ? c_en2 : c_en_preshock;
      double c2 = x.c2(j), c2p = x.c2p(j), A2 = x.A2(j), A2_en = x.A2_en(j), A2_ef = x.A2_ef(j);
      auto add = [&](int tt, int i, double g) {
        const double omega = g / n_mach;
        const double Lj = entry(m.A, tt, i) * keep_L;
        const double Ej = entry(m.A_en, tt, i) * keep_E;
        const double Fj = entry(m.A_ef, tt, i);
        c2 += omega * unit_cost(w2, c_en2, m.t_CO2, Lj, Ej, Fj);
        c2p += omega * unit_cost(w2, c_en_pricing, m.t_CO2, Lj, Ej, Fj);
        A2 += omega * Lj;
        A2_en += omega * Ej;
        A2_ef += omega * Fj;
      };
      // The cells the firm does not hold add zeros (to sums that start at +0), unless their
      // terms are not finite: then every cell is counted.
      const bool held_only = !std::isnan(n_mach) &&
                             !starts_at_negative_zero(c2, c2p, A2, A2_en, A2_ef) &&
                             adds_nothing.at(c_en2, keep_L, keep_E) &&
                             adds_nothing.at(c_en_pricing, keep_L, keep_E);
      if (costs_ahead && held_only && keep_L == 1 && keep_E == 1) {
        // An unshocked firm runs each machine at the vintage's own technology (times 1, which
        // changes no finite value), whose running cost is the K-firm's unit cost above.
        if (passes) {
          add_held<true>(m.mach, j, m.t0, m.t, rows.data(), terms.data(), nullptr, n_mach,
                         c2, c2p, A2, A2_en, A2_ef);
        } else {
          if (!pricing_costs_known) {
            pricing_costs.resize(terms.size());
            for (std::size_t k = 0; k < terms.size(); k++)
              pricing_costs[k] =
                  unit_cost(w2, c_en_pricing, m.t_CO2, terms[k].L, terms[k].E, terms[k].F);
            pricing_costs_known = true;
          }
          add_held<false>(m.mach, j, m.t0, m.t, rows.data(), terms.data(),
                          pricing_costs.data(), n_mach, c2, c2p, A2, A2_en, A2_ef);
        }
      } else {
        for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
          cell.g = cell.gtemp;
          cell.g_c = cell.g;
          cell.g_c2 = cell.g;
          cell.g_c3 = cell.g;
          if (held_only) add(tt, i, cell.g);
        }
      }
      if (!held_only) {
        for (int i = 1; i <= N1; i++)
          for (int tt = m.t0; tt <= m.t; tt++) {
            const MachineCell* cell = m.mach.find(tt, i, j);
            add(tt, i, cell ? cell->g : 0.0);
          }
      }
      x.c2(j) = c2;
      x.c2p(j) = c2p;
      x.A2(j) = A2;
      x.A2_en(j) = A2_en;
      x.A2_ef(j) = A2_ef;

      // The mark-up grows with the firm's market share between the two previous periods.
      const double f2_before = x.f2_3(j);
      const double mu2 =
          f2_before > 0
              ? std::max(0.0, x.mu2_2(j) *
                                  (1 + deltami2 * (x.f2_2(j) - f2_before) / f2_before))
              : x.mu2_2(j);
      x.mu2_1(j) = mu2;
      if (mu2 <= 0)
        throw ModelError{
            cat("\n\n ERROR: mark-up out of range in period ", m.t, " for C-firm ", j),
            cat("\n Mark-up out of range in period ", m.t, " for C-firm ", j)};

      const double rnd = m.rng.ran1();
      m.rnd = rnd;
      double p2 = x.p2(j);
      if (rnd <= theta) p2 = (1 + mu2) * c2p;
      if (p2 < pmin) p2 = pmin;
      x.p2(j) = p2;
    }
  };
  struct Checked {
    Model& m;
    double& K(int j) { return m.K(j); }
    double& EI2(int j) { return m.EI(2, j); }
    double& scrap_age(int j) { return m.scrap_age(j); }
    double& CS1(int j) { return m.CapitalStock(1, j); }
    double& dCS2(int j) { return m.deltaCapitalStock(2, j); }
    double& n_mach(int j) { return m.n_mach(j); }
    double& labprod(int j) { return m.shocks_labprod2(j); }
    double& eneff(int j) { return m.shocks_eneff2(j); }
    double& pass(int j) { return m.pass_2(j); }
    double& c2(int j) { return m.c2(j); }
    double& c2p(int j) { return m.c2p(j); }
    double& A2(int j) { return m.A2(j); }
    double& A2_en(int j) { return m.A2_en(j); }
    double& A2_ef(int j) { return m.A2_ef(j); }
    double& f2_2(int j) { return m.f2(2, j); }
    double& f2_3(int j) { return m.f2(3, j); }
    double& mu2_1(int j) { return m.mu2(1, j); }
    double& mu2_2(int j) { return m.mu2(2, j); }
    double& p2(int j) { return m.p2(j); }
  };
  // row r of a matrix, or a vector, when it holds entries 1 .. N2 (else nullptr)
  auto row = [N2](Matrix& a, int r) -> double* {
    return a.Nrows() >= r && a.Ncols() >= N2 ? a.Store() + static_cast<std::size_t>(r - 1) * a.Ncols()
                                             : nullptr;
  };
  auto vec = [N2](RowVector& a) -> double* { return a.Ncols() >= N2 ? a.Store() : nullptr; };
  struct Direct {
    double *K_, *EI2_, *scrap_age_, *CS1_, *dCS2_, *n_mach_, *labprod_, *eneff_, *pass_, *c2_,
        *c2p_, *A2_, *A2_en_, *A2_ef_, *f2_2_, *f2_3_, *mu2_1_, *mu2_2_, *p2_;
    double& K(int j) { return K_[j - 1]; }
    double& EI2(int j) { return EI2_[j - 1]; }
    double& scrap_age(int j) { return scrap_age_[j - 1]; }
    double& CS1(int j) { return CS1_[j - 1]; }
    double& dCS2(int j) { return dCS2_[j - 1]; }
    double& n_mach(int j) { return n_mach_[j - 1]; }
    double& labprod(int j) { return labprod_[j - 1]; }
    double& eneff(int j) { return eneff_[j - 1]; }
    double& pass(int j) { return pass_[j - 1]; }
    double& c2(int j) { return c2_[j - 1]; }
    double& c2p(int j) { return c2p_[j - 1]; }
    double& A2(int j) { return A2_[j - 1]; }
    double& A2_en(int j) { return A2_en_[j - 1]; }
    double& A2_ef(int j) { return A2_ef_[j - 1]; }
    double& f2_2(int j) { return f2_2_[j - 1]; }
    double& f2_3(int j) { return f2_3_[j - 1]; }
    double& mu2_1(int j) { return mu2_1_[j - 1]; }
    double& mu2_2(int j) { return mu2_2_[j - 1]; }
    double& p2(int j) { return p2_[j - 1]; }
  } direct{vec(m.K),      row(m.EI, 2),    vec(m.scrap_age),      row(m.CapitalStock, 1),
           row(m.deltaCapitalStock, 2),    vec(m.n_mach),         vec(m.shocks_labprod2),
           vec(m.shocks_eneff2),           vec(m.pass_2),         vec(m.c2),
           vec(m.c2p),    vec(m.A2),       vec(m.A2_en),          vec(m.A2_ef),
           row(m.f2, 2),  row(m.f2, 3),    row(m.mu2, 1),         row(m.mu2, 2),
           vec(m.p2)};
  const double* const all[] = {direct.K_,     direct.EI2_,   direct.scrap_age_, direct.CS1_,
                               direct.dCS2_,  direct.n_mach_, direct.labprod_,  direct.eneff_,
                               direct.pass_,  direct.c2_,    direct.c2p_,       direct.A2_,
                               direct.A2_en_, direct.A2_ef_, direct.f2_2_,      direct.f2_3_,
                               direct.mu2_1_, direct.mu2_2_, direct.p2_};
  if (std::all_of(std::begin(all), std::end(all), [](const double* p) { return p != nullptr; }))
    c_firms(direct);
  else
    c_firms(Checked{m});
}

void BROCHURE(Model& m) {
  const int N1 = m.p.N1, N2 = m.p.N2;
  const double w2 = m.w(2), c_en2 = m.c_en(2);

  m.ftot = 0.0;
  m.nclient = 0.0;

  // A C-firm without a supplier (an entrant) is given one at random, whose brochure it holds.
  for (int j = 1; j <= N2; j++) {
    if (m.fornit(j) < 1 || m.fornit(j) > N1) {
      const double draw = m.rng.ran1();
      m.fornit(j) = random_index(draw, N1, N2, N1);
      m.Match(j, static_cast<int>(m.fornit(j))) = 1;
    }
  }

  // Each K-firm sends brochures in proportion to its clientele, at least one. A K-firm's
  // brochures change only its own column of Match, so every clientele can be counted first.
  // A count runs over the C-firms in order, and the entries left out are +0, which add
  // nothing to a sum that starts at +0 (it never becomes -0). The entries other than +0 are
  // listed in the same pass, row by row.
  thread_local std::vector<double> clients, offer, best_offer;
  thread_local std::vector<int> supplier, best;
  thread_local std::vector<std::pair<int, int>> listed, sent;
  clients.assign(static_cast<std::size_t>(N1) + 1, 0.0);
  listed.clear();
  sent.clear();
  m.Match.each_nonzero([&](int r, int c, double x) {
    clients[static_cast<std::size_t>(c)] += x;
    listed.emplace_back(r, c);
  });
  // The brochures are written straight into the storage: the list of entries is replaced
  // below, by the entries left after the choice, and until then only `sent` is read (should
  // the step stop before, the brochures are listed first).
  double* const match_store = m.Match.Store();
  const int match_rows = m.Match.Nrows(), match_cols = m.Match.Ncols();
  for (int i = 1; i <= N1; i++) {
    m.nclient(i) = clients[i];
    int n = static_cast<int>(ROUND(m.p.Gamma * m.nclient(i)));
    if (n == 0) n = 1;
    for (int k = 0; k < n; k++) {
      const double draw = m.rng.ran1();
      const int receiver = random_index(draw, N1, N2, N2);
      if (in_range(receiver, match_rows) && in_range(i, match_cols)) [[likely]]
        match_store[static_cast<std::size_t>(receiver - 1) * match_cols + (i - 1)] = 1;
      else
        m.Match(receiver, i) = 1;  // outside the bounds: the matrix's own error
      sent.emplace_back(receiver, i);
    }
  }

  // Each C-firm picks, among the brochures it holds, the lowest price plus b periods of
  // running cost; the current supplier stays on a tie. It keeps only its supplier's.
  if (N2 >= 1)
    for (int i = 1; i <= N1; i++)
      if (m.A1(i) <= 0) {
        for (const auto& e : sent) m.Match(e.first, e.second) = 1;  // lists the brochures
        throw ModelError{cat("\n\n ERROR: A1(i) = 0 in period ", m.t, " for K-firm ", i),
                         cat("\n A1(i) = 0 in period ", m.t, " for K-firm ", i)};
      }
  offer.resize(static_cast<std::size_t>(N1) + 1);
  for (int i = 1; i <= N1; i++)
    offer[i] = m.p1(i) + m.p.b * unit_cost(w2, c_en2, m.t_CO2, m.A1(i), m.A1_en(i), m.A1_ef(i));
  // With the brochures sent, the entries other than +0 are all the entries the choice reads
  // or clears: those listed above (a brochure writes 1, never +0) and the brochures. Going
  // through a row's in ascending K-firm order, the firm ends with the first of the lowest
  // offers below its supplier's (a NaN offer is never below, and below a NaN nothing is).
  // So the candidates may come in any order, and more than once, if an equal offer from a
  // firm further up also counts once a firm other than the supplier is chosen. Choosing
  // changes no entry, and a row's entries are cleared only after its choice.
  supplier.resize(static_cast<std::size_t>(N2) + 1);
  best.resize(static_cast<std::size_t>(N2) + 1);
  best_offer.resize(static_cast<std::size_t>(N2) + 1);
  for (int j = 1; j <= N2; j++) {
    const int f = static_cast<int>(m.fornit(j));
    supplier[j] = f;
    best[j] = f;
    best_offer[j] = offer[f];
  }
  auto candidate = [&](int j, int i) {
    const double o = offer[i];
    const int b = best[j];
    const double bo = best_offer[j];
    const bool better = o < bo || (o == bo && i < b && b != supplier[j]);
    if (match_store[static_cast<std::size_t>(j - 1) * match_cols + (i - 1)] == 1 && better) {
      best[j] = i;
      best_offer[j] = o;
    }
  };
  for (const auto& e : listed) candidate(e.first, e.second);
  for (const auto& e : sent) candidate(e.first, e.second);
  auto clear = [&](int j, int i) {
    if (i != best[j]) match_store[static_cast<std::size_t>(j - 1) * match_cols + (i - 1)] = 0;
  };
  for (const auto& e : listed) clear(e.first, e.second);
  for (const auto& e : sent) clear(e.first, e.second);
  for (int i = 1; i <= N1; i++) clients[i] = 0.0;
  std::vector<std::pair<int, int>> kept;  // the entries other than +0 afterwards
  kept.reserve(static_cast<std::size_t>(N2));
  for (int j = 1; j <= N2; j++) {
    const int b = best[j];
    m.fornit(j) = b;
    const double x = match_store[static_cast<std::size_t>(j - 1) * match_cols + (b - 1)];
    if (x == 1) clients[b] += 1;  // the only brochure the firm keeps
    if (!(x == 0 && !std::signbit(x))) kept.emplace_back(j, b);
  }
  m.Match.set_marked(std::move(kept));
  for (int i = 1; i <= N1; i++) m.nclient(i) = clients[i];
}

}  // namespace tarvo
