"""The local backend with a stand-in simulator: manifests, failures, resume, interruption."""

import fcntl
import gzip
import hashlib
import json
import os
import signal
import subprocess
import sys
import time

import support

FAKE_BASE = json.dumps({
    "params": [{"T": 3, "fake": 0}],
    "flags": [{"flag_shockexperiment": 0, "flag_validation": 0, "flag_exogenousshocks": 0}],
})


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # a zombie still answers: look at its state
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class FakeCase(support.TempCase):
    def setUp(self):
        super().setUp()
        self.write("base.json", FAKE_BASE)
        self.program = support.fake_program(self.tmp)

    def experiment(self, variants, seeds="[1, 2]", extra=""):
        text = 'base = "base.json"\nprogram = "fake_sfc"\nseeds = %s\n%s' % (seeds, extra)
        for name, mode in variants:
            text += '[[variants]]\nname = "%s"\nset = { "params.fake" = %d }\n' % (name, mode)
        return self.write("exp.toml", text)

    def manifest(self, variant, seed):
        with open(os.path.join(self.tmp, "exp", "runs", variant, str(seed),
                               "manifest.json")) as f:
            return json.load(f)

    def wait_for(self, ready, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if ready():
                return
            time.sleep(0.05)
        self.fail("timed out")

    def states(self):
        out = {}
        runs = os.path.join(self.tmp, "exp", "runs")
        for v in sorted(os.listdir(runs)) if os.path.isdir(runs) else []:
            for s in sorted(os.listdir(os.path.join(runs, v))):
                try:
                    out[(v, int(s))] = self.manifest(v, s)["status"]
                except (OSError, ValueError):
                    pass
        return out


class Manifests(FakeCase):
    def test_every_outcome_is_recorded(self):
        exp = self.experiment([("clean", 0), ("reports", 1), ("fatal", 2), ("rejected", 3),
                               ("crash", 4), ("stopped", 6)])
        status, out, err = support.tool("run", exp, "-j", 3)
        self.assertEqual(status, 1, err)
        expected = {
            # variant: status, exit status, signal, periods, checks, notices, first, fatal
            "clean": ("ok", 0, None, 3, 0, 0, None, None),
            "reports": ("ok", 0, None, 3, 2, 1, "Sum error Deposits_h in period 1", None),
            "fatal": ("failed", 1, None, 2, 1, 0, "Sum error GB in period 2",
                      "w=0 in period 2"),
            "rejected": ("failed", 1, None, None, 0, 0,
                         'parameter file: "params" key "fake": must be at most 2, got 3',
                         'parameter file: "params" key "fake": must be at most 2, got 3'),
            "crash": ("failed", None, 11, 1, 0, 0, None, "ended by signal 11 (SIGSEGV)"),
            "stopped": ("interrupted", None, 15, 1, 0, 0, None, None),
        }
        for variant, want in expected.items():
            for seed in (1, 2):
                with self.subTest(variant=variant, seed=seed):
                    m = self.manifest(variant, seed)
                    got = tuple(m[k] for k in ("status", "exit_status", "signal", "periods",
                                               "check_reports", "notices", "first_error",
                                               "fatal_error"))
                    self.assertEqual(got, want)
                    folder = os.path.join(self.tmp, "exp", "runs", variant, str(seed))
                    self.assertEqual(m["params_sha256"],
                                     sha256(os.path.join(folder, "params.json")))
                    self.assertEqual(m["program_sha256"], sha256(self.program))
                    self.assertEqual((m["variant"], m["seed"]), (variant, seed))
                    self.assertEqual(m["args"], ["params.json", "-r", "run", "-s", str(seed),
                                                 "-f", "0"])
                    self.assertEqual(m["backend"], "local")
                    self.assertTrue(m["program_version"])
                    self.assertLessEqual(m["start"], m["end"])
                    self.assertGreaterEqual(m["wall_seconds"], 0)
                    self.assertGreater(m["peak_memory_kb"], 1000)
        self.assertIn("run [####################....] 10/12 done, 6 failed, 2 interrupted, "
                      "0 running", err)
        self.assertIn("run: 4 ok, 6 failed, 2 interrupted; results in", err)
        self.assertIn('  rejected, seeds 1-2: failed: parameter file: "params" key "fake": '
                      'must be at most 2, got 3', err)
        self.assertIn("  crash, seeds 1-2: failed: ended by signal 11 (SIGSEGV)", err)

    def test_each_run_has_its_own_folder_with_its_parameter_file(self):
        exp = self.experiment([("a", 0)], seeds="[1, 2, 3]")
        self.assertEqual(support.tool("run", exp, "-j", 3)[0], 0)
        for seed in (1, 2, 3):
            folder = os.path.join(self.tmp, "exp", "runs", "a", str(seed))
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "output"))),
                             ["errors", "ymc_run_%d.txt" % seed])
            # nothing printed: no empty stdout.txt and stderr.txt
            self.assertEqual(sorted(os.listdir(folder)), ["manifest.json", "output",
                                                          "params.json"])
            with open(os.path.join(folder, "params.json")) as f:
                self.assertEqual(json.load(f)["params"], [{"T": 3, "fake": 0}])

    def test_collect_lists_failed_runs_and_keeps_only_finished_rows(self):
        exp = self.experiment([("clean", 0), ("fatal", 2)],
                              extra='[collect]\ncolumns = ["GDP_r", "cpi"]\n'
                                    'stats = ["mean", "last", "min", "max", "sd"]\n')
        support.tool("run", exp, "-j", 2)
        status, out, err = support.tool("collect", exp)
        self.assertEqual(status, 0, err)
        self.assertIn("collect: 2 of 4 runs ok;", err)
        self.assertIn("runs without results (2):\n  fatal, seeds 1-2: failed: w=0 in period 2",
                      err)
        with open(os.path.join(self.tmp, "exp", "summary.csv")) as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "variant,seed,params.fake,status,exit_status,periods,"
                                  "check_reports,error,GDP_r_mean,GDP_r_last,GDP_r_min,"
                                  "GDP_r_max,GDP_r_sd,cpi_mean,cpi_last,cpi_min,cpi_max,"
                                  "cpi_sd")
        # value k of period t is t + k / 100: GDP_r (k = 2) is 1.02, 2.02, 3.02
        self.assertEqual(rows[1], "clean,1,0,ok,0,3,0,,2.02,3.0200,1.0200,3.0200,1.0,"
                                  "2.06,3.0600,1.0600,3.0600,1.0")
        self.assertEqual(rows[3], "fatal,1,2,failed,1,,1,w=0 in period 2" + "," * 10)
        with gzip.open(os.path.join(self.tmp, "exp", "long.csv.gz"), "rt") as f:
            long = f.read().splitlines()
        self.assertEqual(long, ["variant,seed,t,GDP_r,cpi"] + [
            "clean,%d,%d,%d.0200,%d.0600" % (s, t, t, t) for s in (1, 2) for t in (1, 2, 3)])

    def test_summary_statistics_are_exact_and_start_at_from_period(self):
        exp = self.experiment([("clean", 0)], seeds="[1]",
                              extra='set = { "params.T" = 10 }\n[collect]\n'
                                    'columns = ["GDP_r"]\nfrom_period = 8\n')
        support.tool("run", exp)
        support.tool("collect", exp)
        with open(os.path.join(self.tmp, "exp", "summary.csv")) as f:
            rows = f.read().splitlines()
        # periods 8, 9, 10: 8.02, 9.02, 10.02 (a floating-point sum would give 9.019999...)
        self.assertEqual(rows[1], "clean,1,0,ok,0,10,0,,9.02,10.0200")


