"""Small result files written the way the program writes them: values given as the text
that stands in the file, each right-aligned in its field."""
import json
import os
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))

from tarvo.columns import file_entry  # noqa: E402


def aggregate_row(kind, t, texts):
    """One row of an aggregate file: t, then the other values as their written texts."""
    entry = file_entry(kind)
    assert len(texts) == len(entry["columns"]) - 1, (kind, len(texts))
    return str(t).rjust(entry["width_t"]) + "".join(v.rjust(entry["width"]) for v in texts) + "\n"


def firm_rows(kind, rows):
    """A firm-level file: a newline before every row but the first, none after the last."""
    width = file_entry(kind)["width"]
    return "\n".join("".join(v.rjust(width) for v in row) for row in rows)


def fixed(value, kind):
    return f"{value:.{file_entry(kind)['precision']}f}"


def aggregate_file(kind, columns, periods):
    """An aggregate file whose column `name` holds columns[name][k] in period k + 1 (other
    columns 0)."""
    entry = file_entry(kind)
    text = ""
    for k in range(periods):
        texts = [fixed(columns.get(c["name"], [0.0] * periods)[k], kind)
                 for c in entry["columns"][1:]]
        text += aggregate_row(kind, k + 1, texts)
    return text


def write(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def run_folder(parent, run, seed, files):
    """A run folder as the program leaves it: output/ with the given files (name: text) and
    an empty error file."""
    out = os.path.join(parent, "output")
    write(os.path.join(out, "errors"), f"Errors_{run}_{seed}.txt", "")
    for name, text in files.items():
        write(out, name, text)
    return parent


def economy(periods, seed=0.0):
    """Plausible ymc columns: growing GDP, falling unemployment, a bank failure cost."""
    g = [1000.0 * (1.01 + seed / 100) ** k for k in range(periods)]
    return {
        "GDP_r": g,
        "GDP_n": [2 * v for v in g],
        "Consumption_r": [0.8 * v for v in g],
        "Investment_r": [0.2 * v for v in g],
        "employment": [0.9 + 0.005 * k for k in range(periods)],
        "cpi": [1.0 * 1.005 ** k for k in range(periods)],
        "Loans_2": [400.0 * (k + 1) for k in range(periods)],
        "baddebt_b": [10.0 if k == 5 else 0.0 for k in range(periods)],
        "Bailout": [30.0 if k == 6 else 0.0 for k in range(periods)],
        "green_share": [0.2 + 0.01 * k for k in range(periods)],
        "D_en_TOT": [500.0 + k for k in range(periods)],
        "Emiss_TOT": [300.0 - k for k in range(periods)],
        "Tmixed": [1.1 + 0.01 * k for k in range(periods)],
    }


def program():
    """The simulator binary, from the test driver, or the build folder's."""
    path = os.environ.get("TARVO_SFC_BIN", os.path.join(ROOT, "build", "tarvo_sfc"))
    return path if os.path.exists(path) else None


def small_parameters(folder, T, **flags):
    """The baseline parameter file with N1 = 3, N2 = 12, T as given and the flags set."""
    with open(os.path.join(ROOT, "params", "baseline.json")) as f:
        d = json.load(f)
    d["params"][0].update(N1=3, N2=12, T=T)
    d["flags"][0].update(flags)
    path = os.path.join(folder, "p.json")
    with open(path, "w") as f:
        json.dump(d, f)
    return path


class TempFolder:
    def __enter__(self):
        self._d = tempfile.TemporaryDirectory()
        return self._d.name

    def __exit__(self, *exc):
        self._d.cleanup()
