"""The chirp Z-transform: SciPy's convention, accuracy against the exact
references of exact.py, the grids, shapes, types and the refusals."""

import cmath
import math
import threading
from fractions import Fraction

import numpy as np
import pytest
import scipy.signal

import exact
import zarnix

BOUND = {np.float64: 1e-14, np.complex128: 1e-14, np.float32: 1e-6, np.complex64: 1e-6}
OUT = {np.float64: np.complex128, np.complex128: np.complex128, np.float32: np.complex64,
       np.complex64: np.complex64}


def signal(rng, shape, dtype):
    x = rng.standard_normal(shape)
    if np.dtype(dtype).kind == "c":
        x = x + 1j * rng.standard_normal(shape)
    return x.astype(dtype)


# (L, m): from one sample and one output to m = 1000, both sides of L.
SIZES = [(1, 1), (5, 1), (1, 7), (64, 1000), (1000, 3), (777, 1000), (1500, 100)]


@pytest.mark.parametrize("L,m", SIZES)
@pytest.mark.parametrize("dtype", [np.float64, np.complex128, np.float32, np.complex64])
def test_random_unit_circle_against_exact(L, m, dtype):
    rng = np.random.default_rng(L * 1000 + m)
    x = signal(rng, L, dtype)
    w = cmath.exp(-1j * rng.uniform(-math.pi, math.pi))
    a = cmath.exp(1j * rng.uniform(-math.pi, math.pi))
    f = zarnix.CZT(L, m, w, a)
    d, o = f.angles
    # The angles the library is given are those of w and a, to the double.
    assert d == pytest.approx(-cmath.phase(w), abs=4e-16)
    assert o == pytest.approx(cmath.phase(a), abs=4e-16)
    ref = exact.chirpz_reals(x, m, d, o)
    for y in (f(x), zarnix.czt(x, m, w, a)):
        assert y.dtype == OUT[dtype] and y.shape == (m,)
        assert exact.rel_l2(y, ref) <= BOUND[dtype]


@pytest.mark.parametrize("dtype", [np.float64, np.complex64])
@pytest.mark.parametrize("shape,axis", [((3, 40, 2), 1), ((40, 3), 0), ((2, 3, 40), -1),
                                        ((2, 3, 40), 2), ((0, 40), -1)])
def test_batches_along_any_axis(shape, axis, dtype):
    rng = np.random.default_rng(7)
    x = signal(rng, shape, dtype)
    m = 50
    f = zarnix.CZT(40, m, cmath.exp(-0.7j), cmath.exp(0.2j))
    y = f(x, axis=axis)
    expected_shape = list(shape)
    expected_shape[axis] = m
    assert y.shape == tuple(expected_shape)
    if x.size:
        ref = exact.chirpz_reals(x, m, *f.angles, axis=axis)
        assert exact.rel_l2(y, ref) <= BOUND[dtype]
        # Each signal is its own transform: a row alone gives its row.
        one = np.take(x, [1], axis=1 if axis in (0, -3) else 0)
        assert np.array_equal(f(one, axis=axis), np.take(y, [1], axis=1 if axis in (0, -3) else 0))


def unaligned(rows):
    """rows in memory one byte off the alignment of a double."""
    raw = np.empty(rows.nbytes + 16, np.uint8)
    start = (-raw.ctypes.data) % 16 + 1
    out = raw[start:start + rows.nbytes].view(np.float64).reshape(rows.shape)
    out[...] = rows
    return out


@pytest.mark.parametrize("layout", ["strided", "reversed", "transposed", "big-endian", "int",
                                    "bool", "list", "unaligned"])
def test_layouts_and_types_converted(layout):
    rng = np.random.default_rng(3)
    base = rng.standard_normal((6, 64))
    x = {"strided": base[:, ::2], "reversed": base[::-1, 31::-1],
         "transposed": np.asfortranarray(base[:, :32]), "big-endian": base[:, :32].astype(">f8"),
         "int": (base[:, :32] * 100).astype(np.int16), "bool": base[:, :32] > 0,
         "list": base[:, :32].tolist(), "unaligned": unaligned(base[:, :32])}[layout]
    assert layout != "unaligned" or not x.flags.aligned
    f = zarnix.CZT(32, 20, cmath.exp(-0.3j))
    y = f(x)
    assert y.dtype == np.complex128
    assert np.array_equal(y, f(np.ascontiguousarray(np.asarray(x, dtype=np.float64))))


def test_default_is_the_exact_dft_and_folds():
    rng = np.random.default_rng(11)
    for L, m in [(4096, 4096), (4096, 64), (1000, 3000), (3, 1)]:
        x = rng.standard_normal(L)
        f = zarnix.CZT(L, m)
        assert f.grid == (0, 1, m)
        ref = exact.chirpz_grid(x, m, 0, 1, m)
        assert exact.rel_l2(f(x), ref) <= 1e-15
        assert exact.rel_l2(zarnix.czt(x, m), ref) <= 1e-15
    assert zarnix.CZT(1 << 16, 64).describe()["form"] == "folded"


