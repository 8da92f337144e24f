#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// The three ways a claim of `desired` capital units on the firm's money is met: from
// internal funds when they exceed its cost, else by borrowing the difference when the
// room allows (so funds equal to the cost borrow nothing), else as many whole machines
// as funds and room together pay for, which uses both up. With `use_up` false the claim
// is met the same way but leaves funds and room as they were.
double finance(double desired, double p, double dim_mach, double& funds, double& room,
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

// A machine's ranking for cheapest-first use: its running cost with the firm's labour
// productivity shock (keep_L is what the shock leaves of it) and without its energy
// efficiency shock.
inline double ranking_of(double c_en2, double w2, double t_CO2, double A, double A_en,
                         double A_ef, double keep_L) {
  return c_en2 / A_en + w2 / (A * keep_L) + A_ef * t_CO2 / A_en;
}

// What the loops over every C-firm's cells need of machine vintage tt of K-firm i in one
// INVEST: its technology, its running cost as the scrapping rule sums it, its ranking for a
// firm without a labour productivity shock, and the place of that ranking among those of
// every vintage. Nothing they come from (w(2), c_en(2), t_CO2, A, A_en, A_ef) changes during
// INVEST, so each vintage's values are computed once, at the start, and serve every firm
// that holds it.
struct VintageCost {
  double A, A_en, A_ef;
  double running;  // A_ef t_CO2 / A_en + c_en(2) / A_en + w(2) / A
  double ranking;  // ranking_of(..., keep_L = 1)
  int i, tt;
  // The place of the ranking when those below 1e16 of all vintages are listed ascending,
  // equal ones in the order of (K-firm, vintage), the order of every loop over a firm's
  // cells; -1 for a ranking of 1e16 or above, or NaN, which no firm runs.
  int place;
  bool not_positive;  // A <= 0 or A_en <= 0
};

// The bits of a ranking as an unsigned key that orders as the ranking does, for rankings
// that are not NaN: -0 and +0 give one key, as they compare equal.
inline std::uint64_t order_key(double r) {
  if (r == 0) r = 0;
  std::uint64_t u;
  std::memcpy(&u, &r, sizeof u);
  return u ^ ((0 - (u >> 63)) | (std::uint64_t{1} << 63));
}

class VintageCosts {
 public:
  // The values of the vintages t0 .. t of the model, as they are now. A vintage no cell
  // holds may have any technology (0, NaN): its values are then never read.
  void start(const Model& m) {
    t0_ = m.t0;
    width_ = m.t >= m.t0 ? m.t - m.t0 + 1 : 0;
    const int N1 = m.p.N1;
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(N1);
    if (slots_.size() < n) slots_.resize(n);
    const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
    VintageCost* slot = slots_.data();
    for (int i = 1; i <= N1; i++)
      for (int tt = t0_; tt <= m.t; tt++, slot++) {
        VintageCost& c = *slot;
        c.A = entry(m.A, tt, i);
        c.A_en = entry(m.A_en, tt, i);
        c.A_ef = entry(m.A_ef, tt, i);
        c.running = c.A_ef * t_CO2 / c.A_en + c_en2 / c.A_en + w2 / c.A;
        c.ranking = ranking_of(c_en2, w2, t_CO2, c.A, c.A_en, c.A_ef, 1.0);
        c.not_positive = c.A <= 0 || c.A_en <= 0;
        c.i = i;
        c.tt = tt;
      }
    place_all(n);
  }
  // Vintage tt in t0 .. t of K-firm i in 1 .. N1.
  const VintageCost& at(int tt, int i) const {
    return slots_[static_cast<std::size_t>(i - 1) * width_ + (tt - t0_)];
  }
  // The number of rankings placed (below 1e16), and the vintage at place p.
  int places() const { return places_; }
  const VintageCost& at_place(int p) const {
    return slots_[static_cast<std::size_t>(at_place_[static_cast<std::size_t>(p)])];
  }

 private:
  // Sets `place` of every slot. The keys are spread over about as many buckets as there
  // are keys by their leading bits above the smallest key (keys in loop order, so each
  // bucket lists its keys in loop order), then each bucket is sorted by key, equal keys
  // kept in loop order.
  void place_all(std::size_t n) {
    entries_.resize(2 * n);
    Entry* in = entries_.data();
    std::size_t k = 0;
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (std::size_t s = 0; s < n; s++) {
      VintageCost& c = slots_[s];
      c.place = -1;
      if (c.ranking < 1e16) {
        const std::uint64_t key = order_key(c.ranking);
        in[k++] = {key, static_cast<int>(s)};
        low = std::min(low, key);
        high = std::max(high, key);
      }
    }
    places_ = static_cast<int>(k);
    at_place_.resize(k);
    if (k == 0) return;
    int bits = 4;  // of the bucket number
    while (bits < 16 && (std::size_t{1} << bits) < k) bits++;
    const std::uint64_t span = high - low;
    const int width = span == 0 ? 0 : 64 - __builtin_clzll(span);  // of any key - low
    const int shift = width > bits ? width - bits : 0;
    const std::size_t buckets = std::size_t{1} << bits;
    count_.assign(buckets + 1, 0);
    std::uint32_t* count = count_.data();
    for (std::size_t l = 0; l < k; l++) count[((in[l].key - low) >> shift) + 1]++;
    for (std::size_t b = 1; b <= buckets; b++) count[b] += count[b - 1];  // bucket starts
    Entry* out = in + n;
    for (std::size_t l = 0; l < k; l++) out[count[(in[l].key - low) >> shift]++] = in[l];
    // count[b] is now the end of bucket b
    std::size_t begin = 0;
    for (std::size_t b = 0; b < buckets; b++) {
      const std::size_t end = count[b];
      if (end - begin > 1) {
        if (end - begin <= 24) {
          for (std::size_t l = begin + 1; l < end; l++) {  // insertion, equal keys stay put
            const Entry e = out[l];
            std::size_t h = l;
            for (; h > begin && out[h - 1].key > e.key; h--) out[h] = out[h - 1];
            out[h] = e;
          }
        } else {
          std::sort(out + begin, out + end, [](const Entry& x, const Entry& y) {
            return x.key < y.key || (x.key == y.key && x.slot < y.slot);
          });
        }
      }
      begin = end;
    }
    for (std::size_t l = 0; l < k; l++) {
      at_place_[l] = out[l].slot;
      slots_[static_cast<std::size_t>(out[l].slot)].place = static_cast<int>(l);
    }
  }

  struct Entry {
    std::uint64_t key;
    int slot;
  };
  std::vector<VintageCost> slots_;  // K-firm by K-firm, vintages t0 .. t in each
  std::vector<Entry> entries_;       // scratch of place_all
  std::vector<std::uint32_t> count_;
  std::vector<int> at_place_;  // the slot of each place
  int t0_ = 0, width_ = 0, places_ = 0;
};

// The cells of one C-firm that COSTPROD may run: those with machines in g_c ranked below
// 1e16 (a NaN ranking never wins either). A firm without a labour productivity shock ranks
// its cells as the vintages are placed: its cells are marked in a bit set by place, and
// read from it in that order. A shocked firm lists them in loop order with its rankings.
struct Candidates {
  struct Cell {
    MachineCell* cell;
    const VintageCost* cost;
    int i, tt;
  };
  bool unshocked = true;        // rankings of a firm without a labour productivity shock
  // unshocked
  std::vector<std::uint64_t> marked;  // by place
  std::vector<MachineCell*> cell_at;   // by place, where marked
  int last_word = -1;                  // of `marked` that may be nonzero
  // shocked
  std::vector<Cell> cells;
  std::vector<double> ranking;  // of each cell
  std::vector<int> order;       // scratch of cheapest_first

  // Starts the cells of a firm with what its labour productivity shock leaves, keep_L,
  // over the vintages of `costs`.
  void start(double keep_L, const VintageCosts& costs) {
    unshocked = keep_L == 1;
    for (int w = 0; w <= last_word; w++) marked[static_cast<std::size_t>(w)] = 0;
    last_word = -1;
    if (unshocked) {
      const std::size_t places = static_cast<std::size_t>(costs.places());
      if (cell_at.size() < places) {
        cell_at.resize(places);
        marked.resize((places + 63) / 64);
      }
    } else {
      cells.clear();
      ranking.clear();
    }
  }
  // The firm's next cell in loop order.
  void add(MachineCell& cell, const VintageCost& cost, int tt, int i, double keep_L,
           double c_en2, double w2, double t_CO2) {
    if (unshocked) {
      const int p = cost.place;
      if (p >= 0) {
        cell_at[static_cast<std::size_t>(p)] = &cell;
        marked[static_cast<std::size_t>(p >> 6)] |= std::uint64_t{1} << (p & 63);
        last_word = std::max(last_word, p >> 6);
      }
      return;
    }
    const double r = ranking_of(c_en2, w2, t_CO2, cost.A, cost.A_en, cost.A_ef, keep_L);
    if (r < 1e16) {
      cells.push_back({&cell, &cost, i, tt});
      ranking.push_back(r);
    }
  }

  // `order`: the cells of a shocked firm in the order they run, ranking ascending and
  // equal rankings in loop order, as the repeated search for the cheapest cell still
  // unused (strict <, so the first of equals) finds them: a cell is used up unless it ends
  // the loop, and rankings do not change meanwhile. For a few cells the place of each is
  // the number of cells ahead of it, those ranked below it and the equal ones before it,
  // counted without branches; none is NaN.
  void cheapest_first() {
    const int n = static_cast<int>(cells.size());
    order.resize(static_cast<std::size_t>(n));
    if (n <= 48) {
      ranking.push_back(NAN);  // pads the last pair: neither below nor equal to any ranking
      const double* r = ranking.data();
      for (int k = 0; k < n; k++) {
        int ahead = 0;
#if defined(__SSE2__)
        const __m128d x = _mm_set1_pd(r[k]);
        __m128i below = _mm_setzero_si128(), equal = _mm_setzero_si128();
        for (int l = 0; l < n; l += 2)  // a true comparison is -1 in its lane
          below = _mm_sub_epi64(below, _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(r + l), x)));
        const int before = k & ~1;  // the pairs wholly before k
        for (int l = 0; l < before; l += 2)
          equal = _mm_sub_epi64(equal, _mm_castpd_si128(_mm_cmpeq_pd(_mm_loadu_pd(r + l), x)));
        const __m128i sum = _mm_add_epi64(below, equal);
        ahead = _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
        if (k & 1) ahead += r[k - 1] == r[k];
#else
        for (int l = 0; l < n; l++) ahead += r[l] < r[k];
        for (int l = 0; l < k; l++) ahead += r[l] == r[k];
#endif
        order[static_cast<std::size_t>(ahead)] = k;
      }
      ranking.pop_back();
      return;
    }
    for (int k = 0; k < n; k++) order[static_cast<std::size_t>(k)] = k;
    const double* r = ranking.data();
    std::sort(order.begin(), order.end(),
              [r](int x, int y) { return r[x] < r[y] || (r[x] == r[y] && x < y); });
  }
};

