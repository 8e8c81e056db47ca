"""The Goertzel calls: values against exact.py's references, whole
frequencies on the grid, plans, shapes, types and the refusals."""

import math
import threading
import time

import numpy as np
import pytest

import exact
import zarnix

BOUND = {np.float64: 1e-14, np.complex128: 1e-14, np.float32: 1e-6, np.complex64: 1e-6}


def signal(rng, shape, dtype):
    x = rng.standard_normal(shape)
    if np.dtype(dtype).kind == "c":
        x = x + 1j * rng.standard_normal(shape)
    return x.astype(dtype)


@pytest.mark.parametrize("dtype", [np.float64, np.complex128, np.float32, np.complex64])
@pytest.mark.parametrize("L,freqs,fs", [(1, [0.25], 1.0), (300, [0.0, 0.5, 0.1234567, -0.3, 7.75], 1.0),
                                        (257, np.linspace(10.5, 20.5, 23), 44.1),
                                        (1000, [440.0 + 1e-3], 8000.0)])
def test_points_against_exact(L, freqs, fs, dtype):
    rng = np.random.default_rng(L)
    x = signal(rng, (2, L), dtype)
    ref = exact.goertzel_points(x, np.asarray(freqs, dtype=np.float64) / fs)
    plan = zarnix.Goertzel(L, freqs, fs=fs)
    assert plan.grid is None or all(float(f).is_integer() for f in freqs)
    for y in (zarnix.goertzel(x, freqs, fs=fs), plan(x)):
        assert y.shape == (2, len(freqs))
        assert exact.rel_l2(y, ref) <= BOUND[dtype]


@pytest.mark.parametrize("dtype", [np.float64, np.complex64])
@pytest.mark.parametrize("freqs,fs", [(np.array([0, 1, 999, 1000, -250, 5000]), 1000),
                                      ([3, 7], 48000), (np.array([2**40 + 1], np.uint64), 2**41 - 1)])
def test_whole_frequencies_on_grid_exact(freqs, fs, dtype):
    rng = np.random.default_rng(1)
    x = signal(rng, 20000, dtype)
    plan = zarnix.Goertzel(x.size, freqs, fs=fs)
    a, q = plan.grid
    assert q == fs and np.array_equal(a, np.asarray(freqs, dtype=np.int64))
    ref = exact.goertzel_grid(x, freqs, fs)
    bound = BOUND[dtype]
    assert exact.rel_l2(plan(x), ref) <= bound
    assert exact.rel_l2(zarnix.goertzel(x, freqs, fs=fs), ref) <= bound


def test_grid_equals_the_dft_bins():
    x = np.random.default_rng(3).standard_normal(1 << 16)
    bins = [0, 1, 7, 1000, 32768, 65535]
    y = zarnix.goertzel(x, bins, fs=x.size)
    assert exact.rel_l2(y, exact.dft_bins(x, bins)) <= 1e-15


@pytest.mark.parametrize("shape,axis", [((5, 3, 100), 0), ((3, 100), -1), ((100,), 0), ((2, 0, 100), 2)])
def test_batches_along_any_axis(shape, axis):
    rng = np.random.default_rng(2)
    x = rng.standard_normal(shape)
    L = shape[axis]
    freqs = [0.01, 0.2, 0.33]
    plan = zarnix.Goertzel(L, freqs)
    y = plan(x, axis=axis)
    expected = list(shape)
    expected[axis] = 3
    assert y.shape == tuple(expected)
    assert np.array_equal(zarnix.goertzel(x, freqs, axis=axis), y)
    if x.size:
        assert exact.rel_l2(y, exact.goertzel_points(x, freqs, axis=axis)) <= 1e-14


def test_nan_stays_in_its_signal():
    x = np.random.default_rng(4).standard_normal((3, 400))
    freqs = np.linspace(0.01, 0.4, 20)
    clean = zarnix.goertzel(x, freqs)
    x[1, 5] = np.nan
    for y in (zarnix.goertzel(x, freqs), zarnix.Goertzel(400, freqs)(x),
              zarnix.goertzel(x, [1, 2, 3], fs=400)):
        assert not np.isfinite(y[1]).any()
        assert np.isfinite(y[[0, 2]]).all()
    assert np.array_equal(zarnix.goertzel(x, freqs)[[0, 2]], clean[[0, 2]])


def test_no_frequencies():
    y = zarnix.goertzel(np.ones((2, 10)), [])
    assert y.shape == (2, 0) and y.dtype == np.complex128


BAD = [
    ("empty signal", lambda: zarnix.goertzel(np.zeros(0), [0.1]), ValueError),
    ("0-d input", lambda: zarnix.goertzel(np.float32(1), [0.1]), ValueError),
    ("object dtype", lambda: zarnix.goertzel(np.array([None, 1]), [0.1]), TypeError),
    ("string dtype", lambda: zarnix.Goertzel(2, [0.1])(np.array(["a", "b"])), TypeError),
    ("NaN frequency", lambda: zarnix.goertzel(np.zeros(4), [0.1, math.nan]), ValueError),
    ("infinite frequency", lambda: zarnix.Goertzel(4, [math.inf]), ValueError),
    ("complex frequency", lambda: zarnix.goertzel(np.zeros(4), [0.1j]), TypeError),
    ("2-d frequencies", lambda: zarnix.goertzel(np.zeros(4), [[0.1]]), ValueError),
    ("fs = 0", lambda: zarnix.goertzel(np.zeros(4), [0.1], fs=0), ValueError),
    ("fs NaN", lambda: zarnix.Goertzel(4, [1], fs=math.nan), ValueError),
    ("n = 0", lambda: zarnix.Goertzel(0, [0.1]), ValueError),
    ("wrong length for a plan", lambda: zarnix.Goertzel(16, [0.1])(np.zeros((2, 15))), ValueError),
    ("n beyond 64 bits", lambda: zarnix.Goertzel(2**64, [0.1]), ValueError),
]


@pytest.mark.parametrize("name,call,error", BAD, ids=[b[0] for b in BAD])
def test_bad_input(name, call, error):
    with pytest.raises(error):
        call()


def test_readme_example_runs():
    # The README's Python block, as a user pastes it.
    import os
    import re
    readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
    text = open(readme).read()
    block = re.search(r"## Python\n.*?```python\n(.*?)```", text, re.S).group(1)
    names = {}
    exec(block, names)
    assert names["X"].shape == (8, 4096) and names["h"](names["x"]).shape == (8, 4)
    assert np.allclose(names["X"], np.fft.fft(names["x"]), atol=1e-9)


@pytest.mark.parametrize("planned", [True, False])
def test_gil_released_during_a_run(planned):
    # A run of about 0.3 s on one thread. The main thread, asleep for 10 ms,
    # can run again before the run ends only if the run let go of the GIL;
    # holding it, the main thread would wake no sooner than the run's end.
    x = np.random.default_rng(5).standard_normal(1 << 20)
    freqs = np.linspace(0.001, 0.499, 10000)
    call = zarnix.Goertzel(x.size, freqs) if planned else (lambda s: zarnix.goertzel(s, freqs))
    started = threading.Event()
    times = {}

    def run():
        times["start"] = time.perf_counter()
        started.set()
        call(x)
        times["end"] = time.perf_counter()

    t = threading.Thread(target=run)
    t.start()
    started.wait()
    time.sleep(0.01)
    woke = time.perf_counter()
    t.join()
    assert woke - times["start"] < 0.5 * (times["end"] - times["start"])
