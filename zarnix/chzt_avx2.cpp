// The chirp Z loops for AVX2 with FMA, two complex values per 256-bit vector
// (re, im, re, im); compiled with those options only in this file and used
// when the processor has them.
#if !defined(__AVX2__) || !defined(__FMA__)
#error "chzt_avx2.cpp is compiled with -mavx2 -mfma (see zarnix/CMakeLists.txt)"
#endif

#include <immintrin.h>

#include "chzt_internal.h"

namespace zarnix {
namespace {

inline complex_d cmul(complex_d x, complex_d y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

// x y for two complex values each.
inline __m256d cmul2(__m256d x, __m256d y) {
    const __m256d y_re = _mm256_movedup_pd(y);         // (yr, yr)
    const __m256d y_im = _mm256_permute_pd(y, 0xF);    // (yi, yi)
    const __m256d x_swap = _mm256_permute_pd(x, 0x5);  // (xi, xr)
    return _mm256_fmaddsub_pd(x, y_re, _mm256_mul_pd(x_swap, y_im));
}

void premultiply(const double *__restrict f, double u, const complex_d *__restrict a,
                 complex_d *__restrict x, int64_t n) {
    const double *ad = &a[0].re;
    double *xd = &x[0].re;
    const __m128d uv = _mm_set1_pd(u);
    int64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d fu = _mm_sub_pd(_mm_loadu_pd(f + i), uv);
        const __m256d fv = _mm256_permute4x64_pd(_mm256_castpd128_pd256(fu), 0x50);
        _mm256_storeu_pd(xd + 2 * i, _mm256_mul_pd(fv, _mm256_loadu_pd(ad + 2 * i)));
    }
    for (; i < n; ++i) x[i] = {(f[i] - u) * a[i].re, (f[i] - u) * a[i].im};
}

// Prefetches the next block a little at a time: one 64-byte line of samples
// and two of premultiply values per 8 values of the loop (a block has at
// most Nb samples, so the loop covers it).
struct prefetcher {
    const char *f, *f_end, *a;
    explicit prefetcher(const next_block &next)
        : f(reinterpret_cast<const char *>(next.f)),
          f_end(reinterpret_cast<const char *>(next.f + (next.f ? next.n : 0))),
          a(reinterpret_cast<const char *>(next.a)) {}
    [[gnu::always_inline]] inline void step() {
        if (f >= f_end) return;
        _mm_prefetch(f, _MM_HINT_T1);
        _mm_prefetch(a, _MM_HINT_T1);
        _mm_prefetch(a + 64, _MM_HINT_T1);
        f += 64;
        a += 128;
    }
};

template <bool prefetch>
void multiply(complex_d *__restrict acc, const complex_d *__restrict h, int64_t n,
              const next_block &next) {
    double *ad = &acc[0].re;
    const double *hd = &h[0].re;
    prefetcher pre(next);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (prefetch) pre.step();
        for (int v = 0; v < 8; v += 2)
            _mm256_storeu_pd(ad + 2 * (i + v), cmul2(_mm256_loadu_pd(ad + 2 * (i + v)),
                                                     _mm256_loadu_pd(hd + 2 * (i + v))));
    }
    for (; i < n; ++i) acc[i] = cmul(acc[i], h[i]);
}

template <bool prefetch>
void multiply_add(complex_d *__restrict acc, const complex_d *__restrict s,
                  const complex_d *__restrict h, int64_t n, const next_block &next) {
    double *ad = &acc[0].re;
    const double *sd = &s[0].re;
    const double *hd = &h[0].re;
    prefetcher pre(next);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (prefetch) pre.step();
        for (int v = 0; v < 8; v += 2) {
            const __m256d p =
                cmul2(_mm256_loadu_pd(sd + 2 * (i + v)), _mm256_loadu_pd(hd + 2 * (i + v)));
            _mm256_storeu_pd(ad + 2 * (i + v), _mm256_add_pd(_mm256_loadu_pd(ad + 2 * (i + v)), p));
        }
    }
    for (; i < n; ++i) {
        const complex_d p = cmul(s[i], h[i]);
        acc[i].re += p.re;
        acc[i].im += p.im;
    }
}

#include "chzt_single-inl.h"

}  // namespace

// The postmultiply is the baseline's: this set has no loop of its own for it.
extern const chzt_kernels chzt_kernels_avx2 = {
    .premultiply = &premultiply,
    .premultiply_c = &chzt_premultiply_c_baseline,
    .multiply = &multiply<true>,
    .multiply_add = &multiply_add<true>,
    .postmultiply = &chzt_postmultiply_baseline,
};

extern const chzt_kernels chzt_kernels_avx2_no_prefetch = {
    .premultiply = &premultiply,
    .premultiply_c = &chzt_premultiply_c_baseline,
    .multiply = &multiply<false>,
    .multiply_add = &multiply_add<false>,
    .postmultiply = &chzt_postmultiply_baseline,
};

extern const chzt_kernels_s chzt_kernels_single_avx2 = {
    .premultiply = &premultiply_s,
    .premultiply_c = &premultiply_c_s,
    .multiply = &multiply_s,
    .multiply_add = &multiply_add_s,
    .postmultiply = &postmultiply_s,
};

}  // namespace zarnix
