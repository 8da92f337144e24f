/*
 * Runs the accounting checks on small books worked out by hand and compares the texts they write
 * to stderr and to the error file, as well as some figures they leave in the model. Most tests
 * start from a fixture whose books balance exactly, change a few entries and run one check, so a
 * report can be traced to that edit. Expected silence matters as much as expected messages:
 * several cases hold a real mismatch that a check must pass over because of its tolerance, a zero
 * denominator or an extra condition. Stock adjustment is tested through the bank books it
 * rebuilds, first with one bank and then with two. Figures are compared exactly, so the order of
 * arithmetic in expected values counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "checks/steps.hpp"
#include "finance/bank_fixture.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// A small consistent economy with one bank: 3 K-firms, 12 C-firms, households, the energy
// sector, government bonds held by the bank and the central bank, and one flow of the
// period (C-firms pay 30 of wages to households).
struct Fixture {
  // Members are initialised in the order they are declared: the directory must exist before the
  // model is given its path, and the model before the reference binds to it. Destruction runs the
  // other way, so the model goes before its directory.
  TempDir dir;
  std::unique_ptr<Model> mp;
  Model& m;
  Fixture() : mp(sized_model(small_document(5), dir.path())), m(*mp) {
    // The period number appears in the reports, which is why the expected texts end in "in period
    // 3".
    m.t = 3;
    m.tolerance = 1e-6;
    // Starts the error file empty, so that reading it after a silent check gives "" and after a
    // report gives that report alone.
    write_file(m.out.errorfilename, "");
    // The bank serves all 15 firms, so its capacity share is (3 + 12) / (12 + 3) = 1, equal to the
    // deposit shares set below. Stock adjustment can then fall back on capacity without changing
    // the split.
    m.NL_1(1) = 3;
    m.NL_2(1) = 12;
    m.Bank_active(1) = 1;
    m.cpi(1) = 1;
    m.GDP_n(1) = 1000;
    m.Deposits_h(1) = m.Deposits_hb(1, 1) = 100;
    // Worth carried over from the previous period: 70 plus the 30 of wages gives the 100 of
    // deposits held now. Row 2 holds the previous period and row 1 the current one.
    m.NW_h(2) = 70;
    m.DepositShare_h(1) = 1;
    m.Deposits_e(1) = m.Deposits_eb(1, 1) = 20;
    m.NW_e(2) = 20;
    m.DepositShare_e(1) = 1;
    for (int i = 1; i <= 3; i++) {
      m.BankMatch_1(i, 1) = 1;
      // K-firms have no flows in this period, so the old net worth must equal the current deposit
      // of 10.
      m.Deposits_1(1, i) = m.NW_1(2, i) = 10;
    }
    m.Wages = 30;
    for (int j = 1; j <= 12; j++) {
      m.BankMatch_2(j, 1) = 1;
      m.Deposits_2(1, j) = 5;
      m.Loans_2(1, j) = 8;
      m.CapitalStock(1, j) = 20;
      // 12 firms paying 2.5 each make up the 30 that households receive, so the sectoral balances
      // cancel: +30 and -30.
      m.Wages_2(j) = 2.5;
      m.Pi2(j) = -2.5;
      // The balance sheet gives 5 deposits + 20 capital - 8 loans = 17, and the carried-forward
      // side gives 19.5 - 2.5 = 17. Changing any of these entries means changing its counterpart.
      m.NW_2(2, j) = 19.5;
    }
    // Sum of the client deposits: 100 households + 20 energy + 3 x 10 K-firms + 12 x 5 C-firms =
    // 210.
    m.Deposits(1, 1) = 210;
    // 12 C-firms with loans of 8 each.
    m.Loans_b(1, 1) = 96;
    m.GB(1) = 500;
    m.GB_cb(1) = 400;
    m.GB_b(1, 1) = 100;
    m.Reserves(1) = m.Reserves_b(1, 1) = 50;
    // Bonds 100 + reserves 50 + loans 96 - deposits 210 = 36.
    m.NW_b(1, 1) = 36;
    // The central bank holds 400 of bonds against 50 of reserves and has no flows, so its worth
    // stays at 350.
    m.NW_cb(2) = 350;
    m.NW_gov(2) = -500;
  }
  // Runs the checks in sequence and returns what they wrote to the error file. The first three
  // must come before ADJUSTSTOCKS, which rebuilds the bank books from the clients and would wipe
  // out the drift they look for. SFC_CHECK comes last because it adds the adjustment found by
  // ADJUSTSTOCKS to the banks' net worth.
  std::string run_all() {
    DEPOSITCHECK(m);
    NEGATIVITYCHECK(m);
    CHECKSUMS(m);
    ADJUSTSTOCKS(m);
    SFC_CHECK(m);
    return read_file(m.out.errorfilename);
  }
};

TEST(Checks, ConsistentPeriodReportsNothingAndSetsNetWorths) {
  Fixture f;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(f.run_all(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The books already match the clients, so rebuilding them must move nothing.
  EXPECT_EQ(f.m.Adjustment(1), 0);
  EXPECT_EQ(f.m.Adjustment_cb, 0);
  EXPECT_EQ(f.m.NW_2(1, 4), 17);
  EXPECT_EQ(f.m.NW_cb(1), 350);
  // Households 100 + K-firms 30 + C-firms 12 x 17 = 204 + bank 36 + energy 20 + central bank 350 -
  // government 500 = 240, which is the capital stock of 12 x 20. Financial claims cancel out and
  // tangible assets remain.
  EXPECT_EQ(f.m.NWSum, 240);
  EXPECT_EQ(f.m.RealAssets, 240);
  EXPECT_EQ(f.m.BalanceSum, 0);
}

// Each case breaks one identity of the consistent fixture and runs the one check that
// tests it: that check reports exactly its own message on both streams, and nothing else.
TEST(Checks, EachBreachReportsItsTextsAndTheRunGoesOn) {
  using Step = void (*)(Model&);
  // Both texts are stored without their final newline, which the loop adds. They are kept apart
  // because the streams differ: the file text opens with a newline and a blank, and some console
  // texts carry an "ERROR:" prefix that the file lacks.
  struct Case {
    Step step;
    std::function<void(Model&)> edit;
    std::string console, file;
  };
  const std::string inc = "Stock and flow measures of net worth for ";
  const std::string tail = " are not consistent in period 3";
  const std::vector<Case> cases = {
      {CHECKSUMS, [](Model& m) { m.Deposits_h(1) = 101; }, "Sum error Deposits_h in period 3",
       "\n Sum error Deposits_h in period 3"},
      {CHECKSUMS, [](Model& m) { m.Deposits_e(1) = 21; }, "Sum error Deposits_e in period 3",
       "\n Sum error Deposits_e in period 3"},
      {CHECKSUMS, [](Model& m) { m.GB(1) = 501; }, "Sum error GB in period 3",
       "\n Sum error GB in period 3"},
      {CHECKSUMS, [](Model& m) { m.Deposits(1, 1) = 211; }, "Sum error Deposits in period 3",
       "\n Sum error Deposits in period 3"},
      {CHECKSUMS, [](Model& m) { m.Reserves(1) = 51; }, "Sum error Reserves in period 3",
       "\n Sum error Reserves in period 3"},
      {CHECKSUMS, [](Model& m) { m.Advances(1) = 1; m.Advances_b(1, 1) = 2; },
       "Sum error Advances in period 3", "\n Sum error Advances in period 3"},
      {CHECKSUMS, [](Model& m) { m.Loans_b(1, 1) = 97; }, "Sum error Loans in period 3",
       "\n Sum error Loans in period 3"},
      {DEPOSITCHECK, [](Model& m) { m.DepositShare_h(1) = 0.5; },
       "Share error Deposits_hb for bank 1 in period 3",
       "\n Share error Deposits_hb for bank 1 in period 3"},
      {DEPOSITCHECK, [](Model& m) { m.DepositShare_e(1) = 0.5; },
       "Share error Deposits_eb for bank 1 in period 3",
       "\n Share error Deposits_eb for bank 1 in period 3"},
      {DEPOSITCHECK, [](Model& m) { m.BankMatch_1(2, 1) = 0; },
       "Share error firm deposits for bank 1 in period 3",
       "\n Share error firm deposits for bank 1 in period 3"},
      {ADJUSTSTOCKS, [](Model& m) { m.Loans_b(1, 1) = 97; },
       "\n\n ERROR: Adjustment in stocks exceeds tolerance in period 3",
       "\n Adjustment in stocks exceeds tolerance in period 3"},
      {SFC_CHECK,
       [](Model& m) {  // households spend 1 that no sector receives
         // Households end with 71 + 30 - 1 = 100, so their own measure still holds. The balances
         // add up to 29 - 30 = -1, and relative to the absolute sum of 59 that is far above the
         // tolerance.
         m.Consumption = 1;
         m.NW_h(2) = 71;
       },
       "\n\n ERROR: Sectoral balances do not sum to zero in period 3",
       "\n Sectoral balances do not sum to zero in period 3"},
      {SFC_CHECK,
       [](Model& m) {  // the bank's own books agree with a net worth of 0
         // The bank's assets become 50 + 100 + 60 = 210, equal to its deposits, so both measures
         // of its worth are 0 and the 0/0 deviation passes. Zero is enough to trigger the report
         // for an active bank, although the text says "negative".
         m.Loans_b(1, 1) = 60;
         // The 36 taken from the bank goes to C-firm 1, which keeps the other identities intact:
         // its balance sheet gives 5 + 20 + 28 = 53, its carried-forward worth 55.5 - 2.5 = 53,
         // and the aggregate stays at 240.
         m.Loans_2(1, 1) = 8 - 36;
         m.NW_b(1, 1) = 0;
         m.NW_2(2, 1) = 19.5 + 36;
       },
       "\n\n ERROR: NW of active bank 1 is negative in period 3",
       "\n NW of active bank 1 is negative in period 3"},
      {SFC_CHECK, [](Model& m) { m.Deposits(1, 1) = 209; },  // the bank's books, not its clients
       "\n\n ERROR: " + inc + "BANKS" + tail, "\n " + inc + "BANKS" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_1(2, 1) = 11; },
       "\n\n ERROR: " + inc + "K-FIRMS" + tail, "\n " + inc + "K-FIRMS" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_2(2, 1) = 20; },
       "\n\n ERROR: " + inc + "C-FIRMS" + tail, "\n " + inc + "C-FIRMS" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_h(2) = 71; },
       "\n\n ERROR: " + inc + "HOUSEHOLDS" + tail, "\n " + inc + "HOUSEHOLDS" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_cb(2) = 351; },
       "\n\n ERROR: " + inc + "the CENTRAL BANK" + tail, "\n " + inc + "the CENTRAL BANK" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_gov(2) = -501; },
       "\n\n ERROR: " + inc + "the GOVERNMENT" + tail, "\n " + inc + "the GOVERNMENT" + tail},
      {SFC_CHECK, [](Model& m) { m.NW_e(2) = 21; },
       "\n\n ERROR: " + inc + "the ENERGY SECTOR" + tail,
       "\n " + inc + "the ENERGY SECTOR" + tail},
      {SFC_CHECK, [](Model& m) { m.Deposits_fuel(2) = 1; },
       "\n\n ERROR: " + inc + "the FOSSIL FUEL SECTOR" + tail,
       "\n " + inc + "the FOSSIL FUEL SECTOR" + tail},
      {SFC_CHECK, [](Model& m) { m.Deposits_fuel(1) = m.Deposits_fuel(2) = 1; },  // no counterpart
       "\n\n ERROR: Aggregate net worth not equal to tangible assets in period 3",
       "\n Aggregate net worth not equal to tangible assets in period 3"},
      {NEGATIVITYCHECK, [](Model& m) { m.Loans_2(1, 2) = -1e-12; },
       "Error loans for C-firm 2 in period 3", "\n Error loans for C-firm 2 in period 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case needs new books and an empty error file, since the checks write results back into
    // the model and reports would otherwise pile up.
    Fixture f;
    c.edit(f.m);
    ::testing::internal::CaptureStderr();
    c.step(f.m);
    // Equality with the whole captured text also proves that the edit set off no second message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.console + "\n");
    EXPECT_EQ(read_file(f.m.out.errorfilename), c.file + "\n");
  }
}

// Every quantity the negativity check tests, with its message, in the order of the check.
TEST(Checks, NegativityNamesEachQuantity) {
  using Slot = double& (*)(Model&);
  // Returns a reference, so one table can reach matrix entries, vector entries and plain fields
  // alike, and can write to any model passed in. The lambdas spell out "-> double&" because a
  // deduced return type would be a copy.
  struct Case {
    Slot slot;
    const char* console;
  };
  const Case cases[] = {
      {[](Model& m) -> double& { return m.Loans_2(1, 5); }, "Error loans for C-firm 5"},
      {[](Model& m) -> double& { return m.Deposits_2(1, 5); }, "Error deposits for C-firm 5"},
      {[](Model& m) -> double& { return m.CapitalStock(1, 5); }, "Error Capital for C-firm 5"},
      {[](Model& m) -> double& { return m.Inventories(1, 5); }, "Error Inventories for C-firm 5"},
      {[](Model& m) -> double& { return m.Investment_2(5); }, "Error Investment for C-firm 5"},
      {[](Model& m) -> double& { return m.Taxes_2(5); }, "Error Taxes for C-firm 5"},
      {[](Model& m) -> double& { return m.Wages_2(5); }, "Error Wages for C-firm 5"},
      {[](Model& m) -> double& { return m.EnergyPayments_2(5); },
       "Error EnergyPayments for C-firm 5"},
      {[](Model& m) -> double& { return m.Dividends_2(5); }, "Error Dividends for C-firm 5"},
      {[](Model& m) -> double& { return m.LoanInterest_2(5); }, "Error LoanInterest for C-firm 5"},
      {[](Model& m) -> double& { return m.InterestDeposits_2(5); },
       "Error InterestDeposits for C-firm 5"},
      {[](Model& m) -> double& { return m.S2(1, 5); }, "Error S2 for C-firm 5"},
      {[](Model& m) -> double& { return m.DebtRemittances2(5); },
       "Error DebtRemittances for C-firm 5"},
      {[](Model& m) -> double& { return m.Taxes_CO2_2(5); }, "Error Taxes_CO2 for C-firm 5"},
      {[](Model& m) -> double& { return m.Deposits_1(1, 2); }, "Error Deposits for K-firm 2"},
      {[](Model& m) -> double& { return m.S1(2); }, "Error S1 for K-firm 2"},
      {[](Model& m) -> double& { return m.Taxes_1(2); }, "Error Taxes for K-firm 2"},
      {[](Model& m) -> double& { return m.Wages_1(2); }, "Error Wages for K-firm 2"},
      {[](Model& m) -> double& { return m.EnergyPayments_1(2); },
       "Error EnergyPayments for K-firm 2"},
      {[](Model& m) -> double& { return m.Dividends_1(2); }, "Error Dividends for K-firm 2"},
      {[](Model& m) -> double& { return m.InterestDeposits_1(2); },
       "Error InterestDeposits for K-firm 2"},
      {[](Model& m) -> double& { return m.Taxes_CO2_1(2); }, "Error Taxes_CO2 for K-firm 2"},
      {[](Model& m) -> double& { return m.Loans_b(1, 1); }, "Error Loans for Bank 1"},
      {[](Model& m) -> double& { return m.Deposits(1, 1); }, "Error Deposits for Bank 1"},
      {[](Model& m) -> double& { return m.Deposits_hb(1, 1); }, "Error Deposits_hb for Bank 1"},
      {[](Model& m) -> double& { return m.Deposits_eb(1, 1); }, "Error Deposits_eb for Bank 1"},
      {[](Model& m) -> double& { return m.GB_b(1, 1); }, "Error GB for Bank 1"},
      {[](Model& m) -> double& { return m.Reserves_b(1, 1); }, "Error Reserves for Bank 1"},
      {[](Model& m) -> double& { return m.Advances_b(1, 1); }, "Error Advances for Bank 1"},
      {[](Model& m) -> double& { return m.Taxes_b(1); }, "Error Taxes for Bank 1"},
      {[](Model& m) -> double& { return m.Dividends_b(1); }, "Error Dividends for Bank 1"},
      {[](Model& m) -> double& { return m.LoanInterest(1); }, "Error LoanInterest for Bank 1"},
      {[](Model& m) -> double& { return m.InterestDeposits(1); },
       "Error InterestDeposits for Bank 1"},
      {[](Model& m) -> double& { return m.InterestBonds_b(1); }, "Error InterestBonds for Bank 1"},
      {[](Model& m) -> double& { return m.BondRepayments_b(1); },
       "Error BondRepayments for Bank 1"},
      {[](Model& m) -> double& { return m.InterestReserves_b(1); },
       "Error InterestReserves for Bank 1"},
      {[](Model& m) -> double& { return m.InterestAdvances_b(1); },
       "Error InterestAdvances for Bank 1"},
      {[](Model& m) -> double& { return m.Bailout_b(1); }, "Error Bailout for Bank 1"},
      {[](Model& m) -> double& { return m.Deposits_h(1); }, "Error Deposits_h"},
      {[](Model& m) -> double& { return m.Consumption; }, "Error Consumption"},
      {[](Model& m) -> double& { return m.Benefits; }, "Error Benefits"},
      {[](Model& m) -> double& { return m.Taxes_h; }, "Error Taxes_h"},
      {[](Model& m) -> double& { return m.Wages; }, "Error Wages"},
      {[](Model& m) -> double& { return m.Dividends(1); }, "Error Dividends"},
      {[](Model& m) -> double& { return m.InterestDeposits_h; }, "Error InterestDeposits_h"},
      {[](Model& m) -> double& { return m.G; }, "Error G"},
      {[](Model& m) -> double& { return m.Taxes; }, "Error Taxes"},
      {[](Model& m) -> double& { return m.Bailout; }, "Error Bailout"},
      {[](Model& m) -> double& { return m.InterestReserves; }, "Error InterestReserves"},
      {[](Model& m) -> double& { return m.InterestAdvances; }, "Error InterestAdvances"},
      {[](Model& m) -> double& { return m.EnergyPayments; }, "Error EnergyPayments"},
      {[](Model& m) -> double& { return m.Wages_en; }, "Error Wages_en"},
      {[](Model& m) -> double& { return m.Dividends_e; }, "Error Dividends_e"},
      {[](Model& m) -> double& { return m.InterestDeposits_e; }, "Error InterestDeposits_e"},
  };
  // one quantity at a time, and then all of them at once: the messages come in table order
  std::string all_console, all_file;
  // Collects every negative entry over the loop while each case also gets its own fixture. The
  // expected texts are joined in the same pass, so reordering the table changes what the final
  // comparison demands.
  Fixture all;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console);
    const std::string console = std::string(c.console) + " in period 3\n";
    std::string file = "\n " + console;
    // Tells "Deposits_hb" apart from the household total "Deposits_h", whose text has no bank part
    // and keeps the regular form. The console text has a single blank in both cases.
    if (file.find("Deposits_hb") != std::string::npos)
      file = "\n Error Deposits_hb  for Bank 1 in period 3\n";  // two blanks before "for"
    Fixture f;
    // -1 lies far below the small negative amounts that bank stocks are allowed, so one value
    // serves the whole table.
    c.slot(f.m) = -1;
    c.slot(all.m) = -1;
    all_console += console;
    all_file += file;
    ::testing::internal::CaptureStderr();
    NEGATIVITYCHECK(f.m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), console);
    EXPECT_EQ(read_file(f.m.out.errorfilename), file);
  }
  ::testing::internal::CaptureStderr();
  NEGATIVITYCHECK(all.m);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), all_console);
  EXPECT_EQ(read_file(all.m.out.errorfilename), all_file);
}

TEST(Checks, ToleratedAndSkippedCases) {
  {  // bank stocks tolerate a small negative amount scaled by the price level
    Fixture f;
    f.m.cpi(1) = 2;
    // With a price level of 2 the margin is 1e-6 x 2 = 2e-6. This amount is half of it, -1e-6, and
    // passes; the later one is twice the margin, -4e-6, and is reported.
    f.m.Reserves_b(1, 1) = -0.5 * 1e-6 * 2;
    NEGATIVITYCHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
    f.m.Reserves_b(1, 1) = -2 * 1e-6 * 2;
    // Set after the reserves but expected before them: the reports follow the order of the check,
    // not that of the edits.
    f.m.Deposits_hb(1, 1) = -1;
    NEGATIVITYCHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename),
              "\n Error Deposits_hb  for Bank 1 in period 3\n"
              "\n Error Reserves for Bank 1 in period 3\n");
  }
  {  // households with no deposits left are never tested
    Fixture f;
    // Current worth becomes 0 while the carried-forward worth is 70 + 30 = 100, a deviation of 1.
    // The report is still withheld because the household test requires current deposits above 0.
    f.m.Deposits_h(1) = 0;
    f.m.Deposits_hb(1, 1) = 0;
    // The bank's books follow the removed 100: deposits 210 - 100 = 110, and worth 50 + 100 + 96 -
    // 110 = 136.
    f.m.Deposits(1, 1) = 110;
    f.m.NW_b(1, 1) = 136;
    SFC_CHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename).find("HOUSEHOLDS"), std::string::npos);
  }
  {  // a central-bank mismatch small against nominal GDP is not reported
    Fixture f;
    f.m.NW_cb(2) = 350 + 1e-4;
    f.m.GDP_n(1) = 1e12;
    SFC_CHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
  }
  {  // no deposits at all, shares as the split would give them: every 0/0 passes
    Fixture f;
    Model& m = f.m;
    // Totals and bank parts are cleared together, while the deposit shares stay at 1. A share
    // computed from the books is then 0/0, which is not a number, and a comparison with the
    // tolerance comes out false.
    m.Deposits_h(1) = m.Deposits_hb(1, 1) = 0;
    m.Deposits_e(1) = m.Deposits_eb(1, 1) = 0;
    for (int i = 1; i <= 3; i++) m.Deposits_1(1, i) = 0;
    for (int j = 1; j <= 12; j++) m.Deposits_2(1, j) = 0;
    m.Deposits(1, 1) = 0;
    DEPOSITCHECK(m);
    CHECKSUMS(m);
    EXPECT_EQ(read_file(m.out.errorfilename), "");
  }
  {  // no bonds outstanding: 0/0 passes
    Fixture f;
    f.m.GB(1) = f.m.GB_cb(1) = f.m.GB_b(1, 1) = 0;
    CHECKSUMS(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
  }
}

// Breaches that a test lets pass under its extra conditions.
TEST(Checks, BreachesSkippedUnderTheirConditions) {
  using Step = void (*)(Model&);
  // The edit leaves a real mismatch in the books, and the test expects no text on either stream.
  struct Case {
    const char* what;
    Step step;
    std::function<void(Model&)> edit;
  };
  // In the household case the old worth of -30 plus wages of 30 carries forward 0 against deposits
  // of 100, and the test needs a carried-forward worth above the tolerance before it reports.
  const std::vector<Case> cases = {
      {"household deposits at most the tolerance", CHECKSUMS,
       [](Model& m) { m.Deposits_h(1) = 1e-6; }},
      {"bank parts of household deposits at most the tolerance", CHECKSUMS,
       [](Model& m) {
         m.Deposits_hb(1, 1) = 1e-6;
         // 210 - 100 + 1e-6, so the bank's total keeps step with its household part and the
         // mismatch left is the one against the household total of 100.
         m.Deposits(1, 1) = 110 + 1e-6;
       }},
      {"energy deposits at most the tolerance", CHECKSUMS,
       [](Model& m) { m.Deposits_e(1) = 0; }},
      {"no deposits booked at any bank", CHECKSUMS, [](Model& m) { m.Deposits(1, 1) = 0; }},
      {"no reserves at the central bank", CHECKSUMS, [](Model& m) { m.Reserves(1) = 0; }},
      {"advances only at the central bank", CHECKSUMS, [](Model& m) { m.Advances(1) = 5; }},
      {"no loans of C-firms", CHECKSUMS,
       [](Model& m) {
         // Leaves 96 of loans on the bank's books with no borrower behind them.
         for (int j = 1; j <= 12; j++) m.Loans_2(1, j) = 0;
       }},
      {"households whose carried-forward deposits are at most the tolerance", SFC_CHECK,
       [](Model& m) { m.NW_h(2) = -30; }},
      {"central bank worth at most the tolerance of nominal GDP", SFC_CHECK,
       [](Model& m) {
         // Bonds of 50 less reserves of 50 give 0. The deviation is 1, but a report also needs the
         // worth to exceed the tolerance relative to nominal GDP, and 0 / 1000 does not.
         m.GB_cb(1) = 50;  // balance sheet 0, carried forward 350
         m.NW_cb(2) = 350;
         // Outstanding bonds must still equal 50 at the central bank + 100 at the bank. The
         // government's debt falls by the same 350 as the central bank's worth, so the aggregate
         // remains 240.
         m.GB(1) = 150;
         m.NW_gov(2) = -150;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.edit(f.m);
    ::testing::internal::CaptureStderr();
    c.step(f.m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
  }
}

// Gives every C-firm a carbon tax of 2 x 0.5 = 1 that appears both in the profit and as a payment.
// The balance sheet gives 4 + 20 - 8 = 16, and the carried-forward side 19.5 + (-3.5 + 1) - 1 =
// 16. Without adding back the tax due, it would be charged twice and give 15.
TEST(Checks, CarbonTaxOfCFirmsCountsOnceAsPaid) {
  Fixture f;
  f.m.t_CO2 = 0.5;
  for (int j = 1; j <= 12; j++) {
    f.m.Emiss2(j) = 2;        // tax due 1, already charged in the profit
    f.m.Pi2(j) = -2.5 - 1;
    f.m.Taxes_CO2_2(j) = 1;   // and paid from the deposit
    f.m.Deposits_2(1, j) = 4;
  }
  // Total of the 12 payments of 1. The government receives it, so an old worth of -512 plus 12
  // arrives at -500, the negative of its bonds.
  f.m.Taxes_CO2 = 12;
  // The tax leaves the firms' deposits: 210 - 12 = 198. The bank's worth rises by the same 12,
  // from 36 to 48.
  f.m.Deposits(1, 1) = 198;
  f.m.NW_b(1, 1) = 48;
  f.m.NW_gov(2) = -512;  // the government's tax income is carried in its own balance
  f.m.GB(1) = 500;
  f.m.NW_gov(2) = -500 - 12;
  EXPECT_EQ(f.run_all(), "");
}

TEST(Checks, StockAdjustmentRebuildsBanksFromClients) {
  Fixture f;
  Model& m = f.m;
  m.GB(1) = -50;  // a government claim sits with the central bank
  m.Advances(1) = 0;
  // A stale entry: the central bank's total is 0, so the rebuild must clear it.
  m.Advances_b(1, 1) = 3;
  m.ShareAdvances(1) = 0.25;
  m.Deposits_h(1) = 0;
  ADJUSTSTOCKS(m);
  EXPECT_EQ(m.GB_cb(1), -50);
  EXPECT_EQ(m.GB_b(1, 1), 0);
  EXPECT_EQ(m.Advances_b(1, 1), 0);
  EXPECT_EQ(m.ShareAdvances(1), 0.25);  // shares of advances are left as they were
  EXPECT_EQ(m.Deposits_hb(1, 1), 0);
  EXPECT_EQ(m.DepositShare_h(1), 1.0);  // capacity shares (NL_1 + NL_2) / (N2 + N1)
  // K-firms 30, C-firms 60 and energy 20; the household part is gone with its total.
  EXPECT_EQ(m.Deposits(1, 1), 30 + 60 + 20);
  EXPECT_EQ(m.Loans_b(1, 1), 96);
  // Worth after the rebuild minus worth before it. Before: 100 bonds + 50 reserves + 96 loans -
  // 210 deposits - 3 advances = 33. After: 36, so the adjustment is 3.
  EXPECT_EQ(m.Adjustment(1), (0 + 50 + 96 - 110 - 0) - 33.0);
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// Two banks whose books have drifted from their clients; shares are taken from the books
// before any bank is rebuilt.
TEST(AdjustStocks, RebuildsTwoBanksFromClientsAndShares) {
  TempDir dir;
  auto mp = bank_model(dir, 2);
  Model& m = *mp;
  match_k_firm(m, 3, 2);
  for (int j = 7; j <= 12; j++) match_c_firm(m, j, 2);
  // The counts give the capacity shares (2 + 6) / 15 = 8/15 and (1 + 6) / 15 = 7/15. They must be
  // taken after the firms have been moved to bank 2.
  count_clients(m);  // bank 1: 2 K-firms and 6 C-firms; bank 2: 1 and 6
  write_file(m.out.errorfilename, "");
  m.GDP_n(1) = 1e12;
  for (int i = 1; i <= 3; i++) m.Deposits_1(1, i) = 10;
  for (int j = 1; j <= 12; j++) {
    m.Deposits_2(1, j) = 5;
    m.Loans_2(1, j) = 8;
  }
  m.Deposits_h(1) = 100;
  // The bank parts add up to 90 while households hold 100. The rebuild keeps the proportions 30/90
  // and 60/90 and applies them to the 100.
  m.Deposits_hb(1, 1) = 30;
  m.Deposits_hb(1, 2) = 60;
  m.Deposits_e(1) = 0;
  m.Deposits_eb(1, 1) = m.Deposits_eb(1, 2) = 5;
  m.Reserves(1) = 40;
  m.Reserves_b(1, 1) = 10;
  m.Reserves_b(1, 2) = 30;
  m.Advances(1) = 0;
  m.Advances_b(1, 1) = 1;
  m.Advances_b(1, 2) = 2;
  m.ShareAdvances(1) = m.ShareAdvances(2) = 0.5;
  m.GB(1) = 500;
  m.GB_cb(1) = 300;
  m.GB_b(1, 1) = 120;
  m.GB_b(1, 2) = 40;
  m.Loans_b(1, 1) = 48;
  m.Loans_b(1, 2) = 50;
  m.Deposits(1, 1) = 85;
  m.Deposits(1, 2) = 105;
  ADJUSTSTOCKS(m);

  // Worth as the drifted books had it, 92 for bank 1 and 13 for bank 2. It has to be recorded
  // before the stocks are overwritten, since the adjustment is measured from it.
  EXPECT_EQ(m.prior(1), 120 + 10 + 48 - 85 - 1.0);
  EXPECT_EQ(m.prior(2), 40 + 30 + 50 - 105 - 2.0);
  // The share is formed first and then multiplied by the total. EXPECT_EQ compares doubles
  // exactly, so a regrouped expression such as 30 * 100 / 90.0 could differ in the last bit.
  const double hb1 = (30 / 90.0) * 100, hb2 = (60 / 90.0) * 100;
  EXPECT_EQ(m.DepositShare_h(1), 30 / 90.0);
  EXPECT_EQ(m.DepositShare_h(2), 60 / 90.0);
  EXPECT_EQ(m.DepositShare_e(1), 8 / 15.0);  // no energy deposits: capacity shares
  EXPECT_EQ(m.DepositShare_e(2), 7 / 15.0);
  EXPECT_EQ(m.Deposits_hb(1, 1), hb1);
  EXPECT_EQ(m.Deposits_hb(1, 2), hb2);
  EXPECT_EQ(m.Deposits_eb(1, 1), 0);
  // Two K-firms with 10 each, which is 20, and six C-firms with 5 each, which is 30, plus the
  // household part; the energy part is 0.
  EXPECT_EQ(m.Deposits(1, 1), 30 + 20 + hb1);
  EXPECT_EQ(m.Deposits(1, 2), 30 + 10 + hb2);
  EXPECT_EQ(m.Loans_b(1, 1), 48);
  EXPECT_EQ(m.Loans_b(1, 2), 48);
  EXPECT_EQ(m.Reserves_b(1, 1), 0.25 * 40);
  EXPECT_EQ(m.Reserves_b(1, 2), 0.75 * 40);
  EXPECT_EQ(m.Advances_b(1, 1), 0);
  EXPECT_EQ(m.Advances_b(1, 2), 0);
  EXPECT_EQ(m.ShareAdvances(2), 0.5);
  EXPECT_EQ(m.ShareBonds(1), 0.75);
  // The banks divide what the central bank does not hold, 500 - 300 = 200, by their old holdings:
  // 120 / 160 = 0.75 gives 150, and the other bank gets 50.
  EXPECT_EQ(m.GB_b(1, 1), 0.75 * 200);
  EXPECT_EQ(m.GB_b(1, 2), 0.25 * 200);
  // Same grouping as in the balance sheet, with the final 0.0 standing for the cleared advances.
  // Bank 1 ends near 124.67 and bank 2 near 21.33.
  const double post1 = 150 + 10 + 48 - (30 + 20 + hb1) - 0.0;
  const double post2 = 50 + 30 + 48 - (30 + 10 + hb2) - 0.0;
  EXPECT_EQ(m.Adjustment(1), post1 - m.prior(1));
  EXPECT_EQ(m.Adjustment(2), post2 - m.prior(2));
  EXPECT_EQ(m.Adjustment_cb, 0);
  // Absolute amounts are added, so adjustments of opposite sign at two banks could not hide each
  // other. Here it is about 32.67 + 8.33 = 41.
  EXPECT_EQ(m.deviation, std::fabs(post1 - m.prior(1)) + std::fabs(post2 - m.prior(2)));
  EXPECT_EQ(read_file(m.out.errorfilename), "");  // small against nominal GDP

  // bonds held by the central bank alone: the banks' rounding residues are cleared
  m.GB_cb(1) = 500 * (1 + 1e-8);
  // The central bank's holding was just set about 5e-6 above the 500 outstanding. The rebuild must
  // bring it back to exactly 500 and leave this small remainder at 0.
  m.GB_b(1, 1) = 1e-7;
  m.GB_b(1, 2) = 0;
  ADJUSTSTOCKS(m);
  EXPECT_EQ(m.GB_cb(1), 500);
  EXPECT_EQ(m.GB_b(1, 1), 0);
}

// A fuel sector that passes on everything it holds ends each period with 0 deposits; its
// carried-forward measure must come out 0 too, not a rounding residue (which made a
// relative deviation of 1 every period of a fuel-price windfall).
TEST(Checks, FuelSectorPassingOnAllItHoldsIsConsistent) {
  Fixture f;
  Model& m = f.m;
  m.Deposits_fuel(2) = 0.1;
  m.FuelCost = 1234.567;
  m.Taxes_f_shock = 0.33 * 617.2835;
  // The parentheses repeat the grouping used for the carried-forward measure. Adding and
  // subtracting from left to right could round differently and leave a tiny residue instead of 0.
  m.Deposits_fuel(1) = m.Deposits_fuel(2) + (m.FuelCost - m.Taxes_f_shock);
  m.TransferFuel = 1 * m.Deposits_fuel(1);
  // Subtracting a number from itself gives exactly 0, so both measures are 0 and the 0/0 deviation
  // passes.
  m.Deposits_fuel(1) -= m.TransferFuel;
  SFC_CHECK(m);
  // Searches for the one sector name instead of expecting an empty file: the fuel bill and the
  // transfer are not matched in the energy sector's and households' stocks, so those sectors are
  // reported here.
  EXPECT_EQ(read_file(m.out.errorfilename).find("FOSSIL FUEL"), std::string::npos)
      << read_file(m.out.errorfilename);
}

}  // namespace
}  // namespace tarvo::testing
