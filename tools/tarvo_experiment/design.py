"""The experiment file: base parameter file, variants, seeds and what to collect.

An experiment file is TOML (`.toml`) or JSON (any other name). Example:

    base = "../params/baseline.json"      # relative to the experiment file
    set = { "params.T" = 200 }            # changes made for every variant

    [grid]                                # every combination of these values ...
    "params.mi1" = [0.04, 0.08]
    "flags.flag_tax_CO2" = [0, 2]
    # ... or a list of named variants instead of the grid:
    # [[variants]]
    # name = "high-markup"
    # set = { "params.mi1" = 0.1 }

    [seeds]
    first = 1
    last = 20                             # or count = 20, or seeds = [1, 5, 9]

    [collect]
    file = "ymc"                          # ymc, out, resultsexp, shockpars or validation1
    columns = ["GDP_r", "employment", "cpi"]
    from_period = 1                       # first period of the summary statistics
    stats = ["mean", "last"]              # mean, last, min, max, sd

A key names a parameter by its group and name (`params.mi1`, `flags.flag_tax_CO2`,
`climparams.freqclim`) or a top-level member (`shock_scalar`, `shocks_kfirms`). Every key
must exist in the base file.
"""

import hashlib
import itertools
import json
import math
import os
import re

from . import results

RUN_NAME = "run"
SEED_MAX = 2147483647
STATS = ("mean", "last", "min", "max", "sd")
NAME_PATTERN = re.compile(r"^[A-Za-z0-9_=+,-][A-Za-z0-9_=+.,-]{0,119}$")
TOP_KEYS = {"base", "program", "fulloutput", "set", "variants", "grid", "seeds", "collect",
            "slurm"}


class DesignError(Exception):
    """An experiment file that cannot be run; the text says what is wrong."""


# ----------------------------------------------------------------------------------------
# Parameter files, read and written without touching the text of any number: the
# simulator's own number conversion decides the values, so an unchanged number must reach
# it exactly as the base file wrote it.

class RawNumber(str):
    """A number kept as the text the base file gives."""

    def is_integer_text(self):
        return re.fullmatch(r"-?\d+", self) is not None


def read_parameter_text(text, where):
    try:
        doc = json.loads(text, parse_int=RawNumber, parse_float=RawNumber,
                         parse_constant=RawNumber)
    except json.JSONDecodeError as e:
        raise DesignError("%s: not valid JSON: %s" % (where, e)) from None
    if not isinstance(doc, dict):
        raise DesignError("%s: not a JSON object" % where)
    return doc


def number_text(value):
    if isinstance(value, RawNumber):
        return str(value)
    if isinstance(value, bool):
        raise TypeError("a parameter value cannot be true or false")
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise TypeError("a parameter value must be finite")
        return repr(value)
    raise TypeError("not a number")


def write_parameter_text(doc):
    """The parameter file as text: one top-level member per line."""

    def value_text(v):
        if isinstance(v, dict):
            return "{" + ", ".join(json.dumps(k) + ": " + value_text(x)
                                   for k, x in v.items()) + "}"
        if isinstance(v, list):
            return "[" + ", ".join(value_text(x) for x in v) + "]"
        if isinstance(v, str) and not isinstance(v, RawNumber):
            return json.dumps(v)
        if v is None:
            return "null"
        if v is True:
            return "true"
        if v is False:
            return "false"
        return number_text(v)

    lines = [" " + json.dumps(k) + ": " + value_text(v) for k, v in doc.items()]
    return "{\n" + ",\n".join(lines) + "\n}\n"


def copy_doc(v):
    if isinstance(v, dict):
        return {k: copy_doc(x) for k, x in v.items()}
    if isinstance(v, list):
        return [copy_doc(x) for x in v]
    return v


def key_slot(doc, key):
    """(container, member) that a key such as "params.mi1" or "shock_scalar" names."""
    if "." in key:
        group, name = key.split(".", 1)
        g = doc.get(group)
        if isinstance(g, list) and g and isinstance(g[0], dict) and name in g[0]:
            return g[0], name
        return None
    if key in doc and not isinstance(doc[key], (dict,)) and not (
            isinstance(doc[key], list) and doc[key] and isinstance(doc[key][0], dict)):
        return doc, key
    return None


