#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "consumption/floor.hpp"
#include "consumption/steps.hpp"
#include "core/report.hpp"

namespace tarvo {

namespace {

// The three ways a claim of `desired` capital units on the firm's money is met: from
// internal funds when they exceed its cost, else by borrowing the difference when the
// room allows (so funds equal to the cost borrow nothing), else as many whole machines
// as funds and room together pay for, which uses both up. With `use_up` false the claim
// is met the same way but leaves funds and room as they were. With `kUnit` a machine is one
// capital unit (dim_mach is 1), and x / 1 and x * 1 are x.
template <bool kUnit = false>
double finance(double desired, double p, double dim_mach, double& funds, double& room,
               bool use_up) {
  const double cost = (kUnit ? desired : desired / dim_mach) * p;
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
  double planned = std::floor((funds + room) / p);
  if (!kUnit) planned = planned * dim_mach;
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
// that holds it. What the scrapping loop reads of each vintage is kept apart, small.
struct VintageCost {
  double A;
  double running;  // A_ef t_CO2 / A_en + c_en(2) / A_en + w(2) / A
  // The place of the ranking when those below 1e16 of all vintages are listed ascending,
  // equal ones in the order of (K-firm, vintage), the order of every loop over a firm's
  // cells; -1 for a ranking of 1e16 or above, or NaN, which no firm runs.
  int place;
  bool not_positive;  // A <= 0 or A_en <= 0
};
// A placed vintage, as the cheapest-first loop reads it.
struct PlacedVintage {
  double A, A_en, A_ef;
  double ranking;  // ranking_of(..., keep_L = 1), next to A_ef
  int i, tt;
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
    // (3 more of each: a four of vintages is stored whole, see start_wide)
    if (slots_.size() < n + 3) {
      slots_.resize(n + 3);
      all_.resize(n + 3);
    }
    const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
    entries_.resize(2 * n + 3);
    Entry* in = entries_.data();
    std::size_t k = 0;
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    // (read into locals: the stores of the pairs below may alias any object)
    VintageCost* const slots = slots_.data();
    PlacedVintage* const all = all_.data();
    const int t = m.t;
    // slot s, and its key when its ranking is placed
    auto put = [&](std::size_t s, int i, int tt, double a, double a_en, double a_ef,
                   double ranking, double running, bool not_positive) {
      slots[s] = {a, running, -1, not_positive};
      all[s] = {a, a_en, a_ef, ranking, i, tt};
      if (ranking < 1e16) {
        const std::uint64_t key = order_key(ranking);
        in[k++] = {key, static_cast<int>(s)};
        low = std::min(low, key);
        high = std::max(high, key);
      }
    };
    // K-firm by K-firm, vintages tt and tt + 1 side by side, each lane rounded as the
    // scalar form would: the three quotients once, as both sums have them, and A * 1 is A.
    // Without a carbon tax (t_CO2 +0 or -0) the emission quotient A_ef t_CO2 / A_en is +0
    // or -0 where A_ef is finite and A_en neither 0 nor NaN, and a zero added to a value that
    // is not 0 (or is NaN) leaves it as it is. Where the sum c_en(2) / A_en + w(2) / A is not
    // 0, the ranking, which adds the zero to it last, is that sum, and so is the running
    // cost, which adds it first to c_en(2) / A_en: that quotient is not 0, or the zero it
    // gives is followed by w(2) / A, which is then the sum itself and not 0. Where any of
    // this fails the pair takes the three terms.
    std::size_t s = 0;
    const bool no_tax = t_CO2 == 0;
#if defined(__x86_64__)
    if (wide()) {
      start_wide(m, slots, all, in, k, low, high);
      place_all(n, k, low, high);
      return;
    }
#endif
    for (int i = 1; i <= N1; i++) {
      const double* A = m.A.Store() + (i - 1);  // vintage tt at (tt - 1) * N1
      const double* A_en = m.A_en.Store() + (i - 1);
      const double* A_ef = m.A_ef.Store() + (i - 1);
      int tt = t0_;
#if defined(__SSE2__)
      const __m128d w = _mm_set1_pd(w2), c_en = _mm_set1_pd(c_en2), tax = _mm_set1_pd(t_CO2),
                    zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0),
                    largest = _mm_set1_pd(std::numeric_limits<double>::max()),
                    below = _mm_set1_pd(1e16);
      for (; tt < t; tt += 2, s += 2) {
        const long r = static_cast<long>(tt - 1) * N1;
        const __m128d a = _mm_set_pd(A[r + N1], A[r]), a_en = _mm_set_pd(A_en[r + N1], A_en[r]),
                      a_ef = _mm_set_pd(A_ef[r + N1], A_ef[r]);
        const __m128d q_en = _mm_div_pd(c_en, a_en), q_w = _mm_div_pd(w, a);
        const __m128d sum = _mm_add_pd(q_en, q_w);
        __m128d ranking = sum, running = sum;
        const bool plain =
            no_tax &&
            _mm_movemask_pd(_mm_and_pd(
                _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, a_ef), largest),
                           _mm_cmpgt_pd(_mm_andnot_pd(sign, a_en), zero)),
                _mm_cmpneq_pd(sum, zero))) == 3;
        if (!plain) {
          const __m128d q_ef = _mm_div_pd(_mm_mul_pd(a_ef, tax), a_en);
          ranking = _mm_add_pd(sum, q_ef);
          running = _mm_add_pd(_mm_add_pd(q_ef, q_en), q_w);
        }
        // each slot's (A, running) and the placed form's (A, A_en), (A_ef, ranking) in pairs
        _mm_storeu_pd(&slots[s].A, _mm_unpacklo_pd(a, running));
        _mm_storeu_pd(&slots[s + 1].A, _mm_unpackhi_pd(a, running));
        _mm_storeu_pd(&all[s].A, _mm_unpacklo_pd(a, a_en));
        _mm_storeu_pd(&all[s + 1].A, _mm_unpackhi_pd(a, a_en));
        _mm_storeu_pd(&all[s].A_ef, _mm_unpacklo_pd(a_ef, ranking));
        _mm_storeu_pd(&all[s + 1].A_ef, _mm_unpackhi_pd(a_ef, ranking));
        const int not_positive =
            _mm_movemask_pd(_mm_or_pd(_mm_cmple_pd(a, zero), _mm_cmple_pd(a_en, zero)));
        for (int l = 0; l < 2; l++) {
          slots[s + l].place = -1;
          slots[s + l].not_positive = (not_positive >> l) & 1;
          all[s + l].i = i;
          all[s + l].tt = tt + l;
        }
        // the keys, as order_key makes them: -0 as +0, and the bits of a negative ranking
        // all flipped, of another its sign
        const __m128i u = _mm_castpd_si128(_mm_andnot_pd(_mm_cmpeq_pd(ranking, zero), ranking));
        const __m128i negative = _mm_shuffle_epi32(_mm_srai_epi32(u, 31), 0xF5);
        alignas(16) std::uint64_t key[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(key),
                        _mm_xor_si128(u, _mm_or_si128(negative, _mm_castpd_si128(sign))));
        const int placed = _mm_movemask_pd(_mm_cmplt_pd(ranking, below));
        if (placed == 3) [[likely]] {
          in[k] = {key[0], static_cast<int>(s)};
          in[k + 1] = {key[1], static_cast<int>(s + 1)};
          k += 2;
          low = std::min(low, std::min(key[0], key[1]));
          high = std::max(high, std::max(key[0], key[1]));
        } else {
          for (int l = 0; l < 2; l++)
            if ((placed >> l) & 1) {
              in[k++] = {key[l], static_cast<int>(s + l)};
              low = std::min(low, key[l]);
              high = std::max(high, key[l]);
            }
        }
      }
#endif
      for (; tt <= t; tt++, s++) {
        const long r = static_cast<long>(tt - 1) * N1;
        const double q_ef = A_ef[r] * t_CO2 / A_en[r], q_en = c_en2 / A_en[r], q_w = w2 / A[r];
        put(s, i, tt, A[r], A_en[r], A_ef[r], q_en + q_w + q_ef, q_ef + q_en + q_w,
            A[r] <= 0 || A_en[r] <= 0);
      }
    }
    place_all(n, k, low, high);
  }
  // Vintage tt in t0 .. t of K-firm i in 1 .. N1.
  const VintageCost& at(int tt, int i) const {
    return slots_[static_cast<std::size_t>(i - 1) * width_ + (tt - t0_)];
  }
  const VintageCost* slots() const { return slots_.data(); }
  int t0() const { return t0_; }
  int width() const { return width_; }
  // The number of rankings placed (below 1e16), and the vintage at place p.
  int places() const { return places_; }
  const PlacedVintage& at_place(int p) const { return placed_[static_cast<std::size_t>(p)]; }
  // Whether start takes four vintages at a time where the CPU has AVX2 (it does unless a
  // test turns it off); run_cheapest's run_marked_wide follows it too.
  static bool& wide_wanted() {
    static bool wanted = true;
    return wanted;
  }

 private:
  struct Entry {
    std::uint64_t key;
    int slot;
  };
