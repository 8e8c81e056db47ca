#!/usr/bin/python3
"""peer_chzt_scipy L K [nrep]: times SciPy's chirp Z-transform.

The command line, result line and exit statuses are those of the chirp
Z-transform programs. The CZT object (w = exp(-i d), a = exp(i o)) is built
once; nrep calls are timed with time.perf_counter. The signal is drawn as the
programs draw theirs, k / 32767 for uniform 15-bit k, but by NumPy's
generator (seeded from the calendar second), not by the C runtime's rand.

peer_chzt_scipy --values L K reads L float64 samples from standard input and
writes the K complex128 outputs to standard output, for the accuracy checks.
"""
import importlib.util
import os
import re
import sys
import time

import numpy as np

ANGULAR_STEP = 0.06283185307179587  # 2 pi / 100
START_ANGLE = 0.1
USAGE = "Correct parameters: L, K, nrep"
NULL_PLAN_STATUS = 3

# atoi's reading: C's blanks, a sign, then the digits up to the first non-digit.
_NUMBER = re.compile(r"[ \t\n\v\f\r]*([+-]?)([0-9]*)")


def read_int32(text):
    """The number as atoi reads it; None when it does not fit 32 bits."""
    sign, digits = _NUMBER.match(text).groups()
    value = int(digits or "0") * (-1 if sign == "-" else 1)
    return value if -2**31 <= value < 2**31 else None


def read_args(argv):
    """(L, K, nrep), or None for the usage line."""
    if len(argv) < 3:
        return None
    numbers = [read_int32(a) for a in argv[1:4]]
    if None in numbers:
        return None
    L, K = numbers[0], numbers[1]
    nrep = numbers[2] if len(numbers) > 2 else 1
    return (L, K, nrep) if L >= 0 and K >= 0 else None


def load_czt():
    """SciPy's class scipy.signal.CZT. Importing the package scipy.signal
    loads all of SciPy's signal processing, statistics and optimisation
    (about half a second a process) for this one class: its own module
    (which needs only NumPy and scipy.fft) is loaded alone when SciPy keeps
    it where 1.x does, and the public import is used otherwise. Either way
    the calls run the same code."""
    try:
        signal = importlib.util.find_spec("scipy.signal")
        path = os.path.join(signal.submodule_search_locations[0], "_czt.py")
        spec = importlib.util.spec_from_file_location("scipy.signal._czt", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return module.CZT
    except (ImportError, AttributeError, OSError, TypeError):
        from scipy.signal import CZT
        return CZT


def make_transform(L, K):
    """x -> the K outputs sum_n x[n] exp(-i n (o + k d)), made once."""
    if L == 0 or K == 0:
        zeros = np.zeros(K, dtype=complex)
        return lambda x: zeros
    return load_czt()(L, K, w=np.exp(-1j * ANGULAR_STEP), a=np.exp(1j * START_ANGLE))


def fill_signal(L):
    rng = np.random.default_rng(int(time.time()))
    return rng.integers(0, 32768, size=L).astype(np.float64) / 32767.0


def refused(name, nbytes):
    print(f"cannot allocate the {name} buffer: {nbytes} bytes", file=sys.stderr)
    return 2


def table_bytes(L, K):
    return 16 * (L + K + 3 * max(L + K - 1, 0))


def physical_memory():
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")


def values(L, K):
    """--values: the outputs for the samples on standard input."""
    x = np.frombuffer(sys.stdin.buffer.read(8 * L), dtype="<f8")
    if x.size != L:
        print(f"peer_chzt_scipy: {x.size} samples read, {L} expected", file=sys.stderr)
        return 1
    y = np.asarray(make_transform(L, K)(x), dtype="<c16")
    sys.stdout.buffer.write(y.tobytes())
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--values":
        L, K = read_int32(argv[2]), read_int32(argv[3])
        if L is None or K is None or L < 0 or K < 0:
            print("usage: peer_chzt_scipy --values L K", file=sys.stderr)
            return 1
        return values(L, K)
    args = read_args(argv)
    if args is None:
        print(USAGE)
        return 1
    L, K, nrep = args

    # The input, the output and SciPy's tables (about L + K + 3 N complex
    # values for its FFT length N >= L + K - 1), and the test signal. One
    # beyond the machine's memory is refused as a buffer that cannot be had.
    for name, nbytes in (("signal", 8 * L), ("output", 16 * K), ("tables", table_bytes(L, K))):
        if nbytes > physical_memory():
            return refused(name, nbytes)
    try:
        x = fill_signal(L)
    except MemoryError:
        return refused("signal", 8 * L)

    # The transform, built once.
    try:
        transform = make_transform(L, K)
    except (MemoryError, ValueError) as e:
        print(f"cannot make the chirp Z plan for L = {L}, K = {K}: {e or 'not enough memory'}",
              file=sys.stderr)
        return NULL_PLAN_STATUS

    # The timed calls.
    start = time.perf_counter()
    for _ in range(nrep):
        transform(x)
    end = time.perf_counter()

    print(f"{L}, nan" if nrep <= 0 else f"{L}, {(end - start) * 1000.0 / nrep:f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
