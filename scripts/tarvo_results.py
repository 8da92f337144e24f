"""Reading tarvo_sfc result files and computing the figures a run is judged by.

Python 3 standard library only. Used by scripts/summarize and scripts/calibration_report.

The ymc file has one row per period and 28 columns (1-based numbers below); its rows are read
by the project's reader (python/tarvo, columns as in docs/columns.json). The error file holds
the fatal errors, the reports of the accounting checks and the notices of the entry step,
each as one line starting with a blank after an empty line.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "python"))
from tarvo.reader import ReadError, read_file  # noqa: E402

# ymc columns (1-based, as documented for the ymc file)
YMC_COLUMNS = 28
COL_T = 1
COL_GDP_R = 2
COL_CONSUMPTION_R = 3
COL_INVESTMENT_R = 4
COL_EMPLOYMENT = 5
COL_CPI = 6
COL_INFLATION_Q = 7  # gross quarterly inflation cpi(1)/cpi(2)
COL_EMISS_TOT = 26
COL_CUM_EMISSIONS = 27
COL_TMIXED = 28

BURN_IN = 200  # periods 1..200 are the burn-in; period 200 is the end of 2010
EMISS_YEARLY_0 = 10.736  # GtC, world emissions of the first climate year (2011)

# Accounting-check reports as written to the error file (first words of the line).
CHECK_PREFIXES = (
    "Share error ",  # deposit shares and bank deposit books
    "Error ",  # negativity of stocks and flows
    "Sum error ",  # bank breakdowns against sector totals
    "Sectoral balances do not sum to zero",
    "NW of active bank ",
    "Stock and flow measures of net worth",
    "Aggregate net worth not equal to tangible assets",
    "Adjustment in stocks exceeds tolerance",
)
# Notices of the entry step that let the run go on and are not accounting checks.
NOTICE_PREFIXES = (
    "Households cannot finance K-firm entry",
    "Households cannot purchase second-hand capital",
    "Households cannot finance C-firm entry",
)


class ResultError(Exception):
    """A result file is missing or not in the expected form."""


def result_paths(name, seed, output="output"):
    """The ymc file and the error file of run `name` with `seed` under `output`."""
    return (os.path.join(output, "ymc_%s_%s.txt" % (name, seed)),
            os.path.join(output, "errors", "Errors_%s_%s.txt" % (name, seed)))


def read_ymc(path):
    """Rows of the ymc file as lists of floats; row k (0-based) is period k + 1."""
    try:
        table = read_file(path, kind="ymc")
    except OSError as e:
        raise ResultError("cannot read %s: %s" % (path, e.strerror))
    except ReadError as e:
        raise ResultError(str(e))
    rows = [list(r) for r in table.rows()]
    for n, row in enumerate(rows, 1):
        if row[COL_T - 1] != n:
            raise ResultError("%s line %d holds period %d" % (path, n, row[COL_T - 1]))
    return rows


def column(rows, col):
    """Column `col` (1-based) of all rows."""
    return [r[col - 1] for r in rows]


def classify_errors(text):
    """Splits the error-file text into (check reports, notices, other messages), as lists
    of lines without the leading blank."""
    checks, notices, other = [], [], []
    for line in text.splitlines():
        s = line.strip()
        if not s:
            continue
        if s.startswith(CHECK_PREFIXES):
            checks.append(s)
        elif s.startswith(NOTICE_PREFIXES):
            notices.append(s)
        else:
            other.append(s)
    return checks, notices, other


def read_errors(path):
    try:
        with open(path) as f:
            return classify_errors(f.read())
    except OSError as e:
        raise ResultError("cannot read %s: %s" % (path, e.strerror))


def window(rows, start, end):
    """Rows of periods start..end (inclusive, 1-based)."""
    if start < 1 or end > len(rows) or start > end:
        raise ResultError("periods %d-%d not in a run of %d periods" % (start, end, len(rows)))
    return rows[start - 1:end]


def annual_growth(rows, base, end):
    """Mean annual growth of real GDP from period `base` to period `end`:
    (GDP_r(end) / GDP_r(base))^(4 / (end - base)) - 1."""
    g0 = rows[base - 1][COL_GDP_R - 1]
    g1 = rows[end - 1][COL_GDP_R - 1]
    if g0 <= 0 or g1 <= 0:
        return float("nan")
    return (g1 / g0) ** (4.0 / (end - base)) - 1


def mean(xs):
    xs = list(xs)
    return sum(xs) / len(xs) if xs else float("nan")


def mean_unemployment(rows, start, end):
    """Mean of 1 - employment rate over periods start..end."""
    return mean(1 - r[COL_EMPLOYMENT - 1] for r in window(rows, start, end))


def mean_annual_inflation(rows, start, end):
    """Mean over periods of (gross quarterly inflation)^4 - 1."""
    return mean(r[COL_INFLATION_Q - 1] ** 4 - 1 for r in window(rows, start, end))


def annual_target(d_cpi_target):
    """The annual inflation target as the model forms it: a target below 0.02 is quarterly."""
    return (1 + d_cpi_target) ** 4 - 1 if d_cpi_target < 0.02 else d_cpi_target


def bk_weights(low=6, high=32, k=12):
    """Baxter-King band-pass weights w(0..k) for cycles of `low` to `high` periods,
    adjusted so that the 2k + 1 symmetric weights sum to zero."""
    a = 2 * math.pi / high
    b = 2 * math.pi / low
    w = [(b - a) / math.pi] + [(math.sin(j * b) - math.sin(j * a)) / (math.pi * j)
                               for j in range(1, k + 1)]
    theta = -(w[0] + 2 * sum(w[1:])) / (2 * k + 1)
    return [x + theta for x in w]


def bk_filter(x, low=6, high=32, k=12):
    """Band-pass filtered series; it loses k values at each end."""
    w = bk_weights(low, high, k)
    n = len(x)
    if n < 2 * k + 1:
        raise ResultError("a series of %d values is too short for the filter" % n)
    out = []
    for t in range(k, n - k):
        s = w[0] * x[t]
        for j in range(1, k + 1):
            s += w[j] * (x[t - j] + x[t + j])
        out.append(s)
    return out


def std(xs):
    m = mean(xs)
    return math.sqrt(sum((x - m) * (x - m) for x in xs) / (len(xs) - 1))


def corr(xs, ys):
    mx, my = mean(xs), mean(ys)
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) * (x - mx) for x in xs)
    syy = sum((y - my) * (y - my) for y in ys)
    return sxy / math.sqrt(sxx * syy) if sxx * syy > 0 else float("nan")


def safe_log(xs):
    """Logs, or None when some value is not positive."""
    if any(not (x > 0) for x in xs):
        return None
    return [math.log(x) for x in xs]


def cycle_figures(rows, start, end):
    """Business-cycle figures of periods start..end from band-pass filtered logs:
    sd(investment)/sd(GDP), sd(consumption)/sd(GDP), corr(unemployment, GDP).
    The investment ratio is None when investment is zero in some period of the window;
    `zero_investment` counts those periods."""
    w = window(rows, start, end)
    gdp = bk_filter(safe_log(column(w, COL_GDP_R)))
    cons = bk_filter(safe_log(column(w, COL_CONSUMPTION_R)))
    unemp = bk_filter([1 - r[COL_EMPLOYMENT - 1] for r in w])
    inv_log = safe_log(column(w, COL_INVESTMENT_R))
    sd_gdp = std(gdp)
    return {
        "sd_gdp": sd_gdp,
        "investment_ratio": std(bk_filter(inv_log)) / sd_gdp if inv_log else None,
        "consumption_ratio": std(cons) / sd_gdp,
        "corr_unemployment_gdp": corr(unemp, gdp),
        "zero_investment": sum(1 for r in w if not (r[COL_INVESTMENT_R - 1] > 0)),
    }


def temperature_figures(rows, base, end, freqclim=4, emiss_yearly_0=EMISS_YEARLY_0):
    """Warming from period `base` to `end` against the world emissions the run implies:
    the period emissions (ymc column 26) summed from period base + 1, scaled so that the
    first climate year (periods base + 1 .. base + freqclim) equals `emiss_yearly_0`.
    Returns (temperature rise in K, emissions in GtC, K per 1000 GtC)."""
    em = column(window(rows, base + 1, end), COL_EMISS_TOT)
    first = sum(em[:freqclim])
    world = sum(em) * emiss_yearly_0 / first if first > 0 else float("nan")
    rise = rows[end - 1][COL_TMIXED - 1] - rows[base - 1][COL_TMIXED - 1]
    return rise, world, rise / world * 1000 if world > 0 else float("nan")
