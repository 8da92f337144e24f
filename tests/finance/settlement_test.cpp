// Settlement of the net interbank flows through reserves and central-bank advances.
#include <gtest/gtest.h>

#include "finance/bank_fixture.hpp"
#include "finance/steps.hpp"

namespace tarvo::testing {
namespace {

// Each row fixes bank 1's flows and opening stocks. A net inflow pays off advances before it adds
// to reserves: 12 - 2 = 10 against advances of 4 leaves reserves of 6. A net outflow drains
// reserves before it adds advances: 10 against reserves of 4 leaves advances of 6.
TEST(Settlement, NetFlowsRepayAdvancesOrUseReservesFirst) {
  struct Case {
    const char* name;
    double inflows, outflows, reserves, advances;
    double reserves_after, advances_after;
  } cases[] = {
      {"inflow above advances", 12, 2, 0, 4, 6, 0},
      {"inflow within advances", 5, 2, 0, 4, 0, 1},
      {"inflow equal to advances", 6, 2, 0, 4, 0, 0},
      {"inflow without advances", 3, 0, 2, 0, 5, 0},
      {"no net flow", 7, 7, 0, 5, 0, 5},
      {"outflow above reserves", 0, 10, 4, 0, 0, 6},
      {"outflow within reserves", 1, 4, 4, 0, 1, 0},
      {"outflow equal to reserves", 0, 4, 4, 0, 0, 0},
      {"outflow without reserves", 0, 3, 0, 2, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto m = bank_model(dir, 2);
    m->Inflows(1) = c.inflows;
    m->Outflows(1) = c.outflows;
    m->Reserves_b(1, 1) = c.reserves;
    m->Advances_b(1, 1) = c.advances;
    m->Reserves_b(1, 2) = 100;  // the other bank has no flows
    m->Advances_b(1, 2) = 0;
    // The totals start as the sum over both banks, so the later checks can expect bank 1's new
    // stock plus the idle bank's 100.
    m->Reserves(1) = c.reserves + 100;
    m->Advances(1) = c.advances;
    m->Reserves_b(2, 1) = 50;  // last period's stocks are not touched
    m->Advances_b(2, 1) = 60;
    SETTLEMENT(*m);

    EXPECT_EQ(m->Reserves_b(1, 1), c.reserves_after);
    EXPECT_EQ(m->Advances_b(1, 1), c.advances_after);
    EXPECT_EQ(m->Reserves(1), c.reserves_after + 100);
    EXPECT_EQ(m->Advances(1), c.advances_after);
    // No row opens with both stocks positive, and settling must not create such a state.
    EXPECT_FALSE(m->Reserves_b(1, 1) > 0 && m->Advances_b(1, 1) > 0);
    EXPECT_EQ(m->ReserveBalance(1), 0);
    EXPECT_EQ(m->Reserves_b(1, 2), 100);
    EXPECT_EQ(m->Reserves_b(2, 1), 50);
    EXPECT_EQ(m->Advances_b(2, 1), 60);
  }
}

TEST(Settlement, SkipsBanksTakenOverAndRecordsCentralBankProfit) {
  TempDir dir;
  auto m = bank_model(dir, 2);
  m->Bank_active(1) = 0;
  m->Inflows(1) = 9;  // already moved to the acquirer
  // A nonzero marker: a settled bank ends with a balance of 0, so 0.5 surviving shows that bank 1
  // was passed over.
  m->ReserveBalance(1) = 0.5;
  m->Outflows(2) = 3;
  m->Reserves_b(1, 2) = 1;
  m->Reserves(1) = 1;
  m->InterestBonds_cb = 2;
  m->InterestAdvances = 5;
  m->InterestReserves = 1.5;
  SETTLEMENT(*m);
  EXPECT_EQ(m->Reserves_b(1, 1), 0);
  EXPECT_EQ(m->Advances_b(1, 1), 0);
  EXPECT_EQ(m->ReserveBalance(1), 0.5);
  // Bank 2 is still settled: its outflow of 3 uses the reserve of 1 and borrows the other 2.
  EXPECT_EQ(m->Reserves_b(1, 2), 0);
  EXPECT_EQ(m->Advances_b(1, 2), 2);
  EXPECT_EQ(m->Reserves(1), 0);
  EXPECT_EQ(m->Advances(1), 2);
  EXPECT_EQ(m->ProfitCB(1), 2 + 5 - 1.5);
}

}  // namespace
}  // namespace tarvo::testing