def test_default_dft_at_two_to_the_twenty():
    rng = np.random.default_rng(20)
    L = 1 << 20
    x = rng.standard_normal(L)
    y = zarnix.czt(x)
    bins = rng.integers(0, L, 24)
    assert exact.rel_l2(y[bins], exact.dft_bins(x, bins)) <= 1e-15


@pytest.mark.parametrize("m", [1000, 77])
def test_default_dft_folded_at_two_to_the_twenty(m):
    # Fewer outputs than samples: the DFT of m points of the signal folded.
    for seed in (1, 2):
        x = np.random.default_rng(seed).standard_normal(1 << 20)
        f = zarnix.CZT(x.size, m)
        assert f.describe()["form"] == "folded"
        assert exact.rel_l2(f(x), exact.folded_dft(x, m)) <= 1e-15


@pytest.mark.parametrize("start,step,m", [((3, 7), (2, 7), 20), (Fraction(-5, 12), Fraction(1, 1000), 100),
                                          ((1, 2**40 + 15), (3, 2**40 + 15), 30), (0, (1, 48000), 64)])
def test_grid_arguments_exact(start, step, m):
    rng = np.random.default_rng(5)
    x = rng.standard_normal(3000)
    s, t = Fraction(*start) if isinstance(start, tuple) else Fraction(start), \
        Fraction(*step) if isinstance(step, tuple) else Fraction(step)
    q = math.lcm(s.denominator, t.denominator)
    a, b = s.numerator * q // s.denominator, t.numerator * q // t.denominator
    f = zarnix.CZT(x.size, m, step=step, start=start)
    assert f.grid == (a, b, q)
    # The phases are exact; what is left is the rounding of the sums.
    ref = exact.chirpz_grid(x, m, a, b, q)
    assert exact.rel_l2(f(x), ref) <= 1e-14
    assert exact.rel_l2(zarnix.czt(x, m, step=step, start=start), ref) <= 1e-14
    assert np.allclose(f.points(), np.exp(2j * np.pi * (a + np.arange(m) * b) / q))


def test_grid_exact_where_reals_drift():
    # The doubles nearest a step of 1/3 turn, used as reals, drift by n k
    # times their rounding; the grid does not.
    L, m = 1 << 18, 8
    x = np.random.default_rng(2).standard_normal(L)
    ref = exact.chirpz_grid(x, m, 1, 1, 3)
    grid = exact.rel_l2(zarnix.czt(x, m, step=(1, 3), start=(1, 3)), ref)
    reals = exact.rel_l2(zarnix.czt(x, m, cmath.exp(-2j * math.pi / 3), cmath.exp(2j * math.pi / 3)), ref)
    assert grid <= 1e-14 and reals > 1000 * grid


def test_scipy_convention():
    # The same calls as SciPy's, and its values to its own accuracy.
    rng = np.random.default_rng(9)
    x = rng.standard_normal((2, 300))
    w, a = cmath.exp(-0.05j), cmath.exp(0.4j)
    calls = [
        (lambda m: m.czt(x), None),
        (lambda m: m.czt(x, 120), None),
        (lambda m: m.czt(x, 50, w), None),
        (lambda m: m.czt(x, 50, w, a), None),
        (lambda m: m.czt(x.T, 70, w, a, axis=0), None),
        (lambda m: m.CZT(300, 40, w, a)(x), None),
        (lambda m: m.CZT(300, 40, a=a)(x), None),
        (lambda m: m.CZT(300, 40, w, a).points(), None),
        (lambda m: m.czt_points(40, w, a), None),
        (lambda m: m.czt_points(40), None),
        (lambda m: m.zoom_fft(x, [0.1, 0.3]), None),
        (lambda m: m.zoom_fft(x, 0.5, 64, fs=2, endpoint=True), None),
        (lambda m: m.zoom_fft(x, [100.0, 250.0], 90, fs=1000.0), None),
        (lambda m: m.zoom_fft(x, [-1.5, 1.5], 31, fs=7, endpoint=True), None),
        (lambda m: m.ZoomFFT(300, [0.2, 0.7], 33, fs=2)(x), None),
        (lambda m: m.ZoomFFT(300, [0.2, 0.7], 33, fs=2).points(), None),
    ]
    for call, _ in calls:
        ours, theirs = call(zarnix), call(scipy.signal)
        assert ours.shape == theirs.shape
        assert np.allclose(ours, theirs, rtol=1e-9, atol=1e-9 * np.abs(theirs).max())


def test_zoom_fft_whole_frequencies_on_grid():
    x = np.random.default_rng(4).standard_normal(5000)
    f = zarnix.ZoomFFT(5000, [100, 300], 80, fs=1000)
    assert f.grid == (100 * 80, 200, 1000 * 80)
    assert exact.rel_l2(f(x), exact.chirpz_grid(x, 80, 8000, 200, 80000)) <= 1e-15
    assert zarnix.ZoomFFT(5000, [0.1, 0.3], 80).grid is None


