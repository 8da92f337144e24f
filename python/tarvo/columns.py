"""The column dictionary docs/columns.json, and the Markdown page made from it."""
import json
import os
import re

DICTIONARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                          "docs", "columns.json")
_cache = {}


def dictionary(path=None):
    """The parsed dictionary (read once per path)."""
    path = os.path.normpath(path or DICTIONARY)
    if path not in _cache:
        with open(path, encoding="utf-8") as f:
            _cache[path] = json.load(f)
    return _cache[path]


def file_entry(kind, path=None):
    """The dictionary entry of one result file, by its short name ("ymc", "A1_all", ..)."""
    for entry in dictionary(path)["files"]:
        if entry["file"] == kind:
            return entry
    raise KeyError(f"no result file {kind!r} in the column dictionary")


def field_names(entry, count):
    """Reader names of the fields of a firm-level row: i1 .. for K-firms, j1 .. for
    C-firms, b1 .. for banks."""
    letter = {"N1": "i", "N2": "j", "NB": "b"}[entry["fields"]]
    return [f"{letter}{k}" for k in range(1, count + 1)]


def _pattern_regex(pattern):
    body = re.escape(pattern).replace(r"\{run\}", r"(?P<run>[A-Za-z0-9_\-][A-Za-z0-9_.\-]*)")
    body = body.replace(r"\{seed\}", r"(?P<seed>[0-9]+)")
    return re.compile("^" + body + "$")


def identify(filename, path=None):
    """(short name, run name or None, seed) of a result file name, or None when it is not
    one. A name that fits two patterns (A1_all_x_1.txt: file A1_all of run x, or file A1 of
    run all_x) goes to the file with the longer fixed prefix."""
    base = os.path.basename(filename)
    best = None
    for entry in dictionary(path)["files"]:
        m = _pattern_regex(entry["pattern"]).match(base)
        if m:
            prefix = len(entry["pattern"].split("{")[0])
            if best is None or prefix > best[0]:
                best = (prefix, entry["file"], m.groupdict().get("run"), int(m.group("seed")))
    return None if best is None else best[1:]


def _md_escape(text):
    return str(text).replace("|", "\\|")


def markdown(path=None):
    """docs/columns.md: the dictionary as a page for people."""
    d = dictionary(path)
    out = ["# Result files and their columns", "",
           "<!-- Generated from docs/columns.json by scripts/columns-md: edit the JSON file, "
           "then run scripts/columns-md. -->", "",
           d["about"], "",
           "Units used below:", "",
           "| unit | meaning |", "|---|---|"]
    out += [f"| {_md_escape(k)} | {_md_escape(v)} |" for k, v in d["units"].items()]
    out += ["", "## The files", "",
            "| file | name under output/ | written when | kind | width | decimals |",
            "|---|---|---|---|---|---|"]
    for s in d["files"]:
        if s["kind"] == "aggregate":
            kind = f"aggregate, {len(s['columns'])} columns"
            width = f"{s['width_t']} for t, {s['width']}" if s["width_t"] != s["width"] \
                else str(s["width"])
        else:
            kind = "firm-level, one field per " + \
                {"N1": "K-firm", "N2": "C-firm", "NB": "bank"}[s["fields"]]
            width = str(s["width"])
        out.append(f"| [{s['file']}](#{s['file'].lower()}) | `{s['pattern']}` | "
                   f"{_md_escape(s['written_when'])} | {kind} | {width} | {s['precision']} |")
    out += ["", "`{run}` is the run name (option -r) and `{seed}` the seed (option -s).", "",
            "## Reading them", "",
            "`python/tarvo` reads a run folder or one file into named columns (standard "
            "library; numpy and pandas when installed):", "", "```python",
            "import sys; sys.path.insert(0, 'python')",
            "from tarvo import load_run, read_file",
            "run = load_run('.')            # the folder holding output/ (or output/ itself)",
            "run['ymc']['GDP_r']            # a column of an aggregate file, by name",
            "read_file('output/NW2all_base_1.txt')['j7']   # C-firm 7 of a firm-level file",
            "```", "",
            "Aggregate files get the column names below. Firm-level rows get the names "
            "`i1` .. for K-firms, `j1` .. for C-firms and `b1` .. for banks, plus a column "
            "`t` with the period of each row (it is not in the file). The markers NA and NaN "
            "read as not-a-number; `Table.markers` tells where they stood.", ""]
    for s in d["files"]:
        out += [f"## {s['file']}", "",
                f"- name: `{s['pattern']}`; written when {s['written_when']}, by `{s['writer']}`",
                f"- a row: {s['row']}"]
        if s["kind"] == "aggregate":
            out += [f"- widths: {s['width_t']} for t, {s['width']} for every other value; "
                    f"{s['precision']} decimals", "",
                    "| # | name | value | meaning | unit |", "|---|---|---|---|---|"]
            for n, c in enumerate(s["columns"], 1):
                out.append(f"| {n} | `{c['name']}` | {_md_escape(c['value'])} | "
                           f"{_md_escape(c['meaning'])} | {_md_escape(c['unit'])} |")
        else:
            out += [f"- a field: {s['field']}; width {s['width']}, {s['precision']} decimals",
                    f"- value: {s['value']}: {s['meaning']} ({s['unit']})"]
            for mk in s["markers"]:
                out.append(f"- marker `{mk['text']}` when {mk['when']}: {mk['meaning']}")
        out.append("")
    return "\n".join(out)
