// The direct form's sums with AVX2 and fused multiply-adds.
#include <immintrin.h>

#include "chzt_internal.h"
#include "dd.h"

namespace zarnix {
namespace {

#define ZARNIX_DIRECT_REAL_SUM 1
#include "chzt_direct-inl.h"

// One vector of (re, im) of two samples' sums: v.s + v.e, as dot2.
struct dot2_v {
    __m256d s, e;
};

// a += x y, each lane.
inline void dot2_add(dot2_v &a, __m256d x, __m256d y) {
    const __m256d p = _mm256_mul_pd(x, y);
    const __m256d pe = _mm256_fmsub_pd(x, y, p);
    const __m256d s = _mm256_add_pd(a.s, p);
    const __m256d bb = _mm256_sub_pd(s, a.s);
    const __m256d se =
        _mm256_add_pd(_mm256_sub_pd(a.s, _mm256_sub_pd(s, bb)), _mm256_sub_pd(p, bb));
    a = {s, _mm256_add_pd(a.e, _mm256_add_pd(pe, se))};
}

// The real samples' sum in four vectors of two samples each.
complex_dot2 block_sum(const double *f, const complex_d *t, int64_t n) {
    constexpr int vectors = 4;
    dot2_v acc[vectors];
    for (dot2_v &a : acc) a = {_mm256_setzero_pd(), _mm256_setzero_pd()};
    const double *tv = reinterpret_cast<const double *>(t);
    int64_t m = 0;
    for (; m + 2 * vectors <= n; m += 2 * vectors)
        for (int v = 0; v < vectors; ++v) {
            // (f0, f0, f1, f1) against (re0, im0, re1, im1).
            const __m256d x =
                _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(f + m + 2 * v)), 0x50);
            dot2_add(acc[v], x, _mm256_loadu_pd(tv + 2 * (m + 2 * v)));
        }
    double s[vectors][4], e[vectors][4];
    for (int v = 0; v < vectors; ++v) {
        _mm256_storeu_pd(s[v], acc[v].s);
        _mm256_storeu_pd(e[v], acc[v].e);
    }
    complex_dot2 sum = {{s[0][0], e[0][0]}, {s[0][1], e[0][1]}};
    for (int v = 0; v < vectors; ++v)
        for (int lane = v == 0 ? 2 : 0; lane < 4; lane += 2) {
            dot2_merge(sum.re, {s[v][lane], e[v][lane]});
            dot2_merge(sum.im, {s[v][lane + 1], e[v][lane + 1]});
        }
    for (; m < n; ++m) {
        zarnix::dot2_add(sum.re, f[m], t[m].re);
        zarnix::dot2_add(sum.im, f[m], t[m].im);
    }
    return sum;
}

}  // namespace

void chzt_run_direct_avx2(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in,
                          int64_t W, complex_d *out, complex_d *scratch) {
    run_direct_sums(p, t, in, W, out, reinterpret_cast<complex_dot2 *>(scratch));
}

void chzt_run_direct_avx2(const zarnix_chzt_plan *p, const chzt_tables *t, const complex_d *in,
                          int64_t W, complex_d *out, complex_d *scratch) {
    run_direct_sums(p, t, in, W, out, reinterpret_cast<complex_dot2 *>(scratch));
}

}  // namespace zarnix