def apply_changes(doc, changes):
    for key, value in changes.items():
        container, name = key_slot(doc, key)
        container[name] = value


def flag_values(doc):
    flags = {}
    g = doc.get("flags")
    if isinstance(g, list) and g and isinstance(g[0], dict):
        for k, v in g[0].items():
            try:
                flags[k] = int(str(v)) if re.fullmatch(r"-?\d+", str(v)) else None
            except ValueError:
                flags[k] = None
    return flags


# ----------------------------------------------------------------------------------------

def value_label(v):
    return number_text(v) if not isinstance(v, list) else "[%d values]" % len(v)


def flatten(table, where, leaf=lambda v: not isinstance(v, dict)):
    """Nested TOML tables (params.mi1 = ... unquoted) become dotted keys."""
    flat = {}

    def walk(prefix, t):
        for k, v in t.items():
            key = prefix + k
            if leaf(v):
                flat[key] = v
            elif isinstance(v, dict):
                walk(key + ".", v)
            else:
                raise DesignError("%s: %s: expected a table" % (where, key))

    if not isinstance(table, dict):
        raise DesignError("%s: expected a table of keys" % where)
    walk("", table)
    return flat


def check_value(key, value, where, base_doc):
    slot = key_slot(base_doc, key)
    if slot is None:
        raise DesignError("%s: key \"%s\" is not in the base parameter file" % (where, key))
    old = slot[0][slot[1]]
    if isinstance(old, list):
        if not isinstance(value, list) or not value:
            raise DesignError("%s: key \"%s\" takes a list of numbers" % (where, key))
        for x in value:
            check_number(key, x, where)
    else:
        check_number(key, value, where)


def shown(value):
    try:
        return json.dumps(value)
    except (TypeError, ValueError):
        return str(value)


def check_number(key, value, where):
    try:
        number_text(value)
    except TypeError as e:
        raise DesignError("%s: key \"%s\": %s, got %s" % (where, key, e, shown(value)))


class Variant:
    def __init__(self, name, changes):
        self.name = name
        self.changes = changes  # key -> value, applied after the common changes

    def __repr__(self):
        return "Variant(%r, %r)" % (self.name, self.changes)


class Design:
    """A checked experiment: everything `run`, `status` and `collect` need."""

    def __init__(self):
        self.name = ""
        self.source = ""
        self.base_path = ""
        self.base_text = ""
        self.program = None
        self.fulloutput = 0
        self.common = {}
        self.variants = []
        self.varied_keys = []
        self.seeds = []
        self.collect_file = ""
        self.columns = []        # 0-based indices into the result file's columns
        self.column_names = []
        self.from_period = 1
        self.stats = []
        self.slurm = {}
        self._sha_cache = {}
        self._last_text = (None, None)
        self._base_doc = None

    @property
    def runs(self):
        return len(self.variants) * len(self.seeds)

    def pairs(self):
        for v in self.variants:
            for s in self.seeds:
                yield v, s

    def variant(self, name):
        for v in self.variants:
            if v.name == name:
                return v
        raise KeyError(name)

    def params_text(self, variant):
        """The exact parameter file of a variant (the same for every seed)."""
        name, text = self._last_text
        if name != variant.name:
            doc = copy_doc(self.base_doc())
            apply_changes(doc, self.common)
            apply_changes(doc, variant.changes)
            text = write_parameter_text(doc)
            self._last_text = (variant.name, text)  # one kept: memory does not grow
        return text

    def base_doc(self):
        if self._base_doc is None:
            self._base_doc = read_parameter_text(self.base_text, self.base_path)
        return self._base_doc

    def params_sha256(self, variant):
        sha = self._sha_cache.get(variant.name)
        if sha is None:
            sha = hashlib.sha256(self.params_text(variant).encode()).hexdigest()
            self._sha_cache[variant.name] = sha
        return sha

    def args(self, seed):
        """Command-line arguments of one run after the program's name."""
        return ["params.json", "-r", RUN_NAME, "-s", str(seed), "-f", str(self.fulloutput)]

    def varied_value(self, variant, key):
        """Text of a varied key's value in a variant (the base value where not set)."""
        if key in variant.changes:
            return value_label(variant.changes[key])
        if key in self.common:
            return value_label(self.common[key])
        container, name = key_slot(self.base_doc(), key)
        return value_label(container[name])

    # The checked design, as a plain object a worker on another node can read back.
    def to_json(self):
        return {
            "name": self.name, "source": self.source, "base_path": self.base_path,
            "base_text": self.base_text, "program": self.program,
            "fulloutput": self.fulloutput, "common": self.common,
            "variants": [[v.name, v.changes] for v in self.variants],
            "varied_keys": self.varied_keys, "seeds": self.seeds,
            "collect_file": self.collect_file, "columns": self.columns,
            "column_names": self.column_names, "from_period": self.from_period,
            "stats": self.stats, "slurm": self.slurm,
        }

    @classmethod
    def from_json(cls, data):
        d = cls()
        for k in ("name", "source", "base_path", "base_text", "program", "fulloutput",
                  "common", "varied_keys", "seeds", "collect_file", "columns", "column_names",
                  "from_period", "stats", "slurm"):
            setattr(d, k, data[k])
        d.variants = [Variant(n, c) for n, c in data["variants"]]
        return d


