// The two machine stores behind one interface: the sparse store (the program's) and the
// literal dense one (the reference build's) must show the steps the same machines, in the
// same orders, whatever cells the sparse store happens to keep.
#include "core/vintages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace tarvo {
namespace {

using Visit = std::tuple<int, int, double>;  // vintage, K-firm, machines

template <class Store>
class VintagesTest : public ::testing::Test {
 protected:
  static constexpr int kT = 8, kN1 = 3, kN2 = 4;
  Store s;
  void SetUp() override { s.resize(kT, kN1, kN2); }

  // Every cell visited, with its machines in g, skipping the empty ones (the dense store
  // visits every cell, the sparse one only those it keeps).
  template <class Range>
  static std::vector<Visit> filled(Range&& r) {
    std::vector<Visit> v;
    for (auto [tt, i, cell] : r)
      if (!cell.empty()) v.emplace_back(tt, i, cell.g);
    return v;
  }
};

using Stores = ::testing::Types<DenseVintages, SparseVintages>;
class StoreNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, DenseVintages> ? "Dense" : "Sparse";
  }
};
TYPED_TEST_SUITE(VintagesTest, Stores, StoreNames);

TYPED_TEST(VintagesTest, CellsAreVisitedByKFirmThenVintageWithinTheOpenVintages) {
  auto& s = this->s;
  // filled out of order, in two firms; vintages 1 and 8 lie outside t0 .. t = 2 .. 6
  const int cells[][3] = {{5, 2, 1}, {2, 3, 1}, {6, 1, 1}, {2, 1, 1}, {1, 1, 1},
                          {8, 2, 1}, {4, 2, 1}, {3, 3, 2}, {4, 1, 1}};
  double n = 1;
  for (const auto& c : cells) s.at(c[0], c[1], c[2]).g = n++;
  const std::vector<Visit> up = {{2, 1, 4}, {4, 1, 9}, {6, 1, 3}, {4, 2, 7},
                                 {5, 2, 1}, {2, 3, 2}};
  const std::vector<Visit> down = {{6, 1, 3}, {4, 1, 9}, {2, 1, 4}, {5, 2, 1},
                                   {4, 2, 7}, {2, 3, 2}};
  EXPECT_EQ(this->filled(s.cells(1, 2, 6)), up);
  EXPECT_EQ(this->filled(s.cells_down(1, 2, 6)), down);
  EXPECT_EQ(this->filled(s.cells(2, 2, 6)), (std::vector<Visit>{{3, 3, 8}}));
  EXPECT_TRUE(this->filled(s.cells(3, 1, 8)).empty());
  EXPECT_TRUE(this->filled(s.cells(1, 3, 2)).empty()) << "no vintage is open";
  // one vintage open
  EXPECT_EQ(this->filled(s.cells_down(1, 4, 4)), (std::vector<Visit>{{4, 1, 9}, {4, 2, 7}}));
}

// each_cell calls its visitor on exactly the cells cells() visits, in the same order and
// with the same cells (empty ones too), whether or not the bounds take in every cell held;
// each_cell_while does so up to and with the cell where its visitor stops the walk.
TYPED_TEST(VintagesTest, EachCellVisitsWhatCellsVisits) {
  auto& s = this->s;
  const int cells[][3] = {{5, 2, 1}, {2, 3, 1}, {6, 1, 1}, {2, 1, 1}, {1, 1, 1},
                          {8, 2, 1}, {4, 2, 1}, {3, 3, 2}, {4, 1, 1}, {7, 3, 1}};
  double n = 1;
  for (const auto& c : cells) s.at(c[0], c[1], c[2]).g = n++;
  s.at(3, 2, 1);  // an empty cell held
  using Seen = std::tuple<int, int, const MachineCell*>;
  for (auto [j, t0, t] : {std::tuple{1, 1, 8}, {1, 2, 6}, {1, 0, 9}, {1, 4, 4}, {1, 8, 8},
                          {1, 3, 2}, {2, 1, 8}, {2, 4, 8}, {3, 1, 8}}) {
    std::vector<Seen> by_cells, by_each;
    for (auto [tt, i, cell] : s.cells(j, std::max(t0, 1), std::min(t, this->kT)))
      by_cells.emplace_back(tt, i, &cell);
    s.each_cell(j, std::max(t0, 1), std::min(t, this->kT),
                [&](int tt, int i, MachineCell& cell) { by_each.emplace_back(tt, i, &cell); });
    EXPECT_EQ(by_each, by_cells) << j << " " << t0 << " " << t;
    // each_cell_while ends with the first cell for which the visitor says no
    for (std::size_t stop = 0; stop <= by_cells.size(); stop++) {
      std::vector<Seen> until;
      s.each_cell_while(j, std::max(t0, 1), std::min(t, this->kT),
                        [&](int tt, int i, MachineCell& cell) {
                          until.emplace_back(tt, i, &cell);
                          return until.size() != stop;
                        });
      const std::size_t n = stop == 0 ? by_cells.size() : stop;
      EXPECT_EQ(until, std::vector<Seen>(by_cells.begin(), by_cells.begin() + n))
          << j << " " << t0 << " " << t << " stop " << stop;
    }
  }
}

