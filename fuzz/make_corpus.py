#!/usr/bin/env python3
"""Writes the seed corpus of the parameter-file fuzzer and the fuzzer's dictionary.

  fuzz/make_corpus.py

fuzz/corpus/ receives valid and broken parameter files, all derived from
params/baseline.json, and fuzz/corpus/expected.tsv the outcome the program must give for
each: the exit status and the one line it prints on standard output (empty for a run that
completes). The test tests/core/param_corpus_test.cpp runs the real program on every file
of the list. fuzz/params.dict receives the group and key names and a few telling values.
"""
import json
import os
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")

with open(os.path.join(ROOT, "params", "baseline.json")) as f:
    BASE = json.load(f)

GROUPS = ["params", "climparams", "climshockparams", "inits", "climinits", "flags"]
MEMBERS = GROUPS + ["shocks_kfirms", "shocks_cfirms", "shock_scalar"]


def doc(N1=3, N2=12, T=3):
    """The baseline with a small economy and shock arrays of the right length."""
    d = json.loads(json.dumps(BASE))
    d["params"][0].update(N1=N1, N2=N2, T=T)
    d["shocks_kfirms"] = d["shocks_kfirms"][:N1]
    d["shocks_cfirms"] = d["shocks_cfirms"][:N2]
    return d


def dumps(d):
    return json.dumps(d, separators=(",", ":"))


cases = []  # (file name, text, status, stdout line)


def add(name, d, status=1, line=""):
    text = d if isinstance(d, (str, bytes)) else dumps(d)
    cases.append((name, text, status, line))


def edited(f, **size):
    d = doc(**size)
    f(d)
    return d


def key_msg(group, key, what):
    return 'parameter file: "%s" key "%s": %s' % (group, key, what)


# ---- files the program accepts ----------------------------------------------------------
add("valid_small.json", doc(), 0)
add("valid_baseline_sizes.json", doc(N1=50, N2=200, T=2), 0)


def extras(d):
    d["params"].append({"N1": "ignored"})           # only the first object is read
    d["params"][0]["not_a_key"] = [1, 2, 3]          # unknown keys are passed over
    d["shocks_kfirms"] = d["shocks_kfirms"] + [0.5, 0.5]  # longer than N1
    d["inits"][0]["A0_en"] = 1                       # an integer read as a double
    d["extra_member"] = {"a": 1}


add("valid_extras.json", edited(extras), 0)
add("valid_ndep6_no_climate_box.json",
    edited(lambda d: d["climparams"][0].update(ndep=6)), 0)
add("valid_validation.json",
    edited(lambda d: d["flags"][0].update(flag_validation=1)), 0)
add("valid_shock_experiment.json",
    edited(lambda d: d["flags"][0].update(flag_shockexperiment=1)), 0)

