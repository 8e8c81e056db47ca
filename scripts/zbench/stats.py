"""Statistics of the sweep driver, on lists of figures (ms per call) from
separate runs: the median and its interval, the two-sided Mann-Whitney U
test, the interval of a ratio of two programs or libraries, Holm's
correction of the p-values of many cells, and the smallest change a cell's
runs could tell from noise with the number of runs another change needs.

The intervals are distribution-free: they come from order statistics and
from the U statistic's own distribution, so they need no assumption about
the shape of the noise, and they are deterministic. Standard library only."""

import math
import statistics

NORMAL = statistics.NormalDist()

# Up to this many runs in all the U test's p-value is exact (the rank sum's
# distribution counted over every way to split the pooled runs, ties
# included); above it, the normal approximation with a tie correction.
EXACT_LIMIT = 40
ALPHA = 0.05
# The chance of detecting a change of the size called detectable.
POWER = 0.8


def cv(xs):
    """Coefficient of variation: sample standard deviation over the mean
    (None for fewer than 2 figures or a zero mean)."""
    if len(xs) < 2:
        return None
    mean = statistics.fmean(xs)
    return statistics.stdev(xs) / mean if mean else None


def median_interval(xs, alpha=ALPHA):
    """A distribution-free interval of the median with coverage >= 1 - alpha:
    the order statistics x(j) and x(n + 1 - j), j the largest with
    P(Binomial(n, 1/2) < j) <= alpha / 2. None when even the minimum and
    maximum cover less (fewer than 6 figures at 95%)."""
    n = len(xs)
    xs = sorted(xs)
    j, tail = 0, 0.0
    while True:
        nxt = tail + math.comb(n, j) / 2**n
        if nxt > alpha / 2:
            break
        tail, j = nxt, j + 1
    if j == 0:
        return None
    return xs[j - 1], xs[n - j]


def _u_counts(m, n):
    """Counts of the U statistic's values 0..m*n over the C(m + n, m) ways to
    split m + n distinct figures into groups of m and n."""
    # f[i][j] lists the counts for groups of i and j; the usual recurrence on
    # whether the largest figure is in the first group.
    prev = [[1] for _ in range(n + 1)]  # i = 0: U is 0
    for i in range(1, m + 1):
        cur = [[1]]  # j = 0
        for j in range(1, n + 1):
            a, b = prev[j], cur[j - 1]  # largest in group 1 adds j; in group 2 adds 0
            c = [0] * (i * j + 1)
            for u, v in enumerate(a):
                c[u + j] += v
            for u, v in enumerate(b):
                c[u] += v
            cur.append(c)
        prev = cur
    return prev[n]


