// Goertzel grid plans: M points a[m] / q of a turn,
//   c[m] = sum_{n<L} f[n] exp(-2 pi i a[m] n / q),
// every phase reduced in integers. Two forms, chosen by a fixed estimate of
// a run's cost:
// - folded: the signal folded into q sums and the outputs picked from their
//   FFT at the bins a[m] mod q (grid_fold.h); for q small next to L, and
//   for q a little past L as a zero-padded DFT;
// - tables: blocks of `block` samples, each summed against a table of the
//   exact phases exp(-2 pi i a[m] j / q), j < block, and turned by the
//   exact phase of the block's start, exp(-2 pi i a[m] n0 / q), the product
//   of two tables' values (of n0 mod `rows` blocks and of n0 / `rows`
//   blocks); the blocks' sums are added with their rounding errors kept.
//   The signal's mean is taken out of the samples first and added back as
//   the mean times the points' sums of phases (exact, in closed form): a
//   block's sums, and so their rounding, are then of the size of the
//   signal's variation, not of its mean (a signal of mean 1/2 at points
//   away from 0 lost up to 20 ulps of its outputs to them otherwise).
// The direct calls make the same part, run it and release it, so that their
// values are the plan's bit for bit.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "dd.h"
#include "alloc.h"
#include "checks.h"
#include "gga_internal.h"
#include "grid_fold.h"
#include "grid_phase.h"
#include "grid_tables.h"
#include "cpu_features.h"
#include "zarnix.h"

struct zarnix::gga_grid_part {
    int64_t M;
    int64_t L;
    grid_fold *fold;  // the folded form, else null (tables)
    // The tables' form: er and ei, M rows of `block` doubles: the real and
    // imaginary parts of exp(-2 pi i a[m] j / q), j < block; near and far,
    // M rows of `rows` and `far_rows` values: exp(-2 pi i a[m] t B / q) and
    // exp(-2 pi i a[m] t rows B / q), B = block.
    int64_t block;
    int64_t rows;
    int64_t far_rows;
    double *er;
    double *ei;
    complex_d *near;
    complex_d *far;
    // sum_{n<L} exp(-2 pi i a[m] n / q) for each point, or null (q past
    // 2^62): a run takes the signal's mean out of its samples and adds it
    // back as the mean times these.
    complex_d *sums;
};

