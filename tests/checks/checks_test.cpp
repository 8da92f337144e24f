#include <gtest/gtest.h>

#include <functional>

#include "checks/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

// A small consistent economy with one bank: 3 K-firms, 12 C-firms, households, the energy
// sector, government bonds held by the bank and the central bank, and one flow of the
// period (C-firms pay 30 of wages to households).
struct Fixture {
  TempDir dir;
  std::unique_ptr<Model> mp;
  Model& m;
  Fixture() : mp(sized_model(small_document(5), dir.path())), m(*mp) {
    m.t = 3;
    m.tolerance = 1e-6;
    write_file(m.out.errorfilename, "");
    m.NL_1(1) = 3;
    m.NL_2(1) = 12;
    m.Bank_active(1) = 1;
    m.cpi(1) = 1;
    m.GDP_n(1) = 1000;
    m.Deposits_h(1) = m.Deposits_hb(1, 1) = 100;
    m.NW_h(2) = 70;
    m.DepositShare_h(1) = 1;
    m.Deposits_e(1) = m.Deposits_eb(1, 1) = 20;
    m.NW_e(2) = 20;
    m.DepositShare_e(1) = 1;
    for (int i = 1; i <= 3; i++) {
      m.BankMatch_1(i, 1) = 1;
      m.Deposits_1(1, i) = m.NW_1(2, i) = 10;
    }
    m.Wages = 30;
    for (int j = 1; j <= 12; j++) {
      m.BankMatch_2(j, 1) = 1;
      m.Deposits_2(1, j) = 5;
      m.Loans_2(1, j) = 8;
      m.CapitalStock(1, j) = 20;
      m.Wages_2(j) = 2.5;
      m.Pi2(j) = -2.5;
      m.NW_2(2, j) = 19.5;
    }
    m.Deposits(1, 1) = 210;
    m.Loans_b(1, 1) = 96;
    m.GB(1) = 500;
    m.GB_cb(1) = 400;
    m.GB_b(1, 1) = 100;
    m.Reserves(1) = m.Reserves_b(1, 1) = 50;
    m.NW_b(1, 1) = 36;
    m.NW_cb(2) = 350;
    m.NW_gov(2) = -500;
  }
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
  EXPECT_EQ(f.m.Adjustment(1), 0);
  EXPECT_EQ(f.m.Adjustment_cb, 0);
  EXPECT_EQ(f.m.NW_2(1, 4), 17);
  EXPECT_EQ(f.m.NW_cb(1), 350);
  EXPECT_EQ(f.m.NWSum, 240);
  EXPECT_EQ(f.m.RealAssets, 240);
  EXPECT_EQ(f.m.BalanceSum, 0);
}

