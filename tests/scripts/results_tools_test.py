"""Tests of scripts/tarvo_results.py, scripts/summarize and scripts/calibration_report on
synthetic result files whose figures are known in closed form."""
import math
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(ROOT, "scripts")
sys.path.insert(0, SCRIPTS)
import tarvo_results as tr  # noqa: E402


def ymc_rows(n, gdp=None, cons=None, inv=None, emp=None, infl=None, emiss=None, temp=None):
    """n ymc rows; each argument is a function of the period t (1-based)."""
    rows = []
    for t in range(1, n + 1):
        r = [0.0] * tr.YMC_COLUMNS
        r[tr.COL_T - 1] = t
        r[tr.COL_GDP_R - 1] = gdp(t) if gdp else 100.0
        r[tr.COL_CONSUMPTION_R - 1] = cons(t) if cons else 90.0
        r[tr.COL_INVESTMENT_R - 1] = inv(t) if inv else 10.0
        r[tr.COL_EMPLOYMENT - 1] = emp(t) if emp else 0.9
        r[tr.COL_INFLATION_Q - 1] = infl(t) if infl else 1.005
        r[tr.COL_EMISS_TOT - 1] = emiss(t) if emiss else 1.0
        r[tr.COL_TMIXED - 1] = temp(t) if temp else 1.0
        rows.append(r)
    return rows


def ymc_text(rows):
    return "".join("%60d" % r[0] + "".join("%60.4f" % v for v in r[1:]) + "\n" for r in rows)


def write_run(folder, name, seed, rows, errors=""):
    os.makedirs(os.path.join(folder, "errors"), exist_ok=True)
    ymc, err = tr.result_paths(name, seed, folder)
    with open(ymc, "w") as f:
        f.write(ymc_text(rows))
    with open(err, "w") as f:
        f.write(errors)


class BandPassFilter(unittest.TestCase):
    def test_weights_sum_to_zero(self):
        w = tr.bk_weights()
        self.assertEqual(len(w), 13)
        self.assertAlmostEqual(w[0] + 2 * sum(w[1:]), 0.0, places=14)

    def test_removes_level_and_linear_trend(self):
        for x in ([5.0] * 60, [3.0 + 0.01 * t for t in range(60)]):
            y = tr.bk_filter(x)
            self.assertEqual(len(y), 60 - 24)
            self.assertLess(max(abs(v) for v in y), 1e-12)

    def test_passes_business_cycle_periods_and_stops_the_rest(self):
        def gain(period):
            x = [math.sin(2 * math.pi * t / period) for t in range(400)]
            return max(abs(v) for v in tr.bk_filter(x))
        for period in (8, 12, 20):  # inside the 6-32 band
            self.assertGreater(gain(period), 0.85, period)
            self.assertLess(gain(period), 1.15, period)
        for period in (2.5, 3, 80, 200):  # outside
            self.assertLess(gain(period), 0.15, period)

    def test_too_short_a_series_is_an_error(self):
        with self.assertRaises(tr.ResultError):
            tr.bk_filter([1.0] * 24)


