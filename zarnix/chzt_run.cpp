// A run of a chirp Z plan: each block premultiplied, transformed and
// multiplied by its slice's spectrum, the sums of a superblock transformed
// back and postmultiplied into the outputs, through the plan's kernels; for
// double and float plans, on real and complex samples.
//
// A run writes nothing in the plan's tables: it executes the plan's FFTs with
// fftw_execute_dft on a scratch it holds alone (the plan's kept one or its
// own, chzt_scratch.h), so one plan serves several threads.
#include <cstring>

#include "chzt_internal.h"

namespace zarnix {
namespace {

// How far ahead of the current block the multiply loops prefetch samples:
// the first whole block at least this many samples on (16 KiB; the
// benchmark's best of 1 block, 2048, 4096, 8192 and 16384 samples at
// L = 2^20, K = 10, 100, 1000).
constexpr int64_t prefetch_distance = 2048;

// Samples of a superblock whose mean is the level taken out of it: enough
// to take out most of a mean (what is left is the noise of this many
// samples' mean), few enough to cost nothing.
constexpr int64_t level_samples = 256;

// The mean of the first level_samples of n values part(i), in eight partial
// sums so that the additions overlap instead of waiting for each other.
template <class Part>
double mean_of(int64_t n, Part part_of) {
    if (n > level_samples) n = level_samples;
    double part[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) part[j] += part_of(i + j);
    double sum = 0;
    for (; i < n; ++i) sum += part_of(i);
    for (const double p : part) sum += p;
    return sum / double(n);
}

// The level of a superblock's samples, of the sample's own kind: a real
// level of real samples, a complex one of complex samples, in double and
// rounded to the plan's precision.
double level_of(const double *f, int64_t n) {
    return mean_of(n, [f](int64_t i) { return f[i]; });
}
complex_d level_of(const complex_d *f, int64_t n) {
    return {mean_of(n, [f](int64_t i) { return f[i].re; }),
            mean_of(n, [f](int64_t i) { return f[i].im; })};
}
float level_of(const float *f, int64_t n) {
    return float(mean_of(n, [f](int64_t i) { return double(f[i]); }));
}
complex_s level_of(const complex_s *f, int64_t n) {
    return {float(mean_of(n, [f](int64_t i) { return double(f[i].re); })),
            float(mean_of(n, [f](int64_t i) { return double(f[i].im); }))};
}

// The level put back into a superblock's sums: sum[k] += u q[k].
template <class C>
void add_level(C *sum, double u, const C *q, int64_t K) {
    for (int64_t k = 0; k < K; ++k) sum[k] = {sum[k].re + u * q[k].re, sum[k].im + u * q[k].im};
}
void add_level(complex_s *sum, float u, const complex_s *q, int64_t K) {
    for (int64_t k = 0; k < K; ++k) sum[k] = {sum[k].re + u * q[k].re, sum[k].im + u * q[k].im};
}
template <class C>
void add_level(C *sum, C u, const C *q, int64_t K) {
    for (int64_t k = 0; k < K; ++k)
        sum[k] = {sum[k].re + (u.re * q[k].re - u.im * q[k].im),
                  sum[k].im + (u.re * q[k].im + u.im * q[k].re)};
}

// The loops of each precision, by the types of their arguments: double
// plans run chzt_kernels (their multiply loops prefetch the next block),
// float plans chzt_kernels_s.
void premultiply(const chzt_kernels &kn, const double *f, double u, const complex_d *a,
                 complex_d *x, int64_t n) {
    kn.premultiply(f, u, a, x, n);
}
void premultiply(const chzt_kernels &kn, const complex_d *f, complex_d u, const complex_d *a,
                 complex_d *x, int64_t n) {
    kn.premultiply_c(f, u, a, x, n);
}
void premultiply(const chzt_kernels_s &kn, const float *f, float u, const complex_s *a,
                 complex_s *x, int64_t n) {
    kn.premultiply(f, u, a, x, n);
}
void premultiply(const chzt_kernels_s &kn, const complex_s *f, complex_s u, const complex_s *a,
                 complex_s *x, int64_t n) {
    kn.premultiply_c(f, u, a, x, n);
}

// acc = spectrum h (first block, s null), or acc += s h; the next block's
// samples f and premultiply values a (count of them; f null for none) are
// for the double loops to prefetch.
template <class T>
void multiply(const chzt_kernels &kn, complex_d *acc, const complex_d *s, const complex_d *h,
              int64_t n, const T *f, const complex_d *a, int64_t count) {
    const next_block ahead = {reinterpret_cast<const double *>(f), a, count};
    if (s == nullptr)
        kn.multiply(acc, h, n, ahead);
    else
        kn.multiply_add(acc, s, h, n, ahead);
}
template <class T>
void multiply(const chzt_kernels_s &kn, complex_s *acc, const complex_s *s, const complex_s *h,
              int64_t n, const T *, const complex_s *, int64_t) {
    if (s == nullptr)
        kn.multiply(acc, h, n);
    else
        kn.multiply_add(acc, s, h, n);
}

// The FFTs of a plan of either precision on arrays of its values.
void execute(fftw_plan plan, complex_d *in, complex_d *out) {
    fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                     reinterpret_cast<fftw_complex *>(out));
}
void execute(fftwf_plan plan, complex_s *in, complex_s *out) {
    fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex *>(in),
                      reinterpret_cast<fftwf_complex *>(out));
}

