#pragma once
// The sparse machine store: per C-firm only the cells the firm holds, ordered by K-firm and
// then vintage (the order every loop visits), found by binary search on (K-firm, vintage).
// A loop over a firm's machines costs what the firm holds, and reads memory in sequence:
// each firm keeps its cells in one array, in that order, each cell beside its key.
// `release` (once a period, when the first open vintage has moved) drops the cells older
// than it and the empty ones. Adding a cell to a firm moves the firm's cells: a reference
// to a cell stays valid until a cell is next added to the same firm (or the next release
// or age_in_use, which drop cells).
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/vintage_cell.hpp"

namespace tarvo {

class SparseVintages {
  struct Held {
    int i, tt;
    MachineCell cell;
  };
  static bool before(const Held& h, int i, int tt) { return h.i < i || (h.i == i && h.tt < tt); }
  // (K-firm, vintage) as one number that orders the entries as `before` does (both are
  // positive).
  static std::uint64_t key(int i, int tt) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32 |
           static_cast<std::uint32_t>(tt);
  }
  // The first of the n > 0 entries from h that is not before (i, tt), or h + n: a binary
  // search whose steps do not branch on the comparisons.
  static const Held* lower(const Held* h, std::size_t n, int i, int tt) {
    const std::uint64_t k = key(i, tt);
    while (n > 1) {
      const std::size_t half = n / 2;
      h = key(h[half].i, h[half].tt) < k ? h + half : h;
      n -= half;
    }
    return h + (key(h->i, h->tt) < k);
  }

 public:
  SparseVintages() = default;
  // A copy holds its own cells.
  SparseVintages(const SparseVintages& o) { *this = o; }
  SparseVintages& operator=(const SparseVintages& o) {
    if (this == &o) return *this;
    T_ = o.T_;
    N1_ = o.N1_;
    N2_ = o.N2_;
    lo_ = o.lo_;
    hi_ = o.hi_;
    held_ = o.held_;
    second_ = o.second_;
    note_ = Note{};
    return *this;
  }
  SparseVintages(SparseVintages&&) = default;
  SparseVintages& operator=(SparseVintages&&) = default;

  void resize(int T, int N1, int N2) {
    T_ = T;
    N1_ = N1;
    N2_ = N2;
    held_.assign(N2, {});
    freed_ = 0;
    lo_ = kNone;
    hi_ = -kNone;
    second_.assign(static_cast<std::size_t>(T) * N1, SecondHandCell{});
    note_ = Note{};
  }

  // The cell; an empty one is added when the firm does not hold it.
  MachineCell& at(int tt, int i, int j) {
    note_.valid = false;
    std::vector<Held>& h = held_[j - 1];
    // cells are mostly added behind the firm's last one
    const std::size_t pos = h.empty() || before(h.back(), i, tt)
                                ? h.size()
                                : static_cast<std::size_t>(lower(h.data(), h.size(), i, tt) -
                                                           h.data());
    if (pos != h.size() && h[pos].i == i && h[pos].tt == tt) return h[pos].cell;
    h.insert(h.begin() + static_cast<std::ptrdiff_t>(pos), Held{i, tt, MachineCell{}});
    lo_ = std::min(lo_, tt);
    hi_ = std::max(hi_, tt);
    return h[pos].cell;
  }
  // The cell, or nullptr when the firm does not hold it (it then has nothing in it).
  const MachineCell* find(int tt, int i, int j) const {
    const std::vector<Held>& h = held_[j - 1];
    if (h.empty()) return nullptr;
    const Held* pos = lower(h.data(), h.size(), i, tt);
    if (pos != h.data() + h.size() && pos->i == i && pos->tt == tt) return &pos->cell;
    return nullptr;
  }
  MachineCell* find(int tt, int i, int j) {
    note_.valid = false;
    return const_cast<MachineCell*>(static_cast<const SparseVintages*>(this)->find(tt, i, j));
  }
  SecondHandCell& secondhand(int tt, int i) {
    return second_[static_cast<std::size_t>(tt - 1) * N1_ + (i - 1)];
  }

  // The cells C-firm j holds with vintage t0 .. t: K-firm ascending, then vintage
  // ascending (`up`) or descending. No cell may be added to firm j while iterating.
  template <class Cell>
  class Range {
    using Entry = std::conditional_t<std::is_const_v<Cell>, const Held, Held>;
    using Entries = std::conditional_t<std::is_const_v<Cell>, const std::vector<Held>,
                                       std::vector<Held>>;

   public:
    class iterator {
     public:
      VintageCell<Cell> operator*() const { return {p_->tt, p_->i, p_->cell}; }
      iterator& operator++() {
        if (plain_) {  // up, and no entry to skip
          ++p_;
          return *this;
        }
        step();
        settle();
        return *this;
      }
      bool operator!=(const iterator& o) const { return p_ != o.p_; }

