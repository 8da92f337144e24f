#!/usr/bin/env python3
"""Throughput of tarvo-experiment's local backend against the number of workers.

For each number of workers w it runs a fresh experiment of w x R seeds of the default
scenario (params/baseline.json, shortened to T periods) with `run -j w`, and prints the
runs per minute, the speed-up over one worker and the parallel efficiency. Every worker
gets the same amount of work, so ideal scaling keeps the wall time constant and the
throughput grows in proportion to w.

    python3 bench/experiment_throughput.py [--workers 1,2,4,8] [--T 100] [--runs-per-worker 3]
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "tools", "tarvo-experiment")


def default_workers():
    n = len(os.sched_getaffinity(0))
    counts = []
    w = 1
    while w < n:
        counts.append(w)
        w *= 2
    counts.append(n)
    return counts


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--workers", help="comma-separated worker counts (default 1, 2, 4, .. "
                                      "up to the number of cores)")
    ap.add_argument("--T", type=int, default=100, help="periods per run (default 100)")
    ap.add_argument("--runs-per-worker", type=int, default=3, help="default 3")
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "tarvo_sfc"))
    ap.add_argument("--base", default=os.path.join(ROOT, "params", "baseline.json"))
    a = ap.parse_args()
    workers = [int(x) for x in a.workers.split(",")] if a.workers else default_workers()
    if not os.path.exists(a.program):
        sys.exit("no program %s: build it first (make build)" % a.program)

    print("tarvo-experiment local backend: %s, T = %d, %d runs per worker, %d cores"
          % (os.path.relpath(a.base, ROOT), a.T, a.runs_per_worker,
             len(os.sched_getaffinity(0))))
    # Other work on the machine takes cores from the larger worker counts.
    print("load average before: %.1f" % os.getloadavg()[0])
    print("%8s %6s %10s %10s %9s %11s %12s" % ("workers", "runs", "wall s", "runs/min",
                                               "speed-up", "efficiency", "CPU s/run"))
    base_rate = None
    for w in workers:
        folder = tempfile.mkdtemp(prefix="tarvo-bench-")
        try:
            exp = os.path.join(folder, "bench.toml")
            runs = w * a.runs_per_worker
            with open(exp, "w") as f:
                f.write('base = "%s"\nprogram = "%s"\nset = { "params.T" = %d }\n'
                        'seeds = { count = %d }\n' % (a.base, a.program, a.T, runs))
            cpu0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.monotonic()
            r = subprocess.run([sys.executable, TOOL, "run", exp, "-j", str(w)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            wall = time.monotonic() - t0
            cpu1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (cpu1.ru_utime - cpu0.ru_utime) + (cpu1.ru_stime - cpu0.ru_stime)
            if r.returncode != 0:
                sys.exit("run with %d workers failed:\n%s" % (w, r.stderr))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        rate = runs / wall * 60
        if base_rate is None:
            base_rate = rate / w
        speedup = rate / base_rate
        print("%8d %6d %10.2f %10.1f %9.2f %10.0f%% %12.2f" % (
            w, runs, wall, rate, speedup, 100 * speedup / w, cpu / runs))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
