/*
 * Turns JSON documents into a Params object through SETPARAMS and compares the fields with the
 * values expected. The tests start from the baseline document, edited in memory where a case needs
 * it, or from a root of the wrong type. Reading and range checking are separate steps: SETPARAMS
 * fills the object, and check_params runs only on the unedited baseline.
 */
#include "core/params.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/test_support.hpp"

namespace tarvo::testing {
namespace {

Params read(const rapidjson::Document& d) {
  Params p;
  SETPARAMS(d, p);
  return p;
}

TEST(Params, BaselineReadsEveryGroupWithDerivedValues) {
  rapidjson::Document d = baseline_document();
  Params p = read(d);
  EXPECT_EQ(p.N1, 50);
  EXPECT_EQ(p.N2, 200);
  EXPECT_EQ(p.T, 600);
  EXPECT_EQ(p.ge_subsidy, 0.2);
  EXPECT_EQ(p.freqclim, 4);
  EXPECT_EQ(p.laydep.Ncols(), 5);
  EXPECT_EQ(p.a_0.Ncols(), 9);
  EXPECT_EQ(p.b_0(4), 100000.0);
  EXPECT_EQ(p.shockexponent2(9), 2.0);  // "shockexponent9_2": position 9 of set 2
  EXPECT_EQ(p.Conref, p.Con00 * p.laydep(1));
  EXPECT_EQ(p.Tmixedinit0, p.Toninit0(1));
  EXPECT_EQ(p.Tmixedinit1, p.Toninit1(1));
  EXPECT_EQ(p.Honinit1(5), 48987940.0);
  EXPECT_EQ(p.flag_energy_exp, 4);
  // One element per C-firm, so the length equals N2 = 200.
  EXPECT_EQ(p.shocks_cfirms.Ncols(), 200);
  EXPECT_NO_THROW(check_params(p));
}

TEST(Params, EdgeCasesOfReading) {
  rapidjson::Document d = baseline_document();
  set_int(d, "inits", "A0_en", 1);
  // One layer more than the baseline's five: the arrays grow to 6 and the new last element reads
  // as 0.
  set_int(d, "climparams", "ndep", 6);
  set_real(d, "climinits", "Con00", 2);
  // With Con00 = 2 this makes Conref 2 * 3 = 6, so it must come from the edited values.
  set_real(d, "climparams", "laydep1", 3);
  set_int(d, "params", "T", 0);  // values are not range-checked while reading
  d["shocks_kfirms"].PushBack(7.5, d.GetAllocator());  // longer than N1: ignored
  rapidjson::Value extra(rapidjson::kObjectType);  // a second object in "params": ignored
  extra.AddMember("N1", 9, d.GetAllocator());
  d["params"].PushBack(extra, d.GetAllocator());
  d["params"][0]["mi1"].SetInt(1);  // an integer is a number for a real key

  Params p = read(d);
  EXPECT_EQ(p.A0_en, 1.0);
  EXPECT_EQ(p.laydep.Ncols(), 6);
  EXPECT_EQ(p.laydep(6), 0.0);
  EXPECT_EQ(p.Honinit0(6), 0.0);
  EXPECT_EQ(p.Conref, 6.0);
  EXPECT_EQ(p.shocks_kfirms.Ncols(), 50);
  EXPECT_EQ(p.N1, 50);
  EXPECT_EQ(p.mi1, 1.0);
  EXPECT_EQ(p.T, 0);
}

TEST(Params, RootThatIsNoObject) {
  rapidjson::Document d;
  // Valid JSON, so the error comes from the root's type and not from parsing.
  d.Parse("[1, 2]");
  Params p;
  try {
    SETPARAMS(d, p);
    // Without this, a SETPARAMS that accepted the array would let the test pass.
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "parameter file: must hold one JSON object");
  }
}

}  // namespace
}  // namespace tarvo::testing
