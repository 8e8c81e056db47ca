// The Goertzel transform by direct summation in long double, its phases
// reduced exactly: the yardstick of the tests and of the benchmark.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

#include "dd.h"

namespace {

using cld = std::complex<long double>;

// exp(-2 pi i f n), f an already reduced point: f n is split exactly into
// h + l, the integer part of h dropped, the rest taken in long double.
cld exact_phase(double f, int64_t n) {
    // two_prod, not std::fma: a software fma is not correctly rounded
    // everywhere (MinGW-w64's is not).
    const zarnix::dd p = zarnix::two_prod(f, double(n));
    const long double t = (long double)(p.hi - std::rint(p.hi)) + (long double)p.lo;
    const long double a = -2.0L * 3.141592653589793238462643383279502884L * t;
    return {cosl(a), sinl(a)};
}

// Whether long double arithmetic keeps more bits than double here (it does
// not under Valgrind, nor where long double is double), found at run time.
[[maybe_unused]] bool reference_is_wider_than_double() {
    volatile long double one = 1.0L, tiny = 0x1p-60L;
    return (one + tiny) - one != 0.0L;
}

// sum_n x[n] exp(-2 pi i p n) in long double; the phase restarts from an
// exact value every 64 samples. The products are written out: they are
// those of std::complex for finite values, without its checks for NaN.
cld reference(const double *x, int64_t L, double p) {
    const double f = p - std::rint(p);
    const cld step = exact_phase(f, 1);
    const long double sr = step.real(), si = step.imag();
    long double ar = 0, ai = 0;
    for (int64_t b = 0; b < L; b += 64) {
        const cld z0 = exact_phase(f, b);
        long double zr = z0.real(), zi = z0.imag();
        for (int64_t n = b; n < L && n < b + 64; ++n) {
            ar += (long double)x[n] * zr;
            ai += (long double)x[n] * zi;
            const long double t = zr * sr - zi * si;
            zi = zr * si + zi * sr;
            zr = t;
        }
    }
    return {ar, ai};
}

}  // namespace
