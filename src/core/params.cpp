/*
 * Fills a Params from the parsed JSON parameter file, one key at a time. SETPARAMS asks a local
 * Reader for each value, and the Reader looks it up, checks its JSON type and throws a RunError
 * naming the key if anything is wrong. No key has a default, and reading stops at the first
 * problem in reading order, leaving the Params partly filled. The order matters in places: sizes
 * are read before the vectors that depend on them, and derived values are computed after their
 * sources. Apart from two vector sizes, the ranges of the values are not checked here.
 */
#include "core/params.hpp"

#include <string>

#include "core/errors.hpp"

namespace tarvo {

namespace {

// A negative size is left to check_params to reject; size such a vector empty.
void sized(RowVector& x, int n) { zeros(x, n < 0 ? 0 : n); }

// Numbered keys fill only the first positions of ndep and nshocks; the further positions
// stay 0. Sizes far beyond those are refused before any memory is taken for them.
constexpr int max_numbered_size = 1000;

// Looks keys up group by group and names the group and key of every problem.
class Reader {
 public:
  // Keeps a reference to the document, not a copy, so the document must outlive the Reader.
  explicit Reader(const rapidjson::Document& d) : d_(d) {}

  // Being [[noreturn]], this lets the callers carry on after a failed check without a return of
  // their own. A missing N1 gives: parameter file: "params" key "N1": missing.
  [[noreturn]] void fail(const char* group, const char* key, const std::string& what) const {
    throw RunError(std::string("parameter file: \"") + group + "\" key \"" + key + "\": " + what);
  }

  // Takes only numbers the parser stored as an integer that fits an int. 100 is accepted, while
  // 100.0 and 1e2 are refused although their value is whole, because RapidJSON stores those as
  // doubles.
  int get_int(const char* group, const char* key) const {
    const rapidjson::Value& v = value(group, key);
    if (!v.IsInt()) {
      // A number of the wrong kind is told apart from a value that is no number: 3000000000 is
      // reported as out of range, 2.5 as having a fraction, and "5" in quotes as a string.
      if (v.IsNumber()) fail(group, key, "must be an integer number, got " + number_text(v));
      fail(group, key, "must be an integer number, got " + type_name(v));
    }
    return v.GetInt();
  }

  // Integers are accepted too, since IsNumber covers every JSON number and GetDouble converts: 3
  // in the file becomes 3.0.
  double get_real(const char* group, const char* key) const {
    const rapidjson::Value& v = value(group, key);
    if (!v.IsNumber()) fail(group, key, "must be a number, got " + type_name(v));
    return v.GetDouble();
  }

  // A top-level array of numbers, at least `n` long: element k-1 fills x(k), k = 1 .. n.
  void get_array(const char* name, int n, RowVector& x, const char* size_name) const {
    // The messages below share this prefix. fail() does not suit them, as it names a group and a
    // key and an array at the top level has just one name.
    const std::string where = std::string("parameter file: \"") + name + "\": ";
    // Both tests must come before d_[name]: HasMember needs an object, and RapidJSON's operator[]
    // asserts that the member exists.
    if (!d_.IsObject() || !d_.HasMember(name)) throw RunError(where + "missing");
    const rapidjson::Value& a = d_[name];
    if (!a.IsArray()) throw RunError(where + "must be an array of numbers");
    // A negative n counts as 0, because cast directly to the unsigned SizeType, -1 would become
    // 4294967295 and the file would be blamed for a short array. With 0 the check passes, x is
    // sized empty and the loop does not run. A longer array is accepted and its surplus ignored.
    if (a.Size() < static_cast<rapidjson::SizeType>(n < 0 ? 0 : n))
      throw RunError(where + "holds " + std::to_string(a.Size()) + " numbers, needs at least " +
                     size_name + " = " + std::to_string(n));
    // sized only once the file is known to hold the numbers, so a huge N1 or N2 never
    // asks for more memory than the file itself fills
    sized(x, n);
    // k counts from 1 as in the vectors, while JSON arrays count from 0: with n = 3, elements 0, 1
    // and 2 fill x(1), x(2) and x(3).
    for (int k = 1; k <= n; k++) {
      const rapidjson::Value& v = a[static_cast<rapidjson::SizeType>(k - 1)];
      // Just the n elements in use are checked for type; anything may follow them. The position in
      // the message counts from 1.
      if (!v.IsNumber())
        throw RunError(where + "element " + std::to_string(k) + " must be a number, got " +
                       type_name(v));
      x(k) = v.GetDouble();
    }
  }

