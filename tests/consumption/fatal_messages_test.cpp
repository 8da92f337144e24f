// Every fatal message of the payment, market-share, allocation and profit steps: the
// texts of both streams, each case on the smallest economy that meets it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "consumption/economy.hpp"
#include "consumption/steps.hpp"

namespace tarvo::testing {
namespace {

// One fatal stop: setup changes a fresh economy of two K-firms and two C-firms just enough for
// step to throw, and console and file hold the complete expected texts. Firm numbers and periods
// in them are literals, so they must follow the setup: the period is the 10 set by economy()
// unless a case sets t itself.
struct Case {
  const char* name;
  // A capturing lambda does not convert to a function pointer, and the household case captures
  // nan, so this has to be a std::function.
  std::function<void(Model&)> setup;
  void (*step)(Model&);
  std::string console, file;
};

// What PROFIT needs to get past the K-firms and the price index.
void trading(Model& m) {
  for (int i = 1; i <= 2; i++) m.nclient(i) = 1;
  // The shares sum to 1 in row 1; the COMPET2 cases fill row 2 instead.
  m.f2(1, 1) = m.f2(1, 2) = 0.5;
}

TEST(FatalMessages, BothStreamsAsTheModelWritesThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"C-firm wages",
       [](Model& m) {
         // A wage of 1 for 10 workers meets deposits of 0. C-firm 1 gets no workers, so the stop
         // names C-firm 2.
         m.w(2) = 1;
         m.Ld2(2) = 10;
       },
       PAY_LAB_INV, "\n\n ERROR: C-Firm 2 cannot pay wages in period 10",
       "\n C-Firm 2 cannot pay wages in period 10"},
      {"C-firm machines", [](Model& m) { m.EI_n(1) = 5; }, PAY_LAB_INV,
       "\n\n ERROR: C-Firm 1 cannot pay for investment in period 10",
       "\n C-Firm 1 cannot pay for investment in period 10"},
      {"energy-sector wages", [](Model& m) { m.Wages_en = 3; }, PAY_LAB_INV,
       "\n\n ERROR: Energy sector cannot pay wages in period 10",
       "\n Energy sector cannot pay wages in period 10"},
      {"no share at all", [](Model&) {}, COMPET2, "\n\n ERROR: f2 = 0 for all firms in period 10",
       "\n f2 = 0 for all firms in period 10"},
      {"no average competitiveness",
       [](Model& m) {
         m.p.omega1 = m.p.omega2 = 0;
         // Without these shares the step would stop earlier, with the "f2 = 0" text of the case
         // above.
         m.f2(2, 1) = m.f2(2, 2) = 0.5;
       },
       COMPET2, "\n\n ERROR: Em2(1)=0 in period 10", "\n Em2(1)=0 in period 10"},
      {"a row of shares sums to 0", [](Model& m) { m.f2(2, 1) = m.f2(2, 2) = 0.5; }, COMPET2,
       "\n\n ERROR: ftot=0 in period 10", "\n ftot=0 in period 10"},
      {"negative inventories",
       [](Model& m) {
         m.p.flag_inventories = 0;
         m.Q2(1) = 10;
         m.N(2, 1) = -1;
       },
       ALLOC, "\n\n ERROR: Inventories of C-firm 1 are negative in period 10",
       "\n Inventories of C-firm 1 are negative in period 10"},
      {"output damage nobody can bear",
       [](Model& m) {
         m.p.flag_outputshocks = 3;
         m.Q2(1) = 10;
         m.shocks_output2(1) = 0.5;
       },
       ALLOC, "\n\n ERROR: No C-firm left to bear the output damage in period 10",
       "\n No C-firm left to bear the output damage in period 10"},
      {"inventory damage nobody can bear",
       [](Model& m) {
         m.p.flag_inventshocks = 2;
         m.N(2, 2) = 10;
         // A share of 2 asks for twice the 10 units held, so part of the loss remains when the
         // stock is used up.
         m.shocks_invent(1) = 2;
       },
       ALLOC, "\n\n ERROR: No C-firm left to bear the inventory damage in period 10",
       "\n No C-firm left to bear the inventory damage in period 10"},
      {"a negative budget can never be met", [](Model& m) { m.Cons = -5; }, ALLOC,
       "\n\n ERROR: Consumption exceeds the budget and cannot be reduced in period 10",
       "\n Consumption exceeds the budget and cannot be reduced in period 10"},
      {"K-firm deposits",
       [](Model& m) {
         trading(m);
         // The helper lowers the bank's total by the same 5, which keeps the firm's and the bank's
         // books in step.
         set_k_deposit(m, 2, -5);
       },
       PROFIT, "\n\n ERROR: K-firm 2 has negative deposits in period 10",
       "\n K-firm 2 has negative deposits in period 10"},
      {"price index",
       [](Model& m) {
         trading(m);
         // Weighted by the shares of 0.5, the index is 0.5 x 0.005 + 0.5 x 0.005 = 0.005, below
         // the bound of 0.01.
         m.p2(1) = m.p2(2) = 0.005;
       },
       PROFIT, "\n\n ERROR: CPI < 0.01 in period 10", "\n CPI < 0.01 in period 10"},
      {"household deposits",
       [nan](Model& m) {
         trading(m);
         set_household_deposits(m, -1);
         // Ordered comparisons with NaN are false, so no test such as shock_cons > x can hold
         // here.
         m.shock_cons = nan;
       },
       PROFIT, "\n\n ERROR: Household deposits negative after consumption in period 10",
       "\n  Household deposits negative after consumption in period 10"},
      {"C-firm deposits",
       [](Model& m) {
         trading(m);
         set_c_deposit(m, 1, -5);
       },
       PROFIT, "\n\n ERROR: C-firm 1 has negative deposits in period 10",
       "\n C-firm 1 has negative deposits in period 10"},
      {"energy windfall tax",
       [](Model& m) {
         trading(m);
         m.p.flag_energyshocks = 1;
         // Replaces the 10 from economy(), hence the 246 in both texts.
         m.t = 246;
         m.c_en(1) = 1;
         set_energy_deposits(m, -1);
       },
       PROFIT, "\n\n Energy sector cannot pay excess profit tax in period 246",
       "\n Energy sector cannot pay excess profit tax in period 246"},
      {"fuel bill",
       [](Model& m) {
         trading(m);
         // Deposits are positive but 5 short of the bill, so this stop depends on the size of the
         // bill and not on a negative balance.
         m.FuelCost = 10;
         set_energy_deposits(m, 5);
       },
       PROFIT, "\n\n Energy sector cannot pay for fuel in period 10",
       "\n Energy sector cannot pay for fuel in period 10"},
      {"energy-sector deposits",
       [](Model& m) {
         trading(m);
         m.Subsidy_Exp = -1;
       },
       PROFIT, "\n\n Energy sector has negative deposits in period 10",
       "\n Energy sector has negative deposits in period 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the model, so the directory outlives it; a new pair for each case keeps one
    // setup from leaking into the next.
    TempDir dir;
    auto m = economy(dir, 2, 2);
    c.setup(*m);
    // If the step throws nothing, model_error records a failure and returns empty texts, so the
    // comparisons below fail too and the loop goes on to the next case.
    const ModelError e = model_error([&] { c.step(*m); });
    // Compared whole: the energy cases of PROFIT, for instance, have no "ERROR:" in their console
    // text.
    EXPECT_EQ(e.console_text, c.console);
    EXPECT_EQ(e.file_text, c.file);
  }
}

// The edges of the price-index check: exactly 0.01 passes.
TEST(FatalMessages, PriceIndexOfExactlyOneCentPasses) {
  TempDir dir;
  auto m = economy(dir, 2, 2);
  trading(*m);
  // Halving 0.01 and adding the two halves is exact in binary, so a share-weighted index equals
  // the bound itself, without rounding to either side.
  m->p2(1) = m->p2(2) = 0.01;
  EXPECT_NO_THROW(PROFIT(*m));
}

}  // namespace
}  // namespace tarvo::testing
