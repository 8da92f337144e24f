#!/usr/bin/env python3
"""Speed and memory of the machine stores, and cost per period of a ten times larger economy.

1. The default scenario (params/baseline.json, all its periods, seed 1) run by the program
   (sparse machine store) and by its reference build tarvo_sfc_dense (the literal dense
   store), one after the other, each --repeat times (3 by default): the shortest wall time,
   time per period and peak resident memory of each, their ratios, and whether every result
   file is byte-identical.
2. The same scenario ten times larger (N1 x 10, N2 x 10; labour supply, household, bank and
   energy-sector deposits and the bank-size bounds x 10) with the sparse store: wall time,
   peak memory, time per period in blocks of periods and the peak memory reached by the end
   of each block, and the cost per period relative to the default scenario against the
   factor 10 of the number of firms.
Peak memory is the kernel's high-water mark of the program's resident memory (VmHWM in
/proc), read while it runs. The larger economy runs with progress messages (-v 1), which the
benchmark uses to time the end of each period.

    python3 bench/stores.py [--build build] [--T 600] [--seed 1] [--repeat 3] [--skip-scale]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALE = 10
SCALED_INITS = ("LS0", "D_h0", "NW_b0", "D_e0")  # labour supply and initial deposits
SCALED_PARAMS = ("pareto_k", "pareto_p")  # bounds of the banks' client capacities


def scenario(T, scale=1):
    with open(os.path.join(ROOT, "params", "baseline.json")) as f:
        doc = json.load(f)
    p, inits = doc["params"][0], doc["inits"][0]
    p["T"] = T
    if scale != 1:
        p["N1"] *= scale
        p["N2"] *= scale
        for k in SCALED_PARAMS:
            p[k] *= scale
        for k in SCALED_INITS:
            inits[k] *= scale
        # one shock value per firm, as in the file (the single-shock experiment is off)
        doc["shocks_kfirms"] = (doc["shocks_kfirms"] * scale)[: p["N1"]]
        doc["shocks_cfirms"] = (doc["shocks_cfirms"] * scale)[: p["N2"]]
    return doc


def memory_kb(pid, field="VmHWM"):
    """VmHWM: the peak resident memory so far; VmRSS: the resident memory now."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def peak_kb(pid):
    return memory_kb(pid, "VmHWM")


def run(binary, doc, seed, workdir, progress=False):
    """Runs one program in `workdir`; returns wall seconds, peak resident memory in kB (the
    kernel's high-water mark VmHWM, read from /proc while the program runs), exit status and,
    with `progress` (-v 1), (period, seconds since start, peak kB so far, resident kB now) at
    the end of each period. Without `progress` the program writes nothing to the benchmark."""
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "p.json"), "w") as f:
        json.dump(doc, f)
    cmd = [binary, "p.json", "-r", "bench", "-s", str(seed)] + (["-v", "1"] if progress else [])
    periods, peak = [], [0]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=workdir, stderr=subprocess.DEVNULL, text=True,
                            stdout=subprocess.PIPE if progress else subprocess.DEVNULL)

    def watch():  # the high-water mark only rises, so the last reading is the peak
        while proc.poll() is None:
            kb = peak_kb(proc.pid)
            if kb:
                peak[0] = max(peak[0], kb)
            time.sleep(0.002)

    watcher = threading.Thread(target=watch)
    watcher.start()
    if progress:
        for line in proc.stdout:
            if line.startswith("Exiting function OVERBOOST; end of period"):
                periods.append((int(line.split()[-1]), time.perf_counter() - start,
                                peak_kb(proc.pid), memory_kb(proc.pid, "VmRSS")))
    status = proc.wait()
    wall = time.perf_counter() - start
    watcher.join()
    peak[0] = max([peak[0]] + [p[2] for p in periods if p[2]])
    return wall, peak[0], status, periods


