// Direct chirp Z sum for checking the library: c[k] = sum_n f[n] exp(-i n (o + k d)).
// Per n, n d and n o (exact products in __float128) are reduced modulo 2 pi in
// __float128; the angle for k is then theta_n + k phi_n in long double, so its
// error stays near 1e-16 for any n. Used by the tests and the benchmark.
#pragma once

#include "quad_float.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zarnix.h"

// Whether long double arithmetic is wider than double at run time. It is not
// under valgrind, which does x87 arithmetic in double precision: the direct
// sum is then good to about 1e-14 only, instead of about 1e-18.
inline bool chzt_reference_is_extended() {
    volatile long double one = 1.0L, tiny = LDBL_EPSILON;
    return one + tiny != one;
}

// The bound a check against the direct sum can hold: `bound` where the
// reference is extended, 1e-13 where it is not.
inline double chzt_reference_bound(double bound) {
    return chzt_reference_is_extended() ? bound : 1e-13;
}

// Outputs k = ks[0..], for one signal of L samples.
inline std::vector<complex_d> chzt_reference(const double *f, int64_t L, double d, double o,
                                             const std::vector<int64_t> &ks) {
    static const quad two_pi =
        strtoflt128("6.28318530717958647692528676655900576839433879875021164194988918", nullptr);
    std::vector<long double> re(ks.size(), 0.0L), im(ks.size(), 0.0L);
    for (int64_t n = 0; n < L; ++n) {
        const long double phi = (long double)fmodq((quad)n * d, two_pi);
        const long double theta = (long double)fmodq((quad)n * o, two_pi);
        for (size_t j = 0; j < ks.size(); ++j) {
            const long double a = theta + (long double)ks[j] * phi;
            re[j] += f[n] * cosl(a);
            im[j] -= f[n] * sinl(a);
        }
    }
    std::vector<complex_d> c(ks.size());
    for (size_t j = 0; j < ks.size(); ++j) c[j] = {double(re[j]), double(im[j])};
    return c;
}

// sqrt(sum |got - want|^2 / sum |want|^2) over the outputs ks of W blocks of K.
inline double chzt_relative_error(const complex_d *got, int64_t K, int64_t W,
                                  const std::vector<int64_t> &ks,
                                  const std::vector<std::vector<complex_d>> &want) {
    long double err = 0, norm = 0;
    for (int64_t w = 0; w < W; ++w)
        for (size_t j = 0; j < ks.size(); ++j) {
            const complex_d g = got[w * K + ks[j]], r = want[size_t(w)][j];
            const long double dr = (long double)g.re - r.re, di = (long double)g.im - r.im;
            err += dr * dr + di * di;
            norm += (long double)r.re * r.re + (long double)r.im * r.im;
        }
    return double(sqrtl(err / norm));
}
