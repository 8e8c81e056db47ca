#!/usr/bin/python3
"""accuracy_report.py: the package's relative L2 errors beside SciPy's on the
same inputs, against the exact references of exact.py beside it. Prints
one table row per case; run it with the package installed (a minute or
two): python python/tests/accuracy_report.py.

- Random unit-circle w and a (angles uniform in [-pi, pi)), m from 1 to
  1000, each sample type. The reference is the exact transform at the angles
  the library is given (CZT.angles: arg w and arg a to the double, within an
  ulp of the exact ones); "arg exact" is the reference at the exact angles of
  the complex doubles w and a (mpmath), whose difference from the first is
  the rounding of an angle to a double, n k eps |d| at most, for any method.
- SciPy's default grid (w=None, the DFT) at L = 2^10 to 2^20: every bin up to
  L = 2^12, 64 random bins beyond.
"""
import cmath
import math
import mpmath
import numpy as np
import scipy.signal

import exact
import zarnix


def exact_arg(z):
    return mpmath.arg(mpmath.mpc(z.real, z.imag))


def unit_circle_rows(rng):
    print("random unit-circle w and a: relative L2 error")
    print(f"{'dtype':>10} {'L':>6} {'m':>6} {'zarnix':>10} {'scipy':>10} {'zarnix, arg exact':>18} "
          f"{'scipy, arg exact':>17}")
    for dtype in (np.float64, np.complex128, np.float32, np.complex64):
        long = ((1 << 16, 100), (1 << 20, 100)) if dtype == np.float64 else ()
        for L, m in ((1000, 1), (1000, 10), (1000, 100), (1000, 1000), (100, 1000), (4096, 100)) + long:
            x = rng.standard_normal(L)
            if np.dtype(dtype).kind == "c":
                x = x + 1j * rng.standard_normal(L)
            x = x.astype(dtype)
            w = cmath.exp(-1j * rng.uniform(-math.pi, math.pi))
            a = cmath.exp(1j * rng.uniform(-math.pi, math.pi))
            f = zarnix.CZT(L, m, w, a)
            ours, theirs = f(x), scipy.signal.czt(x, m, w, a)
            ref = exact.chirpz_reals(x, m, *f.angles)
            # The exact angles of w and a, as the reference's own mpf values.
            d_exact, o_exact = -exact_arg(w), exact_arg(a)
            ref_arg = exact.chirpz_reals(x, m, d_exact, o_exact)
            print(f"{np.dtype(dtype).name:>10} {L:>6} {m:>6} {exact.rel_l2(ours, ref):>10.2e} "
                  f"{exact.rel_l2(theirs, ref):>10.2e} {exact.rel_l2(ours, ref_arg):>18.2e} "
                  f"{exact.rel_l2(theirs, ref_arg):>17.2e}")


def dft_rows(rng):
    print("the DFT grid (w=None): relative L2 error against the exact DFT")
    print(f"{'L':>8} {'bins':>6} {'zarnix':>10} {'scipy':>10}")
    for e in range(10, 21, 2):
        L = 1 << e
        x = rng.standard_normal(L)
        bins = np.arange(L) if L <= 4096 else rng.integers(0, L, 64)
        ref = exact.dft_bins(x, bins)
        ours, theirs = zarnix.czt(x)[bins], scipy.signal.czt(x)[bins]
        print(f"{L:>8} {len(bins):>6} {exact.rel_l2(ours, ref):>10.2e} {exact.rel_l2(theirs, ref):>10.2e}")


if __name__ == "__main__":
    rng = np.random.default_rng(2027)
    unit_circle_rows(rng)
    dft_rows(rng)