#if defined(__x86_64__)
  static bool wide() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && wide_wanted();
  }
  // The pass of start over every K-firm's vintages four at a time, each lane rounded as the
  // pairs are (see there): the same slots, placed forms and keys in the same order, and the
  // same smallest and largest key. Where a K-firm's last vintages make no four, the lanes
  // past t repeat its last vintage and are stored too, in the slots (and keys) that the next
  // K-firm's first ones then overwrite, or in the 3 spare ones at the end. The smallest and
  // largest key of the fours all placed come from their smallest and largest ranking, which
  // are not NaN and whose keys are the smallest and largest (-0 and +0 have one key).
  __attribute__((target("avx2"))) void start_wide(const Model& m, VintageCost* slots,
                                                  PlacedVintage* all, Entry* in,
                                                  std::size_t& k_out, std::uint64_t& low_out,
                                                  std::uint64_t& high_out) const {
    static_assert(offsetof(VintageCost, running) == offsetof(VintageCost, A) + 8 &&
                  offsetof(VintageCost, not_positive) == offsetof(VintageCost, place) + 4 &&
                  offsetof(VintageCost, place) == 16 && sizeof(VintageCost) == 24);
    static_assert(offsetof(PlacedVintage, A_en) == 8 && offsetof(PlacedVintage, A_ef) == 16 &&
                  offsetof(PlacedVintage, ranking) == 24 && offsetof(PlacedVintage, i) == 32 &&
                  offsetof(PlacedVintage, tt) == 36);
    static_assert(offsetof(Entry, key) == 0 && offsetof(Entry, slot) == 8 &&
                  sizeof(Entry) == 16);
    const int N1 = m.p.N1, t = m.t;
    const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
    const bool no_tax = t_CO2 == 0;
    const __m256d w = _mm256_set1_pd(w2), c_en = _mm256_set1_pd(c_en2),
                  tax = _mm256_set1_pd(t_CO2), zero = _mm256_setzero_pd(),
                  sign = _mm256_set1_pd(-0.0),
                  largest = _mm256_set1_pd(std::numeric_limits<double>::max()),
                  below = _mm256_set1_pd(1e16);
    // place -1 and not_positive 0 or 1, as the 8 bytes from `place` on hold them
    const __m256i no_place = _mm256_set1_epi64x(0xffffffffLL),
                  not_positive_bit = _mm256_set1_epi64x(1LL << 32),
                  lane = _mm256_set_epi64x(3, 2, 1, 0);
    __m256d smallest = _mm256_set1_pd(INFINITY), greatest = _mm256_set1_pd(-INFINITY);
    std::size_t k = k_out;
    std::uint64_t low = low_out, high = high_out;
    std::size_t s = 0;
    const long step = N1;
    for (int i = 1; i <= N1; i++) {
      const double* A = m.A.Store() + (i - 1);  // vintage tt at (tt - 1) * N1
      const double* A_en = m.A_en.Store() + (i - 1);
      const double* A_ef = m.A_ef.Store() + (i - 1);
      for (int tt = t0_; tt <= t; tt += 4) {
        const int lanes = std::min(4, t - tt + 1);
        const long r = static_cast<long>(tt - 1) * N1;
        // lanes past t repeat the last vintage
        const long r1 = lanes > 1 ? r + step : r, r2 = lanes > 2 ? r + 2 * step : r1,
                   r3 = lanes > 3 ? r + 3 * step : r2;
        const __m256d a = _mm256_set_pd(A[r3], A[r2], A[r1], A[r]),
                      a_en = _mm256_set_pd(A_en[r3], A_en[r2], A_en[r1], A_en[r]),
                      a_ef = _mm256_set_pd(A_ef[r3], A_ef[r2], A_ef[r1], A_ef[r]);
        const __m256d q_en = _mm256_div_pd(c_en, a_en), q_w = _mm256_div_pd(w, a);
        const __m256d sum = _mm256_add_pd(q_en, q_w);
        __m256d ranking = sum, running = sum;
        const bool plain =
            no_tax &&
            _mm256_movemask_pd(_mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, a_ef), largest, _CMP_LE_OQ),
                              _mm256_cmp_pd(_mm256_andnot_pd(sign, a_en), zero, _CMP_GT_OQ)),
                _mm256_cmp_pd(sum, zero, _CMP_NEQ_UQ))) == 15;
        if (!plain) {
          const __m256d q_ef = _mm256_div_pd(_mm256_mul_pd(a_ef, tax), a_en);
          ranking = _mm256_add_pd(sum, q_ef);
          running = _mm256_add_pd(_mm256_add_pd(q_ef, q_en), q_w);
        }
        const __m256i not_positive = _mm256_castpd_si256(
            _mm256_or_pd(_mm256_cmp_pd(a, zero, _CMP_LE_OQ), _mm256_cmp_pd(a_en, zero, _CMP_LE_OQ)));
        const __m256i tail =
            _mm256_or_si256(no_place, _mm256_and_si256(not_positive, not_positive_bit));
        // the keys, as order_key makes them
        const __m256i u = _mm256_castpd_si256(
            _mm256_andnot_pd(_mm256_cmp_pd(ranking, zero, _CMP_EQ_OQ), ranking));
        const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), u);
        const __m256i key =
            _mm256_xor_si256(u, _mm256_or_si256(negative, _mm256_castpd_si256(sign)));
        const int placed = _mm256_movemask_pd(_mm256_cmp_pd(ranking, below, _CMP_LT_OQ));
        const std::uint64_t it = static_cast<std::uint32_t>(i) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(tt)) << 32;
        // slots: (A, running) and the 8 bytes of place and not_positive
        const __m256d lo = _mm256_unpacklo_pd(a, running), hi = _mm256_unpackhi_pd(a, running);
        _mm_storeu_pd(&slots[s].A, _mm256_castpd256_pd128(lo));
        _mm_storeu_pd(&slots[s + 1].A, _mm256_castpd256_pd128(hi));
        _mm_storeu_pd(&slots[s + 2].A, _mm256_extractf128_pd(lo, 1));
        _mm_storeu_pd(&slots[s + 3].A, _mm256_extractf128_pd(hi, 1));
        const __m128i tail_lo = _mm256_castsi256_si128(tail),
                      tail_hi = _mm256_extracti128_si256(tail, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&slots[s].place), tail_lo);
        _mm_storeh_pd(reinterpret_cast<double*>(&slots[s + 1].place), _mm_castsi128_pd(tail_lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&slots[s + 2].place), tail_hi);
        _mm_storeh_pd(reinterpret_cast<double*>(&slots[s + 3].place), _mm_castsi128_pd(tail_hi));
        // placed forms: (A, A_en, A_ef, ranking) rows and (i, tt)
        const __m256d ae_lo = _mm256_unpacklo_pd(a, a_en), ae_hi = _mm256_unpackhi_pd(a, a_en),
                      fr_lo = _mm256_unpacklo_pd(a_ef, ranking),
                      fr_hi = _mm256_unpackhi_pd(a_ef, ranking);
        _mm256_storeu_pd(&all[s].A, _mm256_permute2f128_pd(ae_lo, fr_lo, 0x20));
        _mm256_storeu_pd(&all[s + 1].A, _mm256_permute2f128_pd(ae_hi, fr_hi, 0x20));
        _mm256_storeu_pd(&all[s + 2].A, _mm256_permute2f128_pd(ae_lo, fr_lo, 0x31));
        _mm256_storeu_pd(&all[s + 3].A, _mm256_permute2f128_pd(ae_hi, fr_hi, 0x31));
        constexpr std::uint64_t next = std::uint64_t{1} << 32;
        const std::uint64_t it0 = it, it1 = it + next, it2 = it + 2 * next, it3 = it + 3 * next;
        std::memcpy(&all[s].i, &it0, sizeof it0);
        std::memcpy(&all[s + 1].i, &it1, sizeof it1);
        std::memcpy(&all[s + 2].i, &it2, sizeof it2);
        std::memcpy(&all[s + 3].i, &it3, sizeof it3);
        if (placed == 15) [[likely]] {  // (the lanes past t are placed as the last one is)
          const __m256i slot =
              _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(s)), lane);
          const __m256i e_lo = _mm256_unpacklo_epi64(key, slot),
                        e_hi = _mm256_unpackhi_epi64(key, slot);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&in[k]), _mm256_castsi256_si128(e_lo));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&in[k + 1]), _mm256_castsi256_si128(e_hi));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&in[k + 2]),
                           _mm256_extracti128_si256(e_lo, 1));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&in[k + 3]),
                           _mm256_extracti128_si256(e_hi, 1));
          k += static_cast<std::size_t>(lanes);
          smallest = _mm256_min_pd(smallest, ranking);
          greatest = _mm256_max_pd(greatest, ranking);
        } else {  // lane by lane
          alignas(32) std::uint64_t key_l[4];
          _mm256_store_si256(reinterpret_cast<__m256i*>(key_l), key);
          for (int l = 0; l < lanes; l++)
            if ((placed >> l) & 1) {
              in[k++] = {key_l[l], static_cast<int>(s + l)};
              low = std::min(low, key_l[l]);
              high = std::max(high, key_l[l]);
            }
        }
        s += static_cast<std::size_t>(lanes);
      }
    }
    alignas(32) double least[4], most[4];
    _mm256_store_pd(least, smallest);
    _mm256_store_pd(most, greatest);
    for (int l = 0; l < 4; l++) {
      low = std::min(low, order_key(least[l]));
      high = std::max(high, order_key(most[l]));
    }
    k_out = k;
    low_out = low;
    high_out = high;
  }
