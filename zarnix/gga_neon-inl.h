// The Goertzel kernels' operations for NEON (AdvSIMD) on aarch64, where it
// is always there, with its fused multiply-add. Included by gga_neon_d.cpp
// and gga_neon_s.cpp, one sample type each.
#if !defined(__aarch64__) || !defined(__ARM_NEON) || !defined(__ARM_FEATURE_FMA)
#error "gga_neon_*.cpp are compiled for aarch64, whose NEON has a fused multiply-add"
#endif

#include <arm_neon.h>

#include <cstdint>
#include <utility>

#include "gga_internal.h"

namespace zarnix {
namespace gga_neon {
namespace {

using vd = float64x2_t;
constexpr int VLEN = 2;
// A group's d and s of six vectors take 12 of the 32 registers; the
// coefficients are loaded into registers of their own (no memory operands).

inline vd vset(double a) { return vdupq_n_f64(a); }
inline vd vload(const double *p) { return vld1q_f64(p); }
inline vd vloadu(const double *p) { return vld1q_f64(p); }
inline vd vload_part(const double *p, int64_t n) {
    return n >= VLEN ? vld1q_f64(p) : vcombine_f64(vld1_f64(p), vdup_n_f64(0.0));
}
inline void vstore(double *p, vd a) { vst1q_f64(p, a); }
inline vd vput(vd v, int j, double x) {
    return j == 0 ? vsetq_lane_f64(x, v, 0) : vsetq_lane_f64(x, v, 1);
}
inline vd vadd(vd a, vd b) { return vaddq_f64(a, b); }
inline vd vsub(vd a, vd b) { return vsubq_f64(a, b); }
inline vd vmul(vd a, vd b) { return vmulq_f64(a, b); }
// a b + c rounded once.
inline vd vfma(vd a, vd b, vd c) { return vfmaq_f64(c, a, b); }
inline vd vmla(vd a, vd b, vd c) { return vfma(a, b, c); }
// FRINTN: to nearest, ties to even, exact for every double.
inline vd vrint(vd a) { return vrndnq_f64(a); }
inline vd vabs(vd a) { return vabsq_f64(a); }
inline vd vfrac(vd a) { return vsub(a, vrint(a)); }
inline vd vfrac_half(vd a) { return vsub(a, vmul(vrint(vadd(a, a)), vset(0.5))); }
inline vd vsel_gt(vd a, vd b, vd x, vd y) { return vbslq_f64(vcgtq_f64(a, b), x, y); }
inline unsigned vbits_in(vd a, double lo, double hi) {
    const uint64x2_t in = vandq_u64(vcgeq_f64(a, vset(lo)), vcleq_f64(a, vset(hi)));
    return unsigned(vgetq_lane_u64(in, 0) & 1u) | unsigned(vgetq_lane_u64(in, 1) & 2u);
}
// a b - p rounded once is the exact error of p = a b.
inline void vtwo_prod(vd a, vd b, vd &p, vd &e) {
    p = vmulq_f64(a, b);
    e = vfmaq_f64(vnegq_f64(p), a, b);
}

// Float signals: twice the lanes a vector, as many vectors a group.
using vf = float32x4_t;
constexpr int VLENF = 4;
inline vd vbcast(const double *p) { return vld1q_dup_f64(p); }
inline vf vbcast(const float *p) { return vld1q_dup_f32(p); }
inline vf vset_f(float a) { return vdupq_n_f32(a); }
inline vd vround_f(vd a) { return vcvt_f64_f32(vcvt_f32_f64(a)); }
inline void vstore(float *p, vf a) { vst1q_f32(p, a); }
inline vf vload_f(const double *p) {
    return vcvt_high_f32_f64(vcvt_f32_f64(vld1q_f64(p)), vld1q_f64(p + 2));
}
inline vf vloadu(const float *p) { return vld1q_f32(p); }
inline vf vadd(vf a, vf b) { return vaddq_f32(a, b); }
inline vf vsub(vf a, vf b) { return vsubq_f32(a, b); }
inline vf vmul(vf a, vf b) { return vmulq_f32(a, b); }
inline vf vmla(vf a, vf b, vf c) { return vfmaq_f32(c, a, b); }
inline vd vhalf(vf a, int h) {
    return h == 0 ? vcvt_f64_f32(vget_low_f32(a)) : vcvt_high_f64_f32(a);
}

// Few points' block sums in two parts (see gk_block_sum_two): with them 3
// points just below 1/2 of 4093 samples with a mean are 0.51e-15 off, not
// 2.28e-15.
constexpr bool BLOCK_SUMS_TWO_PARTS = true;

#define ZARNIX_GGA_ISA isa_id::neon
#include "gga_kernel-inl.h"
#undef ZARNIX_GGA_ISA

}  // namespace
}  // namespace gga_neon
}  // namespace zarnix