def _ranks2(values):
    """Twice the mid-rank of every value (integers), in the given order."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    r2 = [0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            r2[order[k]] = i + j + 2  # (i + 1) + (j + 1)
        i = j + 1
    return r2


def mann_whitney_p(xs, ys):
    """Two-sided p-value of the Mann-Whitney U test that xs and ys come from
    the same distribution. Exact up to EXACT_LIMIT figures in all, ties
    included (the rank sum's distribution given the pooled ranks); above it,
    the normal approximation with tie and continuity corrections. None when
    a sample is empty."""
    m, n = len(xs), len(ys)
    if m == 0 or n == 0:
        return None
    r2 = _ranks2(list(xs) + list(ys))
    w = sum(r2[:m])  # twice the rank sum of xs
    if m + n <= EXACT_LIMIT:
        # ways[k][s]: splits of the first figures with k in the first group
        # and doubled rank sum s.
        ways = [dict() for _ in range(m + 1)]
        ways[0][0] = 1
        for idx, r in enumerate(r2):
            for k in range(min(m, idx + 1), 0, -1):
                dst = ways[k]
                for s, c in ways[k - 1].items():
                    dst[s + r] = dst.get(s + r, 0) + c
        dist = ways[m]
        total = sum(dist.values())
        low = sum(c for s, c in dist.items() if s <= w)
        high = sum(c for s, c in dist.items() if s >= w)
        return min(1.0, 2 * min(low, high) / total)
    N = m + n
    mean = m * (N + 1)  # doubled
    ties = {}
    for r in r2:
        ties[r] = ties.get(r, 0) + 1
    t = sum(c**3 - c for c in ties.values())
    var = 4 * m * n / 12 * ((N + 1) - t / (N * (N - 1)))  # doubled ranks: 4 times
    if var <= 0:
        return 1.0
    z = max(0.0, abs(w - mean) - 1) / math.sqrt(var)  # continuity: 1/2 rank, 1 doubled
    return min(1.0, math.erfc(z / math.sqrt(2)))


def ratio_interval(xs, ys, alpha=ALPHA):
    """A 95% interval of the ratio of ys to xs by Hodges-Lehmann: the
    exponentials of the k-th smallest and k-th largest of the m n
    differences log y - log x, k from the U statistic's distribution (the
    interval of a scale change that the U test does not reject). None when
    the runs are too few for the coverage (fewer than 4 and 4) or a figure
    is not positive."""
    m, n = len(xs), len(ys)
    if m == 0 or n == 0 or min(xs) <= 0 or min(ys) <= 0:
        return None
    if m + n <= EXACT_LIMIT:
        counts = _u_counts(m, n)
        total = math.comb(m + n, m)
        k, tail = 0, 0
        while tail + counts[k] <= alpha / 2 * total:
            tail += counts[k]
            k += 1
    else:
        mu, sd = m * n / 2, math.sqrt(m * n * (m + n + 1) / 12)
        k = int(math.floor(mu - 1.959964 * sd))
    if k <= 0:
        return None
    d = sorted(math.log(y) - math.log(x) for x in xs for y in ys)
    return math.exp(d[k - 1]), math.exp(d[len(d) - k])


def geometric_mean(values):
    values = [v for v in values if v and v > 0]
    if not values:
        return None
    return math.exp(statistics.fmean(math.log(v) for v in values))


def verdict(ratio, p, detectable, threshold, alpha=ALPHA):
    """The verdict for the second sample against the first: "slower" or
    "faster" when the change is significant (p < alpha) and larger than
    threshold (a fraction); "same" when it is not, and the runs could have
    detected a change of the threshold (detectable, from detectable_change,
    at most threshold); "unresolved" otherwise: the runs cannot tell a
    change of the threshold from noise (detectable None or above it), so
    seeing none says nothing."""
    if ratio is not None and p is not None and p < alpha:
        if ratio > 1 + threshold:
            return "slower"
        if ratio < 1 - threshold:
            return "faster"
    if ratio is None or detectable is None or detectable > threshold:
        return "unresolved"
    return "same"


def holm(ps):
    """Holm's step-down adjustment of p-values, in the given order (None, a
    cell without a p-value, stays None and is not counted). The i-th
    smallest of m becomes the largest of (m - j + 1) p(j) over j <= i, at
    most 1: a cell whose adjusted p is below alpha is called changed, and
    the chance that any cell is called changed when none did stays at or
    below alpha, whatever the cells' dependence."""
    order = sorted((i for i, p in enumerate(ps) if p is not None), key=lambda i: ps[i])
    m = len(order)
    out = [None] * len(ps)
    running = 0.0
    for rank, i in enumerate(order):
        running = max(running, min(1.0, (m - rank) * ps[i]))
        out[i] = running
    return out


def smallest_p(m, n):
    """The smallest two-sided p-value the U test can give to m and n runs:
    2 / C(m + n, m), every run of one sample below every run of the other
    (through log-gamma: C(m + n, m) has hundreds of digits at a few hundred
    runs)."""
    return min(1.0, 2 * math.exp(math.lgamma(m + 1) + math.lgamma(n + 1) - math.lgamma(m + n + 1)))


def fewest_runs(cells, alpha=ALPHA):
    """The fewest runs each side with which the U test can reach the level
    Holm's method asks of the smallest of cells p-values, alpha / cells:
    below that, no cell can be called changed whatever the figures."""
    k = 1
    while smallest_p(k, k) >= alpha / max(cells, 1):
        k += 1
    return k