def test_nan_stays_in_its_signal():
    rng = np.random.default_rng(8)
    x = rng.standard_normal((3, 500))
    clean = zarnix.CZT(500, 30, cmath.exp(-0.1j))(x)
    for bad in (np.nan, np.inf):
        y = x.copy()
        y[1, 17] = bad
        out = zarnix.CZT(500, 30, cmath.exp(-0.1j))(y)
        assert not np.isfinite(out[1]).any()
        assert np.array_equal(out[[0, 2]], clean[[0, 2]])
        grid = zarnix.czt(y, 30)
        assert np.isfinite(grid[[0, 2]]).all() and not np.isfinite(grid[1]).all()


def test_one_plan_on_many_threads():
    rng = np.random.default_rng(6)
    signals = [rng.standard_normal(4096) for _ in range(8)]
    for f in (zarnix.CZT(4096, 100, cmath.exp(-0.01j)), zarnix.CZT(4096, 100)):
        expected = [f(s) for s in signals]
        got = [None] * len(signals)

        def work(i):
            for _ in range(20):
                got[i] = f(signals[i].astype(np.float32) if i % 2 else signals[i])

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(signals))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i, (g, e) in enumerate(zip(got, expected)):
            if i % 2:
                assert exact.rel_l2(g, e.astype(np.clongdouble)) < 1e-6
            else:
                assert np.array_equal(g, e)


HUGE = 2**62
BAD = [
    ("empty signal", lambda: zarnix.czt(np.zeros(0)), ValueError),
    ("empty along the axis", lambda: zarnix.CZT(4)(np.zeros((3, 0))), ValueError),
    ("0-d input", lambda: zarnix.czt(np.float64(1.0)), ValueError),
    ("0-d input to a plan", lambda: zarnix.CZT(4)(np.float64(1.0)), ValueError),
    ("axis out of range", lambda: zarnix.czt(np.zeros(4), axis=1), ValueError),
    ("object dtype", lambda: zarnix.czt(np.array([1, "a"], dtype=object)), TypeError),
    ("string dtype", lambda: zarnix.czt(np.array(["ab", "cd"])), TypeError),
    ("float16", lambda: zarnix.CZT(4)(np.zeros(4, np.float16)), TypeError),
    ("long double", lambda: zarnix.czt(np.zeros(4, np.longdouble)), TypeError),
    ("m = 0", lambda: zarnix.czt(np.zeros(4), 0), ValueError),
    ("m < 0", lambda: zarnix.CZT(4, -3), ValueError),
    ("m not whole", lambda: zarnix.CZT(4, 2.5), ValueError),
    ("n = 0", lambda: zarnix.CZT(0), ValueError),
    ("huge m", lambda: zarnix.CZT(4, HUGE, cmath.exp(-0.1j)), (MemoryError, ValueError)),
    ("m beyond 64 bits", lambda: zarnix.czt(np.zeros(4), 2**64), ValueError),
    ("non-unit w", lambda: zarnix.czt(np.zeros(4), 4, 1.01 * cmath.exp(-0.1j)), ValueError),
    ("non-unit a", lambda: zarnix.CZT(4, 4, a=0.5), ValueError),
    ("a = 0", lambda: zarnix.CZT(4, 4, a=0), ValueError),
    ("NaN w", lambda: zarnix.CZT(4, 4, complex(math.nan, 0)), ValueError),
    ("w and step", lambda: zarnix.CZT(4, 4, cmath.exp(-0.1j), step=(1, 4)), ValueError),
    ("step of denominator 0", lambda: zarnix.CZT(4, 4, step=(1, 0)), ValueError),
    ("grid beyond 64 bits", lambda: zarnix.CZT(4, 4, step=(1, 2**40), start=(1, 2**40 - 1)), ValueError),
    ("wrong length for a plan", lambda: zarnix.CZT(8, 4)(np.zeros(9)), ValueError),
    ("wrong length for a zoom plan", lambda: zarnix.ZoomFFT(8, 1)(np.zeros((2, 7))), ValueError),
    ("zoom fs = 0", lambda: zarnix.zoom_fft(np.zeros(8), 1, fs=0), ValueError),
    ("zoom NaN frequency", lambda: zarnix.ZoomFFT(8, [0, math.nan]), ValueError),
    ("zoom one point with endpoint", lambda: zarnix.ZoomFFT(8, 1, 1, endpoint=True), ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD, ids=[b[0] for b in BAD])
def test_bad_input(name, call, error):
    with pytest.raises(error):
        call()


def test_errors_carry_the_library_words():
    with pytest.raises((MemoryError, ValueError)) as e:
        zarnix.CZT(4, HUGE, cmath.exp(-0.1j))
    assert "chirp Z plan cannot be made" in str(e.value)
    with pytest.raises(ValueError, match="unit circle"):
        zarnix.czt(np.zeros(4), 4, 2.0)