#endif
  // Sets `place` of the k slots whose keys `entries_` lists in loop order (of n slots),
  // keys low .. high. The keys are spread over about as many buckets as there are keys by
  // their leading bits above the smallest key, so that each bucket lists its keys in loop
  // order; then one insertion sort, which moves a key only within its bucket, keeps equal
  // keys in loop order.
  void place_all(std::size_t n, std::size_t k, std::uint64_t low, std::uint64_t high) {
    Entry* in = entries_.data();
    places_ = static_cast<int>(k);
    placed_.resize(k);
    if (k == 0) return;
    int bits = 4;  // of the bucket number
    while (bits < 16 && (std::size_t{1} << bits) < k) bits++;
    const std::uint64_t span = high - low;
    const int width = span == 0 ? 0 : 64 - __builtin_clzll(span);  // of any key - low
    const int shift = width > bits ? width - bits : 0;
    const std::size_t buckets = std::size_t{1} << bits;
    count_.assign(buckets, 0);
    std::uint32_t* count = count_.data();
    for (std::size_t l = 0; l < k; l++) count[(in[l].key - low) >> shift]++;
    // the start of each bucket (of 16 or more, four at a time)
    std::size_t b = 0;
#if defined(__SSE2__)
    __m128i before = _mm_setzero_si128();  // the keys in the buckets before, in each lane
    for (; b + 4 <= buckets; b += 4) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + b));
      x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi32(x, _mm_slli_si128(x, 8));  // up to and with each bucket of the four
      _mm_storeu_si128(reinterpret_cast<__m128i*>(count + b),
                       _mm_add_epi32(_mm_slli_si128(x, 4), before));
      before = _mm_add_epi32(before, _mm_shuffle_epi32(x, 0xFF));
    }
    std::uint32_t sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(before));
