"""The simulator's aggregate result files: names, columns and row parsing.

Each file has one fixed-width row per period and no header. The column names are those of
docs/columns.json (the model's notation, `GDP_r`, `cpi`, ..., and short descriptive names
for ratios and derived values). Columns can also be chosen by their 1-based position.
"""

import json
import os
import re


def _aggregate_files():
    """file -> (column names in order, digits after the decimal point), from the project's
    column dictionary docs/columns.json."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                        "docs", "columns.json")
    with open(path, encoding="utf-8") as f:
        dictionary = json.load(f)
    return {entry["file"]: ([c["name"] for c in entry["columns"]], entry["precision"])
            for entry in dictionary["files"] if entry["kind"] == "aggregate"}


FILES = _aggregate_files()


def result_path(file, run_name, seed):
    """Path of a result file relative to the run's working directory."""
    if file == "validation1":
        return "output/validation1_%d.txt" % seed
    return "output/%s_%s_%d.txt" % (file, run_name, seed)


def files_written(flags, fulloutput):
    """The aggregate files a run writes, given its flags (name -> int) and -f value."""
    written = []
    if flags.get("flag_shockexperiment") == 1:
        written.append("resultsexp")
        if flags.get("flag_exogenousshocks") == 0:
            written.append("shockpars")
    elif flags.get("flag_validation") == 1:
        written.append("validation1")
    elif fulloutput == 0:
        written.append("ymc")
    if fulloutput == 1:
        written.append("out")
    return written


def column_index(file, column):
    """0-based index of a column given by name or 1-based position; None if unknown."""
    names = FILES[file][0]
    if isinstance(column, int) and not isinstance(column, bool):
        return column - 1 if 1 <= column <= len(names) else None
    if isinstance(column, str) and column in names:
        return names.index(column)
    return None


class RowParser:
    """Splits result rows into the texts of their values.

    Values are right-aligned in fixed fields with no separator, so a value longer than its
    field touches its neighbour. Whitespace splitting covers the normal case; a row that
    yields too few fields is re-read by the shape of the numbers, which all carry the file's
    fixed number of decimals.
    """

    def __init__(self, file):
        names, precision = FILES[file]
        self.width = len(names)
        self.period_width = 6 if file == "out" else 60
        self._number = re.compile(r"-?(?:\d+\.\d{%d}|inf|nan)" % precision)

    def split(self, line):
        fields = line.split()
        if len(fields) == self.width:
            return fields
        # The period always fits its field, so it ends at a fixed column.
        period = line[:self.period_width].strip()
        if not period.isdigit():
            return None
        rest = line[self.period_width:].strip()
        fields = [period] + self._number.findall(rest)
        if len(fields) != self.width or "".join(fields[1:]) != re.sub(r"\s", "", rest):
            return None
        return fields