// One scratch of each for the process (a single thread; the values live within one call).
VintageCosts& vintage_costs() {
  thread_local VintageCosts costs;
  return costs;
}
Candidates& candidates() {
  thread_local Candidates c;
  return c;
}

// SCRAPPING for C-firm j with the vintage values of `costs`; with `ranked` it also collects
// the firm's candidates for COSTPROD, which reads nothing SCRAPPING writes.
void scrap_and_rank(Model& m, int j, const VintageCosts& costs, Candidates* ranked) {
  const double dim_mach = m.p.dim_mach, w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
  const double agemax = m.p.agemax, b = m.p.b;
  const bool scrap_unreplaced = m.p.flag_scrap_age == 1;
  m.K_temp(j) = m.K(j) / dim_mach;
  const int s = static_cast<int>(m.fornit(j));  // the current supplier
  // the firm's figures, written back when the loop ends (or stops)
  double K_temp = m.K_temp(j), scrap_age = m.scrap_age(j), SId = m.SId(j),
         SId_age = m.SId_age(j), SId_cost = m.SId_cost(j), marker_age = m.marker_age(j);
  // the supplier's new machine, the same for every cell (read when a cell first needs it)
  bool supplier_read = false;
  double A1 = 0, A1_en = 0, new_cost = 0, p1 = 0;
  bool supplier_not_positive = false;  // w(2) <= 0, A1(s) <= 0 or A1_en(s) <= 0
  double payback = m.payback;
  // The payback of a cell whose cost gap d = old - new cost is at most `no_pay` (or NaN)
  // fails the test: for 0 < d <= no_pay, p1 / d >= p1 / no_pay lies, by the margin of
  // 1e-12 (far above the few rounding errors of 2^-53 of no_pay and the quotient), above
  // the double next to b, so its rounding exceeds b; for d <= 0 or NaN the quotient is
  // -inf, +inf (d = +0, above b), negative, -0 or NaN, never in (0, b]. This needs p1 and
  // b positive, finite and not subnormal, and no_pay too (`decide_early`). Such a cell
  // divides only when it is the last of the firm to set `payback` (`unpaid_gap` holds its
  // gap), at write_back.
  bool decide_early = false, unpaid = false;
  double no_pay = 0, unpaid_gap = 0;
  auto write_back = [&] {
    m.K_temp(j) = K_temp;
    m.scrap_age(j) = scrap_age;
    m.SId(j) = SId;
    m.SId_age(j) = SId_age;
    m.SId_cost(j) = SId_cost;
    m.marker_age(j) = marker_age;
    if (unpaid) payback = p1 / unpaid_gap;
    m.payback = payback;
  };
  const double keep_L = ranked ? 1 - m.shocks_labprod2(j) : 1.0;
  if (ranked) ranked->start(keep_L, costs);

  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t)) {
    cell.C_pb = 0;
    cell.g_pb = 0;
    const VintageCost* cost = nullptr;
    if (cell.g > 0) {
      // Too old: scrapped, except that the firm keeps its last machine.
      if (cell.age > agemax) {
        cell.g_pb = std::min(cell.g, K_temp - 1);
        cell.C_pb = entry(m.C, tt, i);
        if (scrap_unreplaced) {
          scrap_age += cell.g_pb * dim_mach;
        } else {
          SId += cell.g_pb * dim_mach;
          SId_age += cell.g_pb * dim_mach;
          if (SId == 0 && K_temp == 1) marker_age = 1;
        }
        K_temp = K_temp - cell.g_pb;
      }
      // Dearer to run than the supplier's new machine: the whole cell is replaced when
      // the new machine pays for itself within b periods.
      if (cell.g_pb == 0) {
        if (!supplier_read) {
          A1 = m.A1(s);
          A1_en = m.A1_en(s);
          new_cost = w2 / A1 + c_en2 / A1_en + m.A1_ef(s) * t_CO2 / A1_en;
          p1 = m.p1(s);
          supplier_not_positive = w2 <= 0 || A1 <= 0 || A1_en <= 0;
          supplier_read = true;
          constexpr double lowest = std::numeric_limits<double>::min(),
                           highest = std::numeric_limits<double>::max();
          if (b >= lowest && b <= highest && p1 >= lowest && p1 <= highest) {
            no_pay = p1 / b * (1 - 1e-12);
            decide_early = no_pay >= lowest && no_pay <= highest;
          }
        }
        cost = &costs.at(tt, i);
        const double A = cost->A;
        if (A1 > A) {
          if (supplier_not_positive || cost->not_positive) {
            write_back();
            throw ModelError{
                cat("\n\n ERROR: payback division by zero in period ", m.t, " for C-firm ", j),
                cat("\n Payback division by zero in period ", m.t, " for C-firm ", j)};
          }
          const double gap = cost->running - new_cost;
          if (decide_early && !(gap > no_pay)) {
            unpaid = true;
            unpaid_gap = gap;
          } else {
            unpaid = false;
            payback = p1 / gap;
            if (payback > 0 && payback <= b) {
              cell.g_pb = cell.g;
              cell.C_pb = entry(m.C, tt, i);
              SId += cell.g_pb * dim_mach;
              SId_cost += cell.g_pb * dim_mach;
            }
          }
        }
      }
    }
    if (ranked && cell.g_c > 0) {
      if (!cost) cost = &costs.at(tt, i);
      ranked->add(cell, *cost, tt, i, keep_L, c_en2, w2, t_CO2);
    }
  }
  write_back();
}

