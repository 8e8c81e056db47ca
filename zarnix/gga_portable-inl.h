// The Goertzel kernels' operations on every processor: SSE2 where the
// compiler targets it (every x86-64), GCC's generic vectors of the same
// widths elsewhere, plain doubles with other compilers. No FMA is
// assumed: the exact products use Dekker's splitting. Included by
// gga_portable_d.cpp and gga_portable_s.cpp, one sample type each.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(__SSE2__)
#error "the baseline Goertzel kernels are compiled with SSE2 on x86-64"
#endif

#include <cmath>
#include <cstdint>
#include <utility>

#include "gga_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarnix {
namespace gga_baseline {
namespace {

#if defined(__SSE2__)

using vd = __m128d;
constexpr int VLEN = 2;

inline vd vset(double a) { return _mm_set1_pd(a); }
inline vd vload(const double *p) { return _mm_load_pd(p); }
inline vd vloadu(const double *p) { return _mm_loadu_pd(p); }
inline vd vload_part(const double *p, int64_t n) {
    return n >= VLEN ? _mm_loadu_pd(p) : _mm_load_sd(p);
}
inline void vstore(double *p, vd a) { _mm_store_pd(p, a); }
inline vd vput(vd v, int j, double x) {
    return j == 0 ? _mm_move_sd(v, _mm_set_sd(x)) : _mm_unpacklo_pd(v, _mm_set_sd(x));
}
inline vd vadd(vd a, vd b) { return _mm_add_pd(a, b); }
inline vd vsub(vd a, vd b) { return _mm_sub_pd(a, b); }
inline vd vmul(vd a, vd b) { return _mm_mul_pd(a, b); }
// a b + c in two roundings: SSE2 has no fused multiply-add.
inline vd vmla(vd a, vd b, vd c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
inline vd vabs(vd a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
inline vd vsel_gt(vd a, vd b, vd x, vd y) {
    const vd m = _mm_cmpgt_pd(a, b);
    return _mm_or_pd(_mm_and_pd(m, x), _mm_andnot_pd(m, y));
}
inline unsigned vbits_in(vd a, double lo, double hi) {
    return unsigned(
        _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(a, vset(lo)), _mm_cmple_pd(a, vset(hi)))));
}
// Below 2^52, |a| + 2^52 - 2^52 rounds |a| to an integer (ties to even);
// from 2^52 on every double is an integer already.
inline vd vrint(vd a) {
    const vd sign = _mm_set1_pd(-0.0);
    const vd big = _mm_set1_pd(4503599627370496.0);
    const vd m = vabs(a);
    vd r = _mm_sub_pd(_mm_add_pd(m, big), big);
    r = _mm_or_pd(r, _mm_and_pd(a, sign));
    return vsel_gt(big, m, r, a);
}

// Float signals: twice the lanes a vector.
using vf = __m128;
constexpr int VLENF = 4;
inline vf vbcast(const float *p) { return _mm_set1_ps(*p); }
inline vf vset_f(float a) { return _mm_set1_ps(a); }
inline vd vround_f(vd a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
inline void vstore(float *p, vf a) { _mm_store_ps(p, a); }
inline vf vload_f(const double *p) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(p)), _mm_cvtpd_ps(_mm_load_pd(p + 2)));
}
inline vf vloadu(const float *p) { return _mm_loadu_ps(p); }
inline vf vadd(vf a, vf b) { return _mm_add_ps(a, b); }
inline vf vsub(vf a, vf b) { return _mm_sub_ps(a, b); }
inline vf vmul(vf a, vf b) { return _mm_mul_ps(a, b); }
inline vf vmla(vf a, vf b, vf c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline vd vhalf(vf a, int h) { return _mm_cvtps_pd(h == 0 ? a : _mm_movehl_ps(a, a)); }

#elif defined(__GNUC__)

// The same operations on the compiler's generic vectors of the same widths,
// which it compiles for the target's own vector unit: the same lanes, layouts
// and roundings as SSE2 (no fused multiply-add: -ffp-contract=off).
using vd = double __attribute__((vector_size(16)));
using vi = int64_t __attribute__((vector_size(16)));
constexpr int VLEN = 2;

inline vd vset(double a) { return vd{a, a}; }
inline vd vloadu(const double *p) {
    vd v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline vd vload(const double *p) {
    return vloadu(static_cast<const double *>(__builtin_assume_aligned(p, 16)));
}
inline vd vload_part(const double *p, int64_t n) { return n >= VLEN ? vloadu(p) : vd{p[0], 0.0}; }
inline void vstore(double *p, vd a) {
    __builtin_memcpy(__builtin_assume_aligned(p, 16), &a, sizeof a);
}
inline vd vput(vd v, int j, double x) {
    v[j] = x;
    return v;
}
inline vd vadd(vd a, vd b) { return a + b; }
inline vd vsub(vd a, vd b) { return a - b; }
inline vd vmul(vd a, vd b) { return a * b; }
inline vd vmla(vd a, vd b, vd c) { return a * b + c; }
inline vd vabs(vd a) { return vd(vi(a) & ~vi(vset(-0.0))); }
inline vd vsel_gt(vd a, vd b, vd x, vd y) { return a > b ? x : y; }
inline unsigned vbits_in(vd a, double lo, double hi) {
    const vi m = (a >= vset(lo)) & (a <= vset(hi));
    return unsigned(m[0] & 1) | unsigned(m[1] & 1) << 1;
}
// As the SSE2 vrint: ties to even below 2^52, every double an integer above.
inline vd vrint(vd a) {
    const vd big = vset(4503599627370496.0);
    const vd m = vabs(a);
    const vd r = vd(vi((m + big) - big) | (vi(a) & vi(vset(-0.0))));
    return vsel_gt(big, m, r, a);
}

using vf = float __attribute__((vector_size(16)));
using vf2 = float __attribute__((vector_size(8)));
constexpr int VLENF = 4;
inline vf vset_f(float a) { return vf{a, a, a, a}; }
inline vf vbcast(const float *p) { return vset_f(*p); }
inline vd vround_f(vd a) { return __builtin_convertvector(__builtin_convertvector(a, vf2), vd); }
inline void vstore(float *p, vf a) {
    __builtin_memcpy(__builtin_assume_aligned(p, 16), &a, sizeof a);
}
inline vf vload_f(const double *p) {
    const vf2 lo = __builtin_convertvector(vload(p), vf2);
    const vf2 hi = __builtin_convertvector(vload(p + 2), vf2);
    return vf{lo[0], lo[1], hi[0], hi[1]};
}
inline vf vloadu(const float *p) {
    vf v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline vf vadd(vf a, vf b) { return a + b; }
inline vf vsub(vf a, vf b) { return a - b; }
inline vf vmul(vf a, vf b) { return a * b; }
inline vf vmla(vf a, vf b, vf c) { return a * b + c; }
inline vd vhalf(vf a, int h) { return vd{double(a[2 * h]), double(a[2 * h + 1])}; }

#else

using vd = double;
constexpr int VLEN = 1;

inline vd vset(double a) { return a; }
inline vd vload(const double *p) { return *p; }
inline vd vloadu(const double *p) { return *p; }
inline vd vload_part(const double *p, int64_t) { return *p; }
inline void vstore(double *p, vd a) { *p = a; }
inline vd vput(vd, int, double x) { return x; }
inline vd vadd(vd a, vd b) { return a + b; }
inline vd vsub(vd a, vd b) { return a - b; }
inline vd vmul(vd a, vd b) { return a * b; }
// Two roundings: the library is built with -ffp-contract=off.
inline vd vmla(vd a, vd b, vd c) { return a * b + c; }
inline vd vabs(vd a) { return std::fabs(a); }
inline vd vsel_gt(vd a, vd b, vd x, vd y) { return a > b ? x : y; }
inline vd vrint(vd a) { return std::nearbyint(a); }
inline unsigned vbits_in(vd a, double lo, double hi) { return a >= lo && a <= hi ? 1u : 0u; }

// Float signals: one lane, as doubles.
using vf = float;
constexpr int VLENF = 1;
inline vf vbcast(const float *p) { return *p; }
inline vf vset_f(float a) { return a; }
inline vd vround_f(vd a) { return double(float(a)); }
inline void vstore(float *p, vf a) { *p = a; }
inline vf vload_f(const double *p) { return float(*p); }
inline vf vloadu(const float *p) { return *p; }
inline vf vadd(vf a, vf b) { return a + b; }
inline vf vsub(vf a, vf b) { return a - b; }
inline vf vmul(vf a, vf b) { return a * b; }
inline vf vmla(vf a, vf b, vf c) { return a * b + c; }
inline vd vhalf(vf a, int) { return double(a); }

#endif

inline vd vbcast(const double *p) { return vset(*p); }
inline vd vfrac(vd a) { return vsub(a, vrint(a)); }
inline vd vfrac_half(vd a) { return vsub(a, vmul(vrint(vadd(a, a)), vset(0.5))); }

// Dekker: a = ah + al with halves of 26 bits, whose products are exact.
inline void vsplit(vd a, vd &hi, vd &lo) {
    const vd t = vmul(vset(134217729.0), a);
    hi = vsub(t, vsub(t, a));
    lo = vsub(a, hi);
}
inline void vtwo_prod(vd a, vd b, vd &p, vd &e) {
    p = vmul(a, b);
    vd ah, al, bh, bl;
    vsplit(a, ah, al);
    vsplit(b, bh, bl);
    e = vadd(vadd(vadd(vsub(vmul(ah, bh), p), vmul(ah, bl)), vmul(al, bh)), vmul(al, bl));
}

// Few points' block sums in one part (see gk_block_sum_two): two parts would
// change this set's results in their last bits, which are kept as they are
// (3 points just below 1/2 of 4093 samples with a mean: 1.0e-15 to 1.3e-15
// off, 0.5e-15 to 0.9e-15 with two parts).
constexpr bool BLOCK_SUMS_TWO_PARTS = false;

#define ZARNIX_GGA_ISA isa_id::baseline
#include "gga_kernel-inl.h"
#undef ZARNIX_GGA_ISA

}  // namespace
}  // namespace gga_baseline
}  // namespace zarnix
