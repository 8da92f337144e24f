"""`collect`: the summary table (one row per run) and the long table of collected columns.

Both are written run by run while the result files are read line by line, so memory stays
the same however many runs and periods there are. The bytes depend only on the runs'
result files and manifests' outcomes (no times, hosts or paths), so the same experiment
collected from either backend gives identical files.
"""

import csv
import gzip
import io
import math
import os
from fractions import Fraction

from . import results
from .design import RUN_NAME
from .runs import read_manifest, run_dir, run_state

SUMMARY = "summary.csv"
LONG = "long.csv.gz"


def summary_header(design):
    head = ["variant", "seed"] + list(design.varied_keys)
    head += ["status", "exit_status", "periods", "check_reports", "error"]
    for name in design.column_names:
        head += ["%s_%s" % (name, s) for s in design.stats]
    return head


class Stats:
    """Running statistics of one column over the periods from `from_period` on.

    The values are fixed-point texts with the file's number of decimals, so sums are kept
    exactly as whole numbers of the last decimal: the mean and the standard deviation are
    the correctly rounded results, whatever the number of periods.
    """

    __slots__ = ("n", "total", "sq", "low", "high", "last", "special")

    def __init__(self):
        self.n = 0
        self.total = 0
        self.sq = 0
        self.low = None
        self.high = None
        self.last = None
        self.special = []  # inf and nan values

    def add(self, text, scale):
        self.n += 1
        self.last = text
        try:
            units = int(text.replace(".", "", 1))
        except ValueError:
            self.special.append(float(text))
            return
        self.total += units
        self.sq += units * units
        if self.low is None or units < self.low[0]:
            self.low = (units, text)
        if self.high is None or units > self.high[0]:
            self.high = (units, text)

    def value(self, stat, scale):
        if self.n == 0:
            return ""
        if stat == "last":
            return self.last
        if self.special:
            return self.special_value(stat)
        if stat == "mean":
            return fmt(float(Fraction(self.total, self.n * scale)))
        if stat == "min":
            return self.low[1]
        if stat == "max":
            return self.high[1]
        if stat == "sd":
            if self.n < 2:
                return ""
            var = Fraction(self.n * self.sq - self.total * self.total,
                           self.n * (self.n - 1) * scale * scale)
            return fmt(math.sqrt(var))
        raise ValueError(stat)

    def special_value(self, stat):
        # An infinity or a nan among the values: the result floating point would give.
        if any(math.isnan(x) for x in self.special):
            return "nan"
        pos = any(x > 0 for x in self.special)
        neg = any(x < 0 for x in self.special)
        if stat == "sd" or (stat == "mean" and pos and neg):
            return "nan"
        if stat == "mean":
            return "inf" if pos else "-inf"
        if stat == "min":
            return "-inf" if neg else (self.low[1] if self.low else "inf")
        if stat == "max":
            return "inf" if pos else (self.high[1] if self.high else "-inf")
        raise ValueError(stat)


def fmt(x):
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return repr(x)


def run_states(design, expdir, program_sha256):
    """Yields (variant, seed, folder, manifest, state) in the design's order."""
    for v in design.variants:
        params = design.params_sha256(v)
        for s in design.seeds:
            folder = run_dir(expdir, v.name, s)
            m = read_manifest(folder)
            yield v, s, folder, m, run_state(m, params, program_sha256, design.args(s))


def collect(design, expdir, program_sha256, out=None):
    """Writes summary.csv and long.csv.gz into the experiment folder.

    Returns (runs ok, list of (variant, seed, state, error) for every other run).
    """
    summary_path = os.path.join(expdir, SUMMARY)
    long_path = os.path.join(expdir, LONG)
    parser = results.RowParser(design.collect_file)
    columns = design.columns
    scale = 10 ** results.FILES[design.collect_file][1]
    not_ok = []
    ok = 0
    with open(summary_path + ".tmp", "w", newline="") as sf, \
            open(long_path + ".tmp", "wb") as raw:
        # A fixed header (no name, no time) keeps the compressed bytes reproducible.
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as gz:
            lf = io.TextIOWrapper(gz, encoding="utf-8", newline="")
            summary = csv.writer(sf, lineterminator="\n")
            long = csv.writer(lf, lineterminator="\n")
            summary.writerow(summary_header(design))
            long.writerow(["variant", "seed", "t"] + design.column_names)
            for v, s, folder, m, state in run_states(design, expdir, program_sha256):
                keys = [design.varied_value(v, k) for k in design.varied_keys]
                error = ""
                exit_status = ""
                checks = ""
                if m is not None and state in ("ok", "failed"):
                    exit_status = "" if m.get("exit_status") is None else m["exit_status"]
                    checks = m.get("check_reports", "")
                    error = (m.get("fatal_error") if state == "failed" else None) \
                        or m.get("first_error") or ""
                    if state == "failed" and m.get("signal"):
                        exit_status = "signal %d" % m["signal"]
                if state != "ok":
                    not_ok.append((v.name, s, state, error))
                    summary.writerow([v.name, s] + keys + [state, exit_status, "", checks,
                                                            error] + [""] * (
                        len(columns) * len(design.stats)))
                    continue
                stats = [Stats() for _ in columns]
                periods = 0
                bad = None
                path = os.path.join(folder, results.result_path(design.collect_file, RUN_NAME,
                                                                s))
                try:
                    with open(path) as rf:
                        for n, line in enumerate(rf, 1):
                            fields = parser.split(line)
                            if fields is None:
                                bad = "row %d of %s cannot be read" % (n, os.path.basename(path))
                                break
                            long.writerow([v.name, s, fields[0]] + [fields[k] for k in columns])
                            periods += 1
                            if int(fields[0]) >= design.from_period:
                                for st, k in zip(stats, columns):
                                    st.add(fields[k], scale)
                except OSError as e:
                    bad = "cannot read %s: %s" % (path, e.strerror)
                if bad:
                    not_ok.append((v.name, s, "unreadable", bad))
                    summary.writerow([v.name, s] + keys + ["unreadable", exit_status, periods,
                                                            checks, bad] + [""] * (
                        len(columns) * len(design.stats)))
                    continue
                ok += 1
                row = [v.name, s] + keys + ["ok", exit_status, periods, checks, error]
                for st in stats:
                    row += [st.value(x, scale) for x in design.stats]
                summary.writerow(row)
            lf.flush()
            lf.detach()
    os.replace(summary_path + ".tmp", summary_path)
    os.replace(long_path + ".tmp", long_path)
    return ok, not_ok
