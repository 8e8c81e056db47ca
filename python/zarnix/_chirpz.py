"""The chirp Z-transform with SciPy's calling convention, on the unit circle:
X[k] = sum_n x[n] a^-n w^(n k), which the library computes as
sum_n x[n] exp(-i n (o + k d)) with a = exp(i o) and w = exp(-i d).

Where the points are fractions of a turn (SciPy's default w, the grid
arguments step and start, a zoom FFT of whole frequencies) the plan is a grid
plan, whose phases are reduced in integers: the transform is then exact
however long the signal."""

import cmath
import math
import numbers
from fractions import Fraction

import numpy as np

from . import _layout
from ._zarnix import ChirpZPlan

# FFT lengths from the numbers with prime factors 2, 3, 5 and 7.
_FFT_LENGTH = 1
# FFTW's effort: a reused plan measures its FFTs, a one-off call estimates them.
_MEASURE, _ESTIMATE = 0, 1


def _unit_angle(z, name):
    """The angle of z, which must be a finite point of the unit circle
    within the rounding of its type."""
    try:
        value = complex(z)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a complex number, not {z!r}") from None
    if not (math.isfinite(value.real) and math.isfinite(value.imag)):
        raise ValueError(f"{name} = {value!r} is not finite")
    single = isinstance(z, (np.complex64, np.float32))
    tolerance = 64 * float(np.finfo(np.float32 if single else np.float64).eps)
    if abs(abs(value) - 1.0) > tolerance:
        raise ValueError(f"{name} = {value!r} is not on the unit circle (|{name}| = {abs(value)!r}): "
                         f"zarnix computes the chirp Z-transform on the unit circle only")
    return cmath.phase(value)


def _fraction(value, name):
    """A fraction of a turn given as (numerator, denominator), a Fraction or
    an integer."""
    if isinstance(value, tuple):
        if len(value) != 2 or not all(isinstance(v, numbers.Integral) and not isinstance(v, bool)
                                      for v in value):
            raise ValueError(f"{name} must be (numerator, denominator) of integers, not {value!r}")
        if value[1] <= 0:
            raise ValueError(f"{name}'s denominator must be positive, not {value[1]}")
        return Fraction(int(value[0]), int(value[1]))
    if isinstance(value, (Fraction, numbers.Integral)) and not isinstance(value, bool):
        return Fraction(value)
    raise ValueError(f"{name} must be (numerator, denominator) of integers or a Fraction, not {value!r}")