#else
    std::uint32_t sum = 0;
#endif
    for (; b < buckets; b++) {
      const std::uint32_t here = count[b];
      count[b] = sum;
      sum += here;
    }
    Entry* out = in + n;
    for (std::size_t l = 0; l < k; l++) out[count[(in[l].key - low) >> shift]++] = in[l];
    // Equal keys never move; the moves are those within buckets, needed by a few keys only
    // (most buckets hold equal keys, or one). Should they grow many (keys crowded in a few
    // buckets), the sort by key and loop order finishes the work.
    std::size_t moves = 0;
    const std::size_t budget = 8 * k + 4096;
    for (std::size_t l = 1; l < k && moves <= budget; l++)
      if (out[l - 1].key > out[l].key) [[unlikely]] {
        const Entry e = out[l];
        std::size_t h = l;
        for (; h > 0 && out[h - 1].key > e.key; h--) out[h] = out[h - 1];
        moves += l - h;
        out[h] = e;
      }
    if (moves > budget)
      std::sort(out, out + k, [](const Entry& x, const Entry& y) {
        return x.key < y.key || (x.key == y.key && x.slot < y.slot);
      });
    for (std::size_t l = 0; l < k; l++) {
      const std::size_t s = static_cast<std::size_t>(out[l].slot);
      placed_[l] = all_[s];
      slots_[s].place = static_cast<int>(l);
    }
  }

  std::vector<VintageCost> slots_;    // K-firm by K-firm, vintages t0 .. t in each
  std::vector<PlacedVintage> all_;    // the same slots, for placing
  std::vector<PlacedVintage> placed_;  // by place
  std::vector<Entry> entries_;         // scratch of place_all
  std::vector<std::uint32_t> count_;
  int t0_ = 0, width_ = 0, places_ = 0;
};

// The cells of one C-firm that COSTPROD may run: those with machines in g_c ranked below
// 1e16 (a NaN ranking never wins either). A firm without a labour productivity shock ranks
// its cells as the vintages are placed: its cells are marked in a bit set by place, and
// read from it in that order. A shocked firm lists them in loop order with its rankings.
struct Candidates {
  struct Cell {
    MachineCell* cell;
    double A, A_en, A_ef;
    int i, tt;
  };
  bool unshocked = true;        // rankings of a firm without a labour productivity shock
  // unshocked
  std::vector<std::uint64_t> marked;  // by place
  std::vector<MachineCell*> cell_at;   // by place, where marked
  int words = 0;                       // of `marked` in use
  bool dirty = false;                  // `marked` may hold bits
  std::vector<int> nonzero;            // scratch of run_cheapest: the words holding bits
  std::vector<std::uint64_t> held_bits;  // scratch of run_marked_wide: their bits
  std::vector<int> listed;               // scratch of run_marked_wide: the places marked
  // shocked
  std::vector<Cell> cells;
  std::vector<double> ranking;  // of each cell
  std::vector<int> order;       // scratch of cheapest_first