def outputs(workdir):
    files = {}
    out = os.path.join(workdir, "output")
    for base, _, names in os.walk(out):
        for n in names:
            path = os.path.join(base, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, out)] = f.read()
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--T", type=int, default=None, help="periods (default: the scenario's)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--block", type=int, default=100, help="periods per block of the profile")
    ap.add_argument("--repeat", type=int, default=3,
                    help="runs of each store on the default scenario; the shortest counts")
    ap.add_argument("--skip-scale", action="store_true", help="only the default scenario")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    sparse = os.path.join(a.build, "tarvo_sfc")
    dense = os.path.join(a.build, "tarvo_sfc_dense")
    for b in (sparse, dense):
        if not os.path.exists(b):
            sys.exit("missing %s: build first (make build)" % b)
    T = a.T
    if T is None:
        with open(os.path.join(ROOT, "params", "baseline.json")) as f:
            T = json.load(f)["params"][0]["T"]
    tmp = tempfile.mkdtemp(prefix="tarvo_bench_")
    try:
        base = scenario(T)
        p = base["params"][0]
        print("Default scenario: N1 = %d, N2 = %d, T = %d, seed %d" % (p["N1"], p["N2"], T, a.seed))
        print("%-28s %10s %14s %14s" % ("store", "wall (s)", "per period (ms)", "peak RSS (MB)"))
        res = {}
        for name, binary in (("sparse (tarvo_sfc)", sparse), ("dense (tarvo_sfc_dense)", dense)):
            runs = [run(binary, base, a.seed, os.path.join(tmp, name.split()[0] + str(k)))
                    for k in range(max(1, a.repeat))]
            wall, rss, status = min(r[0] for r in runs), max(r[1] for r in runs), \
                max(r[2] for r in runs)
            res[name.split()[0]] = (wall, rss, status)
            print("%-28s %10.2f %14.3f %14.1f%s" % (name, wall, 1000 * wall / T, rss / 1024,
                                                   "" if status == 0 else "  (exit %d)" % status))
        (ws, rs, ss), (wd, rd, sd) = res["sparse"], res["dense"]
        same = outputs(os.path.join(tmp, "sparse0")) == outputs(os.path.join(tmp, "dense0"))
        print("dense / sparse: time %.1f x (target >= 50 x), peak memory %.1f x"
              % (wd / ws, rd / rs))
        print("sparse peak memory %.1f MB (target < 64 MB)" % (rs / 1024))
        print("result and error files byte-identical: %s" % ("yes" if same else "NO"))
        if a.skip_scale:
            return 0 if same and ss == 0 and sd == 0 else 1

        big = scenario(T, SCALE)
        q = big["params"][0]
        print()
        print("Scaled economy (x %d): N1 = %d, N2 = %d, T = %d, seed %d, sparse store"
              % (SCALE, q["N1"], q["N2"], T, a.seed))
        wall, rss, status, periods = run(sparse, big, a.seed, os.path.join(tmp, "scaled"), True)
        print("wall %.2f s, %.3f ms per period, peak RSS %.1f MB%s" % (
            wall, 1000 * wall / T, rss / 1024, "" if status == 0 else "  (exit %d)" % status))
        print("%-12s %15s %22s %18s" % ("periods", "ms per period", "peak RSS by end (MB)",
                                          "RSS at end (MB)"))
        last_t, last_s = 0, 0.0
        mb = lambda kb: "%.1f" % (kb / 1024) if kb else "?"
        for t, s, hwm, now in periods:
            if t % a.block == 0 or t == periods[-1][0]:
                print("%-12s %15.3f %22s %18s" % ("%d-%d" % (last_t + 1, t),
                                                  1000 * (s - last_s) / max(1, t - last_t),
                                                  mb(hwm), mb(now)))
                last_t, last_s = t, s
        print("cost per period x %.1f for x %d firms (x %d firm pairs)"
              % (wall / ws, SCALE, SCALE * SCALE))
        return 0 if same and ss == 0 and sd == 0 and status == 0 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