def _grid(start, step):
    """(a, b, q) of the points exp(2 pi i (start + k step)) over one
    denominator, or ValueError when they do not fit the library's 64 bits."""
    q = math.lcm(start.denominator, step.denominator)
    a, b = start.numerator * (q // start.denominator), step.numerator * (q // step.denominator)
    if max(q, abs(a), abs(b)) > _layout.INT64_MAX:
        raise ValueError(f"the grid start {start} and step {step} turns need a denominator or "
                         f"numerators beyond 64 bits")
    return a, b, q


class _Points:
    """The points of a transform: a grid (a, b, q), the angles
    exp(-2 pi i n (a + k b) / q), or reals (d, o), exp(-i n (o + k d))."""

    def __init__(self, grid=None, reals=None):
        self.grid, self.reals = grid, reals

    def args(self):
        """The grid and reals arguments of ChirpZPlan."""
        return (self.grid, 0.0, 0.0) if self.grid else (None,) + self.reals

    def plan(self, n, m, single, effort):
        return ChirpZPlan(m, n, *self.args(), effort, single)

    def z(self, m):
        """The points z_k at which the transform samples the z-transform."""
        k = np.arange(m)
        if self.grid:
            a, b, q = self.grid
            # Each point's turn reduced in integers first.
            if abs(a) + m * abs(b) < 2**62:
                r = (a + k * b) % q
            else:
                r = np.array([(a + i * b) % q for i in range(m)], dtype=np.float64)
            return np.exp(2j * np.pi * (r / q))
        d, o = self.reals
        return np.exp(1j * (o + k * d))


def _chirpz_points(m, w, a, step, start):
    """The _Points of SciPy's w and a, or of the grid arguments step and
    start (which take the place of w and a)."""
    if step is not None and w is not None:
        raise ValueError("give w or step, not both")
    a_is_one = not isinstance(a, (list, tuple, np.ndarray)) and complex(a) == 1
    if start is not None and not a_is_one:
        raise ValueError("give a or start, not both")
    if w is None and step is None:
        step = Fraction(1, m)  # SciPy's default: the m-point DFT
    if start is None and a_is_one:
        start = 0
    if step is not None and start is not None:
        return _Points(grid=_grid(_fraction(start, "start"), _fraction(step, "step")))
    # Reals: a grid step beside a start of reals, or w and a.
    d = 2 * math.pi * float(_fraction(step, "step")) if step is not None else -_unit_angle(w, "w")
    o = 2 * math.pi * float(_fraction(start, "start")) if start is not None else _unit_angle(a, "a")
    return _Points(reals=(d, o))


class CZT(ChirpZPlan):
    """A chirp Z-transform of signals of n samples into m outputs, as
    scipy.signal.CZT: called as f(x, *, axis=-1), with points().

    w and a must lie on the unit circle. step=(b, q) and start=(a, q), or
    Fractions, give the points exp(2 pi i (a + k b) / q) exactly, in place of
    w = exp(-2 pi i b / q) and a = exp(2 pi i a / q); w=None (SciPy's
    default, the DFT) is the grid step (1, m). The plans measure their FFTs
    when made (measure=False estimates them: quicker to make, a slower run).
    The double plan is made with the object, the float plan at the first
    float32 or complex64 call. The angles attribute holds the step and start
    (d, o), radians a sample, that the library's runs are given.
    """

    def __init__(self, n, m=None, w=None, a=1 + 0j, *, step=None, start=None, measure=True):
        n = _layout.count(n, "n (the number of samples)")
        m = n if m is None else _layout.count(m, "m (the number of outputs)")
        points = _chirpz_points(m, w, a, step, start)
        super().__init__(m, n, *points.args(), _MEASURE if measure else _ESTIMATE, False)
        self.n, self.m, self._points = n, m, points
        # SciPy's attributes: the ratio and the start as complex numbers.
        self.w = w if step is None else cmath.exp(-2j * math.pi * _fraction(step, "step"))
        if w is None and step is None:
            self.w = cmath.exp(-2j * math.pi / m)
        self.a = a if start is None else cmath.exp(2j * math.pi * _fraction(start, "start"))

    @property
    def grid(self):
        """(a, b, q) of a grid plan, None for a plan of reals."""
        return self._points.grid

    def points(self):
        """The points z_k = a w^-k at which the transform is computed."""
        return self._points.z(self.m)


def czt(x, m=None, w=None, a=1 + 0j, *, axis=-1, step=None, start=None):
    """The chirp Z-transform of x along axis, as scipy.signal.czt, on the
    unit circle (see CZT for step and start). One plan of the input's
    precision is made for the call, its FFTs estimated."""
    x, n, single = _layout.one_call(x, axis)
    m = n if m is None else _layout.count(m, "m (the number of outputs)")
    return _chirpz_points(m, w, a, step, start).plan(n, m, single, _ESTIMATE)(x, axis=axis)


def czt_points(m, w=None, a=1 + 0j, *, step=None, start=None):
    """The points at which czt(x, m, w, a) samples the z-transform, as
    scipy.signal.czt_points (on the unit circle)."""
    m = _layout.count(m, "m (the number of outputs)")
    return _chirpz_points(m, w, a, step, start).z(m)


def _whole(value):
    """value as an int when it is a finite whole number, else None."""
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return int(value)
    if isinstance(value, numbers.Real) and math.isfinite(value) and float(value).is_integer():
        return int(value)
    return None


def _zoom_points(n, fn, m, fs, endpoint):
    """The _Points of SciPy's zoom FFT: from f1 to f2 (fn, or 0 to fn) in m
    steps at sampling frequency fs; a grid when f1, f2 and fs are whole."""
    if np.size(fn) == 2:
        f1, f2 = np.asarray(fn).ravel().tolist()
    elif np.size(fn) == 1:
        f1, f2 = 0, np.asarray(fn).ravel().tolist()[0]
    else:
        raise ValueError("fn must be a scalar or 2-length sequence")
    for name, f in (("f1", f1), ("f2", f2), ("fs", fs)):
        if not isinstance(f, numbers.Real) or not math.isfinite(f):
            raise ValueError(f"{name} = {f!r} must be a finite real number")
    if fs <= 0:
        raise ValueError(f"fs = {fs!r} must be positive")
    steps = m - 1 if endpoint else m
    if steps == 0:
        raise ValueError("a zoom FFT of one point with endpoint=True has no step")
    whole = [_whole(f) for f in (f1, f2, fs)]
    if None not in whole:
        w1, w2, wfs = whole
        grid = (w1 * steps, w2 - w1, wfs * steps)
        if max(map(abs, grid)) <= _layout.INT64_MAX:
            return _Points(grid=grid)
    return _Points(reals=(2 * math.pi * (f2 - f1) / (fs * steps), 2 * math.pi * f1 / fs))


class ZoomFFT(CZT):
    """A zoom FFT of signals of n samples, as scipy.signal.ZoomFFT: m points
    from f1 to f2 (fn = [f1, f2], or a scalar for [0, fn]) at sampling
    frequency fs; exact when f1, f2 and fs are whole numbers."""

    def __init__(self, n, fn, m=None, *, fs=2, endpoint=False, measure=True):
        n = _layout.count(n, "n (the number of samples)")
        m = n if m is None else _layout.count(m, "m (the number of outputs)")
        points = _zoom_points(n, fn, m, fs, endpoint)
        ChirpZPlan.__init__(self, m, n, *points.args(), _MEASURE if measure else _ESTIMATE, False)
        self.n, self.m, self._points = n, m, points
        self.f1, self.f2 = (0, fn) if np.size(fn) == 1 else tuple(np.asarray(fn).ravel().tolist())
        self.fs = fs
        steps = m - 1 if endpoint else m
        self.w = cmath.exp(-2j * math.pi * (self.f2 - self.f1) / (fs * steps))
        self.a = cmath.exp(2j * math.pi * self.f1 / fs)


def zoom_fft(x, fn, m=None, *, fs=2, endpoint=False, axis=-1):
    """The zoom FFT of x along axis, as scipy.signal.zoom_fft."""
    x, n, single = _layout.one_call(x, axis)
    m = n if m is None else _layout.count(m, "m (the number of outputs)")
    return _zoom_points(n, fn, m, fs, endpoint).plan(n, m, single, _ESTIMATE)(x, axis=axis)
