"""The Goertzel algorithm at any frequencies: X[m] = sum_n x[n]
exp(-2 pi i f[m] n / fs). Whole frequencies at a whole sampling frequency are
the points f[m] / fs exactly, on the library's grid plans; other points are
the doubles nearest f[m] / fs."""

import math
import numbers

import numpy as np

from . import _layout
from ._zarnix import GoertzelPlan
from ._zarnix import goertzel as _direct


class _Points:
    """The points of a Goertzel call: a[] / q on a grid, or doubles."""

    def __init__(self, freqs, fs):
        f = np.asarray(freqs)
        if f.ndim > 1:
            raise ValueError(f"freqs must be a scalar or a 1-d sequence, not of shape {f.shape}")
        f = f.ravel()
        if f.dtype.kind not in "biuf":
            raise TypeError(f"freqs must be real numbers, not {f.dtype}")
        if not isinstance(fs, numbers.Real) or isinstance(fs, bool) or not math.isfinite(fs) or fs <= 0:
            raise ValueError(f"fs = {fs!r} must be a positive finite number")
        if f.dtype.kind == "f" and not np.isfinite(f).all():
            raise ValueError("freqs must be finite: NaN or infinite frequencies have no points")
        self.count = f.size
        if float(fs).is_integer() and fs <= _layout.INT64_MAX and self._whole(f):
            self.array, self.q = f.astype(np.int64), int(fs)
        else:
            self.array, self.q = np.ascontiguousarray(f / float(fs), dtype=np.float64), None

    @staticmethod
    def _whole(f):
        if f.dtype.kind in "biu":
            return f.dtype.kind != "u" or f.size == 0 or int(f.max()) <= _layout.INT64_MAX
        return bool(np.all(np.trunc(f) == f)) and bool(np.all(np.abs(f) < 2.0**63))


def goertzel(x, freqs, *, fs=1.0, axis=-1):
    """X[m] = sum_n x[n] exp(-2 pi i freqs[m] n / fs) of every signal of x
    along axis, freqs[m] replacing that axis. No plan is kept."""
    points = _Points(freqs, fs)
    rows, batch, axis, single, out_type = _layout.signals(x, axis)
    out = np.empty((rows.shape[0], points.count), dtype=out_type)
    _direct(rows, points.array, points.q, out)
    return _layout.outputs(out, batch, axis)


class Goertzel(GoertzelPlan):
    """A Goertzel plan for signals of n samples at freqs (sampling frequency
    fs), called as f(x, *, axis=-1) on signals of that length. The double
    plan is made with the object, the float plan at the first float32 or
    complex64 call."""

    def __init__(self, n, freqs, *, fs=1.0):
        n = _layout.count(n, "n (the number of samples)")
        points = _Points(freqs, fs)
        super().__init__(points.array, n, points.q, False)
        self.n, self.fs = n, fs
        self.freqs = np.atleast_1d(np.asarray(freqs)).copy()
        self._grid = (points.array, points.q) if points.q is not None else None

    @property
    def grid(self):
        """(a, q) of a grid plan (the points a[m] / q), None otherwise."""
        return self._grid