def load(path):
    """Reads and checks an experiment file; raises DesignError with the reason."""
    where = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise DesignError("%s: cannot read: %s" % (path, e.strerror)) from None
    try:
        if path.endswith(".toml"):
            import tomllib  # Python 3.11 on; JSON experiment files need no more than 3.8
            data = tomllib.loads(raw.decode("utf-8"))
        else:
            data = json.loads(raw.decode("utf-8"))
    except UnicodeDecodeError as e:
        raise DesignError("%s: %s" % (where, e)) from None
    except ValueError as e:  # TOMLDecodeError and JSONDecodeError are ValueErrors
        raise DesignError("%s: %s" % (where, e)) from None
    stem = os.path.splitext(os.path.basename(path))[0]
    return parse(data, where, os.path.dirname(os.path.abspath(path)), stem,
                 os.path.abspath(path))


def parse(data, where, folder, name, source=""):
    if not isinstance(data, dict):
        raise DesignError("%s: expected a table at the top" % where)
    unknown = sorted(set(data) - TOP_KEYS)
    if unknown:
        raise DesignError("%s: unknown key \"%s\" (known: %s)"
                          % (where, unknown[0], ", ".join(sorted(TOP_KEYS))))
    d = Design()
    d.name = name
    d.source = source

    base = data.get("base")
    if not isinstance(base, str) or not base:
        raise DesignError("%s: \"base\" must name the base parameter file" % where)
    d.base_path = os.path.normpath(os.path.join(folder, base))
    try:
        with open(d.base_path, "rb") as f:
            d.base_text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError) as e:
        raise DesignError("%s: base parameter file %s: %s"
                          % (where, d.base_path, getattr(e, "strerror", e))) from None
    base_doc = read_parameter_text(d.base_text, d.base_path)

    program = data.get("program")
    if program is not None:
        if not isinstance(program, str) or not program:
            raise DesignError("%s: \"program\" must be a path" % where)
        d.program = os.path.normpath(os.path.join(folder, program))

    fulloutput = data.get("fulloutput", 0)
    if fulloutput not in (0, 1) or isinstance(fulloutput, bool):
        raise DesignError("%s: \"fulloutput\" must be 0 or 1" % where)
    d.fulloutput = fulloutput

    d.common = flatten(data.get("set", {}), where + ": set")
    for k, v in d.common.items():
        check_value(k, v, where + ": set", base_doc)

    parse_variants(d, data, where, base_doc)
    d.seeds = parse_seeds(data.get("seeds"), where)
    parse_collect(d, data.get("collect", {}), where, base_doc)
    d.slurm = parse_slurm(data.get("slurm", {}), where)
    return d


