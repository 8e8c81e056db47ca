// The Goertzel kernels' operations on every processor: SSE2 where the
// compiler targets it (every x86-64), plain pairs of doubles elsewhere. No
// FMA is assumed: the exact products use Dekker's splitting. Included by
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

#else

// Elsewhere the same two doubles (four floats) a vector in plain
// operations, each lane rounded as SSE2 rounds it: the layout, the grid and
// the values are those of x86-64's baseline, bit for bit.
struct __attribute__((may_alias)) vd {
    double v[2];
};
constexpr int VLEN = 2;

inline vd vset(double a) { return {{a, a}}; }
inline vd vload(const double *p) { return {{p[0], p[1]}}; }
inline vd vloadu(const double *p) { return {{p[0], p[1]}}; }
inline vd vload_part(const double *p, int64_t n) { return {{p[0], n >= VLEN ? p[1] : 0.0}}; }
inline void vstore(double *p, vd a) {
    p[0] = a.v[0];
    p[1] = a.v[1];
}
inline vd vput(vd v, int j, double x) {
    v.v[j] = x;
    return v;
}
inline vd vadd(vd a, vd b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline vd vsub(vd a, vd b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline vd vmul(vd a, vd b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
// Two roundings: the library is built with -ffp-contract=off.
inline vd vmla(vd a, vd b, vd c) { return vadd(vmul(a, b), c); }
inline vd vabs(vd a) { return {{std::fabs(a.v[0]), std::fabs(a.v[1])}}; }
inline vd vsel_gt(vd a, vd b, vd x, vd y) {
    return {{a.v[0] > b.v[0] ? x.v[0] : y.v[0], a.v[1] > b.v[1] ? x.v[1] : y.v[1]}};
}
inline unsigned vbits_in(vd a, double lo, double hi) {
    return (a.v[0] >= lo && a.v[0] <= hi ? 1u : 0u) | (a.v[1] >= lo && a.v[1] <= hi ? 2u : 0u);
}
// As the SSE2 path: below 2^52, |a| + 2^52 - 2^52 rounds |a| to an integer
// (ties to even), with a's sign; from 2^52 on every double is an integer.
inline double rint_lane(double a) {
    const double big = 4503599627370496.0;
    const double m = std::fabs(a);
    return m < big ? std::copysign((m + big) - big, a) : a;
}
inline vd vrint(vd a) { return {{rint_lane(a.v[0]), rint_lane(a.v[1])}}; }

// Float signals: twice the lanes a vector.
struct __attribute__((may_alias)) vf {
    float v[4];
};
constexpr int VLENF = 4;
inline vf vbcast(const float *p) { return {{*p, *p, *p, *p}}; }
inline vf vset_f(float a) { return {{a, a, a, a}}; }
inline vd vround_f(vd a) { return {{double(float(a.v[0])), double(float(a.v[1]))}}; }
inline void vstore(float *p, vf a) {
    for (int i = 0; i < VLENF; ++i) p[i] = a.v[i];
}
inline vf vload_f(const double *p) {
    return {{float(p[0]), float(p[1]), float(p[2]), float(p[3])}};
}
inline vf vloadu(const float *p) { return {{p[0], p[1], p[2], p[3]}}; }
inline vf vadd(vf a, vf b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline vf vsub(vf a, vf b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline vf vmul(vf a, vf b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline vf vmla(vf a, vf b, vf c) { return vadd(vmul(a, b), c); }
inline vd vhalf(vf a, int h) { return {{double(a.v[2 * h]), double(a.v[2 * h + 1])}}; }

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

#define ZARNIX_GGA_ISA isa_id::baseline
#include "gga_kernel-inl.h"
#undef ZARNIX_GGA_ISA

}  // namespace
}  // namespace gga_baseline
}  // namespace zarnix
