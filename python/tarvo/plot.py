"""tarvo-plot: PNG figures of one run, or of many runs (an experiment) as the median and the
5-95 % band across seeds per variant, variants overlaid.

Each panel takes its series from whichever result file of the run carries them (ymc, out,
validation1 or resultsexp); a panel that no file of the run can fill is left out and named
on the error stream.
"""
import argparse
import math
import os
import re
import sys

from .reader import ReadError, find_runs

DEBIAN_PYTHON = "/usr/bin/python3"
MISSING_MATPLOTLIB = ("tarvo-plot: matplotlib is not installed for {python}; install the Debian "
                      "package python3-matplotlib (scripts/install-deps does) and run "
                      "tarvo-plot with /usr/bin/python3")


# ---------------------------------------------------------------------------------------
# Series: each takes a Run and gives (t, y) or None when no file of the run carries it.

def _pick(run, choices):
    for kind, f in choices:
        table = run.get(kind)
        if table is not None and len(table):
            return list(table["t"]), [float(v) for v in f(table)]
    return None


def _ratio(a, b, scale=1.0):
    return [scale * x / y if y != 0 else math.nan for x, y in zip(a, b)]


def _yoy(series, scale=100.0):
    """Change over four periods (a year), in per cent."""
    if series is None:
        return None
    t, y = series
    out_t, out_y = [], []
    for k in range(4, len(y)):
        out_t.append(t[k])
        out_y.append(scale * (y[k] / y[k - 4] - 1) if y[k - 4] != 0 else math.nan)
    return out_t, out_y


def _cumulative(series):
    if series is None:
        return None
    t, y = series
    total, out = 0.0, []
    for v in y:
        if v == v:  # skip nan
            total += v
        out.append(total)
    return t, out


AGG = ("ymc", "validation1", "resultsexp", "out")


def gdp_r(run):
    return _pick(run, [(k, lambda x: x["GDP_r"]) for k in AGG])


def cpi(run):
    return _pick(run, [(k, lambda x: x["cpi"]) for k in AGG])


def unemployment(run):
    return _pick(run, [(k, lambda x: [100 * (1 - e) for e in x["employment"]])
                       for k in ("ymc", "validation1", "resultsexp")] +
                 [("out", lambda x: [100 * u for u in x["U"]])])


def consumption_r(run):
    return _pick(run, [(k, lambda x: x["Consumption_r"]) for k in AGG])


def investment_r(run):
    return _pick(run, [(k, lambda x: x["Investment_r"]) for k in AGG])


def loans(run):
    return _pick(run, [(k, lambda x: _ratio(x["Loans_2"], [4 * g for g in x["GDP_n"]], 100))
                       for k in ("ymc", "out")] +
                 [(k, lambda x: [100 * v for v in x["Loans_2_ratio"]])
                  for k in ("validation1", "resultsexp")])


def bad_debt(run):
    return _pick(run, [(k, lambda x: _ratio(x["baddebt_b"], [4 * g for g in x["GDP_n"]], 100))
                       for k in ("ymc", "out")] +
                 [("validation1", lambda x: [25 * v for v in x["baddebt_to_GDP"]]),
                  ("resultsexp", lambda x: [100 * v for v in x["baddebt_ratio"]])])


def bank_failures(run):
    return _cumulative(_pick(run, [(k, lambda x: x["counter_bankfailure"])
                                   for k in ("validation1", "resultsexp")]))


def bailout_periods(run):
    # without a failure count, a public recapitalisation shows as a positive bailout cost
    return _cumulative(_pick(run, [(k, lambda x: [1.0 if b > 0 else 0.0 for b in x["Bailout"]])
                                   for k in ("ymc", "out")]))


def bailout_cost(run):
    return _pick(run, [(k, lambda x: _ratio(x["Bailout"], x["GDP_n"], 100))
                       for k in ("ymc", "out", "resultsexp")] +
                 [("validation1", lambda x: [100 * v for v in x["Bailout_to_GDP"]])])


