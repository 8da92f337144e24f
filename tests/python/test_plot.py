"""tarvo-plot: the series it derives, which panels a run's files allow, the images it
writes for a run, an experiment and a list of run folders, and its error when matplotlib is
missing."""
import contextlib
import io
import os
import struct
import subprocess
import sys
import unittest

from fixtures import ROOT, TempFolder, aggregate_file, economy, run_folder

from tarvo import load_run
from tarvo import plot

SCRIPT = os.path.join(ROOT, "scripts", "tarvo-plot")
PANELS = ["gdp", "growth", "unemployment", "inflation", "investment_consumption",
          "credit_baddebt", "bank_failures", "energy", "climate"]

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def ymc_run(parent, run="base", seed=1, periods=12, tilt=0.0):
    return run_folder(parent, run, seed,
                      {f"ymc_{run}_{seed}.txt": aggregate_file("ymc", economy(periods, tilt),
                                                               periods)})


class DerivedSeries(unittest.TestCase):
    def test_series_from_the_ymc_file(self):
        with TempFolder() as d:
            run = load_run(ymc_run(d, periods=12))
            t, y = plot.unemployment(run)
            self.assertEqual(t[:2], [1.0, 2.0])
            self.assertAlmostEqual(y[0], 10.0)  # employment 0.9
            self.assertAlmostEqual(y[2], 9.0)
            # year-on-year growth from period 5: GDP grows 1 % a quarter
            t, y = plot._yoy(plot.gdp_r(run))
            self.assertEqual(t[0], 5.0)
            self.assertAlmostEqual(y[0], 100 * (1.01 ** 4 - 1), places=3)
            # loans: 400 in period 1 against an annual GDP of 4 x 2000
            t, y = plot.loans(run)
            self.assertAlmostEqual(y[0], 5.0)
            # bad debt of 10 in period 6 over 4 x nominal GDP
            t, y = plot.bad_debt(run)
            self.assertAlmostEqual(y[5], 100 * 10 / (4 * 2 * 1000 * 1.01 ** 5), places=6)
            # one bailout in period 7: the count steps from 0 to 1 there
            t, y = plot.bailout_periods(run)
            self.assertEqual(y[5:8], [0.0, 1.0, 1.0])
            self.assertIsNone(plot.bank_failures(run))  # the ymc file has no failure count
            self.assertIsNone(plot.energy_price(run))
            self.assertAlmostEqual(plot.green_share(run)[1][0], 20.0)

    def test_series_from_the_other_files(self):
        periods = 6
        out = {"GDP_r": [100.0] * periods, "U": [0.25] * periods,
               "GDP_n": [50.0] * periods, "Loans_2": [20.0] * periods}
        val = {"employment": [0.8] * periods, "counter_bankfailure": [0, 2, 0, 1, 0, 0], "baddebt_to_GDP": [0.04] * periods,
               "Loans_2_ratio": [0.1] * periods, "Emiss_ind": [3.0] * periods,
               "Emiss_en": [4.0] * periods}
        exp = {"c_en": [0.5] * periods, "green_capacity_share": [0.3] * periods,
               "baddebt_ratio": [0.02] * periods}
        with TempFolder() as d:
            run_folder(d, "a", 1, {"validation1_1.txt": aggregate_file("validation1", val,
                                                                       periods)})
            run = load_run(d)
            self.assertAlmostEqual(plot.unemployment(run)[1][0], 20.0)
            self.assertEqual(plot.bank_failures(run)[1], [0, 2, 2, 3, 3, 3])
            self.assertAlmostEqual(plot.bad_debt(run)[1][0], 1.0)  # 0.04 of a quarter's GDP
            self.assertEqual(plot.emissions(run)[1][0], 7.0)
        with TempFolder() as d:
            run_folder(d, "a", 1, {"out_a_1.txt": aggregate_file("out", out, periods)})
            run = load_run(d)
            self.assertEqual(plot.unemployment(run)[1][0], 25.0)
            self.assertEqual(plot.loans(run)[1][0], 10.0)  # 20 / (4 x 50)
            self.assertIsNone(plot.temperature(run))
        with TempFolder() as d:
            run_folder(d, "a", 1, {"resultsexp_a_1.txt": aggregate_file("resultsexp", exp,
                                                                        periods)})
            run = load_run(d)
            self.assertEqual(plot.energy_price(run)[1][0], 0.5)
            self.assertAlmostEqual(plot.green_capacity(run)[1][0], 30.0)
            self.assertAlmostEqual(plot.bad_debt(run)[1][0], 2.0)

    def test_band_across_runs(self):
        # 21 runs holding 0 .. 20 in period 1; only the last one has a period 2
        runs = [([1.0], [float(v)]) for v in range(21)] + [([1.0, 2.0], [float("nan"), 5.0])]
        t, med, lo, hi = plot.band(runs)
        self.assertEqual(t, [1.0, 2.0])
        self.assertEqual((med[0], lo[0], hi[0]), (10.0, 1.0, 19.0))
        self.assertEqual((med[1], lo[1], hi[1]), (5.0, 5.0, 5.0))


