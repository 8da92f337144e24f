"""Slurm backend: one sbatch job array, one array task per chunk of runs.

Every task runs `tarvo-experiment worker`, which starts the runs of its chunk one after the
other with the same per-run code as the local pool, so the runs' folders, manifests and
result files are the same whichever backend made them.
"""

import datetime
import json
import os
import shlex
import subprocess
import sys

from .runs import write_json_atomic, write_text_atomic

JOBS = "jobs.jsonl"


class SlurmError(Exception):
    pass


def slurm_dir(expdir):
    return os.path.join(expdir, "slurm")


def recorded_jobs(expdir):
    jobs = []
    try:
        with open(os.path.join(slurm_dir(expdir), JOBS)) as f:
            for line in f:
                if line.strip():
                    try:
                        jobs.append(json.loads(line))
                    except ValueError:
                        pass
    except OSError:
        pass
    return jobs


def queue_states(job_ids):
    """job id -> list of (array task, state) still in the queue; None if squeue fails."""
    if not job_ids:
        return {}
    try:
        r = subprocess.run(["squeue", "-h", "-r", "-j", ",".join(job_ids), "-o", "%F %K %T"],
                           capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    if r.returncode != 0:
        # Jobs that left the controller's memory are reported as unknown ids.
        if "Invalid job id" in r.stderr:
            return {}
        return None
    states = {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            states.setdefault(parts[0], []).append((parts[1], parts[2]))
    return states


def active_jobs(expdir):
    """Recorded jobs of this experiment that are still queued or running."""
    ids = [str(j["job_id"]) for j in recorded_jobs(expdir)]
    states = queue_states(ids)
    if states is None:
        return None
    return {i: s for i, s in states.items() if s}


def submit(design, expdir, pairs, chunk, max_parallel, options, tool):
    """Writes the job script and the chunk list and submits the array; returns the job id."""
    if not pairs:
        raise SlurmError("nothing to submit")
    sd = slurm_dir(expdir)
    os.makedirs(os.path.join(sd, "logs"), exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S-%f")
    tasks_path = os.path.join(sd, "tasks-%s.jsonl" % stamp)
    chunks = [pairs[k:k + chunk] for k in range(0, len(pairs), chunk)]
    write_text_atomic(tasks_path, "".join(
        json.dumps([[v.name, s] for v, s in c]) + "\n" for c in chunks))
    array = "0-%d" % (len(chunks) - 1)
    if max_parallel:
        array += "%%%d" % max_parallel
    lines = [
        "#!/bin/sh",
        "#SBATCH --job-name=%s" % ("tarvo-" + design.name)[:64],
        "#SBATCH --array=%s" % array,
        "#SBATCH --output=%s" % os.path.join(sd, "logs", "%A_%a.out"),
        "#SBATCH --cpus-per-task=1",
        "#SBATCH --chdir=%s" % expdir,
    ]
    lines += ["#SBATCH %s" % o for o in options]
    lines += [
        "# Each array task runs the runs of its chunk (one line of the task file).",
        "exec %s %s worker %s --tasks %s --index \"$SLURM_ARRAY_TASK_ID\"" % (
            shlex.quote(sys.executable), shlex.quote(tool), shlex.quote(expdir),
            shlex.quote(tasks_path)),
    ]
    script = os.path.join(sd, "job-%s.sh" % stamp)
    write_text_atomic(script, "\n".join(lines) + "\n")
    try:
        r = subprocess.run(["sbatch", "--parsable", script], capture_output=True, text=True,
                           timeout=120)
    except OSError as e:
        raise SlurmError("cannot run sbatch: %s" % e.strerror) from None
    except subprocess.SubprocessError as e:
        raise SlurmError("sbatch did not answer: %s" % e) from None
    if r.returncode != 0:
        hint = ""
        if len(chunks) > 1000:
            hint = " (%d array tasks may be more than the cluster's MaxArraySize allows: " \
                   "give a larger --chunk)" % len(chunks)
        raise SlurmError("sbatch failed: %s%s" % (r.stderr.strip() or r.stdout.strip(), hint))
    job_id = r.stdout.strip().split(";")[0]
    if not job_id.isdigit():
        raise SlurmError("sbatch gave no job id: %r" % r.stdout)
    with open(os.path.join(sd, JOBS), "a") as f:
        f.write(json.dumps({"job_id": job_id, "submitted": stamp, "script": script,
                            "tasks": tasks_path, "chunks": len(chunks),
                            "runs": len(pairs)}) + "\n")
    return job_id, len(chunks)


def read_chunk(tasks_path, index):
    with open(tasks_path) as f:
        for k, line in enumerate(f):
            if k == index:
                return json.loads(line)
    raise SlurmError("%s has no chunk %d" % (tasks_path, index))


def write_design_snapshot(design, expdir):
    write_json_atomic(os.path.join(expdir, "design.json"), design.to_json())