# ---- not JSON -----------------------------------------------------------------------------
PARSE = "Parsing of input file failed!"
small = dumps(doc())
add("notjson_brace.json", "{", 1, PARSE)
add("notjson_empty.json", "", 1, PARSE)
add("notjson_truncated.json", small[: len(small) // 2], 1, PARSE)
add("notjson_trailing_comma.json", small[:-1] + ",}", 1, PARSE)
add("notjson_comment.json", "// parameters\n" + small, 1, PARSE)
add("notjson_nan.json", small.replace('"shock_scalar":', '"shock_scalar":NaN,"x":', 1), 1,
    PARSE)
add("notjson_single_quotes.json", small.replace('"T":3', "'T':3", 1), 1, PARSE)
add("notjson_two_documents.json", small + small, 1, PARSE)
add("notjson_bom.json", b"\xef\xbb\xbf" + small.encode(), 1, PARSE)
add("notjson_binary.json", bytes(range(256)), 1, PARSE)

# ---- malformed: a group, member or key missing or of the wrong type ---------------------------
add("malformed_root_array.json", "[1,2,3]", 1, "parameter file: must hold one JSON object")
for g in MEMBERS:
    add("malformed_missing_%s.json" % g, edited(lambda d, g=g: d.pop(g)), 1,
        'parameter file: "%s": missing' % g)
GROUP_SHAPE = "must be an array whose first element is an object"
add("malformed_params_object.json", edited(lambda d: d.update(params=d["params"][0])), 1,
    'parameter file: "params": ' + GROUP_SHAPE)
add("malformed_flags_empty.json", edited(lambda d: d.update(flags=[])), 1,
    'parameter file: "flags": ' + GROUP_SHAPE)
add("malformed_inits_numbers.json", edited(lambda d: d.update(inits=[1, 2])), 1,
    'parameter file: "inits": ' + GROUP_SHAPE)
for g, k in [("params", "mi1"), ("params", "N1"), ("climparams", "laydep3"),
             ("climparams", "emiss_share"), ("climshockparams", "shockexponent9_2"),
             ("inits", "D_e0"), ("climinits", "Toninit15"), ("flags", "flag_desc")]:
    add("malformed_missing_%s_%s.json" % (g, k), edited(lambda d, g=g, k=k: d[g][0].pop(k)),
        1, key_msg(g, k, "missing"))

FRACTION = "must be an integer number, got a number with a fraction or exponent"
wrong = [
    ("params", "N1", 200.0, FRACTION),
    ("params", "T", "6e2", FRACTION),                  # written as a number, see below
    ("params", "N2", 3000000000, "must be an integer number, got an integer out of range"),
    ("climparams", "ndep", "5", "must be an integer number, got a string"),
    ("flags", "flag_tax_CO2", None, "must be an integer number, got null"),
    ("inits", "A0_en", 1.5, FRACTION),
    ("params", "mi1", "0.04", "must be a number, got a string"),
    ("inits", "K0", True, "must be a number, got a boolean"),
    ("climinits", "Con00", [1.0], "must be a number, got an array"),
    ("climshockparams", "a1_0", {"v": 1}, "must be a number, got an object"),
    ("climparams", "laydep5", None, "must be a number, got null"),
]
for g, k, v, what in wrong:
    d = doc()
    d[g][0][k] = v
    text = dumps(d)
    if (g, k) == ("params", "T"):
        text = text.replace('"T":"6e2"', '"T":6e2')
    add("malformed_type_%s_%s.json" % (g, k), text, 1, key_msg(g, k, what))

add("malformed_shocks_kfirms_short.json", edited(lambda d: d["shocks_kfirms"].pop()), 1,
    'parameter file: "shocks_kfirms": holds 2 numbers, needs at least N1 = 3')
add("malformed_shocks_cfirms_short.json",
    edited(lambda d: d.update(shocks_cfirms=d["shocks_cfirms"][:5])), 1,
    'parameter file: "shocks_cfirms": holds 5 numbers, needs at least N2 = 12')
add("malformed_shocks_cfirms_element.json",
    edited(lambda d: d["shocks_cfirms"].__setitem__(3, "0.1")), 1,
    'parameter file: "shocks_cfirms": element 4 must be a number, got a string')
add("malformed_shocks_kfirms_object.json", edited(lambda d: d.update(shocks_kfirms={})), 1,
    'parameter file: "shocks_kfirms": must be an array of numbers')
add("malformed_shock_scalar_string.json", edited(lambda d: d.update(shock_scalar="1")), 1,
    'parameter file: "shock_scalar": must be a number, got a string')
# a size far beyond the file's arrays is refused without taking memory for it
add("malformed_N1_huge.json", edited(lambda d: d["params"][0].update(N1=2000000000)), 1,
    'parameter file: "shocks_kfirms": holds 3 numbers, needs at least N1 = 2000000000')
add("malformed_ndep_4.json", edited(lambda d: d["climparams"][0].update(ndep=4)), 1,
    key_msg("climparams", "ndep", "must be at least 5, got 4"))
add("malformed_nshocks_8.json", edited(lambda d: d["climshockparams"][0].update(nshocks=8)),
    1, key_msg("climshockparams", "nshocks", "must be at least 9, got 8"))
add("malformed_ndep_huge.json",
    edited(lambda d: d["climparams"][0].update(ndep=500000000)), 1,
    key_msg("climparams", "ndep",
            "must be at most 1000, got 500000000 (only laydep1 .. laydep5 can be given)"))
add("malformed_nshocks_huge.json",
    edited(lambda d: d["climshockparams"][0].update(nshocks=2147483647)), 1,
    key_msg("climshockparams", "nshocks",
            "must be at most 1000, got 2147483647 (only positions 1 .. 9 can be given)"))

# ---- well formed, but values the model cannot run with ---------------------------------------
unusable = [
    ("params", "N1", 1, "must be at least 2, got 1 (the initial machines come from other "
     "K-firms)"),
    ("params", "N2", 0, "must be at least 2, got 0"),
    ("params", "T", 0, "must be at least 1, got 0"),
    ("climparams", "freqclim", 0, "must be at least 1, got 0"),
    ("climparams", "niterclim", -1, "must be at least 0, got -1"),
    ("params", "agemax", -0.5, "must be at least 0, got -0.5 (the initial machine ages are "
     "drawn in 1 .. 1 + agemax)"),
]
for g, k, v, what in unusable:
    d = doc()
    if (g, k) == ("params", "N2"):
        d["shocks_cfirms"] = []
    d[g][0][k] = v
    add("unusable_%s_%s.json" % (g, k), d, 1, key_msg(g, k, what))


def climate_box_runs(d):
    d["params"][0]["T"] = 10
    d["climparams"][0]["t_start_climbox"] = 4


def laydep6(d):
    climate_box_runs(d)
    d["climparams"][0]["ndep"] = 6


def laydep2_zero(d):
    climate_box_runs(d)
    d["climparams"][0]["laydep2"] = 0.0


def start_too_early(d):
    climate_box_runs(d)
    d["climparams"][0]["t_start_climbox"] = 2


def one_solver_step(d):
    climate_box_runs(d)
    d["climparams"][0]["niterclim"] = 1


add("unusable_laydep6.json", edited(laydep6), 1,
    key_msg("climparams", "laydep6", "must be positive for every layer up to ndep = 6 (only "
            "laydep1 .. laydep5 can be given)"))
add("unusable_laydep2.json", edited(laydep2_zero), 1,
    key_msg("climparams", "laydep2", "must be positive for every layer up to ndep = 5"))
add("unusable_t_start_climbox.json", edited(start_too_early), 1,
    key_msg("climparams", "t_start_climbox", "must be at least freqclim = 4, got 2 (the first "
            "climate step would run on unset previous-step values)"))
add("unusable_niterclim.json", edited(one_solver_step), 1,
    key_msg("climparams", "niterclim", "must be at least 2, got 1 (the climate box takes at "
            "least one solver step)"))


def tax_base(d):
    d["flags"][0]["flag_tax_CO2"] = 1
    d["climparams"][0]["freqclim"] = 2


add("unusable_tax_base.json", edited(tax_base), 1,
    "parameter file: flag_tax_CO2 = 1 with freqclim = 2: the carbon tax would be indexed to a "
    "price or GDP base that is set only at the end of period 2 (freqclim must be at least 3)")
add("unusable_K0_small.json", edited(lambda d: d["inits"][0].update(K0=10.0)), 1,
    "parameter file: K0 / (1 + agemax) / dim_mach must be above 0.5, got 0.47619 (the initial "
    "replacement investment would round to no machine)")


def machines_never_placed(d):
    d["params"][0]["dim_mach"] = 1e-300


add("unusable_machines_per_firm.json", edited(machines_never_placed), 1,
    "parameter file: K0 / dim_mach must be below 2^53 machines, got 1.5e+303 (the initial "
    "machines could never all be placed)")


# ---- write ----------------------------------------------------------------------------------
def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    os.makedirs(CORPUS)
    names = set()
    with open(os.path.join(CORPUS, "expected.tsv"), "w") as lst:
        lst.write("# file\tstatus\tthe line on standard output (written by fuzz/make_corpus.py)\n")
        for name, text, status, line in cases:
            assert name not in names, name
            names.add(name)
            data = text if isinstance(text, bytes) else text.encode()
            with open(os.path.join(CORPUS, name), "wb") as f:
                f.write(data)
            lst.write("%s\t%d\t%s\n" % (name, status, line))
    tokens = set()
    for g in MEMBERS:
        tokens.add('"%s"' % g)
        v = BASE[g]
        if isinstance(v, list) and v and isinstance(v[0], dict):
            tokens.update('"%s"' % k for k in v[0])
    values = ["0", "1", "-1", "2", "5", "9", "0.5", "1e308", "-1e308", "1e-320", "2147483647",
              "2147483648", "-2147483648", "9007199254740993", "1.0", "6e2", "null", "true",
              "false", "[]", "{}", "[{}]", '""', ":", ",", "[{", "}]"]
    with open(os.path.join(ROOT, "fuzz", "params.dict"), "w") as f:
        f.write("# libFuzzer dictionary of the parameter file (written by fuzz/make_corpus.py)\n")
        for k, t in enumerate(sorted(tokens)):
            f.write("key%d=%s\n" % (k, json.dumps(t)))
        for k, t in enumerate(values):
            f.write("value%d=%s\n" % (k, json.dumps(t)))
    print("%d files in %s" % (len(cases), os.path.relpath(CORPUS, ROOT)))


if __name__ == "__main__":
    main()
