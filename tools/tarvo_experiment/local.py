"""Local backend: a pool of simulator processes, a progress bar, a clean stop on Ctrl-C."""

import os
import signal
import sys
import time

from .runs import Run


def format_duration(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Progress:
    """One status line: runs done, failed, running, time so far and the estimate left.

    On a terminal the line is redrawn in place; otherwise (a log file, CI) a line is
    printed when the count has moved on by a twentieth or half a minute has passed.
    """

    def __init__(self, total, skipped, stream=None, label="run"):
        self.stream = stream or sys.stderr
        self.tty = self.stream.isatty()
        self.total = total
        self.skipped = skipped
        self.ok = skipped
        self.failed = 0
        self.interrupted = 0
        self.running = 0
        self.started = time.monotonic()
        self.finished_here = 0
        self.label = label
        self._last_print = 0.0
        self._last_count = -1
        self._last_line = None

    def line(self):
        done = self.ok + self.failed
        width = 24
        filled = width * done // self.total if self.total else width
        bar = "#" * filled + "." * (width - filled)
        elapsed = time.monotonic() - self.started
        left = self.total - done
        if left == 0:
            eta = "0:00:00"
        elif self.finished_here:
            eta = format_duration(elapsed / self.finished_here * left)
        else:
            eta = "--:--:--"
        stopped = ", %d interrupted" % self.interrupted if self.interrupted else ""
        return ("%s [%s] %d/%d done, %d failed%s, %d running, elapsed %s, ETA %s"
                % (self.label, bar, done, self.total, self.failed, stopped, self.running,
                   format_duration(elapsed), eta))

    def update(self, force=False):
        now = time.monotonic()
        done = self.ok + self.failed
        if self.tty:
            if force or now - self._last_print >= 0.2:
                self.stream.write("\r" + self.line() + "\x1b[K")
                self.stream.flush()
                self._last_print = now
            return
        step = max(1, self.total // 20)
        if force or (done != self._last_count and
                     (done - max(self._last_count, 0) >= step or now - self._last_print >= 30)):
            line = self.line()
            self.stream.write(line + "\n")
            self.stream.flush()
            self._last_print = now
            self._last_count = done
            self._last_line = line

    def close(self):
        if self.tty or self._last_line != self.line():
            self.update(force=True)
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


class StopRequest:
    """Turns SIGINT, SIGTERM and SIGHUP into a flag the loop checks."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __init__(self):
        self.signal = None
        self._old = {}

    def __enter__(self):
        for s in self.SIGNALS:
            self._old[s] = signal.signal(s, self._handle)
        return self

    def __exit__(self, *exc):
        for s, h in self._old.items():
            signal.signal(s, h)

    def _handle(self, signum, frame):
        if self.signal is None:
            self.signal = signum

    @property
    def requested(self):
        return self.signal is not None


def run_pool(design, expdir, program, pairs, workers, progress, stop, backend="local"):
    """Runs the given (variant, seed) pairs with at most `workers` at once.

    Returns (ok, failed, interrupted) counts. On a stop request no new run starts, the
    running ones are ended and recorded as interrupted.
    """
    running = {}
    try:
        return _pool(design, expdir, program, pairs, workers, progress, stop, running, backend)
    except BaseException:
        # Whatever went wrong here, no run is left behind unrecorded.
        for r in running.values():
            r.stop(signal.SIGKILL)
        for pid, r in list(running.items()):
            try:
                _, status, rusage = os.wait4(pid, 0)
                r.finish(status, rusage)
            except (ChildProcessError, OSError):
                pass
        raise


def _pool(design, expdir, program, pairs, workers, progress, stop, running, backend):
    pending = list(pairs)
    pending.reverse()
    ok = failed = interrupted = 0
    stopping = False
    stop_deadline = None
    while pending or running:
        if stop.requested and not stopping:
            stopping = True
            pending.clear()
            for r in running.values():
                r.stop()
            stop_deadline = time.monotonic() + 10
        while not stopping and pending and len(running) < workers:
            variant, seed = pending.pop()
            r = Run(design, variant, seed, expdir, program, backend)
            r.start()
            running[r.process.pid] = r
        progress.running = len(running)
        if not running:
            break
        try:
            pid, status, rusage = os.wait4(-1, os.WNOHANG)
        except ChildProcessError:
            pid = 0
        if pid == 0:
            if stopping and time.monotonic() > stop_deadline:
                for r in running.values():
                    r.stop(signal.SIGKILL)
                stop_deadline = time.monotonic() + 3600
            time.sleep(0.02)
            progress.update()
            continue
        r = running.pop(pid, None)
        if r is None:
            continue
        result = r.finish(status, rusage)
        if result == "ok":
            ok += 1
            progress.ok += 1
            progress.finished_here += 1
        elif result == "failed":
            failed += 1
            progress.failed += 1
            progress.finished_here += 1
        else:
            interrupted += 1
            progress.interrupted += 1
        if not pending or stopping:
            progress.running = len(running)
            progress.update()
    return ok, failed, interrupted
