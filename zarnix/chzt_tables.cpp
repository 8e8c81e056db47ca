// The phase tables of a chirp Z plan: the premultiply values A, the slices'
// spectra of h and the postmultiply rows V, and where their phases come from.
//
// The phases are reduced exactly. d and o enter only through n (o + k d) with
// n and k whole. A plan of reals reduces them modulo 2 pi first, exactly for
// every finite double (angle.h), to double-doubles within [-pi, pi]; the
// integer parts (n^2, 2 n0 k + k^2) are exact in 64 bits, their products with
// the reduced d and the reduction modulo 2 pi are done in double-double, so
// the tables keep full accuracy however large n, d or o get. A grid plan's
// phases are pi r / q for integers r, reduced modulo 2 q in integers, so its
// tables are those of the exact fractions however large n, a, b or q get.
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "angle.h"
#include "chzt_internal.h"
#include "dd.h"
#include "grid_phase.h"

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

// x y mod m for x, y < m: in 64 bits while the product fits, else in 128.
uint64_t mul_mod(uint64_t x, uint64_t y, uint64_t m) {
    if (m <= (uint64_t(1) << 32)) return x * y % m;
    return uint64_t((unsigned __int128)x * y % m);
}

// (x + y) mod m for x, y < m.
uint64_t add_mod(uint64_t x, uint64_t y, uint64_t m) { return x >= m - y ? x - (m - y) : x + y; }

uint64_t two_q(const chzt_phases &p) { return 2 * uint64_t(p.q); }

// A grid's 2 co a + cd2 b modulo 2 q.
uint64_t grid_numerator(const chzt_phases &p, int64_t co, int64_t cd2) {
    const uint64_t q = uint64_t(p.q), m = two_q(p);
    const uint64_t ca = 2 * mul_mod(uint64_t(co) % q, p.a, q);
    return add_mod(ca, mul_mod(uint64_t(cd2) % m, p.b, m), m);
}

// A grid's a + k b modulo q: w_k in q-ths of a turn.
uint64_t grid_output(const chzt_phases &p, int64_t k) {
    const uint64_t q = uint64_t(p.q);
    return add_mod(p.a, mul_mod(uint64_t(k) % q, p.b % q, q), q);
}

}  // namespace

chzt_phases chzt_real_phases(double d, double o) {
    return {0, reduce_angle(d), reduce_angle(o), 0, 0};
}

chzt_phases chzt_grid_phases(int64_t a, int64_t b, int64_t q) {
    const __int128 m = (__int128)2 * q, r = (__int128)b % m;
    return {q, {}, {}, uint64_t(residue(a, q)), uint64_t(r < 0 ? r + m : r)};
}

complex_d unit_half_turns(uint64_t r, int64_t q) {
    // r / (2 q) of a turn as j quarter turns and s / (8 q) of a turn, |s| <= q,
    // so that the sine and cosine are taken of an angle within [-pi / 4, pi / 4]
    // held in double-double and the quarter turns are exact swaps.
    const unsigned __int128 four_r = (unsigned __int128)4 * r;
    const uint64_t m = 2 * uint64_t(q);
    const int64_t j = int64_t((four_r + uint64_t(q)) / m);  // 0 to 4
    const int64_t s = int64_t((__int128)four_r - (__int128)j * m);
    constexpr dd quarter_pi = {0.7853981633974483, 3.061616997868383e-17};
    const dd angle = dd_mul(dd_div(dd_from_int64(s), dd_from_int64(q)), quarter_pi);
    const double c0 = std::cos(angle.hi), s0 = std::sin(angle.hi);
    const double c = c0 - s0 * angle.lo, sn = s0 + c0 * angle.lo;
    switch (j & 3) {
        case 1:
            return {-sn, c};
        case 2:
            return {-c, -sn};
        case 3:
            return {sn, -c};
        default:
            return {c, sn};
    }
}

double turns_to_radians(int64_t r, int64_t q) {
    constexpr dd two_pi = {two_pi_1, two_pi_2};
    const dd x = dd_mul(dd_div(dd_from_int64(r), dd_from_int64(q)), two_pi);
    return x.hi + x.lo;
}

complex_d chzt_unit_phase(const chzt_phases &p, int64_t co, int64_t cd2) {
    if (p.q > 0) return unit_half_turns(grid_numerator(p, co, cd2), p.q);
    return unit(reduce_two_pi(dd_add(dd_mul_d(p.o, double(co)), half_phase(cd2, p.d))));
}

complex_d chzt_unit_chirp(const chzt_phases &p, int64_t m2) {
    if (p.q > 0) return unit_half_turns(mul_mod(uint64_t(m2) % two_q(p), p.b, two_q(p)), p.q);
    return unit(reduce_two_pi(half_phase(m2, p.d)));
}