def parse_variants(d, data, where, base_doc):
    if "variants" in data and "grid" in data:
        raise DesignError("%s: give either \"variants\" or \"grid\", not both" % where)
    if "grid" in data:
        grid = flatten(data["grid"], where + ": grid", leaf=lambda v: not isinstance(v, dict))
        if not grid:
            raise DesignError("%s: grid: no keys" % where)
        leaves = [k.rsplit(".", 1)[-1] for k in grid]
        labels = [leaf if leaves.count(leaf) == 1 else key for key, leaf in zip(grid, leaves)]
        for key, values in grid.items():
            if not isinstance(values, list) or not values:
                raise DesignError("%s: grid: key \"%s\" needs a list of values" % (where, key))
            for v in values:
                check_value(key, v, where + ": grid", base_doc)
                if isinstance(v, list):
                    raise DesignError("%s: grid: key \"%s\": values must be numbers"
                                      % (where, key))
            texts = [number_text(v) for v in values]
            if len(set(texts)) != len(texts):
                raise DesignError("%s: grid: key \"%s\" repeats a value" % (where, key))
        for combo in itertools.product(*grid.values()):
            changes = dict(zip(grid, combo))
            name = "+".join("%s=%s" % (label, number_text(v))
                            for label, v in zip(labels, combo))
            d.variants.append(Variant(name, changes))
        d.varied_keys = list(grid)
    elif "variants" in data:
        vs = data["variants"]
        if not isinstance(vs, list) or not vs:
            raise DesignError("%s: \"variants\" must be a list of tables" % where)
        for k, v in enumerate(vs, 1):
            w = "%s: variants[%d]" % (where, k)
            if not isinstance(v, dict):
                raise DesignError("%s: expected a table with a name and a set of changes" % w)
            extra = sorted(set(v) - {"name", "set"})
            if extra:
                raise DesignError("%s: unknown key \"%s\" (a variant has a name and a set)"
                                  % (w, extra[0]))
            name = v.get("name", "v%d" % k)
            changes = flatten(v.get("set", {}), w + ": set")
            for key, value in changes.items():
                check_value(key, value, w + ": set", base_doc)
            d.variants.append(Variant(name, changes))
        keys = []
        for v in d.variants:
            keys.extend(k for k in v.changes if k not in keys)
        d.varied_keys = keys
    else:
        d.variants = [Variant("base", {})]
    seen = set()
    for v in d.variants:
        if not isinstance(v.name, str) or not NAME_PATTERN.match(v.name):
            raise DesignError(
                "%s: variant name %s: use 1 to 120 letters, digits and _ = + , - . "
                "(not starting with .)" % (where, shown(v.name)))
        if v.name in seen:
            raise DesignError("%s: variant name \"%s\" is used twice" % (where, v.name))
        seen.add(v.name)


def parse_seeds(s, where):
    w = where + ": seeds"
    if s is None:
        raise DesignError("%s: \"seeds\" is missing (a list, or first with last or count)"
                          % where)
    if isinstance(s, list):
        seeds = s
    elif isinstance(s, dict):
        extra = sorted(set(s) - {"first", "last", "count"})
        if extra:
            raise DesignError("%s: unknown key \"%s\" (use first with last or count)"
                              % (w, extra[0]))
        first = s.get("first", 1)
        if not is_int(first):
            raise DesignError("%s: first must be a whole number" % w)
        if ("last" in s) == ("count" in s):
            raise DesignError("%s: give either last or count" % w)
        if "last" in s:
            last = s["last"]
            if not is_int(last) or last < first:
                raise DesignError("%s: last must be a whole number not below first" % w)
            seeds = list(range(first, last + 1))
        else:
            count = s["count"]
            if not is_int(count) or count < 1:
                raise DesignError("%s: count must be a positive whole number" % w)
            seeds = list(range(first, first + count))
    else:
        raise DesignError("%s: expected a list of seeds or a table (first, last or count)" % w)
    if not seeds:
        raise DesignError("%s: no seeds" % w)
    for x in seeds:
        if not is_int(x) or not 1 <= x <= SEED_MAX:
            raise DesignError("%s: a seed must be a whole number from 1 to %d, got %s"
                              % (w, SEED_MAX, shown(x)))
    if len(set(seeds)) != len(seeds):
        dup = next(x for x in seeds if seeds.count(x) > 1)
        raise DesignError("%s: seed %d is given twice" % (w, dup))
    return seeds