TEST(Checks, EachBreachReportsItsTextsAndTheRunGoesOn) {
  struct Case {
    std::function<void(Model&)> edit;
    std::string console, file;
  };
  const std::string inc = "Stock and flow measures of net worth for ";
  const std::string tail = " are not consistent in period 3";
  const std::vector<Case> cases = {
      {[](Model& m) { m.Deposits_h(1) = 101; }, "Sum error Deposits_h in period 3",
       "\n Sum error Deposits_h in period 3"},
      {[](Model& m) { m.Deposits_e(1) = 21; }, "Sum error Deposits_e in period 3",
       "\n Sum error Deposits_e in period 3"},
      {[](Model& m) { m.GB(1) = 501; }, "Sum error GB in period 3", "\n Sum error GB in period 3"},
      {[](Model& m) { m.Deposits(1, 1) = 211; }, "Sum error Deposits in period 3",
       "\n Sum error Deposits in period 3"},
      {[](Model& m) { m.Reserves(1) = 51; }, "Sum error Reserves in period 3",
       "\n Sum error Reserves in period 3"},
      {[](Model& m) { m.Advances(1) = 1; m.Advances_b(1, 1) = 2; },
       "Sum error Advances in period 3", "\n Sum error Advances in period 3"},
      {[](Model& m) { m.Loans_b(1, 1) = 97; }, "Sum error Loans in period 3",
       "\n Sum error Loans in period 3"},
      {[](Model& m) { m.DepositShare_h(1) = 0.5; }, "Share error Deposits_hb for bank 1 in period 3",
       "\n Share error Deposits_hb for bank 1 in period 3"},
      {[](Model& m) { m.DepositShare_e(1) = 0.5; }, "Share error Deposits_eb for bank 1 in period 3",
       "\n Share error Deposits_eb for bank 1 in period 3"},
      {[](Model& m) { m.BankMatch_1(2, 1) = 0; },
       "Share error firm deposits for bank 1 in period 3",
       "\n Share error firm deposits for bank 1 in period 3"},
      {[](Model& m) { m.Consumption = 1; },
       "\n\n ERROR: Sectoral balances do not sum to zero in period 3",
       "\n Sectoral balances do not sum to zero in period 3"},
      {[](Model& m) { m.Bank_active(1) = 1; m.NW_b(1, 1) = -1; m.Deposits(1, 1) = 210; },
       "\n\n ERROR: NW of active bank 1 is negative in period 3",
       "\n NW of active bank 1 is negative in period 3"},
      {[](Model& m) { m.NW_1(2, 1) = 11; }, "\n\n ERROR: " + inc + "K-FIRMS" + tail,
       "\n " + inc + "K-FIRMS" + tail},
      {[](Model& m) { m.NW_2(2, 1) = 20; }, "\n\n ERROR: " + inc + "C-FIRMS" + tail,
       "\n " + inc + "C-FIRMS" + tail},
      {[](Model& m) { m.NW_h(2) = 71; }, "\n\n ERROR: " + inc + "HOUSEHOLDS" + tail,
       "\n " + inc + "HOUSEHOLDS" + tail},
      {[](Model& m) { m.NW_cb(2) = 351; }, "\n\n ERROR: " + inc + "the CENTRAL BANK" + tail,
       "\n " + inc + "the CENTRAL BANK" + tail},
      {[](Model& m) { m.NW_gov(2) = -501; }, "\n\n ERROR: " + inc + "the GOVERNMENT" + tail,
       "\n " + inc + "the GOVERNMENT" + tail},
      {[](Model& m) { m.NW_e(2) = 21; }, "\n\n ERROR: " + inc + "the ENERGY SECTOR" + tail,
       "\n " + inc + "the ENERGY SECTOR" + tail},
      {[](Model& m) { m.Deposits_fuel(1) = 1; },
       "\n\n ERROR: " + inc + "the FOSSIL FUEL SECTOR" + tail,
       "\n " + inc + "the FOSSIL FUEL SECTOR" + tail},
      {[](Model& m) { m.Deposits_fuel(1) = m.Deposits_fuel(2) = 1; },  // no counterpart
       "\n\n ERROR: Aggregate net worth not equal to tangible assets in period 3",
       "\n Aggregate net worth not equal to tangible assets in period 3"},
      {[](Model& m) { m.Loans_2(1, 2) = -1e-12; m.Loans_2(1, 1) = 16 + 1e-12; },
       "Error loans for C-firm 2 in period 3", "\n Error loans for C-firm 2 in period 3"},
      {[](Model& m) { m.Taxes_1(3) = -1; }, "Error Taxes for K-firm 3 in period 3",
       "\n Error Taxes for K-firm 3 in period 3"},
      {[](Model& m) { m.Bailout_b(1) = -1; }, "Error Bailout for Bank 1 in period 3",
       "\n Error Bailout for Bank 1 in period 3"},
      {[](Model& m) { m.G = -1; }, "Error G in period 3", "\n Error G in period 3"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.edit(f.m);
    ::testing::internal::CaptureStderr();
    const std::string file = f.run_all();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(file.find(c.file + "\n"), std::string::npos) << c.file << "\ngot:" << file;
    EXPECT_NE(console.find(c.console + "\n"), std::string::npos) << c.console << "\ngot:" << console;
  }
}

TEST(Checks, ToleratedAndSkippedCases) {
  {  // bank stocks tolerate a small negative amount scaled by the price level
    Fixture f;
    f.m.cpi(1) = 2;
    f.m.Reserves_b(1, 1) = -0.5 * 1e-6 * 2;
    NEGATIVITYCHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
    f.m.Reserves_b(1, 1) = -2 * 1e-6 * 2;
    f.m.Deposits_hb(1, 1) = -1;
    NEGATIVITYCHECK(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename),
              "\n Error Deposits_hb  for Bank 1 in period 3\n"
              "\n Error Reserves for Bank 1 in period 3\n");
  }
  {  // households with no deposits left are never tested
    Fixture f;
    f.m.Deposits_h(1) = 0;
    f.m.Deposits_hb(1, 1) = 0;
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
  {  // no bonds outstanding: 0/0 passes
    Fixture f;
    f.m.GB(1) = f.m.GB_cb(1) = f.m.GB_b(1, 1) = 0;
    CHECKSUMS(f.m);
    EXPECT_EQ(read_file(f.m.out.errorfilename), "");
  }
}

TEST(Checks, CarbonTaxOfCFirmsCountsOnceAsPaid) {
  Fixture f;
  f.m.t_CO2 = 0.5;
  for (int j = 1; j <= 12; j++) {
    f.m.Emiss2(j) = 2;        // tax due 1, already charged in the profit
    f.m.Pi2(j) = -2.5 - 1;
    f.m.Taxes_CO2_2(j) = 1;   // and paid from the deposit
    f.m.Deposits_2(1, j) = 4;
  }
  f.m.Taxes_CO2 = 12;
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
  EXPECT_EQ(m.Deposits(1, 1), 30 + 60 + 20);
  EXPECT_EQ(m.Loans_b(1, 1), 96);
  EXPECT_EQ(m.Adjustment(1), (0 + 50 + 96 - 110 - 0) - 33.0);
}

}  // namespace
}  // namespace tarvo::testing