     private:
      friend class Range;
      // Moves one entry on in the visiting order, without regard to the vintage bounds.
      void step() {
        if (up_) {
          ++p_;
        } else if (p_ != group_) {
          --p_;
        } else {
          next_group(group_end_);
        }
      }
      // From the start of a K-firm's entries: the group is [q, group_end_), visited
      // from its last entry down.
      void next_group(Entry* q) {
        if (q == end_) {
          p_ = end_;
          return;
        }
        group_ = q;
        group_end_ = q;
        while (group_end_ != end_ && group_end_->i == q->i) ++group_end_;
        p_ = group_end_ - 1;
      }
      // Skips the entries outside the vintages t0 .. t (none when the bounds hold every
      // vintage the store holds).
      void settle() {
        if (!filter_) return;
        while (p_ != end_ && (p_->tt < t0_ || p_->tt > t_)) step();
      }
      Entry *p_, *end_, *group_ = nullptr, *group_end_ = nullptr;
      int t0_, t_;
      bool up_, filter_, plain_;
    };
    iterator begin() const {
      iterator it;
      it.end_ = last_;
      it.t0_ = t0_;
      it.t_ = t_;
      it.up_ = up_;
      it.filter_ = filter_;
      it.plain_ = up_ && !filter_;
      if (up_)
        it.p_ = first_;
      else
        it.next_group(first_);
      it.settle();
      return it;
    }
    iterator end() const {
      iterator it;
      it.p_ = last_;
      return it;
    }

   private:
    friend class SparseVintages;
    Range(Entries& h, int t0, int t, bool up, bool filter)
        : first_(h.data()), last_(h.data() + h.size()), t0_(t0), t_(t), up_(up),
          filter_(filter) {}
    Entry *first_, *last_;
    int t0_, t_;
    bool up_, filter_;
  };

  Range<MachineCell> cells(int j, int t0, int t) {
    note_.valid = false;
    return {held_[j - 1], t0, t, true, !covers(t0, t)};
  }
  Range<const MachineCell> cells(int j, int t0, int t) const {
    return {held_[j - 1], t0, t, true, !covers(t0, t)};
  }
  Range<MachineCell> cells_down(int j, int t0, int t) {
    note_.valid = false;
    return {held_[j - 1], t0, t, false, !covers(t0, t)};
  }

  // f(tt, i, cell) for each cell of cells(j, t0, t), in its order: a plain walk over the
  // firm's entries when none is to be skipped. No cell may be added to firm j meanwhile.
  template <class F>
  [[gnu::always_inline]] void each_cell(int j, int t0, int t, F&& f) {
    note_.valid = false;
    std::vector<Held>& h = held_[j - 1];
    Held* p = h.data();
    Held* const end = p + h.size();
    if (covers(t0, t)) {
      for (; p != end; ++p) f(p->tt, p->i, p->cell);
    } else {
      for (; p != end; ++p)
        if (p->tt >= t0 && p->tt <= t) f(p->tt, p->i, p->cell);
    }
  }
  // The same, up to and with the first cell for which f returns false.
  template <class F>
  [[gnu::always_inline]] void each_cell_while(int j, int t0, int t, F&& f) {
    note_.valid = false;
    std::vector<Held>& h = held_[j - 1];
    Held* p = h.data();
    Held* const end = p + h.size();
    if (covers(t0, t)) {
      for (; p != end; ++p)
        if (!f(p->tt, p->i, p->cell)) return;
    } else {
      for (; p != end; ++p)
        if (p->tt >= t0 && p->tt <= t && !f(p->tt, p->i, p->cell)) return;
    }
  }

  // The first vintage from `from` on that holds a machine (in g or gtemp) for some firm;
  // to + 1 when none of from .. to does.
  int first_vintage_in_use(int from, int to) const {
    if (note_.valid && note_.from == from && note_.to == to) return note_.first;
    if (from > to) return from;
    int first = to + 1;
    for (const std::vector<Held>& h : held_) {
      for (const Held& x : h)
        if (x.tt >= from && x.tt < first && (x.cell.g > 0 || x.cell.gtemp > 0)) first = x.tt;
      // no vintage before `from` counts: the other firms cannot move it further
      if (first == from) break;
    }
    return first;
  }

  // Drops the cells of vintages older than t0 (no step reads them any more) and the
  // empty ones; a firm's array much larger than the cells it holds is made smaller.
  void release(int t0) {
    if (note_.valid) {
      // age_in_use has dropped the empty cells, and no cell has been reached for writing
      // since: only the cells of vintages older than t0 are left to drop
      note_.valid = false;
      for (std::vector<Held>& h : held_) {
        if (note_.oldest < t0)
          h.erase(std::remove_if(h.begin(), h.end(), [&](const Held& x) { return x.tt < t0; }),
                  h.end());
        fit(h);
      }
    } else {
      for (std::vector<Held>& h : held_) {
        h.erase(std::remove_if(h.begin(), h.end(),
                               [&](const Held& x) { return x.tt < t0 || x.cell.empty(); }),
                h.end());
        fit(h);
      }
    }
    lo_ = std::max(lo_, t0);
    // as the firms' initial machines are scrapped, much memory is left that the process
    // no longer needs: give it back
    if (freed_ > (std::size_t{16} << 20)) {
      malloc_trim(0);
      freed_ = 0;
    }
  }