class Figures(unittest.TestCase):
    def test_growth_is_annualised_from_the_base_period(self):
        rows = ymc_rows(600, gdp=lambda t: 100 * 1.01 ** t)
        self.assertAlmostEqual(tr.annual_growth(rows, 200, 600), 1.01 ** 4 - 1, places=4)
        shrinking = ymc_rows(10, gdp=lambda t: 100 * 0.99 ** t)
        self.assertAlmostEqual(tr.annual_growth(shrinking, 2, 10), 0.99 ** 4 - 1, places=4)

    def test_unemployment_and_inflation_means_cover_the_window_only(self):
        # burn-in values that must not count
        rows = ymc_rows(8, emp=lambda t: 0.5 if t <= 4 else (0.9 if t % 2 else 0.95),
                        infl=lambda t: 2.0 if t <= 4 else (1.01 if t % 2 else 0.99))
        self.assertAlmostEqual(tr.mean_unemployment(rows, 5, 8), 0.075)
        self.assertAlmostEqual(tr.mean_annual_inflation(rows, 5, 8),
                               ((1.01 ** 4 - 1) + (0.99 ** 4 - 1)) / 2)

    def test_window_outside_the_run_is_an_error(self):
        with self.assertRaises(tr.ResultError):
            tr.mean_unemployment(ymc_rows(10), 5, 11)

    def test_annual_target_follows_the_quarterly_switch(self):
        self.assertAlmostEqual(tr.annual_target(0.005), 1.005 ** 4 - 1)
        self.assertEqual(tr.annual_target(0.02), 0.02)
        self.assertEqual(tr.annual_target(0.03), 0.03)

    def test_cycle_figures_of_sine_cycles(self):
        def cyc(amp):
            return lambda t: math.exp(0.004 * t + amp * math.sin(2 * math.pi * t / 12))
        rows = ymc_rows(400, gdp=cyc(0.02), cons=cyc(0.01), inv=cyc(0.08),
                        emp=lambda t: 0.9 + 0.3 * 0.02 * math.sin(2 * math.pi * t / 12))
        c = tr.cycle_figures(rows, 1, 400)
        self.assertAlmostEqual(c["investment_ratio"], 4.0, places=6)
        self.assertAlmostEqual(c["consumption_ratio"], 0.5, places=6)
        self.assertAlmostEqual(c["corr_unemployment_gdp"], -1.0, places=6)
        self.assertEqual(c["zero_investment"], 0)

    def test_zero_investment_leaves_the_investment_ratio_undefined(self):
        rows = ymc_rows(100, gdp=lambda t: 100 + math.sin(t), cons=lambda t: 90 + math.sin(t),
                        inv=lambda t: 0.0 if t in (30, 31, 70) else 10 + math.sin(t))
        c = tr.cycle_figures(rows, 1, 100)
        self.assertIsNone(c["investment_ratio"])
        self.assertEqual(c["zero_investment"], 3)
        self.assertEqual(tr.cycle_figures(rows, 1, 29)["zero_investment"], 0)

    def test_temperature_against_scaled_world_emissions(self):
        # 40 periods after the base; emissions 2 a period, first year 8 -> scale 10.736/8
        rows = ymc_rows(60, emiss=lambda t: 2.0, temp=lambda t: 1.0 + 0.001 * max(0, t - 20))
        rise, world, per_1000 = tr.temperature_figures(rows, 20, 60)
        self.assertAlmostEqual(rise, 0.04)
        self.assertAlmostEqual(world, 10.736 * 10)
        self.assertAlmostEqual(per_1000, 0.04 / (10.736 * 10) * 1000)


class ResultFiles(unittest.TestCase):
    def test_reads_fixed_width_rows(self):
        rows = ymc_rows(3, gdp=lambda t: 1234567.25 + t)
        with tempfile.TemporaryDirectory() as d:
            write_run(d, "x", 1, rows)
            back = tr.read_ymc(tr.result_paths("x", 1, d)[0])
        self.assertEqual(len(back), 3)
        self.assertEqual(back[2][tr.COL_GDP_R - 1], 1234570.25)

    def test_malformed_files_are_errors(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "y.txt")
            cases = ["1 2 3\n",                                    # too few columns
                     ymc_text(ymc_rows(2))[:-1].replace("0.9000", "abc") + "\n",
                     ymc_text(ymc_rows(3)[1:])]                    # starts at period 2
            for text in cases:
                with open(path, "w") as f:
                    f.write(text)
                with self.assertRaises(tr.ResultError):
                    tr.read_ymc(path)
            with self.assertRaises(tr.ResultError):
                tr.read_ymc(os.path.join(d, "missing.txt"))

    def test_error_file_lines_are_classified(self):
        text = ("\n Sum error Loans in period 12\n"
                "\n Error Deposits_hb  for Bank 3 in period 14\n"
                "\n Stock and flow measures of net worth for banks are not consistent in period 15\n"
                "\n Households cannot finance C-firm entry in period 16\n"
                "\n Run timed out! \n")
        checks, notices, other = tr.classify_errors(text)
        self.assertEqual(len(checks), 3)
        self.assertEqual(notices, ["Households cannot finance C-firm entry in period 16"])
        self.assertEqual(other, ["Run timed out!"])
        self.assertEqual(tr.classify_errors(""), ([], [], []))


def run_script(name, args, cwd):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, name)] + args, cwd=cwd,
                          capture_output=True, text=True)