  // Starts the cells of a firm with what its labour productivity shock leaves, keep_L,
  // over the vintages of `costs`.
  void start(double keep_L, const VintageCosts& costs) {
    unshocked = keep_L == 1;
    if (dirty) std::fill(marked.begin(), marked.end(), 0);
    dirty = unshocked;
    if (unshocked) {
      const std::size_t n = static_cast<std::size_t>(costs.places());
      words = static_cast<int>((n + 63) / 64);
      if (cell_at.size() < n) {
        cell_at.resize(n);
        marked.resize(static_cast<std::size_t>(words));
        nonzero.resize(static_cast<std::size_t>(words));
        held_bits.resize(static_cast<std::size_t>(words));
        listed.resize(n + 4);
      }
    } else {
      cells.clear();
      ranking.clear();
    }
  }
  // The next cell in loop order of an unshocked firm.
  void add(MachineCell& cell, const VintageCost& cost) {
    const int p = cost.place;
    if (p >= 0) {
      cell_at[static_cast<std::size_t>(p)] = &cell;
      marked[static_cast<std::size_t>(p >> 6)] |= std::uint64_t{1} << (p & 63);
    }
  }
  // The next cell in loop order of a shocked firm, with vintage tt of K-firm i.
  void add(MachineCell& cell, const Model& m, int tt, int i, double keep_L) {
    const double A = entry(m.A, tt, i), A_en = entry(m.A_en, tt, i), A_ef = entry(m.A_ef, tt, i);
    const double r = ranking_of(m.c_en(2), m.w(2), m.t_CO2, A, A_en, A_ef, keep_L);
    if (r < 1e16) {
      cells.push_back({&cell, A, A_en, A_ef, i, tt});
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

#if defined(__x86_64__)
// Whether run_cheapest reads an unshocked firm's places with run_marked_wide: where the CPU
// has AVX2, BMI1 and POPCNT, unless a test has turned the four-at-a-time paths off.
bool marked_wide() {
  static const bool cpu = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("popcnt");
  return cpu && VintageCosts::wide_wanted();
}

// A machine block on a cell holding n_cell machines in g_c: the plan still open, nmp_temp,
// takes what the cell holds or what it needs.
[[gnu::always_inline]] inline void take_block(MachineCell& cell, double n_cell, double& nmp_temp) {
  if (n_cell >= nmp_temp) {
    cell.g_c = n_cell - nmp_temp;
    nmp_temp = 0;
  } else {
    nmp_temp = nmp_temp - n_cell;
    cell.g_c = 0;
  }
}

// run_cheapest's blocks for an unshocked firm without an energy efficiency shock. The words
// that hold bits are listed with their bits and every word is cleared (without a branch on
// each); then the places of each listed word are written out ascending, four of them without
// a branch (a word holds few: the places written past its bits are written over, or stand
// after the last place listed, which `listed` has room for), and the blocks run down that
// list, a loop that ends once. The four sums of a block are the four lanes of one register,
// each rounded as its scalar sum: `sums` are (A2e, A2e_en, A2e_ef, c2e) in the order a placed
// vintage holds (A, A_en, A_ef, ranking), with the same products and quotients, operands in
// the same order, as the pairs of run_cheapest. Returns the vintage of the block that ends
// the loop, or null when every cell is used up; `nmp_temp` and `sums` as the blocks leave
// them.
__attribute__((target("avx2,bmi,popcnt"))) const PlacedVintage* run_marked_wide(
    const VintageCosts& costs, Candidates& ranked, double nmachprod, double& nmp_temp_io,
    double* sums_io) {
  static_assert(offsetof(PlacedVintage, A_en) == 8 && offsetof(PlacedVintage, A_ef) == 16 &&
                offsetof(PlacedVintage, ranking) == 24);
  std::uint64_t* const marked = ranked.marked.data();
  MachineCell* const* const cell_at = ranked.cell_at.data();
  int* const nonzero = ranked.nonzero.data();
  std::uint64_t* const held_bits = ranked.held_bits.data();
  int* const listed = ranked.listed.data();
  const int words = ranked.words;
  int held = 0;
  for (int w = 0; w < words; w++) {
    const std::uint64_t bits = marked[w];
    nonzero[held] = w;
    held_bits[held] = bits;
    held += bits != 0;
    marked[w] = 0;
  }
  int n = 0;
  for (int q = 0; q < held; q++) {
    std::uint64_t bits = held_bits[q];
    const int first = nonzero[q] * 64, count = static_cast<int>(_mm_popcnt_u64(bits));
    int* const out = listed + n;
    for (int l = 0; l < 4; l++) {  // (past the bits, _tzcnt_u64 gives 64)
      out[l] = first + static_cast<int>(_tzcnt_u64(bits));
      bits = _blsr_u64(bits);
    }
    for (int l = 4; l < count; l++) {
      out[l] = first + static_cast<int>(_tzcnt_u64(bits));
      bits = _blsr_u64(bits);
    }
    n += count;
  }
  __m256d sums = _mm256_loadu_pd(sums_io);
  const __m256d per = _mm256_set1_pd(nmachprod);
  double nmp_temp = nmp_temp_io;
  const PlacedVintage* last = nullptr;
  for (int q = 0; q < n; q++) {
    const int p = listed[q];
    const PlacedVintage& v = costs.at_place(p);
    MachineCell& cell = *cell_at[p];
    const double n_cell = cell.g_c;
    const double used = n_cell >= nmp_temp ? nmp_temp : n_cell;
    sums = _mm256_add_pd(
        sums, _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(used), _mm256_loadu_pd(&v.A)), per));
    take_block(cell, n_cell, nmp_temp);
    if (!(nmp_temp > 0)) {
      last = &v;
      break;
    }
  }
  _mm256_storeu_pd(sums_io, sums);
  nmp_temp_io = nmp_temp;
  return last;
}
#endif

// SCRAPPING for C-firm j with the vintage values of `costs`; with `ranked` it also collects
// the firm's candidates for COSTPROD, which reads nothing SCRAPPING writes.
// kRank: 0 without ranking, 1 an unshocked firm's (marked by place), 2 a shocked firm's.
template <int kRank>
void scrap_and_rank_as(Model& m, int j, const VintageCosts& costs, Candidates* ranked) {
  const double dim_mach = m.p.dim_mach, w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
  const double agemax = m.p.agemax, b = m.p.b;
  // An age (an int) is above agemax exactly when it is above `oldest`: agemax rounded down
  // where it lies within the ints, above every int when it is larger or NaN, below every
  // int when it is smaller.
  constexpr double int_max = std::numeric_limits<int>::max(),
                   int_min = std::numeric_limits<int>::min();
  const long oldest = !(agemax < int_max) ? static_cast<long>(int_max)
                      : agemax < int_min  ? static_cast<long>(int_min) - 1
                                          : static_cast<long>(std::floor(agemax));
  const bool scrap_unreplaced = m.p.flag_scrap_age == 1;
  m.K_temp(j) = m.K(j) / dim_mach;
  const int s = static_cast<int>(m.fornit(j));  // the current supplier
  // The firm's figures, written back when the loop ends (or stops). The cells that change
  // them are few (too old, or replaced): their steps are kept out of the loop.
  struct Figures {
    double K_temp, scrap_age, SId, SId_age, SId_cost, marker_age, payback;
  } f{m.K_temp(j), m.scrap_age(j), m.SId(j), m.SId_age(j), m.SId_cost(j), m.marker_age(j),
      m.payback};
  // the supplier's new machine, the same for every cell (read when a cell first needs it)
  bool supplier_read = false;
  double A1 = 0, new_cost = 0, p1 = 0;
  bool supplier_not_positive = false;  // w(2) <= 0, A1(s) <= 0 or A1_en(s) <= 0
  // The payback of a cell whose cost gap d = old - new cost is at most `no_pay` (or NaN)
  // fails the test: for 0 < d <= no_pay, p1 / d >= p1 / no_pay lies, by the margin of
  // 1e-12 (far above the few rounding errors of 2^-53 of no_pay and the quotient), above
  // the double next to b, so its rounding exceeds b; for d <= 0 or NaN the quotient is
  // -inf, +inf (d = +0, above b), negative, -0 or NaN, never in (0, b]. This needs p1 and
  // b positive, finite and not subnormal, and no_pay too (`decide_early`). Such a cell
  // divides only when it is the last of the firm to set `payback` (`unpaid` is then its
  // vintage), at write_back, with its gap computed anew.
  bool decide_early = false;
  const VintageCost* unpaid = nullptr;
  double no_pay = 0;
  auto write_back = [&]() __attribute__((always_inline)) {
    m.K_temp(j) = f.K_temp;
    m.scrap_age(j) = f.scrap_age;
    m.SId(j) = f.SId;
    m.SId_age(j) = f.SId_age;
    m.SId_cost(j) = f.SId_cost;
    m.marker_age(j) = f.marker_age;
    m.payback = unpaid ? p1 / (unpaid->running - new_cost) : f.payback;
  };
  // Too old: scrapped, except that the firm keeps its last machine.
  auto scrap_old = [&m, &f, dim_mach, scrap_unreplaced](MachineCell& cell, int tt, int i)
      __attribute__((noinline)) {
    cell.g_pb = std::min(cell.g, f.K_temp - 1);
    cell.C_pb = entry(m.C, tt, i);
    if (scrap_unreplaced) {
      f.scrap_age += cell.g_pb * dim_mach;
    } else {
      f.SId += cell.g_pb * dim_mach;
      f.SId_age += cell.g_pb * dim_mach;
      if (f.SId == 0 && f.K_temp == 1) f.marker_age = 1;
    }
    f.K_temp = f.K_temp - cell.g_pb;
  };
  // The payback of a cell with the cost gap `gap`; the cell is replaced when it is within b.
  auto pay_back = [&m, &f, dim_mach, b](MachineCell& cell, int tt, int i, double p1,
                                        double gap) __attribute__((noinline)) {
    f.payback = p1 / gap;
    if (f.payback > 0 && f.payback <= b) {
      cell.g_pb = cell.g;
      cell.C_pb = entry(m.C, tt, i);
      f.SId += cell.g_pb * dim_mach;
      f.SId_cost += cell.g_pb * dim_mach;
    }
  };
  const double keep_L = kRank ? 1 - m.shocks_labprod2(j) : 1.0;
  // the marks of an unshocked firm, read into locals
  MachineCell** const cell_at = kRank == 1 ? ranked->cell_at.data() : nullptr;
  std::uint64_t* const marked = kRank == 1 ? ranked->marked.data() : nullptr;
  const VintageCost* const vintages = costs.slots();  // as costs.at, read into locals
  const std::size_t width = static_cast<std::size_t>(costs.width());
  const int t0 = costs.t0();

  m.mach.each_cell(j, m.t0, m.t, [&](int tt, int i, MachineCell& cell)
                                      __attribute__((always_inline)) {
    const VintageCost& cost = vintages[static_cast<std::size_t>(i - 1) * width + (tt - t0)];
    cell.C_pb = 0;
    cell.g_pb = 0;
    if (cell.g > 0) {
      bool kept = true;
      if (cell.age > oldest) [[unlikely]] {
        scrap_old(cell, tt, i);
        kept = cell.g_pb == 0;
      }
      // Dearer to run than the supplier's new machine: the whole cell is replaced when
      // the new machine pays for itself within b periods.
      if (kept) {
        if (!supplier_read) [[unlikely]] {
          A1 = m.A1(s);
          const double A1_en = m.A1_en(s);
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
        // Whether the supplier's machine is better varies from cell to cell; what then
        // follows is nearly always a payback failed early: that case runs without a branch
        // on it, the others (an error, a division) apart.
        const double gap = cost.running - new_cost;
        const bool better = A1 > cost.A;
        const bool fails_early = decide_early & !(gap > no_pay);
        if (better & (!fails_early | supplier_not_positive | cost.not_positive)) [[unlikely]] {
          if (supplier_not_positive || cost.not_positive) {
            write_back();
            throw ModelError{
                cat("\n\n ERROR: payback division by zero in period ", m.t, " for C-firm ", j),
                cat("\n Payback division by zero in period ", m.t, " for C-firm ", j)};
          }
          unpaid = nullptr;
          pay_back(cell, tt, i, p1, gap);
        } else {
          unpaid = better ? &cost : unpaid;
        }
      }
    }
    if (kRank && cell.g_c > 0) {
      if (kRank == 1) {
        const int p = cost.place;
        if (p >= 0) {  // as Candidates::add
          cell_at[p] = &cell;
          marked[p >> 6] |= std::uint64_t{1} << (p & 63);
        }
      } else {
        ranked->add(cell, m, tt, i, keep_L);
      }
    }
  });
  write_back();
}

void scrap_and_rank(Model& m, int j, const VintageCosts& costs, Candidates* ranked) {
  if (!ranked) return scrap_and_rank_as<0>(m, j, costs, nullptr);
  ranked->start(1 - m.shocks_labprod2(j), costs);
  if (ranked->unshocked)
    scrap_and_rank_as<1>(m, j, costs, ranked);
  else
    scrap_and_rank_as<2>(m, j, costs, ranked);
}

// COSTPROD's machine blocks for C-firm j, over its candidates.
void run_cheapest(Model& m, int j, const VintageCosts& costs, Candidates& ranked) {
  const double w2 = m.w(2), c_en2 = m.c_en(2), t_CO2 = m.t_CO2;
  const double keep_L = 1 - m.shocks_labprod2(j), keep_E = 1 - m.shocks_eneff2(j);
  const double nmachprod = std::ceil(m.Qd(j) / m.p.dim_mach);
  m.nmachprod = nmachprod;
  m.nmp_temp = nmachprod;
  if (!(nmachprod > 0)) return;

  // the firm's figures, written back when the loop ends (or stops)
  double nmp_temp = nmachprod, A2e = m.A2e(j), A2e_en = m.A2e_en(j), A2e_ef = m.A2e_ef(j),
         c2e = m.c2e(j);
#if defined(__SSE2__)
  __m128d sums_L_E = _mm_set_pd(A2e_en, A2e), sums_F_c = _mm_set_pd(c2e, A2e_ef);
  const __m128d per = _mm_set1_pd(nmachprod);
#endif
  auto write_back = [&]() __attribute__((always_inline)) {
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
  // One machine block on `cell` with its labour, energy, emission figures and cost: true
  // when it ends the loop. `Lm_Em` and `Fm_cm` are the pairs (Lm, Em) and (Fm, cm) when
  // they sit side by side in memory, else null.
  auto block = [&](MachineCell& cell, double Lm, double Em, double Fm, double cm,
                   const double* Lm_Em, const double* Fm_cm) __attribute__((always_inline)) {
    const double n_cell = cell.g_c;
    const double used = n_cell >= nmp_temp ? nmp_temp : n_cell;
#if defined(__SSE2__)
    // the four sums two at a time, each lane rounded as its own scalar sum; used is a
    // positive count, nmachprod positive, so no lane meets two NaNs in a product or quotient
    const __m128d use = _mm_set1_pd(used);
    const __m128d L_E = Lm_Em ? _mm_loadu_pd(Lm_Em) : _mm_set_pd(Em, Lm);
    const __m128d F_c = Fm_cm ? _mm_loadu_pd(Fm_cm) : _mm_set_pd(cm, Fm);
    sums_L_E = _mm_add_pd(sums_L_E, _mm_div_pd(_mm_mul_pd(use, L_E), per));
    sums_F_c = _mm_add_pd(sums_F_c, _mm_div_pd(_mm_mul_pd(use, F_c), per));
#else
    (void)Lm_Em;
    (void)Fm_cm;
    A2e += used * Lm / nmachprod;
    A2e_en += used * Em / nmachprod;
    A2e_ef += used * Fm / nmachprod;
    c2e += used * cm / nmachprod;
#endif
    take_block(cell, n_cell, nmp_temp);
    return !(nmp_temp > 0);
  };
  // the last block: its cell stays the cheapest found
  auto cheapest = [&](double ranking, int i, int tt) {
    m.cmin = ranking;
    m.imin = i;
    m.jmin = j;
    m.tmin = tt;
  };

  if (ranked.unshocked) {
#if defined(__x86_64__)
    if (keep_E == 1 && marked_wide()) {
      double sums[4];
      _mm_storeu_pd(sums, sums_L_E);
      _mm_storeu_pd(sums + 2, sums_F_c);
      const PlacedVintage* v = run_marked_wide(costs, ranked, nmachprod, nmp_temp, sums);
      sums_L_E = _mm_loadu_pd(sums);
      sums_F_c = _mm_loadu_pd(sums + 2);
      ranked.dirty = false;
      if (v) {
        cheapest(v->ranking, v->i, v->tt);
        write_back();
        return;
      }
    } else
#endif
    {
    // The places marked, ascending, until the blocks cover the plan: first the words that
    // hold bits are listed (without a branch on each), then read bit by bit and cleared;
    // those left unread are cleared too. Without an energy efficiency shock Lm = A * 1 is
    // A, Em = A_en * 1 is A_en and the cost the ranking, so the pairs are (A, A_en) and
    // (A_ef, ranking) as a placed vintage holds them.
    std::uint64_t* const marked = ranked.marked.data();
    MachineCell* const* const cell_at = ranked.cell_at.data();
    int* const nonzero = ranked.nonzero.data();
    const int words = ranked.words;
    int held = 0;
    for (int w = 0; w < words; w++) {
      nonzero[held] = w;
      held += marked[w] != 0;
    }
    const bool plain = keep_E == 1;
    for (int q = 0; q < held; q++) {
      const int w = nonzero[q];
      std::uint64_t bits = marked[w];
      marked[w] = 0;
      do {
        const int p = w * 64 + __builtin_ctzll(bits);
        const PlacedVintage& v = costs.at_place(p);
        MachineCell& cell = *cell_at[p];
        bool last;
        if (plain) {
          last = block(cell, v.A, v.A_en, v.A_ef, v.ranking, &v.A, &v.A_ef);
        } else {
          const double Lm = v.A * keep_L, Em = v.A_en * keep_E, Fm = v.A_ef;
          last = block(cell, Lm, Em, Fm, c_en2 / Em + w2 / Lm + Fm * t_CO2 / Em, nullptr,
                       nullptr);
        }
        if (last) {
          for (int r = q + 1; r < held; r++) marked[nonzero[r]] = 0;
          ranked.dirty = false;
          cheapest(v.ranking, v.i, v.tt);
          write_back();
          return;
        }
        bits &= bits - 1;
      } while (bits != 0);
    }
    ranked.dirty = false;
    }
  } else {
    ranked.cheapest_first();
    for (const int k : ranked.order) {
      const Candidates::Cell& c = ranked.cells[static_cast<std::size_t>(k)];
      const double ranking = ranked.ranking[static_cast<std::size_t>(k)];
      const double Lm = c.A * keep_L;
      const double Em = c.A_en * keep_E;
      const double Fm = c.A_ef;
      // without an energy efficiency shock Em is A_en and the cost is the ranking itself
      const double cm = keep_E == 1 ? ranking : c_en2 / Em + w2 / Lm + Fm * t_CO2 / Em;
      if (block(*c.cell, Lm, Em, Fm, cm, nullptr, nullptr)) {
        cheapest(ranking, c.i, c.tt);
        write_back();
        return;
      }
    }
  }
  // every cell used up
  write_back();
  m.cmin = 1e16;
  m.imin = m.jmin = m.tmin = 0;
  throw ModelError{
      cat("\n\n ERROR: no machine left for the planned output in period ", m.t, " for C-firm ", j),
      cat("\n no machine left for the planned output in period ", m.t, " for C-firm ", j)};
}

}  // namespace

void INVEST(Model& m) {
  const double dim_mach = m.p.dim_mach, alfa = m.p.alfa, omicron = m.p.omicron, u = m.p.u,
               I_max = m.p.I_max;
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  Candidates& ranked = candidates();
  // Capital units to machines and back; where a machine is one unit (dim_mach is 1),
  // x / 1 and x * 1 are x.
  const bool unit = dim_mach == 1;
  auto machines = [unit, dim_mach](double x) { return unit ? x : x / dim_mach; };
  auto units = [unit, dim_mach](double x) { return unit ? x : x * dim_mach; };
  // The firm's figures pass through locals; each is stored where the step sets it.
  for (int j = 1; j <= m.p.N2; j++) {
    // Adaptive expectations, desired inventories, production and capital.
    double De = alfa * m.De(j) + (1 - alfa) * m.D2(2, j);
    if (De <= 0) De = 1;
    m.De(j) = De;
    const double Ne = omicron * De;
    m.Ne(j) = Ne;
    double Qd = De + Ne - m.N(2, j);
    if (Qd < 0) Qd = 0;
    m.Qd(j) = Qd;
    const double Kd = Qd / u;
    m.Kd(j) = Kd;
    const double K = m.K(j);

    // Whether COSTPROD runs is known already: the cap of Qd at K below leaves it false
    // where it applies, and nothing in between changes Qd or K. Its cells are ranked in
    // the pass of SCRAPPING.
    const bool costprod = Qd > 0 && K > Qd;
    scrap_and_rank(m, j, costs, costprod ? &ranked : nullptr);

    // Expansion towards the desired capital, capped at I_max above the capital left
    // after age scrapping, but always at least one machine.
    const double scrap_age = m.scrap_age(j);
    const double Ktrig = units(round_half_down(machines(K - scrap_age)));
    m.Ktrig(j) = Ktrig;
    double EId;
    if (Kd >= Ktrig) {
      if (I_max > 0) {
        m.K_top = units(round_half_down(machines((1 + I_max) * Ktrig)));
        if (K + dim_mach > m.K_top) m.K_top = m.K_top + dim_mach;
      } else {
        m.K_top = Kd + 1;
      }
      if (Kd > m.K_top) {
        EId = m.K_top - Ktrig;
      } else {
        EId = units(floor_of(machines(Kd - (K - scrap_age))));
      }
    } else {
      EId = 0;
    }
    // A firm whose single machine is worn out but cannot be scrapped buys one more.
    if (m.SId(j) == 0 && EId == 0 && m.marker_age(j) == 1) EId = dim_mach;
    m.EId(j) = EId;

    if (Qd > K) {
      Qd = K;
      m.Qd(j) = Qd;
    }

    if (Qd > 0 && K > Qd) {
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

void invest_costs_four_at_a_time(bool on) { VintageCosts::wide_wanted() = on; }

void SCRAPPING(Model& m, int j) {
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  scrap_and_rank(m, j, costs, nullptr);
}

void COSTPROD(Model& m, int j) {
  VintageCosts& costs = vintage_costs();
  costs.start(m);
  Candidates& ranked = candidates();
  const double keep_L = 1 - m.shocks_labprod2(j);
  ranked.start(keep_L, costs);
  for (auto [tt, i, cell] : m.mach.cells(j, m.t0, m.t))
    if (cell.g_c > 0) {
      if (ranked.unshocked) ranked.add(cell, costs.at(tt, i));
      else ranked.add(cell, m, tt, i, keep_L);
    }
  run_cheapest(m, j, costs, ranked);
}

namespace {

// ORD with the entries read straight from the storage, for vectors and matrix rows that
// hold N2 entries each. The money left and the room to borrow pass through locals; they are
// in the model as each firm leaves them, and before the supplier's price is read. With
// `kUnit` a machine is one capital unit (dim_mach is 1): dividing by it is left out.
template <bool kUnit>
void ord_in_range(Model& m) {
  constexpr bool R = true;
  const double dim_mach = m.p.dim_mach, phi2 = m.p.phi2;
  const int N2 = m.p.N2;
  for (int j = 1; j <= N2; j++) {
    const double loans = at<R>(m.Loans_2, 1, j), Qd = at<R>(m.Qd, j);
    double funds = std::max(0.0, at<R>(m.Deposits_2, 1, j) - loans);
    double room = Qd > 0 ? phi2 * at<R>(m.mol, j) - loans : 0;
    if (room < 0) room = 0;

    // Claims on the money in order: planned production, worn-out machines, expansion,
    // uneconomic machines.
    funds = std::max(0.0, funds - at<R>(m.c2e, j) * Qd);
    m.InternalFunds = funds;
    m.prestmax = room;
    const double p = m.p1(static_cast<int>(at<R>(m.fornit, j)));
    const double SIp_age = finance<kUnit>(at<R>(m.SId_age, j), p, dim_mach, funds, room, true);
    const double EIp = finance<kUnit>(at<R>(m.EId, j), p, dim_mach, funds, room, true);
    const double SIp_cost =
        finance<kUnit>(at<R>(m.SId_cost, j), p, dim_mach, funds, room, false);
    m.InternalFunds = funds;
    m.prestmax = room;
    at<R>(m.SIp_age, j) = SIp_age;
    at<R>(m.EIp, j) = EIp;
    at<R>(m.SIp_cost, j) = SIp_cost;

    const double SIp = SIp_age + SIp_cost;
    const double Ip = EIp + SIp;
    at<R>(m.SIp, j) = SIp;
    at<R>(m.Ip, j) = Ip;
    if (Ip > 0) {
      auto per = [dim_mach](double x) { return kUnit ? x : x / dim_mach; };
      at<R>(m.CmachEI, j) = per(EIp * p);
      at<R>(m.CmachSI, j) = per(SIp * p);
      at<R>(m.CmachSI_age, j) = per(SIp_age * p);
      at<R>(m.CmachSI_cost, j) = per(SIp_cost * p);
      at<R>(m.Cmach, j) = per(Ip * p);
    } else {
      at<R>(m.CmachEI, j) = 0;
      at<R>(m.CmachSI, j) = 0;
      at<R>(m.CmachSI_age, j) = 0;
      at<R>(m.CmachSI_cost, j) = 0;
      at<R>(m.Cmach, j) = 0;
    }
  }
}

}  // namespace

void ORD(Model& m) {
  const int N2 = m.p.N2;
  if (hold(N2,
           {&m.Qd, &m.mol, &m.c2e, &m.fornit, &m.SId_age, &m.EId, &m.SId_cost, &m.SIp_age,
            &m.EIp, &m.SIp_cost, &m.SIp, &m.Ip, &m.CmachEI, &m.CmachSI, &m.CmachSI_age,
            &m.CmachSI_cost, &m.Cmach},
           1, {&m.Deposits_2, &m.Loans_2}))
    return m.p.dim_mach == 1 ? ord_in_range<true>(m) : ord_in_range<false>(m);
  // otherwise the same steps with each entry read through its bounds check
  const double dim_mach = m.p.dim_mach;
  for (int j = 1; j <= m.p.N2; j++) {
    m.InternalFunds = std::max(0.0, m.Deposits_2(1, j) - m.Loans_2(1, j));
    if (m.Qd(j) > 0) {
      m.prestmax = m.p.phi2 * m.mol(j) - m.Loans_2(1, j);
    } else {
      m.prestmax = 0;
    }
    if (m.prestmax < 0) m.prestmax = 0;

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