  // For a number that stands directly in the top-level object, outside the groups that value()
  // searches. The checks run in the same order as in get_array.
  double get_top_real(const char* name) const {
    const std::string where = std::string("parameter file: \"") + name + "\": ";
    if (!d_.IsObject() || !d_.HasMember(name)) throw RunError(where + "missing");
    const rapidjson::Value& v = d_[name];
    if (!v.IsNumber()) throw RunError(where + "must be a number, got " + type_name(v));
    return v.GetDouble();
  }

 private:
  // Finds a key in a group laid out as {"params": [{"N1": 50}]}: the group is an array, and only
  // its first element is searched. The result refers into the document, so it stays valid only
  // while the document is left unchanged.
  const rapidjson::Value& value(const char* group, const char* key) const {
    const std::string where = std::string("parameter file: \"") + group + "\": ";
    // Tested first because HasMember and operator[] below require an object; a file holding, say,
    // a bare array ends here.
    if (!d_.IsObject()) throw RunError("parameter file: must hold one JSON object");
    if (!d_.HasMember(group)) throw RunError(where + "missing");
    const rapidjson::Value& g = d_[group];
    // The order of the three tests matters: g[0] may be read only once g is known to be an array
    // with at least one element.
    if (!g.IsArray() || g.Empty() || !g[0].IsObject())
      throw RunError(where + "must be an array whose first element is an object");
    const rapidjson::Value& o = g[0];
    // One search gives both the presence test and the value. Since fail() does not return, the
    // iterator is dereferenced only when it points to a member.
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) fail(group, key, "missing");
    return it->value;
  }

  // Words for the error messages. Numbers match none of the tests and reach the last line.
  static std::string type_name(const rapidjson::Value& v) {
    if (v.IsNull()) return "null";
    if (v.IsBool()) return "a boolean";
    if (v.IsString()) return "a string";
    if (v.IsArray()) return "an array";
    if (v.IsObject()) return "an object";
    return "a number";
  }
  // get_int calls this after IsInt has failed, so a value that is still a 64-bit integer must lie
  // outside the range of int. IsInt64 covers the negative ones, and IsUint64 adds those above the
  // signed 64-bit range.
  static std::string number_text(const rapidjson::Value& v) {
    if (v.IsInt64() || v.IsUint64()) return "an integer out of range";
    return "a number with a fraction or exponent";
  }

  const rapidjson::Document& d_;
};

}  // namespace