def is_int(x):
    return isinstance(x, int) and not isinstance(x, bool)


def parse_collect(d, c, where, base_doc):
    w = where + ": collect"
    if not isinstance(c, dict):
        raise DesignError("%s: expected a table" % w)
    extra = sorted(set(c) - {"file", "columns", "from_period", "stats"})
    if extra:
        raise DesignError("%s: unknown key \"%s\" (known: columns, file, from_period, stats)"
                          % (w, extra[0]))
    written = {}
    for v in d.variants:
        doc = copy_doc(base_doc)
        apply_changes(doc, d.common)
        apply_changes(doc, v.changes)
        written[v.name] = results.files_written(flag_values(doc), d.fulloutput)
    file = c.get("file")
    if file is None:
        first = written[d.variants[0].name]
        file = first[0] if first else "ymc"
    if file not in results.FILES:
        raise DesignError("%s: file \"%s\" is not a result file (use one of %s)"
                          % (w, file, ", ".join(results.FILES)))
    for v in d.variants:
        if file not in written[v.name]:
            raise DesignError(
                "%s: variant \"%s\" does not write the %s file (it writes: %s)"
                % (w, v.name, file, ", ".join(written[v.name]) or "no aggregate file"))
    d.collect_file = file
    names = results.FILES[file][0]
    columns = c.get("columns", names[1:])
    if not isinstance(columns, list) or not columns:
        raise DesignError("%s: columns must be a list of column names or numbers" % w)
    for col in columns:
        k = results.column_index(file, col)
        if k is None:
            raise DesignError("%s: %s is not a column of the %s file (names: %s; or 2 to %d)"
                              % (w, shown(col), file, " ".join(names[1:]), len(names)))
        if k == 0:
            raise DesignError("%s: the period t is always collected; do not list it" % w)
        if k in d.columns:
            raise DesignError("%s: column %s is listed twice" % (w, shown(col)))
        d.columns.append(k)
    d.column_names = [names[k] for k in d.columns]
    fp = c.get("from_period", 1)
    if not is_int(fp) or fp < 1:
        raise DesignError("%s: from_period must be a positive whole number" % w)
    d.from_period = fp
    stats = c.get("stats", ["mean", "last"])
    if not isinstance(stats, list) or not stats or any(s not in STATS for s in stats):
        raise DesignError("%s: stats must be a list of %s" % (w, ", ".join(STATS)))
    if len(set(stats)) != len(stats):
        raise DesignError("%s: stats lists a statistic twice" % w)
    d.stats = stats


def parse_slurm(s, where):
    w = where + ": slurm"
    if not isinstance(s, dict):
        raise DesignError("%s: expected a table" % w)
    extra = sorted(set(s) - {"chunk", "max_parallel", "options"})
    if extra:
        raise DesignError("%s: unknown key \"%s\" (known: chunk, max_parallel, options)"
                          % (w, extra[0]))
    out = {}
    for k in ("chunk", "max_parallel"):
        if k in s:
            if not is_int(s[k]) or s[k] < 1:
                raise DesignError("%s: %s must be a positive whole number" % (w, k))
            out[k] = s[k]
    if "options" in s:
        o = s["options"]
        if not isinstance(o, list) or any(not isinstance(x, str) for x in o):
            raise DesignError("%s: options must be a list of sbatch options, such as "
                              "[\"--partition=short\", \"--time=01:00:00\"]" % w)
        out["options"] = o
    return out
