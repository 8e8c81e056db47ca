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

// The tables a fill writes, of either precision: each value is computed in
// double and stored as a table value, rounded once in a float plan's.
struct table_out {
    void *premul, *slices, *post, *level;
    int64_t row;  // a slice's values
    bool single;  // complex_s values, else complex_d
};

void put(void *table, int64_t i, complex_d z, bool single) {
    if (single)
        static_cast<complex_s *>(table)[i] = {float(z.re), float(z.im)};
    else
        static_cast<complex_d *>(table)[i] = z;
}

// The tables of a plan of sizes s, K outputs and L samples for (step,
// start), with its double forward FFT `fft` (chzt_fill_tables).
void fill(const chzt_sizes &s, int64_t K, int64_t L, fftw_plan fft, double step, double start,
          const table_out &t, complex_d *work) {
    const int64_t N = s.N, B = s.B;
    const dd d = reduce_angle(step), o = reduce_angle(start);
    for (int64_t n = 0; n < s.premul_count; ++n) {
        const dd phase = dd_add(dd_mul_d(o, double(n)), half_phase(n * n, d));
        put(t.premul, n, conj(unit(reduce_two_pi(phase))), t.single);
    }
    // Q[k] = exp(i (d k^2 / 2 - (S - 1) w / 2)) sin(S w / 2) / sin(w / 2), w =
    // w_k reduced to [-pi, pi] (D_S is periodic in w), for S = G B and the
    // last superblock's length.
    const int64_t S_last = L - (s.superblocks - 1) * s.G * B;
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
            put(t.level, row * K + k, {e.re * ratio, e.im * ratio}, t.single);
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
        complex_d *spectrum =
            t.single ? work + s.fft_stride : static_cast<complex_d *>(t.slices) + j * t.row;
        fftw_execute_dft(fft, reinterpret_cast<fftw_complex *>(work),
                         reinterpret_cast<fftw_complex *>(spectrum));
        for (int64_t i = 0; i < N; ++i)
            put(t.slices, j * t.row + i, {spectrum[i].re * scale, spectrum[i].im * scale},
                t.single);
    }
    // V_s[k]: n0 w_k + d k^2 / 2 = n0 o + (2 n0 k + k^2) d / 2.
    for (int64_t sb = 0; sb < s.superblocks; ++sb) {
        const int64_t n0 = sb * s.G * B;
        for (int64_t k = 0; k < K; ++k) {
            const dd phase = dd_add(dd_mul_d(o, double(n0)), half_phase(2 * n0 * k + k * k, d));
            put(t.post, sb * K + k, conj(unit(reduce_two_pi(phase))), t.single);
        }
    }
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
    constexpr bool single = !std::is_same_v<C, complex_d>;
    if constexpr (!single) {
        if (p->sizes.direct) {
            chzt_fill_direct_tables(p, step, start, t);
            return;
        }
    }
    const table_out out = {t->premul, t->slices, t->post, t->level, chzt_row<C>(p->sizes), single};
    fill(p->sizes, p->K, p->L, p->tables_fft, step, start, out, work);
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
