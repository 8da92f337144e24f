#!/usr/bin/env python3
"""A stand-in for tarvo_sfc with the same command line and files, for tests of the runner.

It reads T and the flags from the parameter file and writes T ymc rows of 28 columns
(value k of period t is t + k / 100, so tests can tell rows and columns apart). What else
it does is chosen by the parameter "params" key "fake":
  0 a clean run;  1 two check reports and one entry notice, then success;
  2 one check report, then a fatal model error;  3 a rejected parameter file;
  4 crashes (SIGSEGV) after one row;  5 sleeps until ended (for interruptions);
  6 is stopped from outside (SIGTERM) after one row.
"""
import argparse
import json
import os
import signal
import time

ap = argparse.ArgumentParser()
ap.add_argument("inputfile")
ap.add_argument("-r", "--run", default="test")
ap.add_argument("-s", type=int, default=1)
ap.add_argument("-f", "--fulloutput", type=int, default=0)
a = ap.parse_args()
with open(a.inputfile) as f:
    doc = json.load(f)
p = doc["params"][0]
mode = p.get("fake", 0)
if mode == 3:
    print('parameter file: "params" key "fake": must be at most 2, got 3')
    raise SystemExit(1)
os.makedirs("output/errors", exist_ok=True)
err = "output/errors/Errors_%s_%d.txt" % (a.run, a.s)
ymc = "output/ymc_%s_%d.txt" % (a.run, a.s)
open(err, "w").close()
open(ymc, "w").close()


def report(text):
    with open(err, "a") as f:
        f.write("\n " + text + "\n")


for t in range(1, p["T"] + 1):
    if mode == 5:
        time.sleep(1000)
    with open(ymc, "a") as f:
        f.write("%60d" % t + "".join("%60.4f" % (t + k / 100) for k in range(2, 29)) + "\n")
    if mode == 1 and t == 1:
        report("Sum error Deposits_h in period 1")
        report("Households cannot finance C-firm entry in period 1")
        report("Stock and flow measures of net worth for banks are not consistent in period 1")
    if mode == 2 and t == 2:
        report("Sum error GB in period 2")
        report("w=0 in period 2")
        raise SystemExit(1)
    if mode == 4:
        os.kill(os.getpid(), signal.SIGSEGV)
    if mode == 6:
        os.kill(os.getpid(), signal.SIGTERM)