class Summarize(unittest.TestCase):
    def test_prints_the_headline_figures(self):
        rows = ymc_rows(600, gdp=lambda t: 100 * 1.005 ** t, emp=lambda t: 0.92,
                        infl=lambda t: 1.005, temp=lambda t: 1.136 if t <= 200 else 2.5)
        with tempfile.TemporaryDirectory() as d:
            write_run(os.path.join(d, "output"), "baseline", 1, rows,
                      "\n Sum error Loans in period 300\n\n Households cannot finance "
                      "K-firm entry in period 301\n")
            r = run_script("summarize", ["baseline", "1"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        self.assertIn("output/ymc_baseline_1.txt", out)
        self.assertIn("output/errors/Errors_baseline_1.txt", out)
        self.assertIn("periods 201-600", out)
        self.assertIn("mean annual growth of real GDP  %7.2f %%" % (100 * (1.005 ** 4 - 1)), out)
        self.assertIn("mean unemployment                  8.00 %", out)
        self.assertIn("mean annual inflation           %7.2f %%" % (100 * (1.005 ** 4 - 1)), out)
        self.assertIn("2.500 K in period 600 (1.136 K in period 200)", out)
        self.assertIn("accounting-check reports: 1", out)
        self.assertIn("entry notices: 1", out)

    def test_short_and_stopped_runs(self):
        rows = ymc_rows(50, gdp=lambda t: 100 * 1.01 ** t)
        with tempfile.TemporaryDirectory() as d:
            write_run(os.path.join(d, "output"), "r", 7, rows,
                      "\n Payback division by zero in period 51 for C-firm 3\n")
            with open(os.path.join(d, "p.json"), "w") as f:
                f.write('{"params": [{"T": 80, "d_cpi_target": 0.005}]}')
            r = run_script("summarize", ["r", "7", "--params", "p.json"], d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the run stopped after 50 of 80 periods", r.stdout)
        self.assertIn("error: Payback division by zero in period 51 for C-firm 3", r.stdout)
        self.assertIn("periods 2-50:", r.stdout)  # no burn-in in a short run
        self.assertIn("(target 2.02 %)", r.stdout)
        self.assertIn("accounting-check reports: 0", r.stdout)

    def test_missing_files_fail(self):
        with tempfile.TemporaryDirectory() as d:
            r = run_script("summarize", ["baseline", "1"], d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("summarize: cannot read output/ymc_baseline_1.txt", r.stderr)


FAKE_PROGRAM = r'''#!/usr/bin/env python3
# Stands in for the simulator: writes the result files of a run chosen by the seed.
import json, math, os, sys
sys.path.insert(0, %(tests)r)
import results_tools_test as t
seed = int(sys.argv[sys.argv.index("-s") + 1])
name = sys.argv[sys.argv.index("-r") + 1]
T = json.load(open(sys.argv[1]))["params"][0]["T"]
cyc = lambda a: (lambda k: 1000 * math.exp(0.004 * k + a * math.sin(2 * math.pi * k / 12)))
rows = t.ymc_rows(T, gdp=cyc(0.02), cons=cyc(0.01), inv=cyc(0.08),
                  emp=lambda k: 0.9 + 0.3 * 0.02 * math.sin(2 * math.pi * k / 12),
                  emiss=lambda k: 2.0, temp=lambda k: 1.0 + 0.0025 * max(0, k - 200))
errors = "\n Sum error Loans in period 300\n" if seed == 2 else ""
t.write_run("output", name, seed, rows, errors)
'''


class CalibrationReport(unittest.TestCase):
    def test_bounds_are_applied_per_seed(self):
        with tempfile.TemporaryDirectory() as d:
            prog = os.path.join(d, "fake_program")
            with open(prog, "w") as f:
                f.write(FAKE_PROGRAM % {"tests": os.path.dirname(os.path.abspath(__file__))})
            os.chmod(prog, 0o755)
            params = os.path.join(d, "p.json")
            with open(params, "w") as f:
                f.write('{"params": [{"T": 400, "d_cpi_target": 0.005}], '
                        '"climparams": [{"freqclim": 4}], '
                        '"climinits": [{"Emiss_yearly_0": 10.736}]}')
            ok = run_script("calibration_report", ["--bin", prog, "--params", params,
                                                   "--seeds", "1,3", "--jobs", "2"], d)
            bad = run_script("calibration_report", ["--bin", prog, "--params", params,
                                                    "--seeds", "1-2", "--jobs", "2"], d)
        self.assertEqual(ok.returncode, 0, ok.stdout + ok.stderr)
        self.assertIn("all bounds met", ok.stdout)
        self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
        lines = {l.split()[0]: l for l in bad.stdout.splitlines() if len(l.split()) > 10}
        self.assertIn("1*", lines["2"].split()[2])  # one check report for seed 2
        self.assertNotIn("*", lines["1"].split()[2])
        self.assertIn("4.00", lines["1"])  # sd ratio of investment
        self.assertIn("0.50", lines["1"])  # sd ratio of consumption

    def test_seed_lists(self):
        import importlib.machinery
        import importlib.util
        loader = importlib.machinery.SourceFileLoader(
            "calibration_report", os.path.join(SCRIPTS, "calibration_report"))
        entry = importlib.util.spec_from_loader("calibration_report", loader)
        mod = importlib.util.module_from_spec(entry)
        loader.exec_module(mod)
        self.assertEqual(mod.parse_seeds("1-3,7"), [1, 2, 3, 7])
        self.assertEqual(mod.parse_seeds("5"), [5])


if __name__ == "__main__":
    unittest.main()