def green_share(run):
    return _pick(run, [("ymc", lambda x: [100 * v for v in x["green_share"]])])


def green_capacity(run):
    return _pick(run, [("resultsexp", lambda x: [100 * v for v in x["green_capacity_share"]])])


def energy_price(run):
    return _pick(run, [("resultsexp", lambda x: x["c_en"])])


def energy_demand(run):
    return _pick(run, [(k, lambda x: x["D_en_TOT"]) for k in ("ymc", "validation1", "resultsexp")])


def emissions(run):
    return _pick(run, [("ymc", lambda x: x["Emiss_TOT"]),
                       ("resultsexp", lambda x: x["Emiss_total"]),
                       ("validation1",
                        lambda x: [a + b for a, b in zip(x["Emiss_ind"], x["Emiss_en"])])])


def temperature(run):
    return _pick(run, [(k, lambda x: x["Tmixed"]) for k in ("ymc", "validation1", "resultsexp")])


class Series:
    def __init__(self, label, get, zero_note=None):
        self.label, self.get, self.zero_note = label, get, zero_note


class Axes:
    """One plot area: a unit, and entries each drawn from the first of its alternative
    series that the runs carry."""

    def __init__(self, ylabel, entries, log=False, zero_line=False, integer=False):
        self.ylabel, self.entries, self.log, self.zero_line = ylabel, entries, log, zero_line
        self.integer = integer


class Panel:
    def __init__(self, key, title, axes, needs):
        self.key, self.title, self.axes, self.needs = key, title, axes, needs


REAL = "goods at constant prices\nper quarter (log scale)"
PANELS = [
    Panel("gdp", "Real GDP", [Axes(REAL, [[Series("real GDP", gdp_r)]], log=True)],
          "any aggregate file"),
    Panel("growth", "Real GDP growth, year on year",
          [Axes("% per year", [[Series("real GDP growth", lambda r: _yoy(gdp_r(r)))]],
                zero_line=True)], "any aggregate file"),
    Panel("unemployment", "Unemployment rate",
          [Axes("% of the labour force", [[Series("unemployment", unemployment)]])],
          "any aggregate file"),
    Panel("inflation", "Consumer-price inflation, year on year",
          [Axes("% per year", [[Series("inflation", lambda r: _yoy(cpi(r)))]], zero_line=True)],
          "any aggregate file"),
    Panel("investment_consumption", "Real consumption and investment",
          [Axes(REAL, [[Series("consumption", consumption_r)],
                       [Series("investment", investment_r)]], log=True)],
          "any aggregate file"),
    Panel("credit_baddebt", "Credit and bad debt",
          [Axes("% of annual GDP", [[Series("C-firm loans", loans, "no loans in {runs}")]]),
           Axes("% of annual GDP",
                [[Series("bad debt (per quarter)", bad_debt, "no bad debt in {runs}")]])],
          "any aggregate file"),
    Panel("bank_failures", "Bank failures",
          [Axes("count since t = 1", integer=True, entries=
                [[Series("bank failures", bank_failures, "no bank failed in {runs}"),
                  Series("periods with a public bailout", bailout_periods,
                         "no bank bailout in {runs}")]]),
           Axes("% of quarterly GDP",
                [[Series("bailout cost", bailout_cost, "no bailout cost in {runs}")]])],
          "any aggregate file"),
    Panel("energy", "Energy mix and price",
          [Axes("%", [[Series("green share of energy supplied", green_share),
                       Series("green share of energy capacity", green_capacity)]]),
           Axes("money per energy unit", [[Series("energy price", energy_price)]]),
           Axes("energy units\nper quarter", [[Series("energy demand", energy_demand)]])],
          "the ymc, validation1\nor resultsexp file"),
    Panel("climate", "Emissions and temperature",
          [Axes("emission units\nper quarter", [[Series("emissions", emissions)]]),
           Axes("°C above\npre-industrial", [[Series("surface temperature", temperature)]])],
          "the ymc, validation1\nor resultsexp file"),
]