TYPED_TEST(VintagesTest, IterationWritesTheCellsAndStopsWhereTheStepStops) {
  auto& s = this->s;
  s.at(3, 1, 2).gtemp = 2;
  s.at(3, 2, 2).gtemp = 5;
  s.at(1, 3, 2).gtemp = 7;
  int visited = 0;
  for (auto [tt, i, cell] : s.cells(2, 1, 3)) {
    if (cell.gtemp == 0) continue;
    cell.g = cell.gtemp * 10;
    visited++;
    if (i == 2) break;
  }
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(s.at(3, 1, 2).g, 20);
  EXPECT_EQ(s.at(3, 2, 2).g, 50);
  EXPECT_EQ(s.at(1, 3, 2).g, 0) << "after the stop";
  const TypeParam& read_only = s;
  double held = 0;
  for (auto [tt, i, cell] : read_only.cells(2, 1, 3)) held += cell.gtemp;
  EXPECT_EQ(held, 14);
}

TYPED_TEST(VintagesTest, FindShowsTheCellOrNothingInIt) {
  auto& s = this->s;
  s.at(2, 3, 4).gtemp = 1.5;
  ASSERT_NE(s.find(2, 3, 4), nullptr);
  EXPECT_EQ(s.find(2, 3, 4)->gtemp, 1.5);
  for (auto [tt, i, j] : {std::tuple{2, 3, 3}, {2, 2, 4}, {3, 3, 4}}) {
    const MachineCell* c = s.find(tt, i, j);
    EXPECT_TRUE(c == nullptr || c->empty()) << tt << " " << i << " " << j;
  }
}

// A reference to a cell stays valid while other firms get more cells; once its own firm
// gets one, only the dense store keeps it (the sparse one may move the firm's cells), and
// the cell reached anew holds what was written.
TYPED_TEST(VintagesTest, ReferencesStayValidWhileOtherFirmsGetMoreCells) {
  auto& s = this->s;
  MachineCell& first = s.at(5, 2, 1);
  first.g = 3;
  MachineCell& other = s.at(2, 3, 2);
  other.gtemp = 4;
  for (int j = 2; j <= this->kN2; j++)
    for (int tt = this->kT; tt >= 1; tt--)  // before and behind the cell held
      for (int i = this->kN1; i >= 1; i--) s.at(tt, i, j).g_c += 1;
  EXPECT_EQ(&first, &s.at(5, 2, 1));
  EXPECT_EQ(first.g, 3);
  EXPECT_EQ(first.g_c, 0);
  for (int tt = this->kT; tt >= 1; tt--)
    for (int i = this->kN1; i >= 1; i--) s.at(tt, i, 1).g_c3 += 1;
  if constexpr (std::is_same_v<TypeParam, DenseVintages>) {
    EXPECT_EQ(&first, &s.at(5, 2, 1));
  }
  const MachineCell& again = s.at(5, 2, 1);
  EXPECT_EQ(again.g, 3);
  EXPECT_EQ(again.g_c3, 1);
  const MachineCell& other_again = s.at(2, 3, 2);
  EXPECT_EQ(other_again.gtemp, 4);
  EXPECT_EQ(other_again.g_c, 1);
  EXPECT_EQ(this->filled(s.cells(1, 1, this->kT)).size(),
            static_cast<std::size_t>(this->kT * this->kN1));
}

