// The Goertzel kernels' operations for AVX2 with FMA, included by
// gga_avx2_d.cpp and gga_avx2_s.cpp (one sample type each), compiled with
// those options only and used when the processor has them.
#if !defined(__AVX2__) || !defined(__FMA__)
#error "gga_avx2_*.cpp are compiled with -mavx2 -mfma (see zarnix/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "gga_internal.h"

namespace zarnix {
namespace gga_avx2 {
namespace {

using vd = __m256d;
constexpr int VLEN = 4;
// A group's d and s of six vectors take 12 of the 16 registers; lam and sg
// are read from memory by the FMAs.

inline vd vset(double a) { return _mm256_set1_pd(a); }
inline vd vload(const double *p) { return _mm256_load_pd(p); }
inline vd vloadu(const double *p) { return _mm256_loadu_pd(p); }
inline vd vload_part(const double *p, int64_t n) {
    if (n >= VLEN) return _mm256_loadu_pd(p);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    return _mm256_maskload_pd(p, _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), lanes));
}
inline void vstore(double *p, vd a) { _mm256_store_pd(p, a); }
inline vd vput(vd v, int j, double x) {
    const __m256i lane = _mm256_cmpeq_epi64(_mm256_set1_epi64x(j), _mm256_setr_epi64x(0, 1, 2, 3));
    return _mm256_blendv_pd(v, _mm256_set1_pd(x), _mm256_castsi256_pd(lane));
}
inline vd vadd(vd a, vd b) { return _mm256_add_pd(a, b); }
inline vd vsub(vd a, vd b) { return _mm256_sub_pd(a, b); }
inline vd vmul(vd a, vd b) { return _mm256_mul_pd(a, b); }
// a b + c rounded once.
inline vd vfma(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
inline vd vmla(vd a, vd b, vd c) { return vfma(a, b, c); }
inline vd vrint(vd a) { return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
inline vd vabs(vd a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline vd vfrac(vd a) { return vsub(a, vrint(a)); }
inline vd vfrac_half(vd a) { return vsub(a, vmul(vrint(vadd(a, a)), vset(0.5))); }
inline vd vsel_gt(vd a, vd b, vd x, vd y) {
    return _mm256_blendv_pd(y, x, _mm256_cmp_pd(a, b, _CMP_GT_OQ));
}
inline unsigned vbits_in(vd a, double lo, double hi) {
    return unsigned(_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(a, vset(lo), _CMP_GE_OQ),
                                                     _mm256_cmp_pd(a, vset(hi), _CMP_LE_OQ))));
}
// a b - p rounded once is the exact error of p = a b.
inline void vtwo_prod(vd a, vd b, vd &p, vd &e) {
    p = _mm256_mul_pd(a, b);
    e = _mm256_fmsub_pd(a, b, p);
}

// Float signals: twice the lanes a vector, as many vectors a group.
using vf = __m256;
constexpr int VLENF = 8;
inline vd vbcast(const double *p) { return vset(*p); }
inline vf vbcast(const float *p) { return _mm256_set1_ps(*p); }
inline vf vset_f(float a) { return _mm256_set1_ps(a); }
inline vd vround_f(vd a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
inline void vstore(float *p, vf a) { _mm256_store_ps(p, a); }
inline vf vload_f(const double *p) {
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_load_pd(p + 4)),
                           _mm256_cvtpd_ps(_mm256_load_pd(p)));
}
inline vf vloadu(const float *p) { return _mm256_loadu_ps(p); }
inline vf vadd(vf a, vf b) { return _mm256_add_ps(a, b); }
inline vf vsub(vf a, vf b) { return _mm256_sub_ps(a, b); }
inline vf vmul(vf a, vf b) { return _mm256_mul_ps(a, b); }
inline vf vmla(vf a, vf b, vf c) { return _mm256_fmadd_ps(a, b, c); }
inline vd vhalf(vf a, int h) {
    return _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(a) : _mm256_extractf128_ps(a, 1));
}

// Few points' block sums in one part (see gk_block_sum_two): two parts would
// change this set's results in their last bits, which are kept as they are
// (3 points just below 1/2 of 4093 samples with a mean: 1.0e-15 to 1.3e-15
// off, 0.5e-15 to 0.9e-15 with two parts).
constexpr bool BLOCK_SUMS_TWO_PARTS = false;

#define ZARNIX_GGA_ISA isa_id::avx2
#include "gga_kernel-inl.h"
#undef ZARNIX_GGA_ISA

}  // namespace
}  // namespace gga_avx2
}  // namespace zarnix
