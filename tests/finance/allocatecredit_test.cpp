// Credit allocation: the cases of a served firm, the service order, exits and labour demand.
#include <gtest/gtest.h>

#include <algorithm>

#include "finance/bank_fixture.hpp"
#include "finance/steps.hpp"

namespace tarvo::testing {
namespace {

// One bank that serves only its best-rated client, firm 1 (rank j for firm j). The firm
// plans output 10 at unit cost 1 (production cost P = 10), machines for 8 of which 4 are
// expansion and 2 replacement for age; every firm's machines have productivity 2.
std::unique_ptr<Model> one_pick_model(const TempDir& dir) {
  auto m = bank_model(dir, 1);
  m->NL_2(1) = 1;
  for (int j = 1; j <= 12; ++j) {
    m->DS2_rating(j, 1) = j;
    m->A2e(j) = 2;
    m->c2e(j) = 1;
  }
  m->Qd(1) = 10;
  m->Cmach(1) = 8;
  m->CmachEI(1) = 4;
  m->CmachSI_age(1) = 2;
  m->EIp(1) = 4;
  m->SIp(1) = 3;
  m->SIp_age(1) = 1;
  for (int r = 1; r <= 3; ++r) m->f2(r, 1) = 0.1;
  m->Loans_b(1, 1) = 100;
  m->Deposits(1, 1) = 200;
  return m;
}

struct ServedCase {
  const char* name;
  double L, D, BC;  // the firm's loan and deposits, the bank's ceiling
  // expected
  double Q2, EI, SI, L_after, D_after, BC_after, loans_change, deposits_change;
  double baddebt_2, baddebt_b, recovered, outflows;
  bool exits;
};

TEST(AllocateCredit, EachCaseOfAServedFirm) {
  const ServedCase cases[] = {
      // demand 0: the deposits pay the plan and the whole loan, whatever the ceiling
      {"self-financed", 5, 30, 0, 10, 4, 3, 0, 25, 0, -5, -5, 0, 0, 0, 0, false},
      // demand 10 + 8 + 5 - 3 = 20, ceiling exactly 20: full credit
      {"full credit", 5, 3, 20, 10, 4, 3, 20, 18, 0, 15, 15, 0, 0, 0, 0, false},
      // no cost-driven replacement: need 10 + 4 + 2 + 5 - 3 = 18
      {"age replacement kept", 5, 3, 19, 10, 4, 1, 18, 16, 1, 13, 13, 0, 0, 0, 0, false},
      // the reduced plan is self-financed (need 16 + 1 - 18 < 0): the loan is repaid
      {"reduced plan self-financed", 1, 18, 0.5, 10, 4, 1, 0, 17, 0.5, -1, -1, 0, 0, 0, 0, false},
      // no replacement: need 10 + 4 + 5 - 3 = 16
      {"expansion kept", 5, 3, 17, 10, 4, 0, 16, 14, 1, 11, 11, 0, 0, 0, 0, false},
      // production only: need 10 + 5 - 3 = 12, ceiling exactly 12
      {"production only", 5, 3, 12, 10, 0, 0, 12, 10, 0, 7, 7, 0, 0, 0, 0, false},
      // output cut to (3 + 8 - 5) / 1 = 6
      {"output cut", 5, 3, 8, 6, 0, 0, 8, 6, 0, 3, 3, 0, 0, 0, 0, false},
      // (3 + 2.5 - 5) / 1 = 0.5 < 1: exit with credit left; bad debt 2 comes off the ceiling
      {"output below one unit", 5, 3, 2.5, 0, 0, 0, 0, 0, 0.5, -5, -3, 2, 2, 0, 0, true},
      // ceiling 1 below the net debt 2: exit, no credit left
      {"net debt not rolled over", 5, 3, 1, 0, 0, 0, 0, 0, 0, -5, -3, 2, 2, 0, 0, true},
      // exit with deposits above the loan: 0.5 goes back to the households
      {"exit with more deposits than loan", 1, 1.5, 0, 0, 0, 0, 0, 0, 0, -1, -1.5, -0.5, 0, 0.5,
       0.5, true},
      // a negative ceiling below a zero net debt: exit without bad debt
      {"exit with loan equal to deposits", 2, 2, -1, 0, 0, 0, 0, 0, 0, -2, -2, 0, 0, 0, 0, true},
  };
  for (const ServedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto m = one_pick_model(dir);
    m->Loans_2(1, 1) = c.L;
    m->Deposits_2(1, 1) = c.D;
    m->BankCredit(1) = c.BC;
    ALLOCATECREDIT(*m);

    EXPECT_EQ(m->Q2(1), c.Q2);
    EXPECT_EQ(m->EI(1, 1), c.EI);
    EXPECT_EQ(m->SI(1), c.SI);
    EXPECT_EQ(m->I(1), c.EI + c.SI);
    EXPECT_EQ(m->Loans_2(1, 1), c.L_after);
    EXPECT_EQ(m->Deposits_2(1, 1), c.D_after);
    EXPECT_EQ(m->BankCredit(1), c.BC_after);
    EXPECT_EQ(m->Loans_b(1, 1) - 100, c.loans_change);
    EXPECT_EQ(m->Deposits(1, 1) - 200, c.deposits_change);
    EXPECT_EQ(m->baddebt_2(1), c.baddebt_2);
    EXPECT_EQ(m->baddebt_b(1), c.baddebt_b);
    EXPECT_EQ(m->Deposits_recovered_2, c.recovered);
    EXPECT_EQ(m->Outflows(1), c.outflows);
    EXPECT_EQ(m->exiting_2(1), c.exits ? 1 : 0);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(m->f2(r, 1), c.exits ? 0 : 0.1) << "row " << r;
    EXPECT_EQ(m->Ld2(1), c.Q2 / 2);
    // the firms the bank did not reach keep their zeros
    for (int j = 2; j <= 12; ++j) EXPECT_EQ(m->Q2(j), 0) << "firm " << j;
  }
}

// A loan repaid to a bank whose loan book is smaller leaves the book at zero, not below.
TEST(AllocateCredit, RepaidLoanFloorsTheBanksLoanBookAtZero) {
  TempDir dir;
  auto m = one_pick_model(dir);
  m->Loans_2(1, 1) = 5;
  m->Deposits_2(1, 1) = 30;  // self-financed
  m->Loans_b(1, 1) = 3;
  ALLOCATECREDIT(*m);
  EXPECT_EQ(m->Loans_b(1, 1), 0);
  EXPECT_EQ(m->Loans_2(1, 1), 0);
  EXPECT_EQ(m->Deposits_2(1, 1), 25);
  EXPECT_EQ(m->Deposits(1, 1), 195);
}

TEST(AllocateCredit, CreditDemandCoversPlanAndOutstandingLoan) {
  TempDir dir;
  auto m = one_pick_model(dir);
  m->NL_2(1) = 0;  // nobody served: only the demands are computed
  m->Qd(2) = 4;
  m->c2e(2) = 0.5;
  m->Cmach(2) = 1;
  m->Loans_2(1, 2) = 3;
  m->Deposits_2(1, 2) = 2;  // 2 + 1 + 3 - 2 = 4
  m->Qd(3) = 4;
  m->c2e(3) = 0.5;
  m->Deposits_2(1, 3) = 2;  // exactly the plan: nothing to borrow
  ALLOCATECREDIT(*m);
  EXPECT_EQ(m->CreditDemand(2), 4);
  EXPECT_EQ(m->CreditDemand(3), 0);
  EXPECT_EQ(m->Loans_2(1, 2), 3);
  EXPECT_EQ(m->Deposits_2(1, 2), 2);
}

TEST(AllocateCredit, AmongEqualRanksTheLastFirmIsServedFirst) {
  TempDir dir;
  auto m = one_pick_model(dir);
  m->DS2_rating(3, 1) = m->DS2_rating(8, 1) = 0.5;  // both ahead of firm 1
  m->Qd(3) = m->Qd(8) = 2;
  m->Deposits_2(1, 3) = m->Deposits_2(1, 8) = 2;
  ALLOCATECREDIT(*m);
  EXPECT_EQ(m->rated_firm_2, 8);
  EXPECT_EQ(m->Q2(8), 2);
  EXPECT_EQ(m->Q2(3), 0);
  EXPECT_EQ(m->DS2_rating(8, 1), 13);
}

// Two banks of six clients each. Bank 1 ranks firms 5, 3, 2, 1, 4, 6 and may serve four;
// bank 2 ranks 8, 7, 9, 10, 11, 12. Every firm produces at unit cost 1 with productivity 1.
std::unique_ptr<Model> two_bank_credit_model(const TempDir& dir) {
  auto m = bank_model(dir, 2);
  for (int j = 7; j <= 12; ++j) match_c_firm(*m, j, 2);
  count_clients(*m);
  m->NL_2(1) = 4;
  const int order1[] = {5, 3, 2, 1, 4, 6}, order2[] = {8, 7, 9, 10, 11, 12};
  for (int r = 1; r <= 6; ++r) {
    m->DS2_rating(order1[r - 1], 1) = r;
    m->DS2_rating(6 + r, 1) = 6 + r;
    m->DS2_rating(order2[r - 1], 2) = r;
    m->DS2_rating(r, 2) = 6 + r;
  }
  for (int j = 1; j <= 12; ++j) {
    m->c2e(j) = 1;
    m->A2e(j) = 1;
  }
  m->BankCredit(1) = 20;
  m->Qd(5) = 15;  // needs 15: full credit, 5 left
  m->Qd(3) = 15;  // needs 15: output cut to the 5 left
  m->Qd(2) = 4;   // pays from its deposits although no credit is left
  m->Deposits_2(1, 2) = 4;
  m->Qd(1) = 6;  // needs 4 with no credit left: output cut to its own deposits
  m->Deposits_2(1, 1) = 2;
  m->Qd(4) = 4;  // never reached
  m->Deposits_2(1, 4) = 9;
  m->Loans_2(1, 4) = 1;
  m->BankCredit(2) = 5;
  m->Loans_2(1, 8) = 10;  // net debt 10 above the ceiling: exits, ceiling set to 0
  m->Qd(8) = 1;
  m->Qd(7) = 10;  // needs 3: would get full credit from a ceiling of 5
  m->Deposits_2(1, 7) = 7;
  m->Qd(9) = 10;  // output cut to (0.5 - 0.25) / 1 < 1: exits and hands back 0.25
  m->Deposits_2(1, 9) = 0.5;
  m->Loans_2(1, 9) = 0.25;
  // consistent bank books
  for (int j = 1; j <= 12; ++j) {
    const int b = static_cast<int>(m->BankingSupplier_2(j));
    m->Loans_b(1, b) += m->Loans_2(1, j);
    m->Deposits(1, b) += m->Deposits_2(1, j);
  }
  return m;
}

TEST(AllocateCredit, BanksServeClientsInRatingOrderUpToCeilingAndCapacity) {
  TempDir dir;
  auto m = two_bank_credit_model(dir);
  ALLOCATECREDIT(*m);

  EXPECT_EQ(m->Q2(5), 15);
  EXPECT_EQ(m->Loans_2(1, 5), 15);
  EXPECT_EQ(m->Q2(3), 5);
  EXPECT_EQ(m->Loans_2(1, 3), 5);
  EXPECT_EQ(m->Q2(2), 4);
  EXPECT_EQ(m->Deposits_2(1, 2), 4);
  EXPECT_EQ(m->Q2(1), 2);
  EXPECT_EQ(m->Loans_2(1, 1), 0);
  EXPECT_EQ(m->BankCredit(1), 0);
  // beyond the bank's four picks: untouched
  EXPECT_EQ(m->Q2(4), 0);
  EXPECT_EQ(m->Loans_2(1, 4), 1);
  EXPECT_EQ(m->Deposits_2(1, 4), 9);
  // bank 2: the first client exits and leaves no credit for the next one
  EXPECT_EQ(m->exiting_2(8), 1);
  EXPECT_EQ(m->baddebt_2(8), 10);
  EXPECT_EQ(m->baddebt_b(2), 10);
  EXPECT_EQ(m->Q2(7), 7);
  EXPECT_EQ(m->Loans_2(1, 7), 0);
  EXPECT_EQ(m->BankCredit(2), 0);
  EXPECT_EQ(m->exiting_2(9), 1);
  EXPECT_EQ(m->baddebt_2(9), -0.25);
  EXPECT_EQ(m->Deposits_recovered_2, 0.25);
  for (int j : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12}) EXPECT_EQ(m->exiting_2(j), 0) << j;
  // labour demand from financed output
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(m->Ld2(j), m->Q2(j)) << "firm " << j;
  // the picks are lifted above the column: bank 1's four picks hold 13, 14, 15, 16
  EXPECT_EQ(m->DS2_rating(5, 1), 13);
  EXPECT_EQ(m->DS2_rating(1, 1), 16);
  EXPECT_EQ(m->DS2_rating(4, 1), 5);
  EXPECT_EQ(m->rated_firm_2, 12);  // bank 2's sixth pick
}

TEST(AllocateCredit, BankBooksFollowEveryLoanAndDepositMovement) {
  TempDir dir;
  auto m = two_bank_credit_model(dir);
  ALLOCATECREDIT(*m);
  double recovered_out = 0, bad_b = 0, bad_2 = 0;
  for (int b = 1; b <= 2; ++b) {
    double loans = 0, deposits = 0;
    for (int j = 1; j <= 12; ++j) {
      if (m->BankMatch_2(j, b) != 1) continue;
      loans += m->Loans_2(1, j);
      deposits += m->Deposits_2(1, j);
    }
    EXPECT_EQ(m->Loans_b(1, b), loans) << "bank " << b;
    EXPECT_EQ(m->Deposits(1, b), deposits) << "bank " << b;
    recovered_out += m->Outflows(b);
    bad_b += m->baddebt_b(b);
  }
  for (int j = 1; j <= 12; ++j) bad_2 += std::max(0.0, m->baddebt_2(j));
  EXPECT_EQ(recovered_out, m->Deposits_recovered_2);
  EXPECT_EQ(bad_b, bad_2);
}

TEST(AllocateCredit, MachinesWithoutProductivityStopTheRun) {
  struct Case {
    int t, j;
    double A2e;
    const char *console, *file;
  } cases[] = {
      {4, 7, 0, "\n\n ERROR: A2e(j) = 0 in period 4 for C-firm 7",
       "\n ERROR: A2e(j) = 0 in period 4 for C-firm 7"},
      {9, 3, -1, "\n\n ERROR: A2e(j) = 0 in period 9 for C-firm 3",
       "\n ERROR: A2e(j) = 0 in period 9 for C-firm 3"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto m = one_pick_model(dir);
    m->t = c.t;
    m->A2e(c.j) = c.A2e;
    m->A2e(11) = 0;  // a later firm: the first one is reported
    try {
      ALLOCATECREDIT(*m);
      ADD_FAILURE() << "no error for C-firm " << c.j;
    } catch (const ModelError& e) {
      EXPECT_EQ(e.console_text, c.console);
      EXPECT_EQ(e.file_text, c.file);
    }
  }
}

}  // namespace
}  // namespace tarvo::testing
