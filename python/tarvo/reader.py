"""Loads result files into named columns.

A result file has no header: its columns are those of docs/columns.json. Each value fills a
fixed-width field, right-aligned; a value longer than its field touches its neighbour, so a
row is split at blanks first and a token that holds two values is split after the last of
the file's decimals. Firm-level files have no period column and no newline after their last
row; the reader adds the period of each row as column `t`.
"""
import math
import os
import re

from . import columns as _columns

_NONFINITE = {"inf": math.inf, "-inf": -math.inf, "+inf": math.inf,
              "nan": math.nan, "-nan": math.nan, "+nan": math.nan}
_MISSING = {"NA", "NaN"}


class ReadError(Exception):
    """A file that does not have the form its dictionary entry gives."""


class Table:
    """The rows of one result file as named columns (lists of floats; missing values and
    not-a-number read as nan).

    kind      short name of the file ("ymc", "NW2all", ..)
    entry      its dictionary entry
    names     column names in order
    markers   {marker text: [(row index, column name), ..]} for NA, NaN and the 0 of
              Deb2all that stands for a leaving firm
    """

    def __init__(self, kind, entry, names, data, markers, path=None):
        self.kind, self.entry, self.names, self.path = kind, entry, names, path
        self.data = data
        self.markers = markers

    def __getitem__(self, name):
        try:
            return self.data[name]
        except KeyError:
            raise KeyError(f"{self.kind} has no column {name!r}; columns: "
                           f"{', '.join(self.names[:8])}{' ..' if len(self.names) > 8 else ''}"
                           ) from None

    def __contains__(self, name):
        return name in self.data

    def __len__(self):
        return len(self.data[self.names[0]]) if self.names else 0

    def rows(self):
        """The rows as tuples in column order."""
        return list(zip(*(self.data[n] for n in self.names)))

    def meaning(self, name):
        """(meaning, unit) of an aggregate column from the dictionary."""
        for c in self.entry.get("columns", []):
            if c["name"] == name:
                return c["meaning"], c["unit"]
        if self.entry["kind"] == "firm" and name in self.data and name != "t":
            return self.entry["meaning"], self.entry["unit"]
        raise KeyError(name)

    def to_numpy(self):
        """{name: numpy array} (numpy must be installed)."""
        try:
            import numpy
        except ImportError:
            raise ImportError("Table.to_numpy needs numpy (Debian: python3-numpy)") from None
        return {n: numpy.asarray(self.data[n], dtype=float) for n in self.names}

    def to_pandas(self):
        """A pandas DataFrame indexed by the period t (pandas must be installed)."""
        try:
            import pandas
        except ImportError:
            raise ImportError("Table.to_pandas needs pandas (Debian: python3-pandas)") from None
        frame = pandas.DataFrame({n: self.data[n] for n in self.names}, columns=self.names)
        frame["t"] = frame["t"].astype(int)
        return frame.set_index("t")


def _value_pattern(precision):
    return re.compile(r"[-+]?(?:[0-9]+\.[0-9]{%d}|inf|nan)" % precision)


def _tokens(text, value_re, markers):
    """The values of a row (or the part of a row after t), split at blanks and, inside a
    token made of two touching values, after each value's decimals."""
    out = []
    for token in text.split():
        if token in markers or value_re.fullmatch(token):
            out.append(token)
            continue
        parts = value_re.findall(token)
        if not parts or "".join(parts) != token:
            return None, token
        out.extend(parts)
    return out, None


def _number(token):
    if token in _NONFINITE:
        return _NONFINITE[token]
    return float(token)


def parse(text, kind, entry=None, path=None, name=None):
    """A Table from the text of a result file of the given kind."""
    entry = entry or _columns.file_entry(kind)
    where = name or path or kind
    precision = entry["precision"]
    value_re = _value_pattern(precision)
    marker_texts = {m["text"] for m in entry.get("markers", [])}
    lines = text.split("\n")
    if entry["kind"] == "aggregate":
        if lines and lines[-1] == "":
            lines.pop()
        names = [c["name"] for c in entry["columns"]]
        data = {n: [] for n in names}
        width_t = entry["width_t"]
        for k, line in enumerate(lines, 1):
            t_text = line[:width_t].strip()
            if not t_text.isdigit():
                raise ReadError(f"{where}: row {k}: the period field is {line[:width_t]!r}")
            values, bad = _tokens(line[width_t:], value_re, set())
            if values is None:
                raise ReadError(f"{where}: row {k}: cannot read {bad!r}")
            if len(values) != len(names) - 1:
                raise ReadError(f"{where}: row {k}: {len(values) + 1} columns, "
                                f"expected {len(names)}")
            data["t"].append(float(int(t_text)))
            for n, v in zip(names[1:], values):
                data[n].append(_number(v))
        return Table(kind, entry, names, data, {}, path)

    # firm level: rows separated by newlines, none after the last
    if lines and lines[-1] == "":
        lines.pop()  # tolerate a final newline (a file cut and pasted by hand)
    if len(lines) == 1 and lines[0] == "":
        lines = []
    rows = []
    for k, line in enumerate(lines, 1):
        values, bad = _tokens(line, value_re, marker_texts | _MISSING)
        if values is None:
            raise ReadError(f"{where}: row {k}: cannot read {bad!r}")
        if rows and len(values) != len(rows[0]):
            raise ReadError(f"{where}: row {k}: {len(values)} fields, the first row has "
                            f"{len(rows[0])}")
        rows.append(values)
    count = len(rows[0]) if rows else 0
    fields = _columns.field_names(entry, count)
    names = ["t"] + fields
    data = {n: [] for n in names}
    markers = {}
    first, every = entry["first_period"], entry["every"]
    for k, values in enumerate(rows):
        data["t"].append(float(first + k * every))
        for n, v in zip(fields, values):
            if v in _MISSING or v in marker_texts:
                markers.setdefault(v, []).append((k, n))
                data[n].append(math.nan if v in _MISSING else float(v))
            else:
                data[n].append(_number(v))
    return Table(kind, entry, names, data, markers, path)