class Resume(FakeCase):
    def test_complete_runs_are_skipped_until_their_inputs_change(self):
        exp = self.experiment([("a", 0), ("b", 0)], seeds="[1, 2, 3]")
        self.assertEqual(support.tool("run", exp, "-j", 2)[0], 0)
        starts = {k: self.manifest(*k)["start"] for k in self.states()}

        status, out, err = support.tool("run", exp)
        self.assertEqual(status, 0)
        self.assertIn("run: exp: 6 runs (2 variants x 3 seeds), 6 already complete, 0 to run",
                      err)
        self.assertEqual({k: self.manifest(*k)["start"] for k in starts}, starts)

        # a changed variant runs again, the other one is kept
        self.experiment([("a", 0), ("b", 1)], seeds="[1, 2, 3]")
        out = support.tool("status", exp)[1]
        self.assertIn("ok 3, failed 0, interrupted 0, running 0, stale (other inputs) 3, "
                      "not run 0", out)
        status, out, err = support.tool("run", exp)
        self.assertIn("3 already complete, 3 to run", err)
        self.assertEqual([self.manifest("a", s)["start"] for s in (1, 2, 3)],
                         [starts[("a", s)] for s in (1, 2, 3)])
        self.assertEqual([self.manifest("b", s)["check_reports"] for s in (1, 2, 3)], [2, 2, 2])

        # a rebuilt program runs everything again
        with open(self.program, "a") as f:
            f.write("# rebuilt\n")
        status, out, err = support.tool("run", exp)
        self.assertIn("6 runs (2 variants x 3 seeds), 6 to run", err)
        self.assertEqual({self.manifest(*k)["program_sha256"] for k in starts},
                         {sha256(self.program)})

    def test_failed_runs_are_run_again(self):
        exp = self.experiment([("ok", 0), ("bad", 3)])
        support.tool("run", exp)
        status, out, err = support.tool("run", exp)
        self.assertEqual(status, 1)
        self.assertIn("2 already complete, 2 to run", err)

    def test_a_second_runner_on_the_same_experiment_is_refused(self):
        exp = self.experiment([("a", 0)])
        os.makedirs(os.path.join(self.tmp, "exp"))
        with open(os.path.join(self.tmp, "exp", ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            status, out, err = support.tool("run", exp)
        self.assertEqual(status, 2)
        self.assertEqual(err, "tarvo-experiment: another tarvo-experiment is running this "
                              "experiment (%s)\n" % os.path.join(self.tmp, "exp"))
        self.assertEqual(self.states(), {})


class Interruption(FakeCase):
    def start_runner(self, exp, workers):
        log = open(os.path.join(self.tmp, "runner.log"), "w")
        p = subprocess.Popen([sys.executable, support.TOOL, "run", exp, "-j", str(workers)],
                             stdout=log, stderr=log)
        log.close()
        self.addCleanup(lambda: p.poll() is None and p.kill())
        self.wait_for(lambda: sum(1 for k in self.states() if "pid" in self.manifest(*k))
                      == workers)
        return p

    def log(self):
        with open(os.path.join(self.tmp, "runner.log")) as f:
            return f.read()

    def test_ctrl_c_stops_the_runs_and_records_them(self):
        exp = self.experiment([("slow", 5)], seeds="[1, 2, 3, 4]")
        p = self.start_runner(exp, 2)
        pids = [self.manifest("slow", s)["pid"] for s in (1, 2)]
        p.send_signal(signal.SIGINT)
        self.assertEqual(p.wait(timeout=30), 130)
        self.assertEqual(self.states(), {("slow", 1): "interrupted", ("slow", 2): "interrupted"})
        self.assertFalse(any(pid_alive(pid) for pid in pids))
        self.assertIn("run: interrupted: 2 runs stopped, 2 not started; 0 of 4 runs complete; "
                      "run the same command again to resume", self.log())
        out = support.tool("status", exp)[1]
        self.assertIn("ok 0, failed 0, interrupted 2, running 0, stale (other inputs) 0, "
                      "not run 2", out)
        # the experiment goes on from there
        self.experiment([("slow", 0)], seeds="[1, 2, 3, 4]")
        self.assertEqual(support.tool("run", exp)[0], 0)
        self.assertEqual(set(self.states().values()), {"ok"})

    def test_runs_end_with_a_runner_that_is_killed(self):
        exp = self.experiment([("slow", 5)], seeds="[1, 2]")
        p = self.start_runner(exp, 2)
        pids = [self.manifest("slow", s)["pid"] for s in (1, 2)]
        p.kill()
        p.wait()
        self.wait_for(lambda: not any(pid_alive(pid) for pid in pids), timeout=10)
        # the manifests still say running; status sees that nobody runs them
        self.assertEqual(set(self.states().values()), {"running"})
        out = support.tool("status", exp)[1]
        self.assertIn("interrupted 2, running 0", out)


if __name__ == "__main__":
    import unittest
    unittest.main()