TYPED_TEST(VintagesTest, FirstVintageInUseCountsMachinesInGOrGtemp) {
  struct Cell {
    int tt, i, j;
    double g, gtemp, g_c;
  };
  struct Case {
    const char* what;
    std::vector<Cell> cells;
    int from, to, first;
  };
  const Case cases[] = {
      {"in g", {{4, 2, 3, 1, 0, 0}}, 2, 7, 4},
      {"in gtemp", {{4, 2, 3, 0, 1, 0}}, 2, 7, 4},
      {"only in g_c: not in use", {{4, 2, 3, 0, 0, 1}}, 2, 7, 8},
      {"the earliest of two", {{6, 1, 1, 1, 0, 0}, {3, 3, 4, 0, 2, 0}}, 2, 7, 3},
      {"the first vintage of the range", {{2, 3, 4, 1, 0, 0}}, 2, 7, 2},
      {"before the range", {{1, 1, 1, 1, 0, 0}}, 2, 7, 8},
      {"after the range", {{8, 1, 1, 1, 0, 0}}, 2, 7, 8},
      {"none anywhere", {}, 1, 8, 9},
      {"no vintage in the range", {{6, 1, 1, 1, 0, 0}}, 7, 6, 7},
  };
  for (const Case& c : cases) {
    TypeParam s;
    s.resize(this->kT, this->kN1, this->kN2);
    for (const Cell& x : c.cells) {
      MachineCell& cell = s.at(x.tt, x.i, x.j);
      cell.g = x.g;
      cell.gtemp = x.gtemp;
      cell.g_c = x.g_c;
    }
    EXPECT_EQ(s.first_vintage_in_use(c.from, c.to), c.first) << c.what;
  }
}

TYPED_TEST(VintagesTest, ReleaseForgetsOnlyWhatNoStepCanSee) {
  auto& s = this->s;
  s.at(2, 1, 1) = {0, 0, 0, 0, 0, 12.5, 3, 0, 9};  // emptied: price, cost and age are stale
  s.at(3, 1, 1).g_pb = 1;                          // still marked for scrapping
  s.at(3, 2, 1).gtemp = 2;
  s.at(1, 2, 1).gtemp = 4;  // before t0
  s.at(4, 3, 2).g_c3 = 1;
  s.release(2);
  const std::vector<Visit> expected = {{3, 1, 0}, {3, 2, 0}};
  EXPECT_EQ(this->filled(s.cells(1, 2, 8)), expected);
  EXPECT_EQ(s.at(3, 2, 1).gtemp, 2);
  EXPECT_EQ(s.at(4, 3, 2).g_c3, 1);
  // a cell given machines again starts like one never filled, or keeps the stale values
  // that no step reads before it sets them
  const MachineCell& again = s.at(2, 1, 1);
  EXPECT_TRUE(again.empty());
  if constexpr (std::is_same_v<TypeParam, SparseVintages>) {
    EXPECT_EQ(again.g_price, 0);
    EXPECT_EQ(again.age, 0);
    EXPECT_EQ(s.find(1, 2, 1), nullptr);
    EXPECT_EQ(s.cells_held(), 4u);  // the three kept and the one made again
  }
}

TYPED_TEST(VintagesTest, ACopyHoldsItsOwnCells) {
  auto& s = this->s;
  s.at(3, 2, 1).gtemp = 2;
  s.at(5, 1, 4).g = 1;
  TypeParam copy = s;
  s.at(3, 2, 1).gtemp = 7;
  s.at(2, 2, 2).g = 1;
  EXPECT_EQ(copy.at(3, 2, 1).gtemp, 2);
  EXPECT_EQ(this->filled(copy.cells(4, 1, 8)), (std::vector<Visit>{{5, 1, 1}}));
  EXPECT_TRUE(this->filled(copy.cells(2, 1, 8)).empty());
  copy = s;
  EXPECT_EQ(copy.at(3, 2, 1).gtemp, 7);
  copy.at(3, 2, 1).gtemp = 0;
  EXPECT_EQ(s.at(3, 2, 1).gtemp, 7);
}

