// The sample type a timing program is built for, fixed at build time: one
// program source gives a program per type. BENCH_SAMPLE_S (float signals),
// BENCH_SAMPLE_CD (complex double) or BENCH_SAMPLE_CS (complex float);
// none for real double signals. Each type names its signal and output
// elements, its fill, its plans and the library calls of that type.
#pragma once

#include <cstdint>

#include "bench_support.h"
#include "zarnix.h"

// The plans of the type's precision.
#if defined(BENCH_SAMPLE_S) || defined(BENCH_SAMPLE_CS)
using chzt_plan_t = chzt_plan_s;
// K comes before L, and both are int64_t, so swapped arguments still compile and plan another
// transform. Null on failure, with errno set. The complex float build uses this same plan, since a
// plan serves real and complex signals of its precision.
inline chzt_plan_t create_chzt_plan(int64_t K, int64_t L, double d, double o, int effort,
                                    int fft_length) {
    return create_chzt_plan_fact_s(K, L, d, o, effort, fft_length);
}
// The start a comes before the step b here, the reverse of the d, o order above. With a = 0, b =
// 1, q = 100, output k lies at k/100 of a turn, as d = 2 pi / 100 and o = 0 would put it.
inline chzt_plan_t create_chzt_plan_grid(int64_t K, int64_t L, int64_t a, int64_t b, int64_t q,
                                         int effort, int fft_length) {
    return create_chzt_plan_grid_s(K, L, a, b, q, effort, fft_length);
}
// A grid plan's runs need the step and start reported here as their d and o. They come from
// residues in (-q/2, q/2]: for q = 100, b = 99 the step is the double nearest -2 pi / 100, and a
// run given 2 pi 99 / 100 fails with EINVAL.
inline int describe_chzt_plan(chzt_plan_t plan, zarnix_chzt_plan_info *info) {
    return zarnix_describe_chzt_plan_s(plan, info);
}
// No run may still be using the plan. A null plan gives -1 with errno EINVAL.
inline int destroy_chzt_plan(chzt_plan_t plan) { return destroy_chzt_plan_s(plan); }
using gga_plan_t = gga_plan_s;
// The points stay double in cycles per sample even for float signals; only samples and outputs are
// float.
inline gga_plan_t create_gga_plan(const double *p, int64_t M, int64_t L) {
    return create_gga_plan_s(p, M, L);
}
// Point m is the fraction a[m] / q, and q sits between M and L.
inline gga_plan_t create_gga_plan_grid(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return create_gga_plan_grid_s(a, M, q, L);
}
inline int destroy_gga_plan(gga_plan_t plan) { return destroy_gga_plan_s(plan); }
#else
using chzt_plan_t = chzt_plan_d;
// This branch must offer the same names and signatures as the float one, because a program is
// compiled against either.
inline chzt_plan_t create_chzt_plan(int64_t K, int64_t L, double d, double o, int effort,
                                    int fft_length) {
    return create_chzt_plan_fact_d(K, L, d, o, effort, fft_length);
}
inline chzt_plan_t create_chzt_plan_grid(int64_t K, int64_t L, int64_t a, int64_t b, int64_t q,
                                         int effort, int fft_length) {
    return create_chzt_plan_grid_d(K, L, a, b, q, effort, fft_length);
}
inline int describe_chzt_plan(chzt_plan_t plan, zarnix_chzt_plan_info *info) {
    return zarnix_describe_chzt_plan_d(plan, info);
}
inline int destroy_chzt_plan(chzt_plan_t plan) { return destroy_chzt_plan_d(plan); }
using gga_plan_t = gga_plan_d;
inline gga_plan_t create_gga_plan(const double *p, int64_t M, int64_t L) {
    return create_gga_plan_d(p, M, L);
}
inline gga_plan_t create_gga_plan_grid(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return create_gga_plan_grid_d(a, M, q, L);
}
inline int destroy_gga_plan(gga_plan_t plan) { return destroy_gga_plan_d(plan); }
#endif

