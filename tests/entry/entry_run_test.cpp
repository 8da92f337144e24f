// Whole periods of economies in which firms leave and enter and banks fail: the accounting
// checks of every period stay silent.
#include <gtest/gtest.h>

#include <string>

#include "app/period_loop.hpp"
#include "state/steps.hpp"
#include "support/test_support.hpp"

namespace tarvo {
namespace {

using testing::TempDir;

// What happened over the run.
struct Events {
  double k_exits = 0, c_exits = 0, c_exits_payments = 0, bank_failures = 0, bailouts = 0,
         bad_debt = 0, capital_recovered = 0, losses_on_entry = 0, entry_costs = 0;
  int banks_active = 0;
};

Events run(const rapidjson::Document& d, const TempDir& dir, std::string& errors) {
  auto mp = testing::sized_model(d, dir.path());
  Model& m = *mp;
  for (int k = 1; k <= 28; k++) m.out.nomefile[k] = dir.file("result" + std::to_string(k));
  INITIALIZE(m, -1);
  Events e;
  ::testing::internal::CaptureStderr();  // the notices
  for (m.t = 1; m.t <= m.p.T; m.t++) {
    run_period(m, false);
    for (int i = 1; i <= m.p.N1; i++) e.k_exits += m.exiting_1(i);
    for (int j = 1; j <= m.p.N2; j++) {
      e.c_exits += m.exiting_2(j);
      e.c_exits_payments += m.exit_payments2(j);
    }
    for (int b = 1; b <= m.NB; b++) {
      e.bad_debt += m.baddebt_b(b);
      e.capital_recovered += m.capitalRecovered(b);
      e.losses_on_entry += m.LossEntry_b(b);
    }
    e.bank_failures += m.counter_bankfailure;
    e.bailouts += m.Bailout;
    e.entry_costs += m.EntryCosts;
  }
  ::testing::internal::GetCapturedStderr();
  for (int b = 1; b <= m.NB; b++) e.banks_active += static_cast<int>(m.Bank_active(b));
  errors = testing::read_file(m.out.errorfilename);
  return e;
}

// Every line of the error file is one of the entry notices: no check reported.
void expect_only_notices(const std::string& errors) {
  for (const std::string& line : testing::lines(errors)) {
    if (line.empty()) continue;
    EXPECT_EQ(line.rfind(" Households cannot finance ", 0), 0u) << line;
  }
}

// The default economy with loans above the firms' deposits and thin bank capital: most
// C-firms are refused credit at once and leave with bad debt, the banks fail, entrants
// take the leavers' machines; households spend what they can and keep no dividends.
// 50 K-firms and 200 C-firms: the smallest economy with more than one bank.
rapidjson::Document economy_of_ten_banks(int T) {
  auto d = testing::baseline_document();
  testing::set_int(d, "params", "N1", 50);
  testing::set_int(d, "params", "N2", 200);
  testing::set_int(d, "params", "T", T);
  return d;
}

rapidjson::Document credit_crunch(int flagbailout) {
  auto d = economy_of_ten_banks(5);
  testing::set_real(d, "params", "mi2", 0.1);
  testing::set_real(d, "params", "varphi", 0);
  testing::set_real(d, "inits", "L0", 2500);
  testing::set_real(d, "inits", "W20", 1800);
  testing::set_real(d, "inits", "NW_b0", 2000);
  testing::set_real(d, "inits", "D_h0", 200000);
  testing::set_real(d, "params", "a1", 1);
  testing::set_real(d, "params", "a3", 1);
  testing::set_real(d, "params", "d2", 0);
  testing::set_real(d, "params", "de", 0);
  testing::set_real(d, "params", "d_f", 0);
  testing::set_int(d, "flags", "flagbailout", flagbailout);
  testing::set_int(d, "flags", "flag_entry", flagbailout);
  return d;
}

TEST(EntryExitRun, CreditCrunchWithBankFailuresKeepsTheAccounts) {
  for (int flagbailout : {0, 1}) {
    SCOPED_TRACE(flagbailout);
    TempDir dir;
    std::string errors;
    const Events e = run(credit_crunch(flagbailout), dir, errors);
    EXPECT_GT(e.k_exits, 0);
    EXPECT_GT(e.c_exits, 100);
    EXPECT_GT(e.c_exits_payments, 100);
    EXPECT_GT(e.bad_debt, 0);
    EXPECT_GT(e.capital_recovered, 0);
    EXPECT_GT(e.bank_failures, 1);
    if (flagbailout == 0) {
      EXPECT_GT(e.bailouts, 0);
      EXPECT_EQ(e.banks_active, 10);
    } else {
      EXPECT_LT(e.banks_active, 10);  // some were taken over
    }
    EXPECT_EQ(errors, "");
  }
}

// Households that spend all they have cannot pay the K-firm entrants' deposits: the banks
// or the government put in the rest.
TEST(EntryExitRun, EntrantsFinancedByBanksOrGovernmentKeepTheAccounts) {
  for (int flag_entry : {0, 1}) {
    SCOPED_TRACE(flag_entry);
    auto d = economy_of_ten_banks(6);
    testing::set_real(d, "params", "mi2", 0.1);
    testing::set_real(d, "inits", "W20", 100);
    testing::set_real(d, "inits", "D_h0", 1000);
    for (const char* a : {"a1", "a2", "a3"}) testing::set_real(d, "params", a, 1);
    for (const char* payout : {"d2", "de", "d_f"}) testing::set_real(d, "params", payout, 0);
    testing::set_int(d, "flags", "flag_entry", flag_entry);
    TempDir dir;
    std::string errors;
    const Events e = run(d, dir, errors);
    EXPECT_GT(e.k_exits, 0);
    EXPECT_GT(flag_entry == 1 ? e.losses_on_entry : e.entry_costs, 0);
    EXPECT_NE(errors.find("Households cannot finance K-firm entry in period "),
              std::string::npos);
    expect_only_notices(errors);
  }
}

}  // namespace
}  // namespace tarvo