# ---------------------------------------------------------------------------------------
# Data for drawing: per variant, per axes entry, a list of (t, y) of the runs.

class Plan:
    """What one panel draws: [(axes, [(series, {variant: [(t, y), ..]}), ..]), ..]."""

    def __init__(self, panel, areas, title, note=None):
        self.panel, self.areas, self.title, self.note = panel, areas, title, note


def plan_panel(panel, groups):
    areas = []
    for axes in panel.axes:
        drawn = []
        for alternatives in axes.entries:
            for series in alternatives:
                data = {}
                for variant, runs in groups:
                    got = [s for s in (series.get(r) for r in runs) if s is not None and s[0]]
                    if got:
                        data[variant] = got
                if data:
                    drawn.append((series, data))
                    break
        if drawn:
            areas.append((axes, drawn))
    if not areas:
        return None
    title, note = panel.title, None
    if panel.key == "energy":
        # the price when the run has it (resultsexp), otherwise the demand
        mix, price, demand = panel.axes
        have = [a for a, _ in areas]
        if price in have:
            areas = [(a, d) for a, d in areas if a is not demand]
        else:
            title = "Energy mix and demand" if mix in have else "Energy demand"
            note = "the energy price is only in the resultsexp file (flag_shockexperiment = 1)"
            if mix not in have:
                note += "; the energy mix only in the ymc and resultsexp files"
    return Plan(panel, areas, title, note)


def _finite(values):
    return [v for v in values if v == v and abs(v) != math.inf]


def band(runs):
    """t, median, 5 % and 95 % quantiles across runs at every period that any run has."""
    import numpy
    by_t = {}
    for t, y in runs:
        for a, b in zip(t, y):
            by_t.setdefault(a, []).append(b)
    ts = sorted(by_t)
    med, lo, hi = [], [], []
    for a in ts:
        v = numpy.asarray(_finite(by_t[a]), dtype=float)
        if v.size:
            q = numpy.percentile(v, [50, 5, 95])
        else:
            q = [math.nan] * 3
        med.append(q[0])
        lo.append(q[1])
        hi.append(q[2])
    return ts, med, lo, hi


def _all_zero(data):
    return all(all(v == 0 for v in _finite(y)) for runs in data.values() for _, y in runs)


# ---------------------------------------------------------------------------------------
# Drawing

STYLES = ["-", "--", ":", "-."]


def _human(v, _pos=None):
    """Tick labels of large numbers: 250k, 1.5M."""
    a = abs(v)
    for div, suffix in ((1e12, "T"), (1e9, "G"), (1e6, "M"), (1e3, "k")):
        if a >= div:
            return f"{v / div:g}{suffix}"
    return f"{v:g}"


def _format_axis(ax, log):
    from matplotlib import ticker
    if log:
        ax.yaxis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(ticker.FuncFormatter(_human))
        ax.yaxis.set_minor_formatter(ticker.NullFormatter())
    else:
        low, high = ax.get_ylim()
        if max(abs(low), abs(high)) >= 1e4:
            ax.yaxis.set_major_formatter(ticker.FuncFormatter(_human))


