// The phase tables of a chirp Z plan: the premultiply values A, the slices'
// spectra of h and the postmultiply rows V, for one pair of reals (d, o).
//
// The phases are reduced exactly: the integer parts (n^2, 2 n0 k + k^2) are
// exact in 64 bits, their products with d and the reduction modulo 2 pi are
// done in double-double, so the tables keep full accuracy however large n gets.
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "chzt_internal.h"
#include "dd.h"

namespace zarnix {
namespace {

// 2 pi as three doubles, about 160 bits.
constexpr double two_pi_1 = 6.283185307179586;
constexpr double two_pi_2 = 2.4492935982947064e-16;
constexpr double two_pi_3 = -5.989539619436679e-33;

// x reduced modulo 2 pi to about [-pi, pi], rounded to a double. q is kept as
// a double (exact up to 2^53) so that NaN or infinite input stays NaN.
double reduce_two_pi(dd x) {
    const double q = std::nearbyint(x.hi * (1.0 / two_pi_1));
    dd r = dd_add(x, two_prod(-q, two_pi_1));
    r = dd_add(r, two_prod(-q, two_pi_2));
    r = dd_add(r, dd{-q * two_pi_3, 0.0});
    return r.hi + r.lo;
}

// m d / 2 in double-double for an integer 0 <= m < 2^63.
dd half_phase(int64_t m, double d) {
    const dd p = dd_mul_d(dd_from_int64(m), d);
    return {p.hi * 0.5, p.lo * 0.5};
}

// exp(i angle).
complex_d unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

complex_d conj(complex_d z) { return {z.re, -z.im}; }

}  // namespace

bool chzt_alloc_tables(const chzt_sizes &s, int64_t K, chzt_tables *t) {
    t->memory = alloc_table(chzt_table_bytes(s, K));
    if (t->memory == nullptr) return false;
    t->premul = static_cast<complex_d *>(t->memory);
    t->slices = t->premul + (s.premul_count + 3) / 4 * 4;
    t->post = t->slices + s.slice_count * s.fft_stride;
    return true;
}

void chzt_free_tables(const chzt_tables *t) { zarnix_free(t->memory); }

void chzt_fill_tables(const zarnix_chzt_plan *p, double d, double o, const chzt_tables *t,
                      complex_d *work) {
    const chzt_sizes &s = p->sizes;
    const int64_t K = p->K, N = s.N, B = s.B;
    for (int64_t n = 0; n < s.premul_count; ++n) {
        const dd phase = dd_add(two_prod(double(n), o), half_phase(n * n, d));
        t->premul[n] = conj(unit(reduce_two_pi(phase)));
    }
    // Slice j: h[t - j B] at index t mod N for -B < t < K; the indices in
    // between are never reached by the outputs 0..K-1 and stay zero.
    const double scale = 1.0 / double(N);
    for (int64_t j = 0; j < s.slice_count; ++j) {
        memset(work, 0, size_t(N) * sizeof(complex_d));
        for (int64_t q = -(B - 1); q < K; ++q) {
            const int64_t m = q - j * B;
            work[q < 0 ? q + N : q] = unit(reduce_two_pi(half_phase(m * m, d)));
        }
        complex_d *spectrum = t->slices + j * s.fft_stride;
        fftw_execute_dft(p->forward, reinterpret_cast<fftw_complex *>(work),
                         reinterpret_cast<fftw_complex *>(spectrum));
        for (int64_t i = 0; i < N; ++i)
            spectrum[i] = {spectrum[i].re * scale, spectrum[i].im * scale};
    }
    // V_s[k]: n0 w_k + d k^2 / 2 = n0 o + (2 n0 k + k^2) d / 2.
    for (int64_t sb = 0; sb < s.superblocks; ++sb) {
        const int64_t n0 = sb * s.G * B;
        for (int64_t k = 0; k < K; ++k) {
            const dd phase = dd_add(two_prod(double(n0), o), half_phase(2 * n0 * k + k * k, d));
            t->post[sb * K + k] = conj(unit(reduce_two_pi(phase)));
        }
    }
}

}  // namespace zarnix
