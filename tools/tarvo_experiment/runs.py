"""One run of the simulator in a working directory of its own, and its manifest.

Both backends use this code: the local pool starts many runs at once, a Slurm array task
starts the runs of its chunk one after the other.
"""

import ctypes
import datetime
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import time

from . import results
from .design import RUN_NAME

MANIFEST = "manifest.json"
TOOL = "tarvo-experiment 1"

# Accounting-check reports in the error file (a run goes on after each one). The
# error file also holds the entry notices and, last, a fatal error if the run stopped.
CHECK_REPORTS = (
    "Share error ", "Error ", "Sum error ", "Stock and flow measures of net worth for ",
    "Sectoral balances do not sum to zero", "NW of active bank ",
    "Aggregate net worth not equal to tangible assets", "Adjustment in stocks exceeds",
)
NOTICES = ("Households cannot ",)
# Signals that stop a run from outside (the simulator never raises them itself).
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def run_dir(expdir, variant_name, seed):
    return os.path.join(expdir, "runs", variant_name, str(seed))


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")


def write_json_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
    os.replace(tmp, path)


def write_text_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def read_manifest(folder):
    try:
        with open(os.path.join(folder, MANIFEST)) as f:
            m = json.load(f)
        return m if isinstance(m, dict) else None
    except (OSError, ValueError):
        return None


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Program:
    """The simulator: its path, the hash of the file and the version of its sources."""

    def __init__(self, path, sha256, version):
        self.path = path
        self.sha256 = sha256
        self.version = version

    @classmethod
    def resolve(cls, path, version=None):
        path = os.path.abspath(path)
        if not os.path.isfile(path) or not os.access(path, os.X_OK):
            raise FileNotFoundError(path)
        return cls(path, file_sha256(path), version or source_version(path))


def source_version(program_path):
    """`git describe` of the sources the program sits in, or "unknown"."""
    try:
        r = subprocess.run(["git", "-C", os.path.dirname(program_path), "describe", "--always",
                            "--dirty", "--tags"], capture_output=True, text=True, timeout=30)
        if r.returncode == 0 and r.stdout.strip():
            return r.stdout.strip()
    except (OSError, subprocess.SubprocessError):
        pass
    return "unknown"


def is_complete(manifest, params_sha256, program_sha256, args):
    """A finished run of the same parameter file, program and command line."""
    return (manifest is not None and manifest.get("status") == "ok"
            and manifest.get("params_sha256") == params_sha256
            and manifest.get("program_sha256") == program_sha256
            and manifest.get("args") == args)


def run_state(manifest, params_sha256, program_sha256, args):
    """ok, failed, interrupted, running, stale (done with other inputs) or missing."""
    if manifest is None:
        return "missing"
    if (manifest.get("params_sha256") != params_sha256
            or manifest.get("args") != args
            or (program_sha256 is not None and manifest.get("program_sha256") != program_sha256)):
        return "stale"
    status = manifest.get("status")
    if status == "running" and manifest.get("host") == socket.gethostname():
        # the run's process, or while it is being started, the runner's
        pid, start = manifest.get("pid"), manifest.get("pid_start")
        if pid is None:
            pid, start = manifest.get("runner_pid"), manifest.get("runner_start")
        if not isinstance(pid, int) or not pid_alive(pid, start):
            return "interrupted"
    return status if status in ("ok", "failed", "interrupted", "running") else "missing"