def _log_floor(ax, data):
    """Keeps a log axis readable when a series dips to (almost) nothing: the axis starts at a
    hundredth of the smallest median level, lower values run off its bottom."""
    levels = []
    for runs in data:
        values = sorted(v for _, y in runs for v in _finite(y) if v > 0)
        if values:
            levels.append(values[len(values) // 2])
    if levels:
        low, high = ax.get_ylim()
        ax.set_ylim(max(low, min(levels) / 100), high)


def draw_panel(fig, cell, plan, ensemble, colors):
    """Draws one panel into a gridspec cell; returns its axes."""
    n = len(plan.areas)
    grid = cell.subgridspec(n, 1, hspace=0.12)
    axes_list = []
    for k, (axes, drawn) in enumerate(plan.areas):
        ax = fig.add_subplot(grid[k, 0], sharex=axes_list[0] if axes_list else None)
        axes_list.append(ax)
        notes = []
        for s_index, (series, data) in enumerate(drawn):
            style = STYLES[s_index % len(STYLES)]
            for variant, runs in data.items():
                color = colors[variant] if ensemble else f"C{s_index}"
                if ensemble:
                    t, med, lo, hi = band(runs)
                    if axes.log:
                        lo = [v if v > 0 else math.nan for v in lo]
                    ax.fill_between(t, lo, hi, color=color, alpha=0.2, linewidth=0)
                    ax.plot(t, med, style, color=color, linewidth=1.4)
                else:
                    t, y = runs[0]
                    ax.plot(t, y, style, color=color, linewidth=1.1, label=series.label)
            if series.zero_note and _all_zero(data):
                notes.append(series.zero_note.format(runs="any run" if ensemble else "this run"))
        if axes.log:
            ax.set_yscale("log", nonpositive="mask")
            _log_floor(ax, [runs for _, data in drawn for runs in data.values()])
        if notes:  # nothing but zeros: a flat line at the foot of the axis
            ax.set_ylim(-0.1, 1)
        _format_axis(ax, axes.log)
        if axes.integer:
            from matplotlib import ticker
            ax.yaxis.set_major_locator(ticker.MaxNLocator(integer=True))
        if axes.zero_line:
            ax.axhline(0, color="0.5", linewidth=0.8)
        ax.set_ylabel(axes.ylabel)
        ax.grid(True, color="0.9")
        if ensemble:
            # colours tell the variants (figure legend); here: what the lines are
            from matplotlib.lines import Line2D
            labels = [s.label for s, _ in drawn]
            if len(labels) > 1:
                ax.legend([Line2D([], [], color="0.2", linestyle=STYLES[i % len(STYLES)])
                           for i in range(len(labels))], labels, loc="best", fontsize="small")
            else:
                ax.legend([Line2D([], [], linestyle="none")], labels, loc="best",
                          fontsize="small", handlelength=0, handletextpad=0)
        else:
            ax.legend(loc="best", fontsize="small")
        if notes:
            ax.text(0.5, 0.5, "\n".join(notes), transform=ax.transAxes, ha="center",
                    va="center", fontsize="medium", color="0.3",
                    bbox=dict(boxstyle="round", facecolor="white", edgecolor="0.7"))
        if k < n - 1:
            ax.tick_params(labelbottom=False)
    axes_list[0].set_title(plan.title, fontweight="bold", loc="center", pad=6)
    axes_list[-1].set_xlabel("period (quarters)")
    return axes_list


def _legend_handles(colors, counts):
    from matplotlib.patches import Patch
    return [Patch(color=colors[v], alpha=0.6, label=f"{v} ({counts[v]} seed"
                  f"{'s' if counts[v] != 1 else ''})") for v in colors]


def render(plans, out_dir, title, groups, ensemble, left_out=()):
    import matplotlib.pyplot as plt
    plt.rcParams.update({"font.size": 11, "axes.titlesize": 12, "figure.dpi": 100})
    colors = {variant: f"C{k % 10}" for k, (variant, _) in enumerate(groups)}
    counts = {variant: len(runs) for variant, runs in groups}
    written = []
    os.makedirs(out_dir, exist_ok=True)
    subtitle = "median across seeds (line) and 5-95 % band (shaded)"

    cols = 3 if len(plans) > 4 else 2 if len(plans) > 1 else 1
    rows = math.ceil(len(plans) / cols)
    header = 1.5 if ensemble else 0.8  # inches above the panels
    height = 4.6 * rows + header
    fig = plt.figure(figsize=(6.4 * cols, height))
    grid = fig.add_gridspec(rows, cols, left=0.06, right=0.98, bottom=0.3 / height + 0.03,
                            top=1 - header / height, hspace=0.45, wspace=0.28)
    for k, plan in enumerate(plans):
        draw_panel(fig, grid[k // cols, k % cols], plan, ensemble, colors)
    if left_out and len(plans) < rows * cols:
        k = len(plans)
        ax = fig.add_subplot(grid[k // cols, k % cols])
        ax.axis("off")
        ax.text(0.5, 0.5, "Not in the files of this run:\n\n" + "\n\n".join(
            f"{p.title}\n(needs {p.needs.replace(chr(10), ' ')})" for p in left_out),
            ha="center", va="center", fontsize="medium", color="0.3", transform=ax.transAxes)
    fig.suptitle(title, fontsize=15, fontweight="bold", y=1 - 0.2 / height)
    if ensemble:
        fig.legend(handles=_legend_handles(colors, counts), loc="upper center",
                   ncol=min(len(colors), 5), frameon=False, fontsize="medium",
                   title=subtitle, title_fontsize="medium",
                   bbox_to_anchor=(0.5, 1 - 0.5 / height))
    path = os.path.join(out_dir, "dashboard.png")
    fig.savefig(path)
    plt.close(fig)
    written.append(path)

    for plan in plans:
        foot = 1.0 if ensemble else 0.3  # inches below the panel (legend, axis label)
        height = 4.2 + 1.6 * (len(plan.areas) - 1) + foot
        fig = plt.figure(figsize=(8.5, height))
        grid = fig.add_gridspec(1, 1, left=0.12, right=0.97, bottom=(foot + 0.3) / height,
                                top=1 - 0.75 / height)
        draw_panel(fig, grid[0, 0], plan, ensemble, colors)
        fig.suptitle(title, fontsize=10, color="0.3", y=1 - 0.15 / height)
        if ensemble:
            fig.legend(handles=_legend_handles(colors, counts), loc="lower center",
                       ncol=min(len(colors), 4), frameon=False, fontsize="small",
                       title=subtitle, title_fontsize="small", bbox_to_anchor=(0.5, 0.0))
        path = os.path.join(out_dir, f"{plan.panel.key}.png")
        fig.savefig(path)
        plt.close(fig)
        written.append(path)
    return written


# ---------------------------------------------------------------------------------------
# Which runs: one run folder, an experiment (runs/<variant>/<seed>/), or a list of folders.

def _seed_order(name):
    return (0, int(name)) if name.isdigit() else (1, name)


def collect(paths, run=None, seed=None):
    """[(variant, [Run, ..]), ..], a default folder for the images and a name for the
    whole."""
    groups = {}
    default_out = None
    names = []

    def add(variant, r):
        groups.setdefault(variant, []).append(r)

    for path in paths:
        path = os.path.normpath(path)
        runs_dir = os.path.join(path, "runs")
        if os.path.isdir(runs_dir) and not os.path.isdir(os.path.join(path, "output")):
            # an experiment: runs/<variant>/<seed>/output/
            for variant in sorted(os.listdir(runs_dir)):
                vdir = os.path.join(runs_dir, variant)
                if not os.path.isdir(vdir):
                    continue
                for s in sorted(os.listdir(vdir), key=_seed_order):
                    sdir = os.path.join(vdir, s)
                    if os.path.isdir(sdir):
                        try:
                            found = find_runs(sdir)
                        except ReadError:
                            continue  # a run that has not written anything yet
                        for r in found:
                            add(variant, r)
            default_out = default_out or os.path.join(path, "plots")
            names.append("experiment " + os.path.basename(os.path.abspath(path)))
            continue
        found = find_runs(path)
        found = [r for r in found if (run is None or r.run == run) and
                 (seed is None or r.seed == int(seed))]
        if not found:
            raise ReadError(f"{path}: no run{'' if run is None else ' ' + run}"
                            f"{'' if seed is None else ' with seed ' + str(seed)} here")
        parts = path.split(os.sep)
        for r in found:
            if len(parts) >= 3 and parts[-3] == "runs":
                add(parts[-2], r)  # <experiment>/runs/<variant>/<seed>
            else:
                add(r.run if r.run is not None else "runs", r)
        if default_out is None:
            default_out = os.path.join(found[0].folder, "plots")
    if len(paths) > 1:
        default_out = os.path.join(os.getcwd(), "plots")
    return list(groups.items()), default_out, ", ".join(names)


def _safe(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text)


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tarvo-plot",
        description="PNG figures of tarvo_sfc results: a dashboard and one image per panel. "
                    "One run gives its series; several runs (an experiment folder holding "
                    "runs/<variant>/<seed>/, several run folders, or several seeds in one "
                    "output folder) give the median and the 5-95 % band across seeds per "
                    "variant.")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="a run folder (holding output/), an output folder, or an "
                             "experiment folder (holding runs/)")
    parser.add_argument("-o", "--out", help="folder for the images (default: plots/ in the "
                        "output or experiment folder, with a sub-folder per single run)")
    parser.add_argument("-r", "--run", help="only the runs of this run name")
    parser.add_argument("-s", "--seed", type=int, help="only the runs of this seed")
    parser.add_argument("--title", help="title of the figures")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="print nothing but errors")
    args = parser.parse_args(argv)

    try:
        import matplotlib
    except ImportError:
        here = os.path.realpath(sys.executable or "")
        if os.path.exists(DEBIAN_PYTHON) and here != os.path.realpath(DEBIAN_PYTHON):
            # another interpreter came first on the path: try Debian's, where the package is
            script = os.path.abspath(sys.argv[0])
            os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, script] + list(argv or sys.argv[1:]))
        print(MISSING_MATPLOTLIB.format(python=sys.executable), file=sys.stderr)
        return 1
    matplotlib.use("Agg")

    try:
        groups, default_out, name = collect(args.paths, args.run, args.seed)
    except (ReadError, OSError) as e:
        print(f"tarvo-plot: {e}", file=sys.stderr)
        return 1
    total = sum(len(runs) for _, runs in groups)
    if total == 0:
        print("tarvo-plot: no runs found in " + ", ".join(args.paths), file=sys.stderr)
        return 1
    ensemble = total > 1
    try:
        plans = [p for p in (plan_panel(panel, groups) for panel in PANELS)]
    except ReadError as e:
        print(f"tarvo-plot: {e}", file=sys.stderr)
        return 1
    missing = [panel for panel, p in zip(PANELS, plans) if p is None]
    plans = [p for p in plans if p is not None]
    notes = [p.note for p in plans if p.note]
    if not plans:
        kinds = sorted({k for _, runs in groups for r in runs for k in r.kinds})
        print("tarvo-plot: no aggregate result file to plot (found: "
              f"{', '.join(kinds) or 'nothing'})", file=sys.stderr)
        return 1
    if ensemble:
        title = args.title or ((name + ": " if name else "") +
                               f"{len(groups)} variant{'s' if len(groups) > 1 else ''}, "
                               f"{total} runs")
        out_dir = args.out or default_out
    else:
        r = groups[0][1][0]
        periods = max((len(r[k]) for k in r.kinds if r[k].entry["kind"] == "aggregate"),
                      default=0)
        files = ", ".join(os.path.basename(r.kinds[k]) for k in AGG if k in r.kinds)
        reports = sum(1 for line in r.error_text().splitlines() if line.strip())
        errors = "error file empty" if reports == 0 else f"{reports} lines in the error file"
        title = args.title or (f"run {r.run if r.run is not None else '?'}, seed {r.seed}: "
                               f"{periods} periods ({files}; {errors})")
        out_dir = args.out or os.path.join(default_out, _safe(r.label()))
    written = render(plans, out_dir, title, groups, ensemble, left_out=missing)
    if args.quiet:
        return 0
    for panel in missing:
        needs = panel.needs.replace("\n", " ")
        print(f"tarvo-plot: left out \"{panel.title}\": it needs {needs}",
              file=sys.stderr)
    for note in notes:
        print(f"tarvo-plot: note: {note}", file=sys.stderr)
    sys.stderr.flush()
    print(f"tarvo-plot: wrote {len(written)} images to {out_dir}")
    print(f"tarvo-plot: dashboard: {written[0]}")
    return 0