// The tables a run reads, of either precision.
template <class C>
struct run_tables {
    const C *premul;
    const C *slices;  // `stride` apart
    const C *post;
    const C *level;
    int64_t stride;
};

// W signals of samples T through blocks of values C: the plan's sizes s,
// loops kn, FFTs (both out of place: the backward one from the sums into
// the third row), its tables and scratch of three rows.
template <class T, class C, class Kernels, class Fft>
void run_signals(const chzt_sizes &s, int64_t L, int64_t K, const Kernels &kn, Fft forward,
                 Fft backward, const run_tables<C> &t, const T *in, int64_t W, C *out, C *scratch) {
    const int64_t N = s.N, B = s.B;
    C *block = scratch;                    // the padded block
    C *sum = scratch + t.stride;           // the superblock's spectrum
    C *spectrum = scratch + 2 * t.stride;  // a block's spectrum, then the superblock's correlation
    // The forward FFT is out of place and keeps its input, so the padding
    // stays zero from block to block.
    memset(block + B, 0, size_t(N - B) * sizeof(C));
    const int64_t prefetch_blocks = B >= prefetch_distance ? 1 : (prefetch_distance + B - 1) / B;
    for (int64_t w = 0; w < W; ++w) {
        const T *f = in + w * L;
        C *c = out + w * K;
        for (int64_t sb = 0; sb < s.superblocks; ++sb) {
            const int64_t n0 = sb * s.G * B;
            const auto u = level_of(f + n0, L - n0);
            for (int64_t j = 0; j < s.G && n0 + j * B < L; ++j) {
                const int64_t start = n0 + j * B;
                const int64_t len = L - start < B ? L - start : B;
                premultiply(kn, f + start, u, t.premul + j * B, block, len);
                // A partial last block; the padding beyond B is still zero.
                if (len < B) memset(block + len, 0, size_t(B - len) * sizeof(C));
                const C *slice = t.slices + j * t.stride;
                const int64_t next = start + prefetch_blocks * B;
                const T *next_f = next < L ? f + next : nullptr;
                const C *next_a = t.premul + (j + 1 < s.G ? (j + 1) * B : 0);
                const int64_t next_n = L - next < B ? L - next : B;
                if (j == 0) {
                    execute(forward, block, sum);
                    multiply(kn, sum, static_cast<const C *>(nullptr), slice, N, next_f, next_a,
                             next_n);
                } else {
                    execute(forward, block, spectrum);
                    multiply(kn, sum, spectrum, slice, N, next_f, next_a, next_n);
                }
            }
            execute(backward, sum, spectrum);
            // The level put back: u Q, Q of a whole superblock or the last.
            add_level(spectrum, u, t.level + (sb + 1 < s.superblocks ? 0 : K), K);
            kn.postmultiply(c, spectrum, t.post + sb * K, K, sb > 0);
        }
    }
}

}  // namespace

template <class C, class T>
void chzt_run_signals(const chzt_plan<C> *p, const chzt_tables_of<C> *t, const T *in, int64_t W,
                      C *out, C *scratch) {
    if constexpr (std::is_same_v<C, complex_d>) {
        if (p->sizes.direct) {
            chzt_run_direct(p, t, in, W, out, scratch);
            return;
        }
    }
    const run_tables<C> rt = {t->premul, t->slices, t->post, t->level, chzt_row<C>(p->sizes)};
    run_signals(p->sizes, p->L, p->K, *p->kernels, p->forward, p->backward, rt, in, W, out,
                scratch);
}

template void chzt_run_signals<complex_d>(const zarnix_chzt_plan *, const chzt_tables *,
                                          const double *, int64_t, complex_d *, complex_d *);
template void chzt_run_signals<complex_d>(const zarnix_chzt_plan *, const chzt_tables *,
                                          const complex_d *, int64_t, complex_d *, complex_d *);
template void chzt_run_signals<complex_s>(const zarnix_chzt_plan_s *, const chzt_tables_s *,
                                          const float *, int64_t, complex_s *, complex_s *);
template void chzt_run_signals<complex_s>(const zarnix_chzt_plan_s *, const chzt_tables_s *,
                                          const complex_s *, int64_t, complex_s *, complex_s *);

}  // namespace zarnix
