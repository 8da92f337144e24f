"""The throughput benchmark runs and prints one row per worker count (no timing checked)."""

import os
import re
import subprocess
import sys
import unittest

import support

BENCH = os.path.join(support.SOURCE_DIR, "bench", "experiment_throughput.py")


@unittest.skipUnless(os.path.exists(support.PROGRAM), "the simulator is not built")
class Benchmark(unittest.TestCase):
    def test_prints_throughput_per_worker_count(self):
        r = subprocess.run([sys.executable, BENCH, "--workers", "1,2", "--T", "2",
                            "--runs-per-worker", "1", "--program", support.PROGRAM],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertTrue(lines[0].startswith("tarvo-experiment local backend: params/"
                                            "baseline.json, T = 2, 1 runs per worker"))
        self.assertRegex(lines[1], r"^load average before: \d+\.\d$")
        self.assertEqual(lines[2].split(), ["workers", "runs", "wall", "s", "runs/min",
                                            "speed-up", "efficiency", "CPU", "s/run"])
        number = r"\d+(\.\d+)?"
        for line, w in zip(lines[3:], (1, 2)):
            self.assertRegex(line, r"^\s+%d\s+%d\s+%s\s+%s\s+%s\s+\d+%%\s+%s$"
                             % (w, w, number, number, number, number))
        self.assertEqual(len(lines), 5)
        self.assertTrue(re.search(r"^\s+1\s+1\s+\S+\s+\S+\s+1\.00\s+100%\s", lines[3]))


if __name__ == "__main__":
    unittest.main()
