"""The reader: a small file per format, the markers, rows without a final newline, values
that touch, run folders, and the files of a real run."""
import math
import os
import subprocess
import unittest

from fixtures import (TempFolder, aggregate_row, firm_rows, program, run_folder,
                      small_parameters, write)

from tarvo import ReadError, find_runs, load_run, read_file
from tarvo.reader import parse


def nan(x):
    return isinstance(x, float) and math.isnan(x)


class AggregateFiles(unittest.TestCase):
    # (kind, file name, number of columns, name of the last column, decimals)
    CASES = [
        ("out", "out_r_1.txt", 34, "CreditDemand_all", 4),
        ("ymc", "ymc_r_1.txt", 28, "Tmixed", 4),
        ("resultsexp", "resultsexp_r_1.txt", 74, "wage_share", 10),
        ("shockpars", "shockpars_r_1.txt", 19, "X_b9", 10),
        ("validation1", "validation1_1.txt", 55, "Balance_f_to_GDP", 10),
    ]

    def test_every_format_gives_named_columns(self):
        for kind, name, count, last, decimals in self.CASES:
            with self.subTest(kind=kind), TempFolder() as d:
                # column c holds c + row / 10 (c = 2 .. count), written with the file's decimals
                text = "".join(aggregate_row(kind, t, [f"{c + t / 10:.{decimals}f}"
                                                       for c in range(2, count + 1)])
                               for t in (1, 2, 3))
                write(d, name, text)
                table = read_file(os.path.join(d, name))
                self.assertEqual(table.kind, kind)
                self.assertEqual(len(table.names), count)
                self.assertEqual(table.names[0], "t")
                self.assertEqual(table.names[-1], last)
                self.assertEqual(table["t"], [1.0, 2.0, 3.0])
                self.assertEqual(table[table.names[1]], [2.1, 2.2, 2.3])
                self.assertEqual(table[last], [count + 0.1, count + 0.2, count + 0.3])
                self.assertEqual(len(table.rows()), 3)

    def test_named_columns_are_the_right_ones(self):
        # ymc column 2 is real GDP, 7 gross inflation, 24 the green share
        texts = [f"{c}.0000" for c in range(2, 29)]
        table = parse(aggregate_row("ymc", 1, texts), "ymc")
        self.assertEqual(table["GDP_r"], [2.0])
        self.assertEqual(table["inflation_gross"], [7.0])
        self.assertEqual(table["green_share"], [24.0])
        self.assertEqual(table.meaning("green_share"),
                         ("share of energy demand met by green plants", "fraction"))

    def test_non_finite_and_negative_values(self):
        texts = ["-12.5000", "inf", "-inf", "nan", "-nan"] + ["0.0000"] * 28
        table = parse(aggregate_row("out", 7, texts), "out")
        self.assertEqual(table["t"], [7.0])
        self.assertEqual(table["GDP_n"], [-12.5])
        self.assertEqual(table["GDP_r"], [math.inf])
        self.assertEqual(table["Investment_r"], [-math.inf])
        self.assertTrue(nan(table["Q1tot"][0]) and nan(table["Q2tot"][0]))

    def test_a_value_longer_than_its_field_touches_its_neighbour(self):
        wide = "1" * 25 + ".5000"  # 30 characters: no blank before it in the out file
        texts = ["3.0000", wide, "-7.2500"] + ["0.0000"] * 30
        line = aggregate_row("out", 1, texts)
        self.assertIn("3.0000" + wide + " ", line)
        table = parse(line, "out")
        self.assertEqual(table["GDP_n"], [3.0])
        self.assertEqual(table["GDP_r"], [float(wide)])
        self.assertEqual(table["Investment_r"], [-7.25])

    def test_faults_are_named_with_their_row(self):
        good = aggregate_row("ymc", 1, ["1.0000"] * 27)
        short = aggregate_row("ymc", 2, ["1.0000"] * 27)[:-61] + "\n"
        with self.assertRaisesRegex(ReadError, r"ymc_x_1.txt: row 2: 27 columns, expected 28"):
            parse(good + short, "ymc", name="ymc_x_1.txt")
        bad = aggregate_row("ymc", 2, ["1.0000"] * 26 + ["1.00x0"])
        with self.assertRaisesRegex(ReadError, r"row 2: cannot read '1.00x0'"):
            parse(good + bad, "ymc")
        # three decimals where the file has four: not this file's form
        with self.assertRaisesRegex(ReadError, r"cannot read"):
            parse(aggregate_row("ymc", 1, ["1.000"] * 27), "ymc")

    def test_an_empty_file_has_no_rows(self):
        table = parse("", "ymc")
        self.assertEqual(len(table), 0)
        self.assertEqual(len(table.names), 28)


