#include <cmath>
#include <vector>

#include "core/report.hpp"
#include "macro/client_draw.hpp"
#include "macro/steps.hpp"

namespace tarvo {

namespace {

// The order of client j of K-firm i after one cut to the rationed output Q1(i).
double cut_order(const Model& m, int i, int j) {
  return std::floor(m.Q1(i) * (m.I(j) / m.p.dim_mach) / m.Qpast) * m.p.dim_mach;
}

// A client whose order a cut would still change. Only draws of these make progress: with
// a float residue in the reduction (a machine size that is no binary fraction) a cut can
// map an order onto itself, and drawing that client again changes nothing.
bool can_be_cut(const Model& m, int i, int j) {
  return m.Match(j, i) == 1 && m.I(j) > 0 && cut_order(m, i, j) != m.I(j);
}

// Counted over the clients listed for i (every j with Match(j, i) other than +0).
int open_orders(const Model& m, int i, const std::vector<int>& start,
                const std::vector<int>& rows) {
  int n = 0;
  for (int k = start[i]; k < start[i + 1]; k++)
    if (can_be_cut(m, i, rows[k])) n++;
  return n;
}

// Cuts the order of client j of K-firm i (drawn, with machines on order); `open` counts
// the orders a cut would still change.
void cut_one(Model& m, int i, int j, int& open) {
  const bool was_open = can_be_cut(m, i, j);
  m.Ipast = m.I(j);
  m.I(j) = cut_order(m, i, j);
  if (m.EI(1, j) > m.I(j)) m.EI(1, j) = m.I(j);
  m.SI(j) = m.I(j) - m.EI(1, j);
  m.reduction -= (m.Ipast - m.I(j)) / m.p.dim_mach;
  if (was_open && !can_be_cut(m, i, j)) open--;
}

// Every further draw would be wasted: the order book can never shrink to fit.
ModelError no_order_left(const Model& m, int i) {
  return {cat("\n\n ERROR: Labour rationing: no client order left to cut in period ", m.t,
              " for K-firm ", i),
          cat("\n Labour rationing: no client order left to cut in period ", m.t, " for K-firm ",
              i)};
}

// K-firm i, rationed from Qpast to Q1(i) machines, cuts the orders of randomly drawn
// clients until its order book fits what it can produce. A client can be hit again.
// `client` flags (by C-firm, 1-based) the j with Match(j, i) = 1: Match does not change
// here, and a flag in a small array is read faster than the matrix entry.
[[gnu::noinline]] void cut_order_book(Model& m, int i, const std::vector<int>& start,
                                      const std::vector<int>& rows, const char* client) {
  int open = open_orders(m, i, start, rows);
  const ClientDraw draw(m.p.N1, m.p.N2);
  double* I = m.I.Store();  // 0-based by C-firm (the flags are only set for j <= N2)
  while (m.reduction > 0) {
    if (open == 0) throw no_order_left(m, i);
    // the draws that hit no client of i change nothing but the stream and ranj (and `open`
    // stays as it is over them)
    const int j = draw(m.rng.ran1_until([&](double u) { return client[draw(u)] != 0; }));
    m.ranj = j;
    if (I[j - 1] > 0) {
      cut_one(m, i, j, open);
    }
  }
}

// The literal form, for a client matrix or order row of another shape than N2 x N1 and N2.
void cut_order_book(Model& m, int i, const std::vector<int>& start,
                    const std::vector<int>& rows) {
  int open = open_orders(m, i, start, rows);
  while (m.reduction > 0) {
    if (open == 0) throw no_order_left(m, i);
    const double u = m.rng.ran1();
    m.ranj = random_index(u, m.p.N1, m.p.N2, m.p.N2);
    const int j = m.ranj;
    if (m.Match(j, i) == 1 && m.I(j) > 0) {
      cut_one(m, i, j, open);
    }
  }
}

}  // namespace

void LABOR(Model& m) {
  {
    // added to the totals as they stand, in locals over the rows in storage (0-based by
    // firm, sized N1 or N2)
    const double* Ld1 = m.Ld1.Store();
    const double* Ld2 = m.Ld2.Store();
    double total1 = m.LD1tot;
    for (int k = 0; k < m.p.N1; k++) total1 += Ld1[k];
    m.LD1tot = total1;
    double total2 = m.LD2tot;
    for (int k = 0; k < m.p.N2; k++) total2 += Ld2[k];
    m.LD2tot = total2;
  }

  if (m.t > 200) m.LS = m.p.g_ls * m.LS;

  // Research and the energy sector are served first and in full.
  m.LSe = m.LS - (m.LD1rdtot + m.LDentot);

  if (m.LSe >= m.LD1tot + m.LD2tot) {
    m.LSe = m.LSe - m.LD1tot - m.LD2tot;
  } else {
    // Every firm's production labour is scaled by the same factor.
    const double s = m.LSe / (m.LD1tot + m.LD2tot);
    std::vector<int> start, rows;  // each K-firm's clients; the cuts leave Match as it is
    m.Match.nonzero_lines(false, start, rows);
    for (int j = 1; j <= m.p.N2; j++) {
      m.Ld2(j) = m.Ld2(j) * s;
      m.Q2(j) = m.Ld2(j) * m.A2e(j);
    }
    // every draw then falls on a C-firm 1 .. N2 with a flag
    const bool shaped = m.p.N1 >= 1 && m.p.N2 >= 1 && m.Match.Nrows() == m.p.N2 &&
                        m.Match.Ncols() >= m.p.N1 && m.I.Ncols() >= m.p.N2;
    std::vector<char> client(static_cast<std::size_t>(m.p.N2) + 1, 0);
    for (int i = 1; i <= m.p.N1; i++) {
      m.Qpast = m.Q1(i);
      if (m.Qpast <= 0) continue;
      m.Ld1(i) = m.Ld1(i) * s;
      m.Q1(i) = std::floor(m.p.a * (1 - m.shocks_labprod1(i)) * m.A1p(i) * m.Ld1(i));
      m.reduction = m.Qpast - m.Q1(i);
      if (!shaped) {
        cut_order_book(m, i, start, rows);
        continue;
      }
      // the listed rows of column i are all the entries other than +0
      for (int k = start[i]; k < start[i + 1]; k++)
        client[static_cast<std::size_t>(rows[k])] = m.Match(rows[k], i) == 1;
      cut_order_book(m, i, start, rows, client.data());
      for (int k = start[i]; k < start[i + 1]; k++) client[static_cast<std::size_t>(rows[k])] = 0;
    }
    m.LD2tot = 0;
    for (int j = 1; j <= m.p.N2; j++) m.LD2tot += m.Ld2(j);
    m.LD1tot = 0;
    for (int i = 1; i <= m.p.N1; i++) m.LD1tot += m.Ld1(i);
  }

  m.LD = m.LD1tot + m.LD2tot + m.LD1rdtot + m.LDentot;
  m.LD2 = m.LD2tot + m.LD1tot;

  // Benefit-rate scenarios from period 200 on.
  if (m.p.flag_desc == 2 && m.t > 199) m.p.wu = 0.45;
  if (m.p.flag_desc == 3 && m.t > 199) m.p.wu = 0.6;

  if (m.LS > m.LD)
    m.G = m.p.wu * m.w(2) * (m.LS - m.LD);
  else
    m.G = 0;
  m.G = m.G + m.Transfer_shock;
  m.Benefits = m.G;
}

}  // namespace tarvo
