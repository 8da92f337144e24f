"""The real simulator on the local backend: 3 variants x 20 seeds of the baseline (short T).

One variant has an impossible parameter. The experiment is interrupted, resumed without
redoing finished runs, and collected; the runs' files are those of the simulator run by
hand.
"""

import gzip
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
from fractions import Fraction

import support

T = 20
N1_MESSAGE = ('parameter file: "params" key "N1": must be at least 2, got 1 (the initial '
              'machines come from other K-firms)')


def experiment_text(program=support.PROGRAM):
    return """base = "%s"
program = "%s"
set = { "params.T" = %d }

[[variants]]
name = "base"
[[variants]]
name = "markup"
set = { "params.mi1" = 0.08 }
[[variants]]
name = "one-kfirm"
set = { "params.N1" = 1 }

[seeds]
first = 1
last = 20

[collect]
columns = ["GDP_r", "employment", "cpi", "Tmixed"]
from_period = 5
""" % (support.BASELINE, program, T)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def manifests(expdir):
    out = {}
    root = os.path.join(expdir, "runs")
    for v in os.listdir(root) if os.path.isdir(root) else []:
        for s in os.listdir(os.path.join(root, v)):
            try:
                with open(os.path.join(root, v, s, "manifest.json")) as f:
                    out[(v, int(s))] = json.load(f)
            except OSError:
                pass
    return out


@unittest.skipUnless(os.path.exists(support.PROGRAM), "the simulator is not built")
class ThreeVariantsTwentySeeds(support.TempCase):
    def test_run_interrupt_resume_collect(self):
        exp = self.write("ensemble.toml", experiment_text())
        expdir = os.path.join(self.tmp, "ensemble")
        workers = min(4, support.cores())

        # 1. start, and stop it with Ctrl-C once a few runs have finished
        log = open(os.path.join(self.tmp, "first.log"), "w")
        p = subprocess.Popen([sys.executable, support.TOOL, "run", exp, "-j", str(workers)],
                             stdout=log, stderr=log)
        log.close()
        end = time.monotonic() + 120
        while time.monotonic() < end and p.poll() is None:
            if sum(m["status"] == "ok" for m in manifests(expdir).values()) >= 6:
                break
            time.sleep(0.02)
        p.send_signal(signal.SIGINT)
        self.assertEqual(p.wait(timeout=60), 130)
        first = manifests(expdir)
        states = [m["status"] for m in first.values()]
        self.assertNotIn("running", states)
        self.assertGreaterEqual(states.count("ok"), 6)
        self.assertLess(states.count("ok"), 40)
        with open(os.path.join(self.tmp, "first.log")) as f:
            self.assertIn("run the same command again to resume", f.read())
        done_first = {k: m["start"] for k, m in first.items() if m["status"] == "ok"}

        # 2. resume: the finished runs are kept, the rest run; the bad variant fails alone
        status, out, err = support.tool("run", exp, "-j", workers)
        self.assertEqual(status, 1, err)
        self.assertIn("run: ensemble: 60 runs (3 variants x 20 seeds), %d already complete, "
                      "%d to run" % (len(done_first), 60 - len(done_first)), err)
        self.assertIn("run [########################] 60/60 done, 20 failed, 0 running", err)
        self.assertIn("ETA", err)
        self.assertIn("failed runs (20):\n  one-kfirm, seeds 1-20: failed: " + N1_MESSAGE, err)
        after = manifests(expdir)
        self.assertEqual(len(after), 60)
        for k, start in done_first.items():
            self.assertEqual(after[k]["start"], start, k)
        program_sha = sha256(support.PROGRAM)
        for (variant, seed), m in after.items():
            with self.subTest(variant=variant, seed=seed):
                folder = os.path.join(expdir, "runs", variant, str(seed))
                self.assertEqual(m["params_sha256"], sha256(os.path.join(folder, "params.json")))
                self.assertEqual(m["program_sha256"], program_sha)
                if variant == "one-kfirm":
                    self.assertEqual((m["status"], m["exit_status"], m["fatal_error"]),
                                     ("failed", 1, N1_MESSAGE))
                else:
                    self.assertEqual((m["status"], m["exit_status"], m["periods"],
                                      m["check_reports"]), ("ok", 0, T, 0))
                    self.assertGreater(m["peak_memory_kb"], 1000)

        # 3. a run's files are those of the simulator started by hand on the same file
        by_hand = os.path.join(self.tmp, "by_hand")
        os.makedirs(by_hand)
        with open(support.BASELINE) as f:
            doc = json.load(f)
        doc["params"][0]["T"] = T
        doc["params"][0]["mi1"] = 0.08
        with open(os.path.join(expdir, "runs", "markup", "7", "params.json")) as f:
            self.assertEqual(json.load(f), doc)
        shutil.copy(os.path.join(expdir, "runs", "markup", "7", "params.json"), by_hand)
        subprocess.run([support.PROGRAM, "params.json", "-r", "run", "-s", "7"], cwd=by_hand,
                       check=True)
        for name in ("ymc_run_7.txt", "errors/Errors_run_7.txt"):
            with open(os.path.join(by_hand, "output", name), "rb") as a, \
                    open(os.path.join(expdir, "runs", "markup", "7", "output", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        # 4. collect: one row per run, the failed ones listed; the long table of 40 x T rows
        status, out, err = support.tool("collect", exp)
        self.assertEqual(status, 0, err)
        self.assertIn("collect: 40 of 60 runs ok;", err)
        self.assertIn("runs without results (20):\n  one-kfirm, seeds 1-20: failed: "
                      + N1_MESSAGE, err)
        with open(os.path.join(expdir, "summary.csv")) as f:
            summary = [line.split(",") for line in f.read().splitlines()]
        self.assertEqual(summary[0][:8], ["variant", "seed", "params.mi1", "params.N1",
                                          "status", "exit_status", "periods", "check_reports"])
        self.assertEqual([(r[0], r[1], r[4]) for r in summary[1:]],
                         [(v, str(s), "failed" if v == "one-kfirm" else "ok")
                          for v in ("base", "markup", "one-kfirm") for s in range(1, 21)])
        with gzip.open(os.path.join(expdir, "long.csv.gz"), "rt") as f:
            long = f.read().splitlines()
        self.assertEqual(long[0], "variant,seed,t,GDP_r,employment,cpi,Tmixed")
        self.assertEqual(len(long), 1 + 40 * T)
        # the rows of base/3 are the ymc file's columns 1, 2, 5, 6, 28 as written
        with open(os.path.join(expdir, "runs", "base", "3", "output", "ymc_run_3.txt")) as f:
            ymc = [line.split() for line in f]
        rows = [r.split(",") for r in long if r.startswith("base,3,")]
        self.assertEqual(rows, [["base", "3", y[0], y[1], y[4], y[5], y[27]] for y in ymc])
        # headline statistics of base/3: mean over periods 5 .. T and the last value
        head = summary[0]
        row = next(r for r in summary if r[:2] == ["base", "3"])
        gdp = [Fraction(y[1]) for y in ymc[4:]]
        self.assertEqual(float(row[head.index("GDP_r_mean")]), float(sum(gdp) / len(gdp)))
        self.assertEqual(row[head.index("cpi_last")], ymc[-1][5])

        out = support.tool("status", exp)[1]
        self.assertIn("ok 40, failed 20, interrupted 0, running 0, stale (other inputs) 0, "
                      "not run 0", out)


if __name__ == "__main__":
    unittest.main()