def attained_level(m, n, alpha=ALPHA):
    """The chance, when nothing changed, that the U test on m and n distinct
    runs gives p <= alpha: the largest two-sided exact p-value not above
    alpha (the exact test is discrete, so it is often well below alpha; 0
    when no p-value is that small). alpha itself above EXACT_LIMIT runs."""
    if m + n > EXACT_LIMIT:
        return alpha
    counts, total = _u_counts(m, n), math.comb(m + n, m)
    tail = 0
    for c in counts[: (m * n + 1) // 2]:  # U below its mean m n / 2
        if 2 * (tail + c) > alpha * total:
            break
        tail += c
    return 2 * tail / total


def chance_calls(runs, alpha=ALPHA):
    """For cells with these (m, n) runs when nothing changed: the expected
    number of cells with p < alpha, and the bound on the chance that Holm's
    correction calls any cell changed (the sum of the cells' attained levels
    at alpha / cells, Bonferroni's bound, which Holm's first step shares)."""
    cells = len(runs)
    if cells == 0:
        return 0.0, 0.0
    return (sum(attained_level(m, n, alpha) for m, n in runs),
            min(1.0, sum(attained_level(m, n, alpha / cells) for m, n in runs)))


def log_standard_error(xs, ys, alpha=ALPHA):
    """The standard error of the Hodges-Lehmann estimate of log(ys / xs),
    read off its interval: half the interval's width in logs over the
    normal quantile of its level. Distribution-free in the spread it sees
    (the interval comes from the U statistic) and indifferent to the change
    itself, which moves the interval but not its width. None without an
    interval."""
    ci = ratio_interval(xs, ys, alpha)
    if ci is None:
        return None
    return (math.log(ci[1]) - math.log(ci[0])) / 2 / NORMAL.inv_cdf(1 - alpha / 2)


def _quantile(p, df):
    """Student's t quantile with df degrees of freedom, by the first terms of
    its Cornish-Fisher expansion around the normal one (within 1% of it from
    df = 8 on at the levels used here)."""
    z = NORMAL.inv_cdf(p)
    return z + (z**3 + z) / (4 * df) + (5 * z**5 + 16 * z**3 + 3 * z) / (96 * df**2)


def _z_sum(m, n, cells, alpha, power):
    """t(1 - alpha / (2 cells)) + t(power): the change to detect, in standard
    errors, for the two-sided test at the Bonferroni level alpha / cells (the
    level Holm's method asks of the smallest p). The standard error is itself
    estimated from the m + n runs, hence t with m + n - 2 degrees of freedom
    rather than the normal quantiles."""
    df = max(m + n - 2, 1)
    return _quantile(1 - alpha / cells / 2, df) + _quantile(power, df)


def _detectable(se, m, n, cells, alpha, power):
    if smallest_p(m, n) >= alpha / cells:
        return None
    return math.exp(_z_sum(m, n, cells, alpha, power) * se) - 1


def detectable_change(xs, ys, cells=1, alpha=ALPHA, power=POWER):
    """The smallest slowdown (a fraction: 0.05 is 5%) that runs like these,
    as many and as spread, would detect with the given power at the level
    alpha / cells: exp((t(1 - alpha / (2 cells)) + t(power)) se) - 1, se the
    standard error of log(B/A) from its 95% interval. None when these runs
    cannot detect any change: no interval (fewer than 4 and 4), or even
    fully separated runs would not reach the level."""
    se = log_standard_error(xs, ys, alpha)
    return None if se is None else _detectable(se, len(xs), len(ys), cells, alpha, power)


def runs_needed(xs, ys, change, cells=1, alpha=ALPHA, power=POWER):
    """The fewest runs each side that would make `change` (a fraction)
    detectable, the spread staying as in xs and ys: with k runs each the
    standard error becomes se sqrt((2 / k) / (1/m + 1/n)). None without a
    standard error (too few runs to tell) or for no change. The search
    starts from the count the normal quantiles give, which the t quantiles
    only raise."""
    se = log_standard_error(xs, ys, alpha)
    if se is None or change <= 0:
        return None
    scale = 1 / (1 / len(xs) + 1 / len(ys))
    z = NORMAL.inv_cdf(1 - alpha / cells / 2) + NORMAL.inv_cdf(power)
    k = max(2, math.floor(2 * scale * (z * se / math.log1p(change)) ** 2))
    while True:
        d = _detectable(se * math.sqrt(2 / k * scale), k, k, cells, alpha, power)
        if d is not None and d <= change:
            return k
        k += 1


def detects(xs, ys, change, cells=1, alpha=ALPHA, power=POWER):
    """Whether runs like these can detect a change (a fraction) at the level
    alpha / cells: their detectable change is known and at most change."""
    d = detectable_change(xs, ys, cells, alpha, power)
    return d is not None and d <= change
