"""Command line of tarvo-experiment: run, status, collect (and worker, for Slurm tasks)."""

import argparse
import fcntl
import os
import shutil
import sys
import time

from . import collect as collecting
from . import design as designs
from . import local, runs, slurm

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(TOOL_DIR, "tarvo-experiment")
DEFAULT_PROGRAM = os.path.join(os.path.dirname(TOOL_DIR), "build", "tarvo_sfc")
LIST_AT_MOST = 20


class Failure(Exception):
    """A problem that stops the command; the text goes to the console error stream."""


def say(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def workers_default():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def experiment_dir(args):
    if args.dir:
        return os.path.abspath(args.dir)
    return os.path.splitext(os.path.abspath(args.experiment))[0]


def program_path(args, design):
    if args.program:
        return os.path.abspath(args.program)
    if design.program:
        return design.program
    if os.path.exists(DEFAULT_PROGRAM):
        return DEFAULT_PROGRAM
    return shutil.which("tarvo_sfc") or DEFAULT_PROGRAM


def resolve_program(path, version=None):
    try:
        return runs.Program.resolve(path, version)
    except FileNotFoundError:
        raise Failure("program %s not found or not executable (build it with `make build`, "
                      "or give --program)" % path) from None


def load_design(args):
    try:
        return designs.load(args.experiment)
    except designs.DesignError as e:
        raise Failure(str(e)) from None


class Lock:
    """Only one runner works on an experiment folder at a time."""

    def __init__(self, expdir):
        self.path = os.path.join(expdir, ".lock")

    def __enter__(self):
        self.f = open(self.path, "w")
        try:
            fcntl.flock(self.f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            self.f.close()
            raise Failure("another tarvo-experiment is running this experiment (%s)"
                          % os.path.dirname(self.path)) from None
        return self

    def __exit__(self, *exc):
        self.f.close()


def refuse_if_jobs_active(expdir):
    if not slurm.recorded_jobs(expdir):
        return
    active = slurm.active_jobs(expdir)
    if active is None:
        say("tarvo-experiment: warning: squeue did not answer; cannot tell whether earlier "
            "Slurm jobs of this experiment are still queued")
        return
    if active:
        ids = ", ".join(sorted(active))
        raise Failure("Slurm job %s of this experiment is still queued or running; wait for "
                      "it (`status`) or cancel it (scancel %s)" % (ids, ids.replace(",", "")))


def seed_ranges(seeds):
    """1 2 3 5 -> "1-3 5"."""
    parts = []
    start = prev = None
    for s in seeds:
        if prev is not None and s == prev + 1:
            prev = s
            continue
        if start is not None:
            parts.append(str(start) if start == prev else "%d-%d" % (start, prev))
        start = prev = s
    if start is not None:
        parts.append(str(start) if start == prev else "%d-%d" % (start, prev))
    return " ".join(parts)


def group_runs(items):
    """Runs of one variant with the same state and message, as one line each."""
    groups = {}
    for variant, seed, state, error in items:
        groups.setdefault((variant, state, error), []).append(seed)
    lines = []
    for (variant, state, error), seeds in groups.items():
        lines.append("  %s, seed%s %s: %s%s" % (
            variant, "s" if len(seeds) > 1 else "", seed_ranges(seeds), state,
            ": " + error if error else ""))
    return lines


def list_runs(title, items, write=say):
    if not items:
        return
    write("%s (%d):" % (title, len(items)))
    lines = group_runs(items)
    for line in lines[:LIST_AT_MOST]:
        write(line)
    if len(lines) > LIST_AT_MOST:
        write("  ... and %d more groups (summary.csv lists every run)"
              % (len(lines) - LIST_AT_MOST))


def failed_list(design, expdir, pairs):
    items = []
    for v, s in pairs:
        m = runs.read_manifest(runs.run_dir(expdir, v.name, s))
        if m and m.get("status") == "failed":
            items.append((v.name, s, "failed", m.get("fatal_error") or ""))
    return items


def cmd_run(args):
    design = load_design(args)
    expdir = experiment_dir(args)
    os.makedirs(expdir, exist_ok=True)
    with Lock(expdir):
        refuse_if_jobs_active(expdir)
        program = resolve_program(program_path(args, design))
        snapshot = design.to_json()
        snapshot["program_path"] = program.path
        snapshot["program_version"] = program.version
        runs.write_json_atomic(os.path.join(expdir, "design.json"), snapshot)
        todo = []
        skipped = 0
        for v, s in design.pairs():
            r = runs.run_dir(expdir, v.name, s)
            if runs.is_complete(runs.read_manifest(r), design.params_sha256(v), program.sha256,
                                design.args(s)):
                skipped += 1
            else:
                todo.append((v, s))
        head = "run: %s: %d runs (%d variants x %d seeds)" % (
            design.name, design.runs, len(design.variants), len(design.seeds))
        if skipped:
            head += ", %d already complete" % skipped
        if args.backend == "slurm":
            return submit_slurm(args, design, expdir, todo, skipped, head)
        workers = args.jobs or workers_default()
        say("%s, %d to run on %d workers" % (head, len(todo), min(workers, len(todo)) or 0))
        progress = local.Progress(design.runs, skipped)
        with local.StopRequest() as stop:
            progress.update(force=True)
            ok, failed, interrupted = local.run_pool(design, expdir, program, todo, workers,
                                                     progress, stop)
            progress.close()
        not_started = len(todo) - ok - failed - interrupted
        list_runs("failed runs", failed_list(design, expdir, todo))
        if stop.requested:
            say("run: interrupted: %d runs stopped, %d not started; %d of %d runs complete; "
                "run the same command again to resume" % (
                    interrupted, not_started, skipped + ok, design.runs))
            return 130
        say("run: %d ok, %d failed%s; results in %s" % (
            skipped + ok, failed, ", %d interrupted" % interrupted if interrupted else "",
            expdir))
        return 1 if failed or interrupted else 0


def submit_slurm(args, design, expdir, todo, skipped, head):
    if not todo:
        say("%s; nothing to submit" % head)
        return 0
    chunk = args.chunk or design.slurm.get("chunk", 10)
    max_parallel = args.max_parallel or design.slurm.get("max_parallel")
    options = list(design.slurm.get("options", [])) + list(args.sbatch_option or [])
    try:
        job, tasks = slurm.submit(design, expdir, todo, chunk, max_parallel, options, TOOL)
    except slurm.SlurmError as e:
        raise Failure(str(e)) from None
    say("%s; submitted Slurm job %s: %d runs in %d array tasks of up to %d runs" % (
        head, job, len(todo), tasks, chunk))
    if not args.wait:
        say("run: `tarvo-experiment status %s` follows it; `collect` when it is done"
            % args.experiment)
        return 0
    return wait_slurm(design, expdir, todo, skipped, job)


def wait_slurm(design, expdir, todo, skipped, job):
    progress = local.Progress(design.runs, skipped, label="slurm %s" % job)
    params = {v.name: design.params_sha256(v) for v in design.variants}
    finished = {}
    with local.StopRequest() as stop:
        while True:
            queued = slurm.queue_states([job])
            for v, s in todo:
                key = (v.name, s)
                if key in finished:
                    continue
                m = runs.read_manifest(runs.run_dir(expdir, v.name, s))
                if m and m.get("params_sha256") == params[v.name] and \
                        m.get("status") in ("ok", "failed"):
                    finished[key] = m["status"]
            progress.ok = skipped + sum(1 for x in finished.values() if x == "ok")
            progress.failed = sum(1 for x in finished.values() if x == "failed")
            progress.finished_here = len(finished)
            progress.running = sum(1 for _, st in (queued or {}).get(job, [])
                                   if st == "RUNNING")
            progress.update()
            if queued is not None and not queued.get(job):
                break
            if queued is None and len(finished) == len(todo):
                break  # squeue does not answer, but every run has its outcome
            if stop.requested:
                progress.close()
                say("run: stopped waiting; Slurm job %s goes on (scancel %s stops it)"
                    % (job, job))
                return 130
            time.sleep(1)
        progress.close()
    failed = failed_list(design, expdir, todo)
    list_runs("failed runs", failed)
    missing = len(todo) - len(finished)
    say("run: Slurm job %s ended: %d ok, %d failed%s; results in %s" % (
        job, progress.ok, progress.failed,
        ", %d not run (see %s)" % (missing, os.path.join(expdir, "slurm", "logs"))
        if missing else "", expdir))
    return 1 if failed or missing else 0


def cmd_worker(args):
    import json
    expdir = os.path.abspath(args.dir)
    with open(os.path.join(expdir, "design.json")) as f:
        snapshot = json.load(f)
    design = designs.Design.from_json(snapshot)
    program = resolve_program(snapshot["program_path"], snapshot["program_version"])
    chunk = slurm.read_chunk(args.tasks, args.index)
    pairs = []
    skipped = 0
    for name, seed in chunk:
        v = design.variant(name)
        if runs.is_complete(runs.read_manifest(runs.run_dir(expdir, name, seed)),
                            design.params_sha256(v), program.sha256, design.args(seed)):
            skipped += 1
        else:
            pairs.append((v, seed))
    progress = local.Progress(len(chunk), skipped, stream=sys.stdout,
                              label="task %d" % args.index)
    with local.StopRequest() as stop:
        local.run_pool(design, expdir, program, pairs, 1, progress, stop, backend="slurm")
        progress.close()
    return 143 if stop.requested else 0


def cmd_status(args):
    design = load_design(args)
    expdir = experiment_dir(args)
    program_sha = None
    path = program_path(args, design)
    if os.path.isfile(path):
        program_sha = runs.file_sha256(path)
    order = ["ok", "failed", "interrupted", "running", "stale", "missing"]
    total = {k: 0 for k in order}
    per_variant = {}
    failed = []
    wall = 0.0
    for v, s, folder, m, state in collecting.run_states(design, expdir, program_sha):
        total[state] += 1
        per_variant.setdefault(v.name, {k: 0 for k in order})[state] += 1
        if state == "failed":
            failed.append((v.name, s, "failed", m.get("fatal_error") or ""))
        if state in ("ok", "failed") and isinstance(m.get("wall_seconds"), (int, float)):
            wall += m["wall_seconds"]
    out = sys.stdout
    out.write("experiment %s: %d runs (%d variants x %d seeds) in %s\n" % (
        design.name, design.runs, len(design.variants), len(design.seeds), expdir))
    labels = {"missing": "not run", "stale": "stale (other inputs)"}
    out.write("  " + ", ".join("%s %d" % (labels.get(k, k), total[k]) for k in order) + "\n")
    out.write("  run time of finished runs: %s\n" % local.format_duration(wall))
    width = max(len("variant"), max(len(v.name) for v in design.variants))
    out.write("  %-*s %6s %6s %6s\n" % (width, "variant", "ok", "failed", "other"))
    for v in design.variants:
        c = per_variant.get(v.name, {k: 0 for k in order})
        other = sum(c[k] for k in order[2:])
        out.write("  %-*s %6d %6d %6d\n" % (width, v.name, c["ok"], c["failed"], other))
    list_runs("failed runs", failed, write=lambda text: out.write(text + "\n"))
    jobs = slurm.recorded_jobs(expdir)
    if jobs:
        states = slurm.queue_states([str(j["job_id"]) for j in jobs])
        for j in jobs:
            jid = str(j["job_id"])
            if states is None:
                q = "queue unknown (squeue did not answer)"
            else:
                tasks = states.get(jid, [])
                if not tasks:
                    q = "no longer queued"
                else:
                    counts = {}
                    for _, st in tasks:
                        counts[st.lower()] = counts.get(st.lower(), 0) + 1
                    q = ", ".join("%d %s" % (n, st) for st, n in sorted(counts.items()))
            out.write("slurm job %s (%d runs in %d tasks): %s\n" % (jid, j["runs"], j["chunks"],
                                                                     q))
    return 0


def cmd_collect(args):
    design = load_design(args)
    expdir = experiment_dir(args)
    if not os.path.isdir(expdir):
        raise Failure("no experiment folder %s (start with `run`)" % expdir)
    program_sha = None
    path = program_path(args, design)
    if os.path.isfile(path):
        program_sha = runs.file_sha256(path)
    ok, not_ok = collecting.collect(design, expdir, program_sha)
    say("collect: %d of %d runs ok; %s and %s written" % (
        ok, design.runs, os.path.join(expdir, collecting.SUMMARY),
        os.path.join(expdir, collecting.LONG)))
    list_runs("runs without results", not_ok)
    return 0


def parser():
    p = argparse.ArgumentParser(
        prog="tarvo-experiment",
        description="Runs an experiment (parameter variants x seeds) of tarvo_sfc locally or "
                    "on Slurm, follows it and collects its results.")
    sub = p.add_subparsers(dest="command", required=True)

    def common(sp):
        sp.add_argument("experiment", help="experiment file (.toml or .json)")
        sp.add_argument("-d", "--dir", help="experiment folder (default: the experiment file's "
                                            "path without its extension)")
        sp.add_argument("--program", help="the simulator (default: the experiment file's "
                                          "program, else build/tarvo_sfc)")

    r = sub.add_parser("run", help="run every (variant, seed) not yet complete")
    common(r)
    r.add_argument("-j", "--jobs", type=positive, help="runs at once (local; default: cores)")
    r.add_argument("--backend", choices=["local", "slurm"], default="local")
    r.add_argument("--chunk", type=positive, help="runs per Slurm array task (default 10)")
    r.add_argument("--max-parallel", type=positive, help="Slurm array tasks at once")
    r.add_argument("--sbatch-option", action="append", metavar="OPTION",
                   help="extra sbatch option, such as --partition=short (repeatable)")
    r.add_argument("--wait", action="store_true",
                   help="Slurm: follow the job with a progress bar until it ends")
    r.set_defaults(func=cmd_run)

    s = sub.add_parser("status", help="count runs by state, list failed runs and Slurm jobs")
    common(s)
    s.set_defaults(func=cmd_status)

    c = sub.add_parser("collect", help="write summary.csv and long.csv.gz")
    common(c)
    c.set_defaults(func=cmd_collect)

    w = sub.add_parser("worker", help=argparse.SUPPRESS)
    w.add_argument("dir")
    w.add_argument("--tasks", required=True)
    w.add_argument("--index", type=int, required=True)
    w.set_defaults(func=cmd_worker)
    return p


def positive(text):
    try:
        n = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a whole number: %r" % text) from None
    if n < 1:
        raise argparse.ArgumentTypeError("must be at least 1, got %d" % n)
    return n


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        return args.func(args)
    except Failure as e:
        say("tarvo-experiment: %s" % e)
        return 2
    except KeyboardInterrupt:
        # before any run started or after all ended: nothing to record
        say("tarvo-experiment: interrupted")
        return 130