class Images(unittest.TestCase):
    def setUp(self):
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.fail(plot.MISSING_MATPLOTLIB.format(python=sys.executable))

    def plot(self, *args):
        return subprocess.run([sys.executable, "-B", SCRIPT] + list(args), capture_output=True,
                              text=True)

    def test_a_run_gives_a_dashboard_and_one_image_per_panel(self):
        with TempFolder() as d:
            ymc_run(d)
            done = self.plot(d)
            self.assertEqual(done.returncode, 0, done.stderr)
            where = os.path.join(d, "output", "plots", "base_1")
            self.assertIn(f"dashboard: {os.path.join(where, 'dashboard.png')}", done.stdout)
            self.assertEqual(sorted(os.listdir(where)),
                             sorted(["dashboard.png"] + [p + ".png" for p in PANELS]))
            width, height = png_size(os.path.join(where, "dashboard.png"))
            self.assertGreater(width, 1500)  # three panels a row
            self.assertIn("energy price is only in the resultsexp file", done.stderr)

    def test_panels_that_the_files_cannot_fill_are_left_out_and_named(self):
        periods = 8
        with TempFolder() as d:
            run_folder(d, "f", 2, {"out_f_2.txt": aggregate_file("out", economy(periods) | {
                "U": [0.1] * periods}, periods)})
            done = self.plot(d, "-o", os.path.join(d, "pics"))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(os.path.join(d, "pics"))),
                             sorted(["dashboard.png"] + [p + ".png" for p in PANELS[:7]]))
            self.assertIn('left out "Energy mix and price"', done.stderr)
            self.assertIn('left out "Emissions and temperature"', done.stderr)
            quiet = self.plot(d, "-o", os.path.join(d, "quiet"), "--quiet")
            self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, "", ""))
            self.assertTrue(os.path.exists(os.path.join(d, "quiet", "dashboard.png")))

    def test_an_experiment_and_a_list_of_run_folders(self):
        with TempFolder() as d:
            exp = os.path.join(d, "exp")
            for variant, tilt in (("low", 0.0), ("high", 1.0)):
                for seed in (1, 2, 3):
                    ymc_run(os.path.join(exp, "runs", variant, str(seed)), run=variant,
                            seed=seed, tilt=tilt + seed / 10)
            done = self.plot(exp)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(os.path.join(exp, "plots", "dashboard.png"), done.stdout)
            self.assertEqual(len(os.listdir(os.path.join(exp, "plots"))), 1 + len(PANELS))

            folders = [os.path.join(exp, "runs", "low", s) for s in ("1", "2")]
            done = self.plot(*folders, "-o", os.path.join(d, "two"))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.exists(os.path.join(d, "two", "dashboard.png")))

    def test_several_runs_in_one_folder_choose_by_name_and_seed(self):
        with TempFolder() as d:
            ymc_run(d, run="a", seed=1)
            ymc_run(d, run="b", seed=1)
            done = self.plot(d, "--run", "b", "--seed", "1")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.exists(os.path.join(d, "output", "plots", "b_1",
                                                        "dashboard.png")))
            done = self.plot(d, "--run", "c")
            self.assertEqual(done.returncode, 1)
            self.assertIn("tarvo-plot: ", done.stderr)
            self.assertIn("no run c", done.stderr)

    def test_a_folder_without_results(self):
        with TempFolder() as d:
            done = self.plot(d)
            self.assertEqual(done.returncode, 1)
            self.assertIn("no output/ folder and no result files", done.stderr)


class MissingMatplotlib(unittest.TestCase):
    def test_clear_message_and_status_1(self):
        saved = sys.modules.get("matplotlib")
        sys.modules["matplotlib"] = None  # import fails as if the package were missing
        debian, plot.DEBIAN_PYTHON = plot.DEBIAN_PYTHON, "/nonexistent/python3"
        err = io.StringIO()
        try:
            with contextlib.redirect_stderr(err):
                status = plot.main(["."])
        finally:
            plot.DEBIAN_PYTHON = debian
            if saved is None:
                del sys.modules["matplotlib"]
            else:
                sys.modules["matplotlib"] = saved
        self.assertEqual(status, 1)
        self.assertIn("tarvo-plot: matplotlib is not installed for", err.getvalue())
        self.assertIn("python3-matplotlib", err.getvalue())


if __name__ == "__main__":
    unittest.main()