namespace zarnix {
namespace {

// Samples a block of the tables' form: the sums of a block take 8 lanes of
// 16 products each, whose rounding stays near that of a DFT by table.
constexpr int64_t grid_block = 128;
// Points run together over a block of the signal: their tables (4 kB of
// phases each) stay in the core's cache.
constexpr int64_t grid_chunk = 64;

// exp(-2 pi i a n / q) from the exact fraction.
inline complex_d phase(int64_t a, int64_t n, int64_t q) {
    const complex_d z = unit_turns(mul_residue(a, n, q), q);
    return {z.re, -z.im};
}

// The block sums of the widest set the processor has.
void block_sums(const double *xr, const double *xi, int64_t n, const double *er, const double *ei,
                int64_t B, int64_t count, const complex_d *z, double *hr, double *lr, double *hi,
                double *li) {
#if defined(ZARNIX_X86_KERNELS)
    static const bool avx2 = cpu_has(isa_id::avx2);
    if (avx2) return tables_avx2::block_sums(xr, xi, n, er, ei, B, count, z, hr, lr, hi, li);
#endif
    tables_baseline::block_sums(xr, xi, n, er, ei, B, count, z, hr, lr, hi, li);
}

template <class T>
constexpr bool is_complex = std::is_same_v<T, complex_d> || std::is_same_v<T, complex_s>;

inline void store(complex_d *out, double re, double im) { *out = {re, im}; }
inline void store(complex_s *out, double re, double im) { *out = {float(re), float(im)}; }

inline double real_part(double v) { return v; }
inline double real_part(float v) { return v; }
inline double real_part(complex_d v) { return v.re; }
inline double real_part(complex_s v) { return v.re; }
inline double imag_part(double) { return 0; }
inline double imag_part(float) { return 0; }
inline double imag_part(complex_d v) { return v.im; }
inline double imag_part(complex_s v) { return v.im; }

// The tables' form over one signal: its mean taken out, then the points a
// chunk at a time, each chunk's over every block (the block's samples less
// the mean in xr and xi, in double), then the mean times each point's sum
// of phases added back.
template <class T>
void run_tables(const gga_grid_part *p, const T *x, out_of<T> *out) {
    const int64_t B = p->block, L = p->L;
    // The mean, over eight lanes so that the additions do not wait on one
    // another.
    double mr = 0, mi = 0;
    if (p->sums != nullptr) {
        double sr[8] = {}, si[8] = {};
        int64_t n = 0;
        for (; n + 8 <= L; n += 8)
            for (int l = 0; l < 8; ++l) {
                sr[l] += real_part(x[n + l]);
                si[l] += imag_part(x[n + l]);
            }
        for (int l = 0; n < L; ++n, ++l) {
            sr[l] += real_part(x[n]);
            si[l] += imag_part(x[n]);
        }
        mr = short_significand(
            (((sr[0] + sr[1]) + (sr[2] + sr[3])) + ((sr[4] + sr[5]) + (sr[6] + sr[7]))) /
            double(L));
        mi = short_significand(
            (((si[0] + si[1]) + (si[2] + si[3])) + ((si[4] + si[5]) + (si[6] + si[7]))) /
            double(L));
    }
    alignas(64) double xr[grid_block], xi[grid_block];
    for (int64_t m0 = 0; m0 < p->M; m0 += grid_chunk) {
        const int64_t m1 = p->M - m0 < grid_chunk ? p->M : m0 + grid_chunk;
        double hr[grid_chunk] = {}, lr[grid_chunk] = {}, hi[grid_chunk] = {}, li[grid_chunk] = {};
        for (int64_t b = 0, n0 = 0; n0 < L; ++b, n0 += B) {
            const int64_t n = L - n0 < B ? L - n0 : B;
            const int64_t near = b % p->rows, far = b / p->rows;
            for (int64_t j = 0; j < n; ++j) {
                xr[j] = real_part(x[n0 + j]) - mr;
                if constexpr (is_complex<T>) xi[j] = imag_part(x[n0 + j]) - mi;
            }
            complex_d z[grid_chunk];
            for (int64_t m = m0; m < m1; ++m) {
                const complex_d u = p->near[m * p->rows + near], v = p->far[m * p->far_rows + far];
                z[m - m0] = {u.re * v.re - u.im * v.im, u.re * v.im + u.im * v.re};
            }
            block_sums(xr, is_complex<T> ? xi : nullptr, n, p->er + m0 * B, p->ei + m0 * B, B,
                       m1 - m0, z, hr, lr, hi, li);
        }
        for (int64_t m = m0; m < m1; ++m) {
            if (p->sums != nullptr) {
                const complex_d g = p->sums[m];
                add_kept(hr[m - m0], lr[m - m0], mr * g.re - mi * g.im);
                add_kept(hi[m - m0], li[m - m0], mr * g.im + mi * g.re);
            }
            store(out + m, hr[m - m0] + lr[m - m0], hi[m - m0] + li[m - m0]);
        }
    }
}

// Estimated nanoseconds of a run of the tables' form on one real signal:
// a cost per run, per sample, per product of a sample and a point, and per
// point in each block (its start phase, its sums). Measured (bench_grid,
// BM_gga_grid_forms, taskset -c 8, medians of 9, AVX2): 0.41 ms at one point
// and L = 2^20, 1.62 ms at 10 points, 14.7 ms at 100; 1.65, 6.5 and 58 us at
// L = 4096; at 100 points (taskset -c 14, medians of 15) 1.01, 1.23, 1.35,
// 2.14 and 4.08 us at L = 16, 32, 64, 128 and 256. The rule: 0.41, 1.73,
// 14.9 ms; 1.5, 6.4, 58 us; 0.94, 1.25, 1.42, 1.92, 3.74 us. Without the
// cost per point and block it put L = 16 at 0.33 us, below the fold's
// (0.33 us measured), and took the tables there at three times the time.
double tables_cost(int64_t M, int64_t L) {
    const double per_product = 0.085, per_point_block = 7, per_sample = 0.25, per_run = 100;
    const double blocks = double((L + grid_block - 1) / grid_block);
    return per_run + double(L) * (per_sample + per_product * double(M)) +
           per_point_block * double(M) * blocks;
}

// Whether the fold is the cheaper form (and can be made).
bool folds(int64_t q, int64_t L, int64_t M) { return grid_fold_cost(q, L, M) < tables_cost(M, L); }

void free_part(gga_grid_part *p) {
    if (p == nullptr) return;
    grid_fold_destroy(p->fold);
    zarnix_free(p->er);
    zarnix_free(p->ei);
    zarnix_free(p->near);
    zarnix_free(p->far);
    zarnix_free(p->sums);
    zarnix_free(p);
}

// The tables of the tables' form, into a part with M and L set.
bool fill_tables(gga_grid_part *p, const int64_t *a, int64_t q) {
    const int64_t M = p->M, L = p->L;
    const int64_t B = L < grid_block ? (L + 7) / 8 * 8 : grid_block;
    const int64_t blocks = L == 0 ? 0 : (L + B - 1) / B;
    int64_t rows = 1;
    while (rows * rows < blocks) ++rows;
    const int64_t far_rows = blocks == 0 ? 1 : (blocks + rows - 1) / rows;
    const int64_t table = checked_bytes(M, B * int64_t(sizeof(double)));
    const int64_t phases = checked_bytes(M, (rows + far_rows) * int64_t(sizeof(complex_d)));
    if (table < 0 || phases < 0 || phases > INT64_MAX / 4 || table > (INT64_MAX - 2 * phases) / 2) {
        errno = EOVERFLOW;
        return false;
    }
    const int64_t sums = M * int64_t(sizeof(complex_d));  // within `phases`
    if (!fits_memory(2 * table + phases + sums)) return false;
    p->block = B;
    p->rows = rows;
    p->far_rows = far_rows;
    p->er = static_cast<double *>(alloc_table(table));
    p->ei = static_cast<double *>(alloc_table(table));
    p->near = static_cast<complex_d *>(alloc_table(M * rows * int64_t(sizeof(complex_d))));
    p->far = static_cast<complex_d *>(alloc_table(M * far_rows * int64_t(sizeof(complex_d))));
    const bool mean_out = q <= INT64_MAX / 2;
    if (mean_out) p->sums = static_cast<complex_d *>(alloc_table(sums));
    if (p->er == nullptr || p->ei == nullptr || p->near == nullptr || p->far == nullptr ||
        (mean_out && p->sums == nullptr)) {
        errno = ENOMEM;
        return false;
    }
    for (int64_t m = 0; m < M; ++m) {
        for (int64_t j = 0; j < B; ++j) {
            const complex_d z = phase(a[m], j, q);
            p->er[m * B + j] = z.re;
            p->ei[m * B + j] = z.im;
        }
        for (int64_t t = 0; t < rows; ++t) p->near[m * rows + t] = phase(a[m], t * B, q);
        for (int64_t t = 0; t < far_rows; ++t)
            p->far[m * far_rows + t] = phase(a[m], t * rows * B, q);
        if (mean_out) p->sums[m] = grid_phase_sum(a[m], L, q);
    }
    return true;
}

// A part for M points a[] / q and signals of L samples, or null with errno
// set; the arguments are checked here.
gga_grid_part *make_part(const int64_t *a, int64_t M, int64_t q, int64_t L, int form) {
    if (q <= 0 || M < 0 || L < 0 || (M > 0 && a == nullptr)) {
        errno = EINVAL;
        return nullptr;
    }
    auto *p = static_cast<gga_grid_part *>(alloc_table(sizeof(gga_grid_part)));
    if (p == nullptr) return nullptr;
    *p = {};
    p->M = M;
    p->L = L;
    if (M == 0 || L == 0) return p;  // runs write zeros or nothing, before they reach the part
    if (form == gga_grid_folded && grid_fold_cost(q, L, M) == HUGE_VAL) {
        free_part(p);
        errno = EOVERFLOW;
        return nullptr;
    }
    if (form == gga_grid_folded || (form == gga_grid_chosen && folds(q, L, M))) {
        // The bins, passed to the fold, which keeps its own copy: both must
        // fit the machine's memory before either is allocated.
        const int64_t bytes = checked_bytes(M, sizeof(int64_t)), fold_bytes = grid_fold_bytes(q, M);
        if (bytes < 0 || fold_bytes < 0 || bytes > INT64_MAX - fold_bytes) {
            free_part(p);
            errno = EOVERFLOW;
            return nullptr;
        }
        if (!fits_memory(bytes + fold_bytes)) {
            free_part(p);
            errno = ENOMEM;
            return nullptr;
        }
        auto *bins = static_cast<int64_t *>(alloc_table(bytes));
        if (bins == nullptr) {
            free_part(p);
            return nullptr;
        }
        for (int64_t m = 0; m < M; ++m) bins[m] = residue(a[m], q);
        p->fold = grid_fold_create(q, L, bins, M, 1);
        zarnix_free(bins);
        if (p->fold == nullptr) {
            const int why = errno;
            free_part(p);
            errno = why;
            return nullptr;
        }
        return p;
    }
    if (!fill_tables(p, a, q)) {
        const int why = errno;
        free_part(p);
        errno = why;
        return nullptr;
    }
    return p;
}

template <class T>
int run_part(const gga_grid_part *p, const T *in, out_of<T> *out, int64_t W) {
    if (p->fold != nullptr) return grid_fold_run(p->fold, in, W, out);
    for (int64_t w = 0; w < W; ++w) run_tables(p, in + w * p->L, out + w * p->M);
    return 0;
}

// The direct call: the checks of a planned run, then a part made, run and
// released.
template <class T>
int direct(const T *in, const int64_t *a, int64_t q, int64_t L, int64_t W, int64_t M,
           out_of<T> *out) {
    if (L < 0 || M < 0 || W < 0 || q <= 0) return refuse(EINVAL);
    if (W == 0 || M == 0) return 0;
    if (out == nullptr || a == nullptr || (L > 0 && in == nullptr)) return refuse(EINVAL);
    if (!runs_fit(W, L, sizeof(T)) || !runs_fit(W, M, sizeof(out_of<T>))) return refuse(EOVERFLOW);
    if (L == 0) {
        for (int64_t i = 0; i < W * M; ++i) store(out + i, 0.0, 0.0);
        return 0;
    }
    gga_grid_part *p = make_part(a, M, q, L, gga_grid_chosen);
    if (p == nullptr) return -1;
    const int r = run_part(p, in, out, W);
    const int why = errno;
    free_part(p);
    errno = why;
    return r;
}

template <class Plan, class Make>
Plan create(const int64_t *a, int64_t M, int64_t q, int64_t L, int form, Make make) {
    gga_grid_part *p = make_part(a, M, q, L, form);
    if (p == nullptr) return nullptr;
    Plan plan = make(p, M, L);
    if (plan == nullptr) {
        free_part(p);
        errno = ENOMEM;
    }
    return plan;
}

}  // namespace

int gga_grid_run(const gga_grid_part *part, const double *in, complex_d *out, int64_t W) {
    return run_part(part, in, out, W);
}
int gga_grid_run(const gga_grid_part *part, const float *in, complex_s *out, int64_t W) {
    return run_part(part, in, out, W);
}
int gga_grid_run(const gga_grid_part *part, const complex_d *in, complex_d *out, int64_t W) {
    return run_part(part, in, out, W);
}
int gga_grid_run(const gga_grid_part *part, const complex_s *in, complex_s *out, int64_t W) {
    return run_part(part, in, out, W);
}
void gga_grid_destroy(gga_grid_part *part) { free_part(part); }

gga_plan_d gga_create_plan_grid_form(const int64_t *a, int64_t M, int64_t q, int64_t L, int form) {
    return create<gga_plan_d>(a, M, q, L, form, gga_grid_plan_d);
}
gga_plan_s gga_create_plan_grid_form_s(const int64_t *a, int64_t M, int64_t q, int64_t L,
                                       int form) {
    return create<gga_plan_s>(a, M, q, L, form, gga_grid_plan_s);
}
int gga_grid_plan_form(gga_plan_d plan) {
    const gga_grid_part *p = gga_plan_grid_part(plan);
    if (p == nullptr) return -1;
    return p->fold != nullptr ? gga_grid_folded
           : p->er != nullptr ? gga_grid_tables
                              : gga_grid_chosen;
}

}  // namespace zarnix

extern "C" {

ZARNIX_API gga_plan_d create_gga_plan_grid_d(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return zarnix::gga_create_plan_grid_form(a, M, q, L, zarnix::gga_grid_chosen);
}
ZARNIX_API gga_plan_s create_gga_plan_grid_s(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return zarnix::gga_create_plan_grid_form_s(a, M, q, L, zarnix::gga_grid_chosen);
}
ZARNIX_API int gga_grid_d(const double *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_d *out) {
    return zarnix::direct(in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_s(const float *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_s *out) {
    return zarnix::direct(in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_cd(const complex_d *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_d *out) {
    return zarnix::direct(in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_cs(const complex_s *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_s *out) {
    return zarnix::direct(in, a, q, L, W, M, out);
}

}  // extern "C"
