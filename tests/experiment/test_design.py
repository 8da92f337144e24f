"""Experiment files: variants, seeds, collected columns, the parameter file of each variant."""

import hashlib
import json
import os
import unittest

import support
from tarvo_experiment import design, results

BASE = """{
 "params": [{"T": 30, "mi1": 0.04, "tiny": 0.0000010, "big": 1E+3, "N1": 50}],
 "flags": [{"flag_tax_CO2": 0, "flag_validation": 0, "flag_shockexperiment": 0,
            "flag_exogenousshocks": 0}],
 "shocks_kfirms": [0.5, 0.25],
 "shock_scalar": 1.0
}
"""


class DesignCase(support.TempCase):
    def setUp(self):
        super().setUp()
        self.write("base.json", BASE)

    def load(self, text, name="exp.toml"):
        return design.load(self.write(name, 'base = "base.json"\n' + text))

    def fails(self, text, message, name="exp.toml"):
        with self.assertRaises(design.DesignError) as c:
            self.load(text, name)
        self.assertEqual(str(c.exception), message)


class Variants(DesignCase):
    def test_grid_is_every_combination_last_key_fastest(self):
        d = self.load('seeds = [1]\n[grid]\n"params.mi1" = [0.04, 0.1]\n'
                      'flags.flag_tax_CO2 = [0, 2, 3]\n')
        self.assertEqual([v.name for v in d.variants], [
            "mi1=0.04+flag_tax_CO2=0", "mi1=0.04+flag_tax_CO2=2", "mi1=0.04+flag_tax_CO2=3",
            "mi1=0.1+flag_tax_CO2=0", "mi1=0.1+flag_tax_CO2=2", "mi1=0.1+flag_tax_CO2=3"])
        self.assertEqual(d.variants[4].changes, {"params.mi1": 0.1, "flags.flag_tax_CO2": 2})
        self.assertEqual(d.varied_keys, ["params.mi1", "flags.flag_tax_CO2"])

    def test_grid_names_use_the_whole_key_when_two_groups_share_a_name(self):
        self.write("base.json", BASE.replace('"tiny"', '"flag_tax_CO2"'))
        d = self.load('seeds = [1]\n[grid]\n"params.flag_tax_CO2" = [1]\n'
                      '"flags.flag_tax_CO2" = [2]\n')
        self.assertEqual(d.variants[0].name, "params.flag_tax_CO2=1+flags.flag_tax_CO2=2")

    def test_list_of_named_variants_and_no_variants(self):
        d = self.load('seeds = [1]\n[[variants]]\nname = "base"\n[[variants]]\n'
                      'name = "markup"\nset = { params.mi1 = 0.1, shock_scalar = 2 }\n')
        self.assertEqual([(v.name, v.changes) for v in d.variants],
                         [("base", {}), ("markup", {"params.mi1": 0.1, "shock_scalar": 2})])
        self.assertEqual(d.varied_keys, ["params.mi1", "shock_scalar"])
        self.assertEqual(self.load("seeds = [1]\n").variants[0].name, "base")

    def test_json_file_reads_like_toml(self):
        path = self.write("exp.json", json.dumps({
            "base": "base.json", "set": {"params.T": 5},
            "grid": {"params": {"mi1": [0.04, 0.1]}}, "seeds": {"first": 3, "count": 2}}))
        d = design.load(path)
        self.assertEqual([v.name for v in d.variants], ["mi1=0.04", "mi1=0.1"])
        self.assertEqual(d.seeds, [3, 4])
        self.assertEqual(d.common, {"params.T": 5})
        self.assertEqual(d.name, "exp")

    def test_errors(self):
        cases = [
            ("seeds = [1]\nbogus = 1\n",
             'exp.toml: unknown key "bogus" (known: base, collect, fulloutput, grid, program, '
             'seed, set, slurm, variants)'.replace("seed, ", "seeds, ")),
            ("seeds = [1]\n[set]\nparams.mu1 = 0.1\n",
             'exp.toml: set: key "params.mu1" is not in the base parameter file'),
            ("seeds = [1]\n[set]\nnogroup.T = 1\n",
             'exp.toml: set: key "nogroup.T" is not in the base parameter file'),
            ("seeds = [1]\n[set]\n\"params.T\" = true\n",
             'exp.toml: set: key "params.T": a parameter value cannot be true or false, '
             'got true'),
            ("seeds = [1]\n[set]\n\"params.T\" = \"20\"\n",
             'exp.toml: set: key "params.T": not a number, got "20"'),
            ("seeds = [1]\n[set]\nshocks_kfirms = 1\n",
             'exp.toml: set: key "shocks_kfirms" takes a list of numbers'),
            ("seeds = [1]\n[grid]\n\"params.mi1\" = 0.1\n",
             'exp.toml: grid: key "params.mi1" needs a list of values'),
            ("seeds = [1]\n[grid]\n\"params.mi1\" = [0.1, 0.1]\n",
             'exp.toml: grid: key "params.mi1" repeats a value'),
            ("seeds = [1]\ngrid = { \"params.mi1\" = [1] }\n[[variants]]\nname = \"a\"\n",
             'exp.toml: give either "variants" or "grid", not both'),
            ("seeds = [1]\n[[variants]]\nname = \"a b\"\n",
             'exp.toml: variant name "a b": use 1 to 120 letters, digits and _ = + , - . '
             '(not starting with .)'),
            ("seeds = [1]\n[[variants]]\nname = \"a\"\n[[variants]]\nname = \"a\"\n",
             'exp.toml: variant name "a" is used twice'),
            ("seeds = [1]\n[[variants]]\nname = \"a\"\nchanges = {}\n",
             'exp.toml: variants[1]: unknown key "changes" (a variant has a name and a set)'),
            ("", 'exp.toml: "seeds" is missing (a list, or first with last or count)'),
            ("seeds = []\n", "exp.toml: seeds: no seeds"),
            ("seeds = [1, 0]\n",
             "exp.toml: seeds: a seed must be a whole number from 1 to 2147483647, got 0"),
            ("seeds = [2147483648]\n",
             "exp.toml: seeds: a seed must be a whole number from 1 to 2147483647, "
             "got 2147483648"),
            ("seeds = [3, 1, 3]\n", "exp.toml: seeds: seed 3 is given twice"),
            ("seeds = { first = 1 }\n", "exp.toml: seeds: give either last or count"),
            ("seeds = { first = 5, last = 4 }\n",
             "exp.toml: seeds: last must be a whole number not below first"),
            ("seeds = { first = 1, count = 0 }\n",
             "exp.toml: seeds: count must be a positive whole number"),
            ("seeds = [1]\nfulloutput = 2\n", 'exp.toml: "fulloutput" must be 0 or 1'),
            ("seeds = [1]\n[collect]\nfile = \"nope\"\n",
             'exp.toml: collect: file "nope" is not a result file (use one of ymc, out, '
             'resultsexp, shockpars, validation1)'),
            ("seeds = [1]\n[collect]\nfile = \"out\"\n",
             'exp.toml: collect: variant "base" does not write the out file (it writes: ymc)'),
            ("seeds = [1]\n[collect]\ncolumns = [\"t\"]\n",
             "exp.toml: collect: the period t is always collected; do not list it"),
            ("seeds = [1]\n[collect]\ncolumns = [\"cpi\", 6]\n",
             'exp.toml: collect: column 6 is listed twice'),
            ("seeds = [1]\n[collect]\nstats = [\"median\"]\n",
             "exp.toml: collect: stats must be a list of mean, last, min, max, sd"),
            ("seeds = [1]\n[slurm]\nchunk = 0\n",
             "exp.toml: slurm: chunk must be a positive whole number"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.fails(text, message)

    def test_unreadable_experiment_files_name_the_file(self):
        for name, text in [("exp.toml", "seeds = [1\n"), ("exp.json", '{"seeds": [1}')]:
            with self.subTest(name=name):
                with self.assertRaises(design.DesignError) as c:
                    design.load(self.write(name, text))
                self.assertTrue(str(c.exception).startswith(name + ": "), str(c.exception))

    def test_unknown_column_names_the_choices(self):
        with self.assertRaises(design.DesignError) as c:
            self.load('seeds = [1]\n[collect]\ncolumns = ["GDP"]\n')
        self.assertTrue(str(c.exception).startswith(
            'exp.toml: collect: "GDP" is not a column of the ymc file (names: GDP_r '))
        self.assertTrue(str(c.exception).endswith("; or 2 to 28)"))

    def test_missing_base_file(self):
        path = self.write("e.toml", 'base = "nowhere.json"\nseeds = [1]\n')
        with self.assertRaises(design.DesignError) as c:
            design.load(path)
        self.assertEqual(str(c.exception), "e.toml: base parameter file %s: No such file or "
                                           "directory" % os.path.join(self.tmp, "nowhere.json"))


class Seeds(DesignCase):
    def test_forms(self):
        for text, seeds in [("seeds = [5, 2, 9]", [5, 2, 9]),
                            ("seeds = { first = 3, last = 6 }", [3, 4, 5, 6]),
                            ("seeds = { count = 3 }", [1, 2, 3]),
                            ("seeds = { first = 10, count = 2 }", [10, 11])]:
            with self.subTest(text=text):
                self.assertEqual(self.load(text + "\n").seeds, seeds)

    def test_every_pair_once(self):
        d = self.load('seeds = { first = 1, last = 20 }\n[grid]\n"params.mi1" = [1, 2, 3]\n')
        pairs = [(v.name, s) for v, s in d.pairs()]
        self.assertEqual(len(pairs), 60)
        self.assertEqual(len(set(pairs)), 60)
        self.assertEqual(d.args(7), ["params.json", "-r", "run", "-s", "7", "-f", "0"])


class ParameterFile(DesignCase):
    def test_unchanged_numbers_keep_their_text_and_changes_are_applied(self):
        d = self.load('seeds = [1]\nset = { "params.T" = 20 }\n[[variants]]\nname = "m"\n'
                      'set = { params.mi1 = 1e-7, shocks_kfirms = [1, 2.5] }\n')
        text = d.params_text(d.variants[0])
        # the base file's own spelling of the numbers it keeps
        self.assertIn('"tiny": 0.0000010', text)
        self.assertIn('"big": 1E+3', text)
        self.assertIn('"N1": 50', text)
        self.assertIn('"T": 20', text)
        self.assertIn('"mi1": 1e-07', text)
        self.assertIn('"shocks_kfirms": [1, 2.5]', text)
        doc = json.loads(text)
        self.assertEqual(doc["params"][0]["mi1"], 1e-7)
        self.assertEqual(doc["flags"], json.loads(BASE)["flags"])
        self.assertEqual(d.params_sha256(d.variants[0]),
                         hashlib.sha256(text.encode()).hexdigest())

    def test_variant_change_overrides_the_common_one(self):
        d = self.load('seeds = [1]\nset = { "params.mi1" = 0.2 }\n[[variants]]\nname = "a"\n'
                      '[[variants]]\nname = "b"\nset = { "params.mi1" = 0.3 }\n')
        self.assertEqual([json.loads(d.params_text(v))["params"][0]["mi1"] for v in d.variants],
                         [0.2, 0.3])
        self.assertEqual([d.varied_value(v, "params.mi1") for v in d.variants], ["0.2", "0.3"])

    def test_the_design_survives_its_round_trip_to_a_worker(self):
        d = self.load('seeds = [4, 2]\n[grid]\n"params.mi1" = [0.5, 1]\n')
        back = design.Design.from_json(json.loads(json.dumps(d.to_json())))
        self.assertEqual([v.name for v in back.variants], [v.name for v in d.variants])
        self.assertEqual(back.seeds, [4, 2])
        for a, b in zip(d.variants, back.variants):
            self.assertEqual(d.params_text(a), back.params_text(b))


class Collect(DesignCase):
    def test_default_file_follows_the_flags(self):
        for flags, fulloutput, file in [
                ({}, 0, "ymc"), ({"flag_validation": 1}, 0, "validation1"),
                ({"flag_shockexperiment": 1}, 0, "resultsexp"), ({}, 1, "out")]:
            with self.subTest(flags=flags, fulloutput=fulloutput):
                text = "seeds = [1]\nfulloutput = %d\n" % fulloutput
                if flags:
                    text += "set = { %s }\n" % ", ".join(
                        '"flags.%s" = %d' % kv for kv in flags.items())
                d = self.load(text)
                self.assertEqual(d.collect_file, file)
                self.assertEqual(d.column_names, results.FILES[file][0][1:])

    def test_columns_by_name_or_position(self):
        d = self.load('seeds = [1]\n[collect]\ncolumns = ["cpi", 2, "Tmixed"]\n')
        self.assertEqual(d.columns, [5, 1, 27])
        self.assertEqual(d.column_names, ["cpi", "GDP_r", "Tmixed"])

    def test_every_file_has_its_number_of_columns(self):
        widths = {"ymc": 28, "out": 34, "resultsexp": 74, "shockpars": 19, "validation1": 55}
        for file, (names, _) in results.FILES.items():
            self.assertEqual(len(names), widths[file], file)
            self.assertEqual(len(set(names)), len(names), file)


class Rows(unittest.TestCase):
    def test_plain_rows_split_on_blanks(self):
        p = results.RowParser("ymc")
        line = "%60d" % 3 + "".join("%60.4f" % (k / 10) for k in range(27)) + "\n"
        self.assertEqual(p.split(line), ["3"] + ["%.4f" % (k / 10) for k in range(27)])

    def test_values_wider_than_their_field_touch_and_are_still_read(self):
        p = results.RowParser("out")
        wide = "1" * 30 + ".0000"  # 35 characters in a field of 30
        values = ["%.4f" % k for k in range(33)]
        values[0] = wide
        values[5] = "-" + wide
        values[7] = "-nan"
        values[8] = "inf"
        line = "%6d" % 12 + "".join("%30s" % v for v in values) + "\n"
        self.assertEqual(p.split(line), ["12"] + values)

    def test_unreadable_rows(self):
        p = results.RowParser("ymc")
        for line in ["", "garbage\n", "%60d" % 1 + "%60.4f" % 1.0 + "\n",
                     "%60d" % 1 + "".join("%60.4f" % 1 for _ in range(26)) + "x" * 60]:
            with self.subTest(line=line[:30]):
                self.assertIsNone(p.split(line))


if __name__ == "__main__":
    unittest.main()