class FirmFiles(unittest.TestCase):
    def test_rows_without_a_final_newline_and_the_nan_marker(self):
        # the A1 file: rows from period 201, NaN for a K-firm without clients
        text = firm_rows("A1", [["0.1000", "NaN", "-0.2500"],
                                ["NaN", "0.0000", "1.5000"],
                                ["0.3000", "0.4000", "NaN"]])
        self.assertFalse(text.endswith("\n"))
        table = parse(text, "A1")
        self.assertEqual(table.names, ["t", "i1", "i2", "i3"])
        self.assertEqual(table["t"], [201.0, 202.0, 203.0])
        self.assertEqual(table["i1"][0], 0.1)
        self.assertTrue(nan(table["i2"][0]) and nan(table["i1"][1]) and nan(table["i3"][2]))
        self.assertEqual(table["i3"][:2], [-0.25, 1.5])
        self.assertEqual(table.markers, {"NaN": [(0, "i2"), (1, "i1"), (2, "i3")]})

    def test_the_na_marker_of_the_validation_files(self):
        text = firm_rows("validation2", [["12.0000000000", "NA"], ["NA", "3.5000000000"]])
        table = parse(text, "validation2")
        self.assertEqual(table.names, ["t", "j1", "j2"])
        self.assertEqual(table["t"], [50.0, 100.0])  # every 50 periods
        self.assertEqual(table["j1"][0], 12.0)
        self.assertTrue(nan(table["j2"][0]) and nan(table["j1"][1]))
        self.assertEqual(table.markers, {"NA": [(0, "j2"), (1, "j1")]})

    def test_the_integer_zero_of_a_leaving_firm_in_deb2all(self):
        text = firm_rows("Deb2all", [["0", "0.0000", "250.1250"]])
        table = parse(text, "Deb2all")
        self.assertEqual([table[n][0] for n in ("j1", "j2", "j3")], [0.0, 0.0, 250.125])
        self.assertEqual(table.markers, {"0": [(0, "j1")]})  # the written 0.0000 is a value

    def test_growth_rates_after_no_sales(self):
        text = firm_rows("validation12", [["inf", "-nan", "0.5000000000"]])
        table = parse(text, "validation12")
        self.assertEqual(table["i1"], [math.inf])
        self.assertTrue(nan(table["i2"][0]))
        self.assertEqual(table.markers, {})

    def test_banks_and_an_empty_file(self):
        table = parse(firm_rows("NWBall", [[f"{b}.0000" for b in range(1, 11)]] * 2), "NWBall")
        self.assertEqual(table.names[1:], [f"b{b}" for b in range(1, 11)])
        self.assertEqual(table["t"], [1.0, 2.0])
        self.assertEqual(table["b10"], [10.0, 10.0])
        empty = parse("", "A2")  # a run of at most 200 periods
        self.assertEqual((len(empty), empty.names), (0, ["t"]))

    def test_rows_of_different_lengths_are_refused(self):
        text = firm_rows("NW1all", [["1.0000", "2.0000"], ["1.0000"]])
        with self.assertRaisesRegex(ReadError, "row 2: 1 fields, the first row has 2"):
            parse(text, "NW1all")

    def test_numpy_and_pandas_when_installed(self):
        table = parse(firm_rows("A2_all", [["1.0000", "2.0000"], ["3.0000", "4.0000"]]), "A2_all")
        try:
            import numpy
        except ImportError:
            self.skipTest("numpy is not installed")
        arrays = table.to_numpy()
        self.assertTrue(numpy.array_equal(arrays["j2"], numpy.array([2.0, 4.0])))
        try:
            import pandas  # noqa: F401
        except ImportError:
            return
        frame = table.to_pandas()
        self.assertEqual(list(frame.index), [1, 2])
        self.assertEqual(frame.loc[2, "j1"], 3.0)