#if defined(BENCH_SAMPLE_S)
using sample_t = float;
using value_t = complex_s;
inline void fill_signal(sample_t *x, int32_t n) { fill_random_s(x, n); }
// Unless d and o match the plan's bit for bit, a plan of reals builds tables for them inside the
// run, which would count in its timing. Reads W * L samples and writes W * K values.
inline int chzt_with_plan(chzt_plan_t plan, const sample_t *in, int64_t W, double d, double o,
                          value_t *out) {
    return chzt_with_plan_fact_s(plan, in, W, d, o, out);
}
// Here out comes before W, unlike the chirp Z run.
inline int gga_with_plan(gga_plan_t plan, const sample_t *in, value_t *out, int64_t W) {
    return gga_with_plan_s(plan, in, out, W);
}
// The sizes go L, W, M, all of one type, so the compiler catches no mix-up.
inline int gga_direct(const sample_t *in, const double *p, int64_t L, int64_t W, int64_t M,
                      value_t *out) {
    return gga_s(in, p, L, W, M, out);
}
#elif defined(BENCH_SAMPLE_CD)
using sample_t = complex_d;
using value_t = complex_d;
// n counts complex elements, so a fill takes 2 n draws.
inline void fill_signal(sample_t *x, int32_t n) { fill_random_cd(x, n); }
inline int chzt_with_plan(chzt_plan_t plan, const sample_t *in, int64_t W, double d, double o,
                          value_t *out) {
    return chzt_with_plan_fact_cd(plan, in, W, d, o, out);
}
inline int gga_with_plan(gga_plan_t plan, const sample_t *in, value_t *out, int64_t W) {
    return gga_with_plan_cd(plan, in, out, W);
}
// Unlike the real direct calls, the complex ones may allocate scratch, so -1 can also mean ENOMEM.
inline int gga_direct(const sample_t *in, const double *p, int64_t L, int64_t W, int64_t M,
                      value_t *out) {
    return gga_cd(in, p, L, W, M, out);
}
#elif defined(BENCH_SAMPLE_CS)
using sample_t = complex_s;
using value_t = complex_s;
inline void fill_signal(sample_t *x, int32_t n) { fill_random_cs(x, n); }
inline int chzt_with_plan(chzt_plan_t plan, const sample_t *in, int64_t W, double d, double o,
                          value_t *out) {
    return chzt_with_plan_fact_cs(plan, in, W, d, o, out);
}
inline int gga_with_plan(gga_plan_t plan, const sample_t *in, value_t *out, int64_t W) {
    return gga_with_plan_cs(plan, in, out, W);
}
inline int gga_direct(const sample_t *in, const double *p, int64_t L, int64_t W, int64_t M,
                      value_t *out) {
    return gga_cs(in, p, L, W, M, out);
}
#else
using sample_t = double;
using value_t = complex_d;
// Two fills within the same calendar second start from the same seed and so repeat the same
// values.
inline void fill_signal(sample_t *x, int32_t n) { fill_random_d(x, n); }
inline int chzt_with_plan(chzt_plan_t plan, const sample_t *in, int64_t W, double d, double o,
                          value_t *out) {
    return chzt_with_plan_fact_d(plan, in, W, d, o, out);
}
inline int gga_with_plan(gga_plan_t plan, const sample_t *in, value_t *out, int64_t W) {
    return gga_with_plan_d(plan, in, out, W);
}
inline int gga_direct(const sample_t *in, const double *p, int64_t L, int64_t W, int64_t M,
                      value_t *out) {
    return gga_d(in, p, L, W, M, out);
}
#endif

// Bytes of a signal of L samples and of n output values.
constexpr int64_t sample_bytes = int64_t(sizeof(sample_t));
// Outputs are complex in every build: 16 bytes in double precision, 8 in float. The signed 64-bit
// type keeps a product with an int32_t count from wrapping: 2^30 values of 8 bytes make 2^33.
constexpr int64_t value_bytes = int64_t(sizeof(value_t));