def read_file(path, kind=None):
    """One result file as a Table. The kind ("ymc", "A1_all", ..) comes from the file name
    unless given."""
    if kind is None:
        found = _columns.identify(path)
        if found is None:
            raise ReadError(f"{path}: not a result file name (see docs/columns.json); "
                            "give its kind, e.g. read_file(path, kind='ymc')")
        kind = found[0]
    with open(path, encoding="ascii", errors="replace") as f:
        text = f.read()
    return parse(text, kind, path=path, name=os.path.basename(path))


def output_folder(path):
    """The output folder of a run folder: path/output, or path itself when it holds result
    files."""
    if os.path.isdir(os.path.join(path, "output")):
        return os.path.join(path, "output")
    if os.path.isdir(path) and any(_columns.identify(n) for n in os.listdir(path)):
        return path
    if os.path.isdir(path):
        raise ReadError(f"{path}: no output/ folder and no result files here")
    raise ReadError(f"{path}: not a folder")


class Run:
    """The result files of one run (run name and seed) in one output folder; tables load
    on first use."""

    def __init__(self, folder, run, seed, kinds):
        self.folder, self.run, self.seed = folder, run, seed
        self.kinds = kinds  # {kind: path}
        self._tables = {}

    def __contains__(self, kind):
        return kind in self.kinds

    def __getitem__(self, kind):
        if kind not in self.kinds:
            raise KeyError(f"run {self.label()} has no {kind} file; it has: "
                           f"{', '.join(sorted(self.kinds)) or 'none'}")
        if kind not in self._tables:
            self._tables[kind] = read_file(self.kinds[kind], kind)
        return self._tables[kind]

    def get(self, kind):
        return self[kind] if kind in self.kinds else None

    def label(self):
        return f"{self.run}_{self.seed}" if self.run is not None else f"seed {self.seed}"

    @property
    def error_file(self):
        if self.run is None:
            return None
        return os.path.join(self.folder, "errors", f"Errors_{self.run}_{self.seed}.txt")

    def error_text(self):
        """The run's error file ('' when it is empty or missing)."""
        path = self.error_file
        if not path or not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def __repr__(self):
        return f"Run({self.folder!r}, {self.run!r}, {self.seed}, {sorted(self.kinds)})"


_ERRORS = re.compile(r"^Errors_(?P<run>.+)_(?P<seed>[0-9]+)\.txt$")


def find_runs(path):
    """Every run of an output folder (or of the folder holding it), as Run objects sorted
    by run name and seed. A run is known by its error file or its aggregate file; its other
    files are found by their names. The validation files carry no run name: they belong to
    the run of the same seed when there is only one."""
    folder = output_folder(path)
    present = set(os.listdir(folder))
    keys = set()
    errors = os.path.join(folder, "errors")
    if os.path.isdir(errors):
        for n in os.listdir(errors):
            m = _ERRORS.match(n)
            if m:
                keys.add((m.group("run"), int(m.group("seed"))))
    identified = {n: _columns.identify(n) for n in present}
    for n, found in identified.items():
        if found and found[1] is not None and \
                _columns.file_entry(found[0])["kind"] == "aggregate":
            keys.add((found[1], found[2]))
    runs, claimed = {}, set()
    entries = _columns.dictionary()["files"]
    for run, seed in keys:
        kinds = {}
        for entry in entries:
            if "{run}" not in entry["pattern"]:
                continue
            n = entry["pattern"].replace("{run}", run).replace("{seed}", str(seed))
            if n in present:
                kinds[entry["file"]] = os.path.join(folder, n)
                claimed.add(n)
        runs[(run, seed)] = kinds
    # files of no known run: by their names alone; files without a run name: by seed
    for n in sorted(present - claimed):
        found = identified[n]
        if not found:
            continue
        kind, run, seed = found
        if run is None:
            owners = [key for key in keys if key[1] == seed]
            key = owners[0] if len(owners) == 1 else (None, seed)
        else:
            key = (run, seed)
        runs.setdefault(key, {})[kind] = os.path.join(folder, n)
    return [Run(folder, run, seed, runs[(run, seed)])
            for run, seed in sorted(runs, key=lambda k: (k[0] or "", k[1]))]


def load_run(path, run=None, seed=None):
    """The one run of a folder, or the one with the given run name and seed."""
    runs = [r for r in find_runs(path)
            if (run is None or r.run == run) and (seed is None or r.seed == int(seed))]
    if len(runs) == 1:
        return runs[0]
    if not runs:
        raise ReadError(f"{path}: no run{'' if run is None else ' ' + run}"
                        f"{'' if seed is None else ' with seed ' + str(seed)} here")
    raise ReadError(f"{path}: {len(runs)} runs here ({', '.join(r.label() for r in runs)}); "
                    "choose one by run name and seed")