class RunFolders(unittest.TestCase):
    def test_file_names_say_the_kind(self):
        with TempFolder() as d:
            write(d, "A1_all_base_1.txt", firm_rows("A1_all", [["1.0000"]]))
            write(d, "A1_base_1.txt", "")
            write(d, "notes.txt", "hello")
            self.assertEqual(read_file(os.path.join(d, "A1_all_base_1.txt")).kind, "A1_all")
            self.assertEqual(read_file(os.path.join(d, "A1_base_1.txt")).kind, "A1")
            with self.assertRaisesRegex(ReadError, "not a result file name"):
                read_file(os.path.join(d, "notes.txt"))
            with self.assertRaisesRegex(ReadError, "notes.txt: row 1: cannot read 'hello'"):
                read_file(os.path.join(d, "notes.txt"), kind="A1")

    def test_a_run_folder_or_its_output_folder(self):
        with TempFolder() as d:
            run_folder(d, "base", 4, {"ymc_base_4.txt": aggregate_row("ymc", 1, ["1.0000"] * 27)})
            for path in (d, os.path.join(d, "output")):
                run = load_run(path)
                self.assertEqual((run.run, run.seed, sorted(run.kinds)), ("base", 4, ["ymc"]))
                self.assertEqual(run["ymc"]["GDP_r"], [1.0])
                self.assertEqual(run.error_text(), "")
            with self.assertRaisesRegex(KeyError, "has no out file"):
                load_run(d)["out"]

    def test_several_runs_in_one_folder(self):
        row = aggregate_row("ymc", 1, ["1.0000"] * 27)
        with TempFolder() as d:
            run_folder(d, "a", 1, {"ymc_a_1.txt": row})
            run_folder(d, "a", 2, {"ymc_a_2.txt": row})
            run_folder(d, "all_x", 1, {"out_all_x_1.txt": aggregate_row("out", 1, ["1.0000"] * 33),
                                       # file A1 of run all_x, not file A1_all of run x
                                       "A1_all_x_1.txt": firm_rows("A1", [["NaN"]])})
            self.assertEqual([(r.run, r.seed) for r in find_runs(d)],
                             [("a", 1), ("a", 2), ("all_x", 1)])
            self.assertEqual(sorted(load_run(d, run="all_x").kinds), ["A1", "out"])
            self.assertEqual(load_run(d, run="a", seed=2).seed, 2)
            with self.assertRaisesRegex(ReadError, r"3 runs here \(a_1, a_2, all_x_1\)"):
                load_run(d)
            with self.assertRaisesRegex(ReadError, "no run b here"):
                load_run(d, run="b")

    def test_validation_files_belong_to_the_run_of_their_seed(self):
        with TempFolder() as d:
            run_folder(d, "v", 9, {"validation1_9.txt": aggregate_row("validation1", 1,
                                                                      ["1.0000000000"] * 54),
                                   "validation3_9.txt": firm_rows("validation3", [["NA"]])})
            run = load_run(d)
            self.assertEqual((run.run, run.seed), ("v", 9))
            self.assertEqual(sorted(run.kinds), ["validation1", "validation3"])
            self.assertEqual(run["validation3"].markers, {"NA": [(0, "i1")]})

    def test_a_folder_without_results(self):
        with TempFolder() as d:
            with self.assertRaisesRegex(ReadError, "no output/ folder and no result files"):
                load_run(d)


@unittest.skipIf(program() is None, "the simulator is not built")
class FilesOfARealRun(unittest.TestCase):
    def run_program(self, d, T, full, **flags):
        params = small_parameters(d, T, **flags)
        args = [program(), params, "-r", "real", "-s", "2"] + (["-f", "1"] if full else [])
        done = subprocess.run(args, cwd=d, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return load_run(d)

    def test_full_output_and_default_runs_read_whole(self):
        with TempFolder() as d:
            run = self.run_program(d, 4, full=True)
            self.assertEqual(sorted(run.kinds), sorted(
                ["out", "A1_all", "A1all_en", "A1all_ef", "A2_all", "A2all_en", "A2all_ef",
                 "A2", "A1", "Deb2all", "NW1all", "NW2all", "NWBall"]))
            self.assertEqual(run["out"]["t"], [1.0, 2.0, 3.0, 4.0])
            self.assertTrue(all(v > 0 for v in run["out"]["GDP_r"]))
            self.assertEqual(run["NW2all"].names, ["t"] + [f"j{j}" for j in range(1, 13)])
            self.assertEqual(len(run["NW2all"]), 4)
            self.assertEqual(len(run["NW1all"].names), 4)  # t and three K-firms
            self.assertEqual(len(run["NWBall"].names), 2)  # one bank
            self.assertEqual(len(run["A1"]), 0)  # rows only after period 200
        with TempFolder() as d:
            run = self.run_program(d, 3, full=False)
            self.assertEqual(sorted(run.kinds), ["ymc"])
            ymc = run["ymc"]
            self.assertEqual(ymc["t"], [1.0, 2.0, 3.0])
            self.assertTrue(all(0 < e <= 1 for e in ymc["employment"]))

    def test_validation_run_reads_whole(self):
        with TempFolder() as d:
            run = self.run_program(d, 50, full=False, flag_validation=1)
            self.assertEqual(len(run.kinds), 12)
            self.assertEqual(len(run["validation1"]), 50)
            for k in range(2, 13):
                table = run[f"validation{k}"]
                self.assertEqual(table["t"], [50.0], k)
                self.assertIn(len(table.names) - 1, (3, 12), k)


if __name__ == "__main__":
    unittest.main()
