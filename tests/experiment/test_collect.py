"""collect streams: its memory does not grow with the number of runs, and it drops none."""

import gzip
import json
import os
import subprocess
import sys
import unittest

import support
from tarvo_experiment import design, runs

BASE = json.dumps({"params": [{"T": 40, "mi1": 0.04}],
                   "flags": [{"flag_shockexperiment": 0, "flag_validation": 0}]})
ROWS = 40


def row(t, seed):
    return "%60d" % t + "".join("%60.4f" % (seed + t / 1000 + k) for k in range(27)) + "\n"


class Streaming(support.TempCase):
    def make(self, name, seeds):
        """An experiment whose runs look finished: manifests and ymc files, no simulator."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "base.json"), "w") as f:
            f.write(BASE)
        program = support.fake_program(folder)
        exp = os.path.join(folder, "exp.toml")
        with open(exp, "w") as f:
            f.write('base = "base.json"\nprogram = "fake_sfc"\nseeds = { count = %d }\n'
                    '[collect]\ncolumns = ["GDP_r", "cpi", "Tmixed"]\n' % seeds)
        d = design.load(exp)
        v = d.variants[0]
        sha = runs.file_sha256(program)
        for s in d.seeds:
            rd = runs.run_dir(os.path.join(folder, "exp"), v.name, s)
            os.makedirs(os.path.join(rd, "output"))
            failed = s % 97 == 0
            with open(os.path.join(rd, "manifest.json"), "w") as f:
                json.dump({"status": "failed" if failed else "ok",
                           "params_sha256": d.params_sha256(v), "program_sha256": sha,
                           "args": d.args(s), "exit_status": 1 if failed else 0,
                           "check_reports": 0, "fatal_error": "boom" if failed else None}, f)
            with open(os.path.join(rd, "output", "ymc_run_%d.txt" % s), "w") as f:
                f.write("".join(row(t, s) for t in range(1, ROWS + 1)))
        return exp

    def collect_peak_kb(self, exp):
        p = subprocess.Popen([sys.executable, support.TOOL, "collect", exp],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.read()
        p.stderr.close()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(p.returncode, 0, err)
        return usage.ru_maxrss, err.decode()

    def test_memory_stays_flat_and_every_run_is_accounted_for(self):
        small = self.make("small", 10)
        large = self.make("large", 1500)
        small_kb, _ = self.collect_peak_kb(small)
        large_kb, err = self.collect_peak_kb(large)
        # 1500 runs x 40 periods of 3 columns would take tens of MB as Python objects
        self.assertLess(large_kb - small_kb, 4000, (small_kb, large_kb))
        print("collect peak memory: %d KB for 10 runs, %d KB for 1500 runs"
              % (small_kb, large_kb))
        failed = [s for s in range(1, 1501) if s % 97 == 0]
        self.assertIn("collect: %d of 1500 runs ok;" % (1500 - len(failed)), err)
        self.assertIn("runs without results (%d):" % len(failed), err)
        self.assertIn("  base, seeds %s: failed: boom\n" % " ".join(map(str, failed)), err)
        folder = os.path.join(os.path.dirname(large), "exp")
        with open(os.path.join(folder, "summary.csv")) as f:
            summary = f.read().splitlines()
        self.assertEqual(len(summary), 1501)
        self.assertEqual([r.split(",")[0:3] for r in summary[1:] if ",failed," in r],
                         [["base", str(s), "failed"] for s in failed])
        with gzip.open(os.path.join(folder, "long.csv.gz"), "rt") as f:
            n = 0
            for n, line in enumerate(f):
                if n == 1:
                    self.assertEqual(line, "base,1,1,1.0010,5.0010,27.0010\n")
        self.assertEqual(n, (1500 - len(failed)) * ROWS)

    def test_tables_do_not_depend_on_where_or_when_they_were_collected(self):
        a = self.make("a", 3)
        b = self.make("b", 3)
        self.collect_peak_kb(a)
        os.utime(os.path.join(os.path.dirname(b), "base.json"), (0, 0))
        self.collect_peak_kb(b)
        for name in ("summary.csv", "long.csv.gz"):
            with open(os.path.join(os.path.dirname(a), "exp", name), "rb") as f:
                first = f.read()
            with open(os.path.join(os.path.dirname(b), "exp", name), "rb") as f:
                self.assertEqual(first, f.read(), name)


if __name__ == "__main__":
    unittest.main()
