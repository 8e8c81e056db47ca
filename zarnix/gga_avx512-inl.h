// The Goertzel kernels' operations for AVX-512 (F and DQ), included by
// gga_avx512_d.cpp and gga_avx512_s.cpp (one sample type each), compiled
// with those options only and used when the processor has them.
#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__FMA__)
#error \
    "gga_avx512_*.cpp are compiled with -mavx512f -mavx512dq -mavx2 -mfma (see zarnix/CMakeLists.txt)"
#endif

#include <immintrin.h>

// GCC 12's AVX-512 conversions and inserts start from an undefined vector,
// which its uninitialized-value warnings report wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdint>
#include <utility>

#include "gga_internal.h"

namespace zarnix {
namespace gga_avx512 {
namespace {

using vd = __m512d;
constexpr int VLEN = 8;

inline vd vset(double a) { return _mm512_set1_pd(a); }
inline vd vload(const double *p) { return _mm512_load_pd(p); }
inline vd vloadu(const double *p) { return _mm512_loadu_pd(p); }
inline vd vload_part(const double *p, int64_t n) {
    return n >= VLEN ? _mm512_loadu_pd(p) : _mm512_maskz_loadu_pd(__mmask8((1u << n) - 1), p);
}
inline void vstore(double *p, vd a) { _mm512_store_pd(p, a); }
inline vd vput(vd v, int j, double x) {
    return _mm512_mask_broadcastsd_pd(v, __mmask8(1u << j), _mm_set_sd(x));
}
inline vd vadd(vd a, vd b) { return _mm512_add_pd(a, b); }
inline vd vsub(vd a, vd b) { return _mm512_sub_pd(a, b); }
inline vd vmul(vd a, vd b) { return _mm512_mul_pd(a, b); }
// a b + c rounded once.
inline vd vfma(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
inline vd vmla(vd a, vd b, vd c) { return vfma(a, b, c); }
inline vd vrint(vd a) {
    return _mm512_mask_roundscale_pd(a, __mmask8(0xff), a,
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
inline vd vabs(vd a) { return _mm512_abs_pd(a); }
// a - rint(a) and a - rint(2 a) / 2 in one step each (VREDUCEPD, nearest).
inline vd vfrac(vd a) { return _mm512_reduce_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline vd vfrac_half(vd a) {
    return _mm512_reduce_pd(a, (1 << 4) | _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
inline vd vsel_gt(vd a, vd b, vd x, vd y) {
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ), y, x);
}
inline unsigned vbits_in(vd a, double lo, double hi) {
    return _mm512_cmp_pd_mask(a, vset(lo), _CMP_GE_OQ) &
           _mm512_cmp_pd_mask(a, vset(hi), _CMP_LE_OQ);
}
// a b - p rounded once is the exact error of p = a b.
inline void vtwo_prod(vd a, vd b, vd &p, vd &e) {
    p = _mm512_mul_pd(a, b);
    e = _mm512_fmsub_pd(a, b, p);
}

// Float signals: twice the lanes a vector, as many vectors a group.
using vf = __m512;
constexpr int VLENF = 16;
inline vd vbcast(const double *p) { return vset(*p); }
inline vf vbcast(const float *p) { return _mm512_set1_ps(*p); }
inline vf vset_f(float a) { return _mm512_set1_ps(a); }
inline vd vround_f(vd a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
inline void vstore(float *p, vf a) { _mm512_store_ps(p, a); }
inline vf vload_f(const double *p) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(_mm512_load_pd(p))),
                              _mm512_cvtpd_ps(_mm512_load_pd(p + 8)), 1);
}
inline vf vloadu(const float *p) { return _mm512_loadu_ps(p); }
inline vf vadd(vf a, vf b) { return _mm512_add_ps(a, b); }
inline vf vsub(vf a, vf b) { return _mm512_sub_ps(a, b); }
inline vf vmul(vf a, vf b) { return _mm512_mul_ps(a, b); }
inline vf vmla(vf a, vf b, vf c) { return _mm512_fmadd_ps(a, b, c); }
inline vd vhalf(vf a, int h) {
    return _mm512_cvtps_pd(h == 0 ? _mm512_castps512_ps256(a) : _mm512_extractf32x8_ps(a, 1));
}

// Few points' block sums in one part (see gk_block_sum_two): two parts would
// change this set's results in their last bits, which are kept as they are
// (3 points just below 1/2 of 4093 samples with a mean: 1.0e-15 to 1.3e-15
// off, 0.5e-15 to 0.9e-15 with two parts).
constexpr bool BLOCK_SUMS_TWO_PARTS = false;

#define ZARNIX_GGA_ISA isa_id::avx512
#include "gga_kernel-inl.h"
#undef ZARNIX_GGA_ISA

}  // namespace
}  // namespace gga_avx512
}  // namespace zarnix