// COSTPROD's machine blocks for C-firm j, over its candidates.
void run_cheapest(Model& m, int j, const VintageCosts& costs, Candidates& ranked) {
  const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
  const double keep_L = 1 - m.shocks_labprod2(j), keep_E = 1 - m.shocks_eneff2(j);
  const double nmachprod = std::ceil(m.Qd(j) / m.p.dim_mach);
  m.nmachprod = nmachprod;
  m.nmp_temp = nmachprod;
  if (!(nmachprod > 0)) return;

  if (!ranked.unshocked) ranked.cheapest_first();
  // the firm's figures, written back when the loop ends (or stops)
  double nmp_temp = nmachprod, A2e = m.A2e(j), A2e_en = m.A2e_en(j), A2e_ef = m.A2e_ef(j),
         c2e = m.c2e(j);
#if defined(__SSE2__)
  __m128d sums_L_E = _mm_set_pd(A2e_en, A2e), sums_F_c = _mm_set_pd(c2e, A2e_ef);
#endif
  auto write_back = [&] {
#if defined(__SSE2__)
    A2e = _mm_cvtsd_f64(sums_L_E);
    A2e_en = _mm_cvtsd_f64(_mm_unpackhi_pd(sums_L_E, sums_L_E));
    A2e_ef = _mm_cvtsd_f64(sums_F_c);
    c2e = _mm_cvtsd_f64(_mm_unpackhi_pd(sums_F_c, sums_F_c));
#endif
    m.nmp_temp = nmp_temp;
    m.A2e(j) = A2e;
    m.A2e_en(j) = A2e_en;
    m.A2e_ef(j) = A2e_ef;
    m.c2e(j) = c2e;
  };
  // the cells in order: of an unshocked firm the marked places ascending (`word` the
  // word of `marked` being read, `left` its bits not yet read), else `order`
  const std::size_t n = ranked.unshocked ? 0 : ranked.order.size();
  std::size_t next = 0;
  int word = -1;
  std::uint64_t left = 0;
  while (nmp_temp > 0) {
    if (ranked.unshocked) {
      while (left == 0 && word < ranked.last_word) left = ranked.marked[static_cast<std::size_t>(++word)];
    }
    if (ranked.unshocked ? left == 0 : next == n) {  // every cell used up
      write_back();
      m.cmin = 1e16;
      m.imin = m.jmin = m.tmin = 0;
      throw ModelError{
          cat("\n\n ERROR: no machine left for the planned output in period ", m.t,
              " for C-firm ", j),
          cat("\n no machine left for the planned output in period ", m.t, " for C-firm ", j)};
    }
    Candidates::Cell c;
    double ranking;
    if (ranked.unshocked) {
      const int p = word * 64 + __builtin_ctzll(left);
      left &= left - 1;
      c.cell = ranked.cell_at[static_cast<std::size_t>(p)];
      c.cost = &costs.at_place(p);
      c.i = c.cost->i;
      c.tt = c.cost->tt;
      ranking = c.cost->ranking;
    } else {
      const int k = ranked.order[next++];
      c = ranked.cells[static_cast<std::size_t>(k)];
      ranking = ranked.ranking[static_cast<std::size_t>(k)];
    }
    if (nmachprod <= 0) {
      write_back();
      m.cmin = ranking;
      m.imin = c.i;
      m.jmin = j;
      m.tmin = c.tt;
      throw ModelError{"\n\n ERROR: nmachprod = 0!!!", cat("\n nmachprod = 0 in period ", m.t)};
    }

    MachineCell& cell = *c.cell;
    const double n_cell = cell.g_c;
    const double Lm = c.cost->A * keep_L;
    const double Em = c.cost->A_en * keep_E;
    const double Fm = c.cost->A_ef;
    // without an energy efficiency shock Em is A_en and the cost is the ranking itself
    const double cm = keep_E == 1 ? ranking : c_en2 / Em + w2 / Lm + Fm * t_CO2 / Em;
    const double used = n_cell >= nmp_temp ? nmp_temp : n_cell;
#if defined(__SSE2__)
    // the four sums two at a time, each lane rounded as its own scalar sum; used is a
    // positive count, nmachprod positive, so no lane meets two NaNs in a product or quotient
    const __m128d use = _mm_set1_pd(used), per = _mm_set1_pd(nmachprod);
    sums_L_E = _mm_add_pd(sums_L_E, _mm_div_pd(_mm_mul_pd(use, _mm_set_pd(Em, Lm)), per));
    sums_F_c = _mm_add_pd(sums_F_c, _mm_div_pd(_mm_mul_pd(use, _mm_set_pd(cm, Fm)), per));
#else
    A2e += used * Lm / nmachprod;
    A2e_en += used * Em / nmachprod;
    A2e_ef += used * Fm / nmachprod;
    c2e += used * cm / nmachprod;
#endif
    if (n_cell >= nmp_temp) {
      cell.g_c = n_cell - nmp_temp;
      nmp_temp = 0;
    } else {
      nmp_temp = nmp_temp - n_cell;
      cell.g_c = 0;
    }
    if (!(nmp_temp > 0)) {  // the last block: its cell stays the cheapest found
      m.cmin = ranking;
      m.imin = c.i;
      m.jmin = j;
      m.tmin = c.tt;
    }
  }
  write_back();
}

}  // namespace

