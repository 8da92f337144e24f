"""The Slurm backend on a real single-node cluster started for the test.

The experiment of the local test (3 variants x 20 seeds, one impossible variant) runs once
on the local pool and once as a Slurm job array; every result file and both collected
tables must be byte-identical. Needs root and Debian's slurmctld, slurmd, slurm-client and
munge (scripts/install-slurm); without them the test is skipped, except under CI.
"""

import filecmp
import json
import os
import subprocess
import time
import unittest

import support
import slurm_cluster
from test_local import T, experiment_text

REASON = None
if os.getuid() != 0:
    REASON = "needs root to start munged, slurmctld and slurmd"
elif slurm_cluster.missing_programs():
    REASON = "Slurm is not installed (missing %s; scripts/install-slurm installs it)" % (
        ", ".join(slurm_cluster.missing_programs()))
elif not os.path.exists(support.PROGRAM):
    REASON = "the simulator is not built"
if REASON and os.environ.get("CI") == "true":
    raise SystemExit("experiment.slurm: cannot run under CI: " + REASON)


def result_files(expdir):
    files = []
    for root, _, names in os.walk(os.path.join(expdir, "runs")):
        if os.sep + "output" in root:
            files += [os.path.relpath(os.path.join(root, n), expdir) for n in names]
    return sorted(files)


@unittest.skipIf(REASON, REASON)
class SlurmBackend(support.TempCase):
    def setUp(self):
        super().setUp()
        self.cluster = slurm_cluster.Cluster(os.path.join(self.tmp, "cluster"),
                                             cpus=max(2, support.cores()))
        self.addCleanup(self.cluster.stop)
        self.cluster.start()
        self.env = self.cluster.env

    def slurm(self, *args):
        return support.tool(*args, env=self.env)

    def test_job_array_gives_the_local_results_byte_for_byte(self):
        exp = self.write("ensemble.toml", experiment_text())
        local_dir = os.path.join(self.tmp, "local")
        slurm_dir = os.path.join(self.tmp, "slurm")
        status, _, err = self.slurm("run", exp, "-d", local_dir, "-j", min(4, support.cores()))
        self.assertEqual(status, 1, err)

        status, out, err = self.slurm("run", exp, "-d", slurm_dir, "--backend", "slurm",
                                      "--chunk", 4, "--wait")
        self.assertEqual(status, 1, err + self.cluster.logs())
        self.assertRegex(err, r"submitted Slurm job \d+: 60 runs in 15 array tasks of up to 4 "
                              r"runs")
        self.assertRegex(err, r"run: Slurm job \d+ ended: 40 ok, 20 failed; results in ")
        self.assertIn("one-kfirm, seeds 1-20: failed: parameter file:", err)

        for d in (local_dir, slurm_dir):
            self.assertEqual(self.slurm("collect", exp, "-d", d)[0], 0)
        files = result_files(local_dir)
        self.assertEqual(len(files), 40 * 2)  # the ymc and error files of every finished run
        self.assertEqual(result_files(slurm_dir), files)
        match, mismatch, errors = filecmp.cmpfiles(local_dir, slurm_dir,
                                                   files + ["summary.csv", "long.csv.gz"],
                                                   shallow=False)
        self.assertEqual((mismatch, errors), ([], []))

        with open(os.path.join(slurm_dir, "runs", "base", "5", "manifest.json")) as f:
            m = json.load(f)
        self.assertEqual(m["backend"], "slurm")
        self.assertRegex(m["slurm_job"], r"^\d+_\d+$")
        self.assertEqual((m["status"], m["periods"]), ("ok", T))

        out = self.slurm("status", exp, "-d", slurm_dir)[1]
        self.assertIn("ok 40, failed 20, interrupted 0, running 0", out)
        self.assertRegex(out, r"slurm job \d+ \(60 runs in 15 tasks\): no longer queued")

        # a second submission takes only what is not complete: the failed variant
        status, out, err = self.slurm("run", exp, "-d", slurm_dir, "--backend", "slurm",
                                      "--chunk", 10, "--wait")
        self.assertIn("40 already complete; submitted Slurm job", err)
        self.assertIn("20 runs in 2 array tasks of up to 10 runs", err)

    def test_a_queued_job_keeps_other_runners_off(self):
        exp = self.write("ensemble.toml", experiment_text())
        status, out, err = self.slurm("run", exp, "--backend", "slurm",
                                      "--sbatch-option=--hold")
        self.assertEqual(status, 0, err)
        self.assertIn("`tarvo-experiment status %s` follows it" % exp, err)
        with open(os.path.join(self.tmp, "ensemble", "slurm", "jobs.jsonl")) as f:
            job = json.loads(f.readline())["job_id"]
        out = self.slurm("status", exp)[1]
        self.assertIn("slurm job %s (60 runs in 6 tasks): 6 pending" % job, out)
        for backend in ("local", "slurm"):
            status, out, err = self.slurm("run", exp, "--backend", backend)
            self.assertEqual(status, 2)
            self.assertEqual(err, "tarvo-experiment: Slurm job %s of this experiment is still "
                                  "queued or running; wait for it (`status`) or cancel it "
                                  "(scancel %s)\n" % (job, job))
        subprocess.run(["scancel", job], env=self.env, check=True)

    def test_a_cancelled_job_leaves_its_runs_recorded_as_interrupted(self):
        self.write("base.json", json.dumps({"params": [{"T": 3, "fake": 5}], "flags": [{}]}))
        support.fake_program(self.tmp)
        exp = self.write("slow.toml", 'base = "base.json"\nprogram = "fake_sfc"\n'
                                      'seeds = [1, 2, 3]\n')
        status, out, err = self.slurm("run", exp, "--backend", "slurm", "--chunk", 2)
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.tmp, "slow", "slurm", "jobs.jsonl")) as f:
            job = json.loads(f.readline())["job_id"]
        manifest = os.path.join(self.tmp, "slow", "runs", "base", "%d", "manifest.json")

        def states():
            out = []
            for s in (1, 2, 3):
                try:
                    with open(manifest % s) as f:
                        out.append(json.load(f)["status"])
                except OSError:
                    out.append(None)
            return out

        end = time.monotonic() + 60
        while states() != ["running", None, "running"] and time.monotonic() < end:
            time.sleep(0.1)
        self.assertEqual(states(), ["running", None, "running"], self.cluster.logs())
        subprocess.run(["scancel", job], env=self.env, check=True)
        end = time.monotonic() + 60
        while "running" in states() and time.monotonic() < end:
            time.sleep(0.1)
        self.assertEqual(states(), ["interrupted", None, "interrupted"])
        out = self.slurm("status", exp)[1]
        self.assertIn("ok 0, failed 0, interrupted 2, running 0, stale (other inputs) 0, "
                      "not run 1", out)


if __name__ == "__main__":
    unittest.main()