  // In one walk over every firm's cells: the machines in use (gtemp > 0) of vintages t0 .. t
  // grow one period older, the empty cells are dropped (as release would drop them, so that
  // references to cells of the firms that drop one are no longer valid), and the store
  // notes first_vintage_in_use(t0, t). The note, and the dropping done, serve the next
  // first_vintage_in_use and release until a cell is next reached for writing (at, find,
  // cells, cells_down), which voids the note.
  void age_in_use(int t0, int t) {
    int first = t + 1, oldest = kNone;
    if (covers(t0, t)) {
      // Every cell held is of vintages t0 .. t; entries move only once one is dropped. A
      // cell holding a machine is kept, and the oldest of them is `first`: only the other
      // cells are checked for being empty and give `oldest` on their own.
      for (std::vector<Held>& h : held_) {
        Held* const begin = h.data();
        Held* const end = begin + h.size();
        Held* p = begin;
        for (; p != end; ++p) {
          MachineCell& c = p->cell;
          c.age += c.gtemp > 0;
          if (c.g > 0 || c.gtemp > 0) {
            if (p->tt < first) first = p->tt;
          } else if (c.empty()) {
            break;
          } else if (p->tt < oldest) {
            oldest = p->tt;
          }
        }
        if (p == end) continue;
        // the cells kept after a dropped one move forward run by run: [run, p) is the run
        // met since the last dropped cell, to go to out
        Held* out = p;
        Held* run = p + 1;
        for (++p; p != end; ++p) {
          MachineCell& c = p->cell;
          c.age += c.gtemp > 0;
          if (c.g > 0 || c.gtemp > 0) {
            if (p->tt < first) first = p->tt;
          } else if (c.empty()) {
            out = move_run(run, p, out);
            run = p + 1;
          } else if (p->tt < oldest) {
            oldest = p->tt;
          }
        }
        out = move_run(run, end, out);
        h.resize(static_cast<std::size_t>(out - begin));
      }
      if (first <= t) oldest = std::min(oldest, first);  // a cell holds a machine
      note_ = Note{true, t0, t, t0 > t ? t0 : first, oldest};
      return;
    }
    for (std::vector<Held>& h : held_) {
      Held* out = h.data();
      for (Held& x : h) {
        MachineCell& c = x.cell;
        if (x.tt >= t0 && x.tt <= t) {
          c.age += c.gtemp > 0;  // without a branch: whether a cell is in use varies
          if (x.tt < first && (c.g > 0 || c.gtemp > 0)) first = x.tt;
        }
        if (c.empty()) continue;
        oldest = std::min(oldest, x.tt);
        if (out != &x) *out = x;
        ++out;
      }
      h.resize(static_cast<std::size_t>(out - h.data()));
    }
    note_ = Note{true, t0, t, t0 > t ? t0 : first, oldest};
  }

  // Number of cells held over all firms.
  std::size_t cells_held() const {
    std::size_t n = 0;
    for (const std::vector<Held>& h : held_) n += h.size();
    return n;
  }

  int T() const { return T_; }
  int N1() const { return N1_; }
  int N2() const { return N2_; }

 private:
  // Moves the entries [from, to) to `out` (not after from); returns the end of the moved.
  static_assert(std::is_trivially_copyable_v<Held>);
  static Held* move_run(const Held* from, const Held* to, Held* out) {
    const std::size_t n = static_cast<std::size_t>(to - from);
    if (n != 0) std::memmove(static_cast<void*>(out), from, n * sizeof(Held));
    return out + n;
  }

  // The firm's array is made to fit its cells once it is more than four times as large
  // (after the initial machines are scrapped).
  void fit(std::vector<Held>& h) {
    if (h.capacity() <= 4 * h.size() + 16) return;
    freed_ += (h.capacity() - h.size()) * sizeof(Held);
    h.shrink_to_fit();
  }

  // Vintages t0 .. t take in every cell held: no entry needs to be skipped.
  bool covers(int t0, int t) const { return t0 <= lo_ && t >= hi_; }

  static constexpr int kNone = 1 << 30;
  int T_ = 0, N1_ = 0, N2_ = 0;
  int lo_ = kNone, hi_ = -kNone;  // every cell held has a vintage in lo_ .. hi_
  std::vector<std::vector<Held>> held_;  // per C-firm, sorted by K-firm, then vintage
  std::size_t freed_ = 0;  // bytes given up by the firms' arrays since memory was last trimmed
  std::vector<SecondHandCell> second_;   // [vintage][K-firm]
  struct Note {
    bool valid = false;
    int from = 0, to = 0, first = 0;  // first_vintage_in_use(from, to)
    int oldest = kNone;               // the oldest vintage of a cell held
  };
  Note note_;  // left by age_in_use
};

}  // namespace tarvo