void INVEST(Model& m) {
  const double dim_mach = m.p.dim_mach;
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  Candidates& ranked = candidates();
  for (int j = 1; j <= m.p.N2; j++) {
    // Adaptive expectations, desired inventories, production and capital.
    m.De(j) = m.p.alfa * m.De(j) + (1 - m.p.alfa) * m.D2(2, j);
    if (m.De(j) <= 0) m.De(j) = 1;
    m.Ne(j) = m.p.omicron * m.De(j);
    m.Qd(j) = m.De(j) + m.Ne(j) - m.N(2, j);
    if (m.Qd(j) < 0) m.Qd(j) = 0;
    m.Kd(j) = m.Qd(j) / m.p.u;

    // Whether COSTPROD runs is known already: the cap of Qd at K below leaves it false
    // where it applies, and nothing in between changes Qd or K. Its cells are ranked in
    // the pass of SCRAPPING.
    const bool costprod = m.Qd(j) > 0 && m.K(j) > m.Qd(j);
    scrap_and_rank(m, j, costs, costprod ? &ranked : nullptr);

    // Expansion towards the desired capital, capped at I_max above the capital left
    // after age scrapping, but always at least one machine.
    m.Ktrig(j) = ROUND((m.K(j) - m.scrap_age(j)) / dim_mach) * dim_mach;
    if (m.Kd(j) >= m.Ktrig(j)) {
      if (m.p.I_max > 0) {
        m.K_top = ROUND((1 + m.p.I_max) * m.Ktrig(j) / dim_mach) * dim_mach;
        if (m.K(j) + dim_mach > m.K_top) m.K_top = m.K_top + dim_mach;
      } else {
        m.K_top = m.Kd(j) + 1;
      }
      if (m.Kd(j) > m.K_top) {
        m.EId(j) = m.K_top - m.Ktrig(j);
      } else {
        m.EId(j) = std::floor((m.Kd(j) - (m.K(j) - m.scrap_age(j))) / dim_mach) * dim_mach;
      }
    } else {
      m.EId(j) = 0;
    }
    // A firm whose single machine is worn out but cannot be scrapped buys one more.
    if (m.SId(j) == 0 && m.EId(j) == 0 && m.marker_age(j) == 1) m.EId(j) = dim_mach;

    if (m.Qd(j) > m.K(j)) m.Qd(j) = m.K(j);

    if (m.Qd(j) > 0 && m.K(j) > m.Qd(j)) {
      if (costprod)
        run_cheapest(m, j, costs, ranked);
      else
        COSTPROD(m, j);
    } else {
      m.A2e(j) = m.A2(j);
      m.c2e(j) = m.c2(j);
      m.A2e_en(j) = m.A2_en(j);
      m.A2e_ef(j) = m.A2_ef(j);
    }
  }
  ORD(m);
}