TYPED_TEST(VintagesTest, SecondHandOffersByVintageAndProducer) {
  auto& s = this->s;
  s.secondhand(3, 2).g_secondhand = 4;
  s.secondhand(3, 2).age_secondhand = 7;
  s.secondhand(2, 3).g_secondhand_p = 1.5;
  EXPECT_EQ(s.secondhand(3, 2).g_secondhand, 4);
  EXPECT_EQ(s.secondhand(3, 2).age_secondhand, 7);
  EXPECT_EQ(s.secondhand(2, 3).g_secondhand_p, 1.5);
  EXPECT_EQ(s.secondhand(2, 3).g_secondhand, 0);
  EXPECT_EQ(s.secondhand(3, 3).g_secondhand_p, 0);
}

TEST(SparseVintages, KeepsOnlyTheCellsFirmsHold) {
  SparseVintages s;
  s.resize(600, 50, 200);
  for (int j = 1; j <= 200; j++) s.at(1 + j % 7, 1 + j % 50, j).g = 1;
  EXPECT_EQ(s.cells_held(), 200u);
  for (int j = 1; j <= 200; j++) s.at(1 + j % 7, 1 + j % 50, j).g = 0;
  s.release(1);
  EXPECT_EQ(s.cells_held(), 0u);
}

// The sparse store keeps every firm's cells in one block, each firm with a little room; a
// firm that outgrows it moves out, and release lays the block out anew. Through many
// periods of firms gaining cells (in bursts that outgrow their room, before and behind
// the cells they hold) and release dropping vintages and emptied cells, every firm shows
// the cells the dense store shows, and a reference to a cell stays valid while other
// firms gain cells; a copy made on the way shows the same and holds its own.
TEST(SparseVintages, CellsOutlastTheirFirmsOutgrowingTheirRoom) {
  constexpr int T = 40, N1 = 6, N2 = 9;
  SparseVintages s;
  DenseVintages d;
  s.resize(T, N1, N2);
  d.resize(T, N1, N2);
  std::mt19937 r(3);
  auto filled = [](auto&& range) {
    std::vector<Visit> v;
    for (auto [tt, i, cell] : range)
      if (!cell.empty()) v.emplace_back(tt, i, cell.g);
    return v;
  };
  auto expect_same = [&](const SparseVintages& x, int t0, int t, int period) {
    for (int j = 1; j <= N2; j++)
      ASSERT_EQ(filled(x.cells(j, t0, t)), filled(d.cells(j, t0, t)))
          << "period " << period << " firm " << j;
  };
  int t0 = 1;
  double n = 1;
  for (int t = 1; t <= T; t++) {
    MachineCell& kept = s.at(t, 1, 1);  // firm 1 gains no other cell this period
    kept.g += 0.5;
    d.at(t, 1, 1).g += 0.5;
    for (int j = 2; j <= N2; j++) {
      // a burst now and then, else a cell or none
      const int cells = r() % 7 == 0 ? 12 : static_cast<int>(r() % 2);
      for (int k = 0; k < cells; k++) {
        const int tt = t0 + static_cast<int>(r() % (t - t0 + 1)), i = 1 + static_cast<int>(r() % N1);
        const double g = r() % 4 == 0 ? 0 : n++;  // now and then emptied
        s.at(tt, i, j).g = g;
        d.at(tt, i, j).g = g;
      }
    }
    EXPECT_EQ(&kept, &s.at(t, 1, 1)) << t;
    EXPECT_EQ(kept.g, 0.5) << t;
    expect_same(s, t0, t, t);
    if (t == T / 2) {
      const SparseVintages copy = s;
      s.at(t, 2, 2).g = -1;
      expect_same(copy, t0, t, t);
      s.at(t, 2, 2).g = d.at(t, 2, 2).g;
    }
    if (t % 3 == 0) t0 += 1;
    s.release(t0);
    expect_same(s, t0, t, t);
  }
}

}  // namespace
}  // namespace tarvo
