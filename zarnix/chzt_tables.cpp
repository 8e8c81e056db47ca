// The phase tables of a chirp Z plan: the premultiply values A, the slices'
// spectra of h and the postmultiply rows V, for one pair of reals (d, o).
//
// The phases are reduced exactly. d and o enter only through n (o + k d) with
// n and k whole, so they count modulo 2 pi: they are reduced first, exactly
// for every finite double (angle.h), to double-doubles within [-pi, pi]. The
// integer parts (n^2, 2 n0 k + k^2) are exact in 64 bits, their products with
// the reduced d and the reduction modulo 2 pi are done in double-double, so
// the tables keep full accuracy however large n, d or o get.
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "angle.h"
#include "chzt_internal.h"
#include "dd.h"

namespace zarnix {
namespace {

// m d / 2 in double-double for an integer 0 <= m < 2^63.
dd half_phase(int64_t m, dd d) {
    const dd p = dd_mul(dd_from_int64(m), d);
    return {p.hi * 0.5, p.lo * 0.5};
}

// exp(i angle).
complex_d unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

complex_d conj(complex_d z) { return {z.re, -z.im}; }

// z rounded to the plan's values C.
template <class C>
C value_of(complex_d z) {
    using real = decltype(C{}.re);
    return {real(z.re), real(z.im)};
}

}  // namespace

template <class C>
bool chzt_alloc_tables(const chzt_sizes &s, int64_t K, chzt_tables_of<C> *t) {
    t->memory = alloc_table(chzt_table_bytes<C>(s, K));
    if (t->memory == nullptr) return false;
    constexpr int64_t per_line = 64 / int64_t(sizeof(C));
    t->premul = static_cast<C *>(t->memory);
    t->slices = t->premul + (s.premul_count + per_line - 1) / per_line * per_line;
    t->post = t->slices + s.slice_count * chzt_row<C>(s);
    t->level = t->post + s.superblocks * K;
    return true;
}

template <class C>
void chzt_free_tables(const chzt_tables_of<C> *t) {
    zarnix_free(t->memory);
}

template <class C>
void chzt_fill_tables(const chzt_plan<C> *p, double step, double start, const chzt_tables_of<C> *t,
                      complex_d *work) {
    const chzt_sizes &s = p->sizes;
    if constexpr (std::is_same_v<C, complex_d>) {
        if (s.direct) {
            chzt_fill_direct_tables(p, step, start, t);
            return;
        }
    }
    const int64_t K = p->K, N = s.N, B = s.B;
    const dd d = reduce_angle(step), o = reduce_angle(start);
    for (int64_t n = 0; n < s.premul_count; ++n) {
        const dd phase = dd_add(dd_mul_d(o, double(n)), half_phase(n * n, d));
        t->premul[n] = value_of<C>(conj(unit(reduce_two_pi(phase))));
    }
    // Q[k] = exp(i (d k^2 / 2 - (S - 1) w / 2)) sin(S w / 2) / sin(w / 2), w =
    // w_k reduced to [-pi, pi] (D_S is periodic in w), for S = G B and the
    // last superblock's length.
    const int64_t S_last = p->L - (s.superblocks - 1) * s.G * B;
    for (int row = 0; row < 2; ++row) {
        const int64_t S = row == 0 ? (s.superblocks > 1 ? s.G * B : S_last) : S_last;
        for (int64_t k = 0; k < K; ++k) {
            const dd w = reduce_two_pi_dd(dd_add(dd_mul_d(d, double(k)), o));
            const dd half_w = {w.hi * 0.5, w.lo * 0.5};
            const double sin_half = std::sin(half_w.hi + half_w.lo);
            const double ratio =
                sin_half == 0 ? double(S)
                              : std::sin(reduce_two_pi(dd_mul_d(half_w, double(S)))) / sin_half;
            const dd phase = dd_add(half_phase(k * k, d), dd_mul_d(half_w, -double(S - 1)));
            const complex_d e = unit(reduce_two_pi(phase));
            t->level[row * K + k] = value_of<C>({e.re * ratio, e.im * ratio});
        }
    }
    // Slice j: h[t - j B] at index t mod N for -B < t < K; the indices in
    // between are never reached by the outputs 0..K-1 and stay zero. Its
    // spectrum is scaled in place in a double plan's table, in the second
    // row of work and rounded into a float plan's.
    const double scale = 1.0 / double(N);
    for (int64_t j = 0; j < s.slice_count; ++j) {
        memset(work, 0, size_t(N) * sizeof(complex_d));
        for (int64_t q = -(B - 1); q < K; ++q) {
            const int64_t m = q - j * B;
            work[q < 0 ? q + N : q] = unit(reduce_two_pi(half_phase(m * m, d)));
        }
        C *slice = t->slices + j * chzt_row<C>(s);
        complex_d *spectrum;
        if constexpr (std::is_same_v<C, complex_d>)
            spectrum = slice;
        else
            spectrum = work + s.fft_stride;
        fftw_execute_dft(p->tables_fft, reinterpret_cast<fftw_complex *>(work),
                         reinterpret_cast<fftw_complex *>(spectrum));
        for (int64_t i = 0; i < N; ++i)
            slice[i] = value_of<C>({spectrum[i].re * scale, spectrum[i].im * scale});
    }
    // V_s[k]: n0 w_k + d k^2 / 2 = n0 o + (2 n0 k + k^2) d / 2.
    for (int64_t sb = 0; sb < s.superblocks; ++sb) {
        const int64_t n0 = sb * s.G * B;
        for (int64_t k = 0; k < K; ++k) {
            const dd phase = dd_add(dd_mul_d(o, double(n0)), half_phase(2 * n0 * k + k * k, d));
            t->post[sb * K + k] = value_of<C>(conj(unit(reduce_two_pi(phase))));
        }
    }
}

template bool chzt_alloc_tables(const chzt_sizes &, int64_t, chzt_tables *);
template bool chzt_alloc_tables(const chzt_sizes &, int64_t, chzt_tables_s *);
template void chzt_free_tables(const chzt_tables *);
template void chzt_free_tables(const chzt_tables_s *);
template void chzt_fill_tables<complex_d>(const zarnix_chzt_plan *, double, double,
                                          const chzt_tables *, complex_d *);
template void chzt_fill_tables<complex_s>(const zarnix_chzt_plan_s *, double, double,
                                          const chzt_tables_s *, complex_d *);

}  // namespace zarnix