void SCRAPPING(Model& m, int j) {
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  scrap_and_rank(m, j, costs, nullptr);
}

void COSTPROD(Model& m, int j) {
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  Candidates& ranked = candidates();
  const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
  const double keep_L = 1 - m.shocks_labprod2(j);
  ranked.start(keep_L, costs);
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t))
    if (cell.g_c > 0) ranked.add(cell, costs.at(tt, i), tt, i, keep_L, c_en2, w2, t_CO2);
  run_cheapest(m, j, costs, ranked);
}

void ORD(Model& m) {
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    m.InternalFunds = std::max(0.0, m.Deposits_2(1, j) - m.Loans_2(1, j));
    if (m.Qd(j) > 0) {
      m.prestmax = m.p.phi2 * m.mol(j) - m.Loans_2(1, j);
    } else {
      m.prestmax = 0;
    }
    if (m.prestmax < 0) m.prestmax = 0;

    // Claims on the money in order: planned production, worn-out machines, expansion,
    // uneconomic machines.
    m.InternalFunds = std::max(0.0, m.InternalFunds - m.c2e(j) * m.Qd(j));
    const double p = m.p1(static_cast<int>(m.fornit(j)));
    m.SIp_age(j) = finance(m.SId_age(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.EIp(j) = finance(m.EId(j), p, dim_mach, m.InternalFunds, m.prestmax, true);
    m.SIp_cost(j) = finance(m.SId_cost(j), p, dim_mach, m.InternalFunds, m.prestmax, false);

    m.SIp(j) = m.SIp_age(j) + m.SIp_cost(j);
    m.Ip(j) = m.EIp(j) + m.SIp(j);
    if (m.Ip(j) > 0) {
      m.CmachEI(j) = m.EIp(j) * p / dim_mach;
      m.CmachSI(j) = m.SIp(j) * p / dim_mach;
      m.CmachSI_age(j) = m.SIp_age(j) * p / dim_mach;
      m.CmachSI_cost(j) = m.SIp_cost(j) * p / dim_mach;
      m.Cmach(j) = m.Ip(j) * p / dim_mach;
    } else {
      m.CmachEI(j) = 0;
      m.CmachSI(j) = 0;
      m.CmachSI_age(j) = 0;
      m.CmachSI_cost(j) = 0;
      m.Cmach(j) = 0;
    }
  }
}

}  // namespace tarvo