// A key added here becomes compulsory in every parameter file. Key names are matched exactly,
// including case, and must stand in the group named in the call.
void SETPARAMS(const rapidjson::Document& inputs, Params& p) {
  Reader r(inputs);
  // N1 and N2 are needed again at the end, as the lengths demanded of the two shock arrays. Any
  // int passes at this point, a negative one included.
  p.N1 = r.get_int("params", "N1");
  p.N2 = r.get_int("params", "N2");
  p.T = r.get_int("params", "T");
  p.varphi = r.get_real("params", "varphi");
  p.nu = r.get_real("params", "nu");
  p.xi = r.get_real("params", "xi");
  p.o1 = r.get_real("params", "o1");
  p.o2 = r.get_real("params", "o2");
  p.uu11 = r.get_real("params", "uu11");
  p.uu21 = r.get_real("params", "uu21");
  p.uu12 = r.get_real("params", "uu12");
  p.uu22 = r.get_real("params", "uu22");
  p.uu31 = r.get_real("params", "uu31");
  p.uu41 = r.get_real("params", "uu41");
  p.uu32 = r.get_real("params", "uu32");
  p.uu42 = r.get_real("params", "uu42");
  p.uu51 = r.get_real("params", "uu51");
  p.uu61 = r.get_real("params", "uu61");
  p.uu52 = r.get_real("params", "uu52");
  p.uu62 = r.get_real("params", "uu62");
  p.uinf = r.get_real("params", "uinf");
  p.usup = r.get_real("params", "usup");
  p.b_a11 = r.get_real("params", "b_a11");
  p.b_b11 = r.get_real("params", "b_b11");
  p.b_a12 = r.get_real("params", "b_a12");
  p.b_b12 = r.get_real("params", "b_b12");
  p.b_a2 = r.get_real("params", "b_a2");
  p.b_b2 = r.get_real("params", "b_b2");
  p.b_a3 = r.get_real("params", "b_a3");
  p.b_b3 = r.get_real("params", "b_b3");
  p.mi1 = r.get_real("params", "mi1");
  p.mi2 = r.get_real("params", "mi2");
  p.Gamma = r.get_real("params", "Gamma");
  p.chi = r.get_real("params", "chi");
  p.omega1 = r.get_real("params", "omega1");
  p.omega2 = r.get_real("params", "omega2");
  p.psi1 = r.get_real("params", "psi1");
  p.psi2 = r.get_real("params", "psi2");
  p.psi3 = r.get_real("params", "psi3");
  p.deltami2 = r.get_real("params", "deltami2");
  p.w_min = r.get_real("params", "w_min");
  p.pmin = r.get_real("params", "pmin");
  p.theta = r.get_real("params", "theta");
  p.u = r.get_real("params", "u");
  p.alfa = r.get_real("params", "alfa");
  p.b = r.get_real("params", "b");
  p.dim_mach = r.get_real("params", "dim_mach");
  p.agemax = r.get_real("params", "agemax");
  p.a = r.get_real("params", "a");
  p.credit_multiplier = r.get_real("params", "credit_multiplier");
  p.beta_basel = r.get_real("params", "beta_basel");
  p.bankmarkdown = r.get_real("params", "bankmarkdown");
  p.centralbankmarkdown = r.get_real("params", "centralbankmarkdown");
  p.d1 = r.get_real("params", "d1");
  p.d2 = r.get_real("params", "d2");
  p.db = r.get_real("params", "db");
  p.repayment_share = r.get_real("params", "repayment_share");
  p.bonds_share = r.get_real("params", "bonds_share");
  p.pareto_a = r.get_real("params", "pareto_a");
  p.pareto_k = r.get_real("params", "pareto_k");
  p.pareto_p = r.get_real("params", "pareto_p");
  p.d_cpi_target = r.get_real("params", "d_cpi_target");
  p.ustar = r.get_real("params", "ustar");
  p.w1sup = r.get_real("params", "w1sup");
  p.w1inf = r.get_real("params", "w1inf");
  p.w2sup = r.get_real("params", "w2sup");
  p.w2inf = r.get_real("params", "w2inf");
  p.k_const = r.get_real("params", "k_const");
  p.aliqw = r.get_real("params", "aliqw");
  p.taylor1 = r.get_real("params", "taylor1");
  p.taylor2 = r.get_real("params", "taylor2");
  p.bondsmarkdown = r.get_real("params", "bondsmarkdown");
  p.mdw = r.get_real("params", "mdw");
  p.phi2 = r.get_real("params", "phi2");
  p.b1sup = r.get_real("params", "b1sup");
  p.b1inf = r.get_real("params", "b1inf");
  p.b2sup = r.get_real("params", "b2sup");
  p.b2inf = r.get_real("params", "b2inf");
  p.aliq = r.get_real("params", "aliq");
  p.aliqb = r.get_real("params", "aliqb");
  p.wu = r.get_real("params", "wu");
  p.de = r.get_real("params", "de");
  p.a1 = r.get_real("params", "a1");
  p.a2 = r.get_real("params", "a2");
  p.a3 = r.get_real("params", "a3");
  p.u_low = r.get_real("params", "u_low");
  p.f2_entry_min = r.get_real("params", "f2_entry_min");
  p.kappa = r.get_real("params", "kappa");
  p.taylor = r.get_real("params", "taylor");
  p.omicron = r.get_real("params", "omicron");
  p.I_max = r.get_real("params", "I_max");
  p.persistence = r.get_real("params", "persistence");
  p.omega3 = r.get_real("params", "omega3");
  p.d_f = r.get_real("params", "d_f");
  p.g_ls = r.get_real("params", "g_ls");
  p.aliqe = r.get_real("params", "aliqe");
  p.tre = r.get_real("params", "tre");
  p.passthrough = r.get_real("params", "passthrough");
  p.share_RD_en = r.get_real("climparams", "share_RD_en");
  p.share_de_0 = r.get_real("climparams", "share_de_0");
  // payback_en and life_plant must be written without a decimal point, unlike the real values
  // around them, which take either form.
  p.payback_en = r.get_int("climparams", "payback_en");
  p.life_plant = r.get_int("climparams", "life_plant");
  p.exp_quota = r.get_real("climparams", "exp_quota");
  p.o1_en = r.get_real("climparams", "o1_en");
  p.uu1_en = r.get_real("climparams", "uu1_en");
  p.uu2_en = r.get_real("climparams", "uu2_en");
  // These two are looked up in "params" although the keys around them come from "climparams";
  // placed in the other group they would be reported missing.
  p.exp_quota_param = r.get_real("params", "exp_quota_param");
  p.ge_subsidy = r.get_real("params", "ge_subsidy");
  p.t_start_climbox = r.get_int("climparams", "t_start_climbox");
  p.T_pre = r.get_real("climparams", "T_pre");
  p.intercept_temp = r.get_real("climparams", "intercept_temp");
  p.slope_temp = r.get_real("climparams", "slope_temp");
  p.tc1 = r.get_real("climparams", "tc1");
  p.tc2 = r.get_real("climparams", "tc2");
  p.ndep = r.get_int("climparams", "ndep");
  // The five assignments to laydep below need positions 1 to 5. With a smaller size the bounds
  // check of the vector would throw newmat's exception instead of a line naming the key.
  if (p.ndep < 5) r.fail("climparams", "ndep", "must be at least 5, got " + std::to_string(p.ndep));
  // This has to precede sized(), which takes the memory: 1000 is still accepted, 1001 is refused.
  if (p.ndep > max_numbered_size)
    r.fail("climparams", "ndep",
           "must be at most " + std::to_string(max_numbered_size) + ", got " +
               std::to_string(p.ndep) + " (only laydep1 .. laydep5 can be given)");
  // Sizing also zero-fills, so with ndep = 7 the positions 6 and 7 hold 0 after the five
  // assignments. Sizing again later would wipe the values read.
  sized(p.laydep, p.ndep);
  p.laydep(1) = r.get_real("climparams", "laydep1");
  p.laydep(2) = r.get_real("climparams", "laydep2");
  p.laydep(3) = r.get_real("climparams", "laydep3");
  p.laydep(4) = r.get_real("climparams", "laydep4");
  p.laydep(5) = r.get_real("climparams", "laydep5");
  p.fertil = r.get_real("climparams", "fertil");
  p.heatstress = r.get_real("climparams", "heatstress");
  p.humtime = r.get_real("climparams", "humtime");
  p.biotime = r.get_real("climparams", "biotime");
  p.humfrac = r.get_real("climparams", "humfrac");
  p.eddydif = r.get_real("climparams", "eddydif");
  p.ConrefT = r.get_real("climparams", "ConrefT");
  p.rev0 = r.get_real("climparams", "rev0");
  p.revC = r.get_real("climparams", "revC");
  p.niterclim = r.get_int("climparams", "niterclim");
  p.forCO2 = r.get_real("climparams", "forCO2");
  p.otherforcefac = r.get_real("climparams", "otherforcefac");
  p.outrad = r.get_real("climparams", "outrad");
  p.secyr = r.get_real("climparams", "secyr");
  p.seasurf = r.get_real("climparams", "seasurf");
  p.heatcap = r.get_real("climparams", "heatcap");
  p.freqclim = r.get_int("climparams", "freqclim");
  p.g_emiss_global = r.get_real("climparams", "g_emiss_global");
  p.emiss_share = r.get_real("climparams", "emiss_share");
  // nshocks gives the common length of a_0, b_0, shockexponent1 and shockexponent2.
  p.nshocks = r.get_int("climshockparams", "nshocks");
  // Nine is the least that works because positions 1 to 9 of each of the four vectors are assigned
  // below without a further test.
  if (p.nshocks < 9) r.fail("climshockparams", "nshocks", "must be at least 9, got " + std::to_string(p.nshocks));
  if (p.nshocks > max_numbered_size)
    r.fail("climshockparams", "nshocks",
           "must be at most " + std::to_string(max_numbered_size) + ", got " +
               std::to_string(p.nshocks) + " (only positions 1 .. 9 can be given)");
  sized(p.a_0, p.nshocks);
  // The digit in the key is the position in the vector: "a3_0" fills a_0(3), and "b3_0" below
  // fills b_0(3).
  p.a_0(1) = r.get_real("climshockparams", "a1_0");
  p.a_0(2) = r.get_real("climshockparams", "a2_0");
  p.a_0(3) = r.get_real("climshockparams", "a3_0");
  p.a_0(4) = r.get_real("climshockparams", "a4_0");
  p.a_0(5) = r.get_real("climshockparams", "a5_0");
  p.a_0(6) = r.get_real("climshockparams", "a6_0");
  p.a_0(7) = r.get_real("climshockparams", "a7_0");
  p.a_0(8) = r.get_real("climshockparams", "a8_0");
  p.a_0(9) = r.get_real("climshockparams", "a9_0");
  sized(p.b_0, p.nshocks);
  p.b_0(1) = r.get_real("climshockparams", "b1_0");
  p.b_0(2) = r.get_real("climshockparams", "b2_0");
  p.b_0(3) = r.get_real("climshockparams", "b3_0");
  p.b_0(4) = r.get_real("climshockparams", "b4_0");
  p.b_0(5) = r.get_real("climshockparams", "b5_0");
  p.b_0(6) = r.get_real("climshockparams", "b6_0");
  p.b_0(7) = r.get_real("climshockparams", "b7_0");
  p.b_0(8) = r.get_real("climshockparams", "b8_0");
  p.b_0(9) = r.get_real("climshockparams", "b9_0");
  // In these keys the first number is the position and the last one picks the vector:
  // "shockexponent3_1" fills shockexponent1(3), while "shockexponent3_2" fills shockexponent2(3).
  // Swapping the two numbers would still name existing keys in some cases, such as 1_2 and 2_1, so
  // a mix-up would raise no error.
  sized(p.shockexponent1, p.nshocks);
  p.shockexponent1(1) = r.get_real("climshockparams", "shockexponent1_1");
  p.shockexponent1(2) = r.get_real("climshockparams", "shockexponent2_1");
  p.shockexponent1(3) = r.get_real("climshockparams", "shockexponent3_1");
  p.shockexponent1(4) = r.get_real("climshockparams", "shockexponent4_1");
  p.shockexponent1(5) = r.get_real("climshockparams", "shockexponent5_1");
  p.shockexponent1(6) = r.get_real("climshockparams", "shockexponent6_1");
  p.shockexponent1(7) = r.get_real("climshockparams", "shockexponent7_1");
  p.shockexponent1(8) = r.get_real("climshockparams", "shockexponent8_1");
  p.shockexponent1(9) = r.get_real("climshockparams", "shockexponent9_1");
  sized(p.shockexponent2, p.nshocks);
  p.shockexponent2(1) = r.get_real("climshockparams", "shockexponent1_2");
  p.shockexponent2(2) = r.get_real("climshockparams", "shockexponent2_2");
  p.shockexponent2(3) = r.get_real("climshockparams", "shockexponent3_2");
  p.shockexponent2(4) = r.get_real("climshockparams", "shockexponent4_2");
  p.shockexponent2(5) = r.get_real("climshockparams", "shockexponent5_2");
  p.shockexponent2(6) = r.get_real("climshockparams", "shockexponent6_2");
  p.shockexponent2(7) = r.get_real("climshockparams", "shockexponent7_2");
  p.shockexponent2(8) = r.get_real("climshockparams", "shockexponent8_2");
  p.shockexponent2(9) = r.get_real("climshockparams", "shockexponent9_2");
  p.A0 = r.get_real("inits", "A0");
  p.LS0 = r.get_real("inits", "LS0");
  p.W10 = r.get_real("inits", "W10");
  p.W20 = r.get_real("inits", "W20");
  p.L0 = r.get_real("inits", "L0");
  p.w0 = r.get_real("inits", "w0");
  p.K0 = r.get_real("inits", "K0");
  p.bankmarkup_init = r.get_real("inits", "bankmarkup_init");
  // A0_en and A0_ef are read as integers, whereas A0 above is read as a real: 1.0 is accepted for
  // A0 but refused for these two.
  p.A0_en = r.get_int("inits", "A0_en");
  p.A0_ef = r.get_int("inits", "A0_ef");
  p.K_ge0_perc = r.get_real("inits", "K_ge0_perc");
  p.pf0 = r.get_real("inits", "pf0");
  p.mi_en0 = r.get_real("inits", "mi_en0");
  p.A_de0 = r.get_real("inits", "A_de0");
  p.EM0 = r.get_real("inits", "EM0");
  p.CF_ge0 = r.get_real("inits", "CF_ge0");
  p.t_CO2_0 = r.get_real("inits", "t_CO2_0");
  p.t_CO2_en_0 = r.get_real("inits", "t_CO2_en_0");
  p.r_base = r.get_real("inits", "r_base");
  p.d_Am_init = r.get_real("inits", "d_Am_init");
  p.D_h0 = r.get_real("inits", "D_h0");
  p.NW_b0 = r.get_real("inits", "NW_b0");
  p.pm = r.get_real("inits", "pm");
  p.D_e0 = r.get_real("inits", "D_e0");
  p.Emiss_yearly_0 = r.get_real("climinits", "Emiss_yearly_0");
  p.Cum_emissions_0 = r.get_real("climinits", "Cum_emissions_0");
  p.T_0_cumemiss = r.get_real("climinits", "T_0_cumemiss");
  p.Con00 = r.get_real("climinits", "Con00");
  // Computed, not read from the file, so both factors must already be in place: Con00 from the
  // line above and laydep(1) from "climparams". With Con00 = 2 and laydep(1) = 50 it becomes 100.
  p.Conref = p.Con00 * p.laydep(1);
  p.NPP0 = r.get_real("climinits", "NPP0");
  p.Cat0 = r.get_real("climinits", "Cat0");
  p.Catinit0 = r.get_real("climinits", "Catinit0");
  // These vectors have ndep entries like laydep, and the keys again reach only the first five;
  // further positions stay 0.
  sized(p.Honinit0, p.ndep);
  sized(p.Coninit0, p.ndep);
  sized(p.Toninit0, p.ndep);
  // The first digit in the key names the set and the second the position: "Honinit03" fills
  // Honinit0(3), and "Honinit13" further down fills Honinit1(3).
  p.Honinit0(1) = r.get_real("climinits", "Honinit01");
  p.Honinit0(2) = r.get_real("climinits", "Honinit02");
  p.Honinit0(3) = r.get_real("climinits", "Honinit03");
  p.Honinit0(4) = r.get_real("climinits", "Honinit04");
  p.Honinit0(5) = r.get_real("climinits", "Honinit05");
  p.Coninit0(1) = r.get_real("climinits", "Coninit01");
  p.Coninit0(2) = r.get_real("climinits", "Coninit02");
  p.Coninit0(3) = r.get_real("climinits", "Coninit03");
  p.Coninit0(4) = r.get_real("climinits", "Coninit04");
  p.Coninit0(5) = r.get_real("climinits", "Coninit05");
  p.Toninit0(1) = r.get_real("climinits", "Toninit01");
  p.Toninit0(2) = r.get_real("climinits", "Toninit02");
  p.Toninit0(3) = r.get_real("climinits", "Toninit03");
  p.Toninit0(4) = r.get_real("climinits", "Toninit04");
  p.Toninit0(5) = r.get_real("climinits", "Toninit05");
  // Has no key of its own: it copies position 1 of Toninit0, so it must come after that vector is
  // filled. A file that changes Toninit01 changes both.
  p.Tmixedinit0 = p.Toninit0(1);
  p.biominit0 = r.get_real("climinits", "biominit0");
  p.huminit0 = r.get_real("climinits", "huminit0");
  p.Catinit1 = r.get_real("climinits", "Catinit1");
  // The second set has the same shape as the first and its own keys; nothing is carried over from
  // the first set when one is missing.
  sized(p.Honinit1, p.ndep);
  sized(p.Coninit1, p.ndep);
  sized(p.Toninit1, p.ndep);
  p.Honinit1(1) = r.get_real("climinits", "Honinit11");
  p.Honinit1(2) = r.get_real("climinits", "Honinit12");
  p.Honinit1(3) = r.get_real("climinits", "Honinit13");
  p.Honinit1(4) = r.get_real("climinits", "Honinit14");
  p.Honinit1(5) = r.get_real("climinits", "Honinit15");
  p.Coninit1(1) = r.get_real("climinits", "Coninit11");
  p.Coninit1(2) = r.get_real("climinits", "Coninit12");
  p.Coninit1(3) = r.get_real("climinits", "Coninit13");
  p.Coninit1(4) = r.get_real("climinits", "Coninit14");
  p.Coninit1(5) = r.get_real("climinits", "Coninit15");
  p.Toninit1(1) = r.get_real("climinits", "Toninit11");
  p.Toninit1(2) = r.get_real("climinits", "Toninit12");
  p.Toninit1(3) = r.get_real("climinits", "Toninit13");
  p.Toninit1(4) = r.get_real("climinits", "Toninit14");
  p.Toninit1(5) = r.get_real("climinits", "Toninit15");
  // Derived in the same way as Tmixedinit0, here from the second set, and so placed after
  // Toninit1(1) is read.
  p.Tmixedinit1 = p.Toninit1(1);
  p.biominit1 = r.get_real("climinits", "biominit1");
  p.huminit1 = r.get_real("climinits", "huminit1");
  // Flags are integers, not JSON booleans: true is refused with "got a boolean". Any int is
  // accepted here, not just 0 and 1.
  p.flag_shockexperiment = r.get_int("flags", "flag_shockexperiment");
  p.flag_exogenousshocks = r.get_int("flags", "flag_exogenousshocks");
  p.flag_cum_emissions = r.get_int("flags", "flag_cum_emissions");
  p.flag_tax_CO2 = r.get_int("flags", "flag_tax_CO2");
  p.flag_capshocks = r.get_int("flags", "flag_capshocks");
  p.flag_outputshocks = r.get_int("flags", "flag_outputshocks");
  p.flag_inventshocks = r.get_int("flags", "flag_inventshocks");
  p.flag_encapshocks = r.get_int("flags", "flag_encapshocks");
  p.flag_popshocks = r.get_int("flags", "flag_popshocks");
  p.flag_energyshocks = r.get_int("flags", "flag_energyshocks");
  p.flag_demandshocks = r.get_int("flags", "flag_demandshocks");
  p.flag_RDshocks = r.get_int("flags", "flag_RDshocks");
  p.flag_prodshocks1 = r.get_int("flags", "flag_prodshocks1");
  p.flag_prodshocks2 = r.get_int("flags", "flag_prodshocks2");
  p.flag_share_END = r.get_int("flags", "flag_share_END");
  p.flag_energy_exp = r.get_int("flags", "flag_energy_exp");
  p.flagbailout = r.get_int("flags", "flagbailout");
  p.flag_entry = r.get_int("flags", "flag_entry");
  p.flag_nonCO2_force = r.get_int("flags", "flag_nonCO2_force");
  p.flag_validation = r.get_int("flags", "flag_validation");
  p.flag_inventories = r.get_int("flags", "flag_inventories");
  p.flag_scrap_age = r.get_int("flags", "flag_scrap_age");
  p.flag_uniformshocks = r.get_int("flags", "flag_uniformshocks");
  p.flag_desc = r.get_int("flags", "flag_desc");
  // Top-level arrays, one number per position up to N1 and N2. They may be longer than that, so
  // one file can serve runs with fewer firms, but raising N1 or N2 beyond the array length stops
  // the run with a message giving both numbers.
  r.get_array("shocks_kfirms", p.N1, p.shocks_kfirms, "N1");
  r.get_array("shocks_cfirms", p.N2, p.shocks_cfirms, "N2");
  // Also at the top level, beside the groups. As the last value read, it is reported as missing or
  // mistyped only once everything before it has been accepted.
  p.shock_scalar = r.get_top_real("shock_scalar");
}

}  // namespace tarvo