def process_start(pid):
    """(state, start time in clock ticks) of a process from /proc; None if it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[19])
    except (OSError, IndexError, ValueError):
        return None


RUNNER_START = (process_start(os.getpid()) or (None, None))[1]


def pid_alive(pid, start=None):
    """Whether the process that ran a run is still there (not ended, not a reused pid)."""
    if os.path.isdir("/proc/self"):
        info = process_start(pid)
        if info is None or info[0] == "Z":
            return False
        return start is None or info[1] == start
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def error_summary(folder, seed):
    """(check reports, notices, first error line, last other line) of a finished run.

    The first error line is the first non-empty line the run wrote to standard output
    (where the program reports an unusable parameter file), the console error stream or
    its error file. The last other line is the last line of the error file that is
    neither a check report nor a notice: the fatal error that stopped the run, if any.
    """
    first = read_first_line(folder)
    checks = notices = 0
    other = None
    path = os.path.join(folder, "output", "errors", "Errors_%s_%d.txt" % (RUN_NAME, seed))
    try:
        with open(path, errors="replace") as f:
            for line in f:
                text = line.strip()
                if not text:
                    continue
                if first is None:
                    first = text
                if text.startswith(CHECK_REPORTS):
                    checks += 1
                elif text.startswith(NOTICES):
                    notices += 1
                else:
                    other = text
    except OSError:
        pass
    return checks, notices, clip(first), clip(other)


def read_first_line(folder):
    for name in ("stdout.txt", "stderr.txt"):
        try:
            with open(os.path.join(folder, name), errors="replace") as f:
                for line in f:
                    if line.strip():
                        return clip(line.strip())
        except OSError:
            pass
    return None


def clip(text):
    if text is not None and len(text) > 500:
        return text[:500] + "..."
    return text


def count_lines(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return None


def _die_with_parent():
    # A run must not outlive the runner that started it (even one killed hard).
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Run:
    """A (variant, seed) pair being run."""

    def __init__(self, design, variant, seed, expdir, program, backend):
        self.design = design
        self.variant = variant
        self.seed = seed
        self.dir = run_dir(expdir, variant.name, seed)
        self.program = program
        self.backend = backend
        self.args = design.args(seed)
        self.params_sha256 = design.params_sha256(variant)
        self.process = None
        self.manifest = None
        self.interrupted = False

    def start(self):
        os.makedirs(self.dir, exist_ok=True)
        # Nothing of an earlier attempt may mix with this one's files.
        shutil.rmtree(os.path.join(self.dir, "output"), ignore_errors=True)
        for name in ("stdout.txt", "stderr.txt"):
            try:
                os.remove(os.path.join(self.dir, name))
            except FileNotFoundError:
                pass
        write_text_atomic(os.path.join(self.dir, "params.json"),
                          self.design.params_text(self.variant))
        job = os.environ.get("SLURM_ARRAY_JOB_ID")
        self.manifest = {
            "tool": TOOL,
            "variant": self.variant.name,
            "seed": self.seed,
            "status": "running",
            "params_sha256": self.params_sha256,
            "program": self.program.path,
            "program_sha256": self.program.sha256,
            "program_version": self.program.version,
            "args": self.args,
            "backend": self.backend,
            "host": socket.gethostname(),
            "slurm_job": ("%s_%s" % (job, os.environ.get("SLURM_ARRAY_TASK_ID"))
                          if job else None),
            "start": now_text(),
            "runner_pid": os.getpid(),
            "runner_start": RUNNER_START,
        }
        # Recorded as running before it starts: an earlier outcome never outlives this try.
        write_json_atomic(os.path.join(self.dir, MANIFEST), self.manifest)
        self._t0 = time.monotonic()
        with open(os.path.join(self.dir, "stdout.txt"), "wb") as out, \
                open(os.path.join(self.dir, "stderr.txt"), "wb") as err:
            # argv[0] without a folder: the program makes its output folders in the
            # working directory, nowhere else.
            self.process = subprocess.Popen(
                [os.path.basename(self.program.path)] + self.args,
                executable=self.program.path, cwd=self.dir, stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, start_new_session=True, preexec_fn=_die_with_parent)
        self.manifest["pid"] = self.process.pid
        info = process_start(self.process.pid)
        self.manifest["pid_start"] = info[1] if info else None
        write_json_atomic(os.path.join(self.dir, MANIFEST), self.manifest)

    def stop(self, sig=signal.SIGTERM):
        """Asks the run to end (the caller still waits for it)."""
        self.interrupted = True
        try:
            os.killpg(self.process.pid, sig)
        except ProcessLookupError:
            pass

    def finish(self, wait_status, rusage):
        """Records the ended process; returns the final status."""
        wall = time.monotonic() - self._t0
        self.process.returncode = os.waitstatus_to_exitcode(wait_status)
        code = self.process.returncode
        checks, notices, first, other = error_summary(self.dir, self.seed)
        fatal = None
        rel = results.result_path(self.design.collect_file, RUN_NAME, self.seed)
        periods = count_lines(os.path.join(self.dir, rel))
        if code == 0 and periods is not None:
            status = "ok"
        elif self.interrupted or -code in STOP_SIGNALS:
            # stopped by the runner, Ctrl-C, scancel or a shutdown: not the run's fault
            status = "interrupted"
        else:
            status = "failed"
            if code == 0:
                fatal = "no result file %s" % rel
            elif code < 0:
                fatal = "ended by signal %d (%s)" % (-code, signal.Signals(-code).name)
            else:
                fatal = read_first_line(self.dir) or other or first or \
                    "exit status %d without a message" % code
        m = self.manifest
        m.update({
            "status": status,
            "end": now_text(),
            "exit_status": code if code >= 0 else None,
            "signal": -code if code < 0 else None,
            "wall_seconds": round(wall, 3),
            "peak_memory_kb": rusage.ru_maxrss,
            "check_reports": checks,
            "notices": notices,
            "first_error": first,
            "fatal_error": fatal,
            "result_file": rel,
            "periods": periods,
        })
        write_json_atomic(os.path.join(self.dir, MANIFEST), m)
        # Most runs print nothing: keep the folders free of empty files.
        for name in ("stdout.txt", "stderr.txt"):
            path = os.path.join(self.dir, name)
            try:
                if os.path.getsize(path) == 0:
                    os.remove(path)
            except OSError:
                pass
        return status
