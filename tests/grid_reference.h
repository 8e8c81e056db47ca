// Exact references for transforms on a grid, whose phases are fractions
// r / q of a turn: sum_n x[n] exp(-2 pi i r(n) / q), r(n) the residue in
// [0, q) the caller gives for each n. Each phase is the sine and cosine of
// the exact fraction, taken in __float128 and kept in long double; the sums
// are compensated sums in long double: good to about 1e-19 of the sum's
// scale where long double is wider than double (chzt_reference_is_extended),
// to the products' rounding, about 1e-16, where it is not (under Valgrind). Independent of the
// library's own reduction (grid_phase.h), which the tests check against it.
#pragma once

#include <quadmath.h>

#include <complex>
#include <cstdint>
#include <map>
#include <vector>

using grid_cld = std::complex<long double>;

// x mod m in [0, m), m > 0.
inline int64_t grid_ref_residue(__int128 x, int64_t m) {
    const __int128 r = x % m;
    return int64_t(r < 0 ? r + m : r);
}

// exp(-2 pi i r / q) for r in [0, q), from the fraction r / q in __float128.
inline grid_cld grid_ref_phase(int64_t r, int64_t q) {
    static const __float128 two_pi =
        strtoflt128("6.28318530717958647692528676655900576839433879875021164194988918", nullptr);
    // r / q in [0, 1) to 113 bits; the angle is taken in (-pi, pi].
    __float128 t = (__float128)r / (__float128)q;
    if (t > (__float128)0.5) t -= 1;
    __float128 s, c;
    sincosq(two_pi * t, &s, &c);
    return {(long double)c, -(long double)s};
}

// Every phase of a grid of q <= 2^16, computed once per q in the process.
inline const std::vector<grid_cld> &grid_ref_table(int64_t q) {
    static std::map<int64_t, std::vector<grid_cld>> tables;
    auto it = tables.find(q);
    if (it != tables.end()) return it->second;
    std::vector<grid_cld> t(static_cast<size_t>(q));
    for (int64_t r = 0; r < q; ++r) t[size_t(r)] = grid_ref_phase(r, q);
    return tables.emplace(q, std::move(t)).first->second;
}

// sum_{n<L} x[n] exp(-2 pi i residue(n) / q), residue(n) in [0, q).
template <class Residue>
grid_cld grid_reference(const double *x, int64_t L, int64_t q, Residue residue) {
    constexpr int64_t table_max = int64_t(1) << 16;
    const std::vector<grid_cld> *table = q <= table_max ? &grid_ref_table(q) : nullptr;
    // Compensated sums: their rounding errors kept, so that the sums stay
    // exact to the products' rounding even where long double is double.
    long double re = 0, im = 0, re_lo = 0, im_lo = 0;
    auto add = [](long double &s, long double &lo, long double b) {
        const long double t = s + b, bb = t - s;
        lo += (s - (t - bb)) + (b - bb);
        s = t;
    };
    for (int64_t n = 0; n < L; ++n) {
        const int64_t r = residue(n);
        const grid_cld z = table != nullptr ? (*table)[size_t(r)] : grid_ref_phase(r, q);
        add(re, re_lo, (long double)x[n] * z.real());
        add(im, im_lo, (long double)x[n] * z.imag());
    }
    return {re + re_lo, im + im_lo};
}

// The Goertzel point a / q: sum_n x[n] exp(-2 pi i a n / q), any 64-bit a.
inline grid_cld grid_point_reference(const double *x, int64_t L, int64_t a, int64_t q) {
    const int64_t step = grid_ref_residue(a, q);
    return grid_reference(x, L, q,
                          [&](int64_t n) { return grid_ref_residue((__int128)step * n, q); });
}

// sqrt(sum |got - want|^2 / sum |want|^2); 0 when both are all zero.
template <class C>
double grid_relative_error(const C *got, const std::vector<grid_cld> &want) {
    long double err = 0, norm = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const grid_cld g((long double)got[i].re, (long double)got[i].im);
        err += std::norm(g - want[i]);
        norm += std::norm(want[i]);
    }
    if (norm == 0) return err == 0 ? 0.0 : 1.0 / 0.0;
    return double(sqrtl(err / norm));
}
