"""Exact references for the package's tests and its accuracy report.

Every phase is reduced exactly before any rounding: in integers for a grid
of fractions of a turn, in mpmath at 256 bits for angles given as doubles.
Each table value is then rounded once to long double (64-bit significand),
and the sums are taken in long double: the reference's own error is a few
units of 2^-64, below 1e-18 relative, a thousand times under the bounds the
tests check (1e-15 and 1e-14 in double). Long double alone, with the phases
formed in it, would not do: n k d in long double loses 1e-19 n k |d| of
phase, 1e-13 at n k = 2^20 2^20.
"""

import mpmath
import numpy as np

mpmath.mp.prec = 256
LD = np.longdouble
CLD = np.clongdouble
TWO_PI = LD(2) * LD(mpmath.nstr(mpmath.pi, 30))


def _ld(v):
    """An mpmath real rounded to long double (two doubles summed once)."""
    hi = float(v)
    return LD(hi) + LD(float(v - hi))


def _unit(theta):
    """exp(i theta) for an exact mpmath angle, rounded to complex long double."""
    return _ld(mpmath.cos(theta)) + 1j * _ld(mpmath.sin(theta))


def rows_of(x, axis):
    """x's signals along axis as rows of complex long double (exact)."""
    moved = np.moveaxis(np.asarray(x), axis, -1)
    return moved.reshape(-1, moved.shape[-1]).astype(CLD), moved.shape[:-1]


def back(c, batch, axis):
    return np.moveaxis(c.reshape(batch + (c.shape[-1],)), -1, axis)


def chirpz_reals(x, m, d, o, axis=-1):
    """c[k] = sum_n x[n] exp(-i n (o + k d)) for the doubles d and o, along
    axis. n (o + k d) = n o + d (n^2 + k^2 - (k - n)^2) / 2: the three chirp
    tables are exact in mpmath, so the L + m values cost what the L m terms
    would not."""
    rows, batch = rows_of(x, axis)
    L = rows.shape[1]
    dm, om = mpmath.mpf(d), mpmath.mpf(o)
    P = np.array([_unit(-(n * om + dm * n * n / 2)) for n in range(L)], dtype=CLD)
    Q = np.array([_unit(-dm * k * k / 2) for k in range(m)], dtype=CLD)
    R = np.array([_unit(dm * j * j / 2) for j in range(-(L - 1), m)], dtype=CLD)
    k = np.arange(m)[None, :]
    c = np.zeros((rows.shape[0], m), dtype=CLD)
    for n0 in range(0, L, 4096):  # the terms a block of samples at a time
        n = np.arange(n0, min(n0 + 4096, L))[:, None]
        c += rows[:, n0:n0 + n.shape[0]] @ (P[n] * R[k - n + (L - 1)] * Q[None, :])
    return back(c, batch, axis)


def unit_table(q, residues):
    """exp(-2 pi i r / q) for integer residues r in [0, q), rounded once: in
    long double while q and r are exact in a double, else in mpmath."""
    if q < 2**53:
        theta = TWO_PI * (np.asarray(residues, dtype=np.float64).astype(LD) / LD(q))
        return np.cos(theta) - 1j * np.sin(theta)
    flat = [_unit(-2 * mpmath.pi * mpmath.mpf(int(r)) / q) for r in np.ravel(residues)]
    return np.array(flat, dtype=CLD).reshape(np.shape(residues))


def _residues(n, t, q):
    """(n t) mod q for integer arrays n and t, t already in [0, q), exact."""
    if q * (int(np.max(n)) + 1) < 2**62:
        return (n.astype(np.int64) * t.astype(np.int64)) % q
    return (n.astype(object) * t.astype(object)) % q


def chirpz_grid(x, m, a, b, q, axis=-1):
    """c[k] = sum_n x[n] exp(-2 pi i n (a + k b) / q), phases in integers."""
    rows, batch = rows_of(x, axis)
    L = rows.shape[1]
    t = np.array([(a + k * b) % q for k in range(m)], dtype=object)
    r = _residues(np.arange(L)[:, None], t[None, :], q)
    return back(rows @ unit_table(q, r), batch, axis)


def dft_bins(x, bins):
    """The L-point DFT of the 1-d x at the bins given, phases in integers."""
    x = np.asarray(x).astype(CLD)
    L = x.size
    table = unit_table(L, np.arange(L))
    n = np.arange(L, dtype=np.int64)
    return np.array([np.sum(x * table[(n * k) % L]) for k in bins], dtype=CLD)


def folded_dft(x, m):
    """The m-point DFT of the 1-d x of any length: x folded into m sums in
    long double (a few units of 2^-64 of their terms), their exact DFT."""
    x = np.asarray(x).astype(CLD)
    g = np.concatenate([x, np.zeros((-x.size) % m, dtype=CLD)]).reshape(-1, m).sum(axis=0)
    return dft_bins(g, np.arange(m))


def goertzel_points(x, points, axis=-1):
    """X[m] = sum_n x[n] exp(-2 pi i p[m] n) for double points p."""
    rows, batch = rows_of(x, axis)
    L = rows.shape[1]
    cols = []
    for p in points:
        # n p exactly (p a double, n an integer), reduced modulo 1 in mpmath.
        turns = [mpmath.mpf(p) * n for n in range(L)]
        cols.append([_unit(-2 * mpmath.pi * (t - mpmath.floor(t))) for t in turns])
    E = np.array(cols, dtype=CLD).T.reshape(L, len(points))
    return back(rows @ E, batch, axis)


def goertzel_grid(x, a, q, axis=-1):
    """X[m] = sum_n x[n] exp(-2 pi i a[m] n / q), phases in integers."""
    rows, batch = rows_of(x, axis)
    L = rows.shape[1]
    t = np.array([int(v) % q for v in a], dtype=object)
    r = _residues(np.arange(L)[:, None], t[None, :], q)
    return back(rows @ unit_table(q, r), batch, axis)


def rel_l2(y, ref):
    """The relative L2 error of y against the reference, in long double."""
    diff = np.asarray(y).astype(CLD) - ref
    return float(np.sqrt(np.sum(np.abs(diff) ** 2) / np.sum(np.abs(ref) ** 2)))