complex_d chzt_level_value(const chzt_phases &p, int64_t k, int64_t S) {
    if (p.q > 0) {
        // w_k / 2 = pi c / q, c = (a + k b) mod q: the phase and both sines from
        // that one representative of w_k, the sines' ratio S where c is 0.
        const uint64_t m = two_q(p), c = grid_output(p, k);
        const uint64_t k2b = mul_mod(uint64_t(k) * uint64_t(k) % m, p.b, m);
        if (c == 0) {
            const complex_d e = unit_half_turns(k2b, p.q);
            return {e.re * double(S), e.im * double(S)};
        }
        const double ratio =
            unit_half_turns(mul_mod(uint64_t(S) % m, c, m), p.q).im / unit_half_turns(c, p.q).im;
        const uint64_t level = mul_mod(uint64_t(S - 1) % m, c, m);
        const complex_d e = unit_half_turns(add_mod(k2b, level == 0 ? 0 : m - level, m), p.q);
        return {e.re * ratio, e.im * ratio};
    }
    // w = w_k reduced to [-pi, pi] (D_S is periodic in w).
    const dd w = reduce_two_pi_dd(dd_add(dd_mul_d(p.d, double(k)), p.o));
    const dd half_w = {w.hi * 0.5, w.lo * 0.5};
    const double sin_half = std::sin(half_w.hi + half_w.lo);
    const double ratio =
        sin_half == 0 ? double(S) : std::sin(reduce_two_pi(dd_mul_d(half_w, double(S)))) / sin_half;
    const dd phase = dd_add(half_phase(k * k, p.d), dd_mul_d(half_w, -double(S - 1)));
    const complex_d e = unit(reduce_two_pi(phase));
    return {e.re * ratio, e.im * ratio};
}

void chzt_output_multiples(const chzt_phases &p, int64_t k, int64_t step, int64_t count,
                           complex_d *out) {
    if (p.q > 0) {
        const uint64_t q = uint64_t(p.q), c = grid_output(p, k);
        for (int64_t m = 0; m < count; ++m)
            out[m] = conj(unit_half_turns(2 * mul_mod(uint64_t(m * step) % q, c, q), p.q));
        return;
    }
    // w_k reduced to [-pi, pi]: every phase is a whole multiple of it.
    const dd w = reduce_two_pi_dd(dd_add(dd_mul_d(p.d, double(k)), p.o));
    for (int64_t m = 0; m < count; ++m)
        out[m] = conj(unit(reduce_two_pi(dd_mul_d(w, double(m * step)))));
}

namespace {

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

// The tables of a plan of sizes s, K outputs and L samples for the phases
// ph, with its double forward FFT `fft` (chzt_fill_tables).
void fill(const chzt_sizes &s, int64_t K, int64_t L, fftw_plan fft, const chzt_phases &ph,
          const table_out &t, complex_d *work) {
    const int64_t N = s.N, B = s.B;
    // A[n'] = exp(-i (n' o + n'^2 d / 2)).
    for (int64_t n = 0; n < s.premul_count; ++n)
        put(t.premul, n, conj(chzt_unit_phase(ph, n, n * n)), t.single);
    // Q[k] for S = G B and the last superblock's length.
    const int64_t S_last = L - (s.superblocks - 1) * s.G * B;
    for (int row = 0; row < 2; ++row) {
        const int64_t S = row == 0 ? (s.superblocks > 1 ? s.G * B : S_last) : S_last;
        for (int64_t k = 0; k < K; ++k)
            put(t.level, row * K + k, chzt_level_value(ph, k, S), t.single);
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
            work[q < 0 ? q + N : q] = chzt_unit_chirp(ph, m * m);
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
        for (int64_t k = 0; k < K; ++k)
            put(t.post, sb * K + k, conj(chzt_unit_phase(ph, n0, 2 * n0 * k + k * k)), t.single);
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
void chzt_fill_tables(const chzt_plan<C> *p, const chzt_phases &ph, const chzt_tables_of<C> *t,
                      complex_d *work) {
    constexpr bool single = !std::is_same_v<C, complex_d>;
    if constexpr (!single) {
        if (p->sizes.direct) {
            chzt_fill_direct_tables(p, ph, t);
            return;
        }
    }
    const table_out out = {t->premul, t->slices, t->post, t->level, chzt_row<C>(p->sizes), single};
    fill(p->sizes, p->K, p->L, p->tables_fft, ph, out, work);
}

template bool chzt_alloc_tables(const chzt_sizes &, int64_t, chzt_tables *);
template bool chzt_alloc_tables(const chzt_sizes &, int64_t, chzt_tables_s *);
template void chzt_free_tables(const chzt_tables *);
template void chzt_free_tables(const chzt_tables_s *);
template void chzt_fill_tables<complex_d>(const zarnix_chzt_plan *, const chzt_phases &,
                                          const chzt_tables *, complex_d *);
template void chzt_fill_tables<complex_s>(const zarnix_chzt_plan_s *, const chzt_phases &,
                                          const chzt_tables_s *, complex_d *);

}  // namespace zarnix
