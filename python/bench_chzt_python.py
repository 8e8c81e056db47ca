#!/usr/bin/python3
"""bench_chzt_python L K [nrep]: times zarnix's chirp Z-transform called from
Python, as a user of the package calls it.

The command line, result line and exit statuses are those of the chirp
Z-transform programs, and the plan is theirs: zarnix.CZT(L, K, w, a) with
w = exp(-i d), a = exp(i o) for their d and o, its FFTs measured, lengths
with prime factors 2, 3, 5 and 7. The plan is made once; nrep calls on one
float64 signal are timed with time.perf_counter. The signal is drawn as
peer_chzt_scipy draws it (k / 32767 for uniform 15-bit k, NumPy's generator
seeded from the calendar second). The package is the build tree's, in
python/ beside this program's bin/.
"""
import cmath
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


def main(argv):
    args = read_args(argv)
    if args is None:
        print(USAGE)
        return 1
    L, K, nrep = args
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                                    "python"))
    import zarnix

    # The signal and output buffers; one beyond the machine's memory is
    # refused as a buffer that cannot be had, as the programs refuse it.
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    for name, nbytes in (("signal", 8 * L), ("output", 16 * K)):
        if nbytes > memory:
            print(f"cannot allocate the {name} buffer: {nbytes} bytes", file=sys.stderr)
            return 2
    try:
        x = np.random.default_rng(int(time.time())).integers(0, 32768, size=L) / 32767.0
    except MemoryError:
        print(f"cannot allocate the signal buffer: {8 * L} bytes", file=sys.stderr)
        return 2

    # The plan, made once; the package refuses no sizes of the programs but
    # 0, which the library plans as no transform.
    try:
        if L == 0 or K == 0:
            zeros = np.zeros(K, dtype=complex)
            transform = lambda x: zeros  # noqa: E731
        else:
            transform = zarnix.CZT(L, K, w=cmath.exp(-1j * ANGULAR_STEP), a=cmath.exp(1j * START_ANGLE))
    except (MemoryError, ValueError) as e:
        print(f"cannot make the chirp Z plan for L = {L}, K = {K}: {e}", file=sys.stderr)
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
