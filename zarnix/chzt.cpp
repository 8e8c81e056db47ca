// Chirp Z-transform on FFTW: c[k] = sum_{n<L} f[n] exp(-i n w_k), w_k = o + k d.
//
// Partitioned form. The signal is cut into superblocks of S = G B samples,
// each of G blocks of B samples. For the superblock that starts at n0,
//   c[k] = sum_s exp(-i n0 w_k) sum_{n'<S} f[n0 + n'] exp(-i n' w_k),
// and with n' k = (n'^2 + k^2 - (k - n')^2) / 2 the inner sum is
//   exp(-i d k^2 / 2) sum_{n'} (f[n0 + n'] A[n']) h[k - n'],
//   A[n'] = exp(-i (n' o + d n'^2 / 2)), h[m] = exp(i d m^2 / 2),
// the same tables for every superblock. Block j (n' = j B + m, m < B) is a
// correlation of its B premultiplied samples with the slice h[t - j B],
// -B < t < K, done as a circular one of a short length Nb >= B + K - 1. The
// plan holds the G slices' spectra; a run transforms each block, multiplies
// its spectrum by its slice's and sums them per superblock, then makes one
// inverse FFT per superblock and adds its first K values, times
//   V_s[k] = exp(-i (n0 w_k + d k^2 / 2)),
// into c. Two levels of sums keep every running sum short (G terms per
// spectrum value, one term per superblock per output), which keeps the
// rounding error near that of the classic form.
//
// Classic form: one block of the whole signal (B = L, G = 1) and N >= L + K - 1,
// Bluestein's two FFTs. A cost estimate picks the form and Nb.
//
// The phases are reduced exactly: the integer parts (n^2, 2 n0 k + k^2) are
// exact in 64 bits, their products with d and the reduction modulo 2 pi are
// done in double-double, so the tables keep full accuracy however large n gets.
//
// A run writes nothing in the plan: it takes its own scratch and executes the
// plan's FFTs on it with fftw_execute_dft, so one plan serves several threads.
#include <fftw3.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZARNIX_CHZT_AVX2 1
#endif

#include "alloc.h"
#include "chzt_length.h"
#include "chzt_shape.h"
#include "cpu_features.h"
#include "dd.h"
#include "fft_plan.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// The tables that depend on d and o, in one allocation.
struct chzt_tables {
    void *memory;
    complex_d *premul;  // A[n'], n' < premul_count
    complex_d *slices;  // slice_count spectra of h's slices, times 1/Nb, each fft_stride long
    complex_d *post;    // V_s[k]: superblocks rows of K
};

struct chzt_sizes {
    bool partitioned;
    int64_t N;             // FFT length (Nb)
    int64_t B;             // samples per block
    int64_t G;             // blocks per superblock
    int64_t J;             // blocks
    int64_t superblocks;   // ceil(J / G)
    int64_t premul_count;  // min(G B, L)
    int64_t slice_count;   // min(G, J)
    int64_t fft_stride;    // N rounded up to 4 values: 64-byte aligned rows
};

struct chzt_kernels;

}  // namespace
}  // namespace zarnix

struct zarnix_chzt_plan {
    int64_t K;
    int64_t L;
    double d;
    double o;
    zarnix::chzt_sizes sizes;  // N = 0 when L or K is 0: no FFT then
    zarnix::chzt_tables tables;
    const zarnix::chzt_kernels *kernels;  // the best set for this processor
    fftw_plan forward;                    // out of place
    fftw_plan backward;                   // in place
};

namespace zarnix {
namespace {

// 2 pi as three doubles, about 160 bits.
constexpr double two_pi_1 = 6.283185307179586;
constexpr double two_pi_2 = 2.4492935982947064e-16;
constexpr double two_pi_3 = -5.989539619436679e-33;

// x reduced modulo 2 pi to about [-pi, pi], rounded to a double. q is kept as
// a double (exact up to 2^53) so that NaN or infinite input stays NaN.
double reduce_two_pi(dd x) {
    const double q = std::nearbyint(x.hi * (1.0 / two_pi_1));
    dd r = dd_add(x, two_prod(-q, two_pi_1));
    r = dd_add(r, two_prod(-q, two_pi_2));
    r = dd_add(r, dd{-q * two_pi_3, 0.0});
    return r.hi + r.lo;
}

// m d / 2 in double-double for an integer 0 <= m < 2^63.
dd half_phase(int64_t m, double d) {
    const dd p = dd_mul_d(dd_from_int64(m), d);
    return {p.hi * 0.5, p.lo * 0.5};
}

// exp(i angle).
complex_d unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

complex_d conj(complex_d z) { return {z.re, -z.im}; }

// ---- Kernels: the loops of a run, in a baseline and an AVX2 set ----------

// The next block's samples and premultiply values, for the multiply loops
// to prefetch while the current block's spectrum is in cache: they are read
// from memory otherwise (the signal and A are too large for the level-2
// cache at long L), and the premultiply waits for them. Null f: no next block.
struct next_block {
    const double *f;
    const complex_d *a;
    int64_t n;
};

struct chzt_kernels {
    // x[i] = f[i] a[i]
    void (*premultiply)(const double *f, const complex_d *a, complex_d *x, int64_t n);
    // acc[i] *= h[i]
    void (*multiply)(complex_d *acc, const complex_d *h, int64_t n, const next_block &next);
    // acc[i] += s[i] h[i]
    void (*multiply_add)(complex_d *acc, const complex_d *s, const complex_d *h, int64_t n,
                         const next_block &next);
    // out[i] = y[i] v[i] (add: out[i] += y[i] v[i])
    void (*postmultiply)(complex_d *out, const complex_d *y, const complex_d *v, int64_t n,
                         bool add);
};

inline complex_d cmul(complex_d x, complex_d y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

void premultiply_base(const double *__restrict f, const complex_d *__restrict a,
                      complex_d *__restrict x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = {f[i] * a[i].re, f[i] * a[i].im};
}

void multiply_base(complex_d *__restrict acc, const complex_d *__restrict h, int64_t n,
                   const next_block &) {
    for (int64_t i = 0; i < n; ++i) acc[i] = cmul(acc[i], h[i]);
}

void multiply_add_base(complex_d *__restrict acc, const complex_d *__restrict s,
                       const complex_d *__restrict h, int64_t n, const next_block &) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_d p = cmul(s[i], h[i]);
        acc[i].re += p.re;
        acc[i].im += p.im;
    }
}

void postmultiply_base(complex_d *__restrict out, const complex_d *__restrict y,
                       const complex_d *__restrict v, int64_t n, bool add) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_d p = cmul(y[i], v[i]);
        out[i] = add ? complex_d{out[i].re + p.re, out[i].im + p.im} : p;
    }
}

constexpr chzt_kernels kernels_base = {premultiply_base, multiply_base, multiply_add_base,
                                       postmultiply_base};

#if defined(ZARNIX_CHZT_AVX2)
// Two complex values per 256-bit vector, (re, im, re, im). The library is
// built for the baseline instruction set; these are chosen at run time.

// x y for two complex values each.
[[gnu::target("avx2,fma")]] inline __m256d cmul2(__m256d x, __m256d y) {
    const __m256d y_re = _mm256_movedup_pd(y);         // (yr, yr)
    const __m256d y_im = _mm256_permute_pd(y, 0xF);    // (yi, yi)
    const __m256d x_swap = _mm256_permute_pd(x, 0x5);  // (xi, xr)
    return _mm256_fmaddsub_pd(x, y_re, _mm256_mul_pd(x_swap, y_im));
}

[[gnu::target("avx2,fma")]] void premultiply_avx2(const double *__restrict f,
                                                  const complex_d *__restrict a,
                                                  complex_d *__restrict x, int64_t n) {
    const double *ad = &a[0].re;
    double *xd = &x[0].re;
    int64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256d fv = _mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(f + i)), 0x50);
        _mm256_storeu_pd(xd + 2 * i, _mm256_mul_pd(fv, _mm256_loadu_pd(ad + 2 * i)));
    }
    for (; i < n; ++i) x[i] = {f[i] * a[i].re, f[i] * a[i].im};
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
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void step() {
        if (f >= f_end) return;
        _mm_prefetch(f, _MM_HINT_T1);
        _mm_prefetch(a, _MM_HINT_T1);
        _mm_prefetch(a + 64, _MM_HINT_T1);
        f += 64;
        a += 128;
    }
};

template <bool prefetch>
[[gnu::target("avx2,fma")]] void multiply_avx2(complex_d *__restrict acc,
                                               const complex_d *__restrict h, int64_t n,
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
[[gnu::target("avx2,fma")]] void multiply_add_avx2(complex_d *__restrict acc,
                                                   const complex_d *__restrict s,
                                                   const complex_d *__restrict h, int64_t n,
                                                   const next_block &next) {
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

constexpr chzt_kernels kernels_avx2 = {premultiply_avx2, multiply_avx2<true>,
                                       multiply_add_avx2<true>, postmultiply_base};
// The same without the prefetch, for the benchmark's comparison.
constexpr chzt_kernels kernels_avx2_no_prefetch = {premultiply_avx2, multiply_avx2<false>,
                                                   multiply_add_avx2<false>, postmultiply_base};
#endif

const chzt_kernels *pick_kernels() {
#if defined(ZARNIX_CHZT_AVX2)
    if (cpu_has(isa_id::avx2)) return &kernels_avx2;
#endif
    return &kernels_base;
}

// ---- Sizes ----------------------------------------------------------------

// Blocks per superblock: as many as keep the slice spectra and a block's
// data within about 2 MiB, between 8 and 64.
int64_t group_rule(int64_t Nb, int64_t B) {
    const int64_t g = (int64_t(2) << 20) / (16 * (Nb + B));
    return g < 8 ? 8 : g > 64 ? 64 : g;
}

// Work of a run in units of one complex value's pass of an FFT: each of J
// forward and `superblocks` inverse FFTs of N points costs N (log2 N f + c).
// c counts the premultiply, padding and multiply-accumulate per value; f
// grows by 0.2 per doubling of N beyond 2048 points (32 KiB, a level-1 data
// cache), fitted to the benchmark's runs at Nb = 4096 to 20480.
constexpr double per_value_work = 6.0;

double estimated_work(const chzt_sizes &s) {
    const double n = double(s.N), log_n = std::log2(n);
    const double spill = log_n > 11 ? 1 + 0.2 * (log_n - 11) : 1;
    return double(s.J + s.superblocks) * n * (log_n * spill + per_value_work);
}

// Fills s for FFT length N, block B and group G; false when the indices of
// the tables would not stay exact in 64 bits or the FFT length is beyond
// FFTW's int.
bool make_sizes(int64_t L, int64_t K, int64_t N, int64_t B, int64_t G, bool partitioned,
                chzt_sizes *s) {
    if (N < 1 || N > INT_MAX || B < 1 || G < 1) return false;
    s->partitioned = partitioned;
    s->N = N;
    s->B = B;
    s->G = G;
    s->J = (L - 1) / B + 1;
    s->superblocks = (s->J - 1) / G + 1;
    s->slice_count = s->J < G ? s->J : G;
    // G B may pass L only when there is one superblock.
    s->premul_count = s->superblocks == 1 ? L : G * B;
    s->fft_stride = (N + 3) / 4 * 4;
    // h[m] for |m| < G B + K and A[n'] for n' < G B: m^2 in 64 bits.
    const int64_t span = s->slice_count * B;
    if (span > (int64_t(1) << 31) - K) return false;
    // V's 2 n0 k + k^2 with n0 < L, k < K, and n0 exact in a double.
    if (L > (int64_t(1) << 53)) return false;
    if (K > 0 && 2 * L + K > (int64_t(1) << 62) / K) return false;
    return true;
}

// The classic form's sizes, or false when its N cannot be planned.
bool classic_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s) {
    const int64_t N = chzt_fft_length(L, K, fft_length);
    return N > 0 && make_sizes(L, K, N, L, 1, false, s);
}

// The partitioned form's sizes for FFT length Nb (group 0: the rule's).
bool partitioned_sizes(int64_t L, int64_t K, int64_t Nb, int64_t group, chzt_sizes *s) {
    if (Nb < K) return false;
    const int64_t B = Nb - K + 1;
    return make_sizes(L, K, Nb, B, group > 0 ? group : group_rule(Nb, B), true, s);
}

// The partitioned sizes of least estimated work: Nb at least 256 (call
// overhead dominates tinier FFTs) and at least K, of the form 2^a or (fft
// length option 1) 5 2^a, the two fastest in FFTW here.
bool best_partitioned_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *best) {
    bool found = false;
    for (int64_t p = 64; p <= (int64_t(1) << 30); p *= 2)
        for (int64_t Nb : {4 * p, 5 * p}) {
            if (Nb == 5 * p && fft_length == 0) continue;
            if (Nb < 256 || Nb < K) continue;
            chzt_sizes s;
            // Fewer than three blocks: the classic form does the same work in one.
            if (!partitioned_sizes(L, K, Nb, 0, &s) || s.J < 3) continue;
            if (!found || estimated_work(s) < estimated_work(*best)) *best = s;
            found = true;
        }
    return found;
}

// Picks the form. False, errno EOVERFLOW, when neither can be planned.
bool choose_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s) {
    chzt_sizes classic, partitioned;
    const bool have_classic = classic_sizes(L, K, fft_length, &classic);
    const bool have_partitioned = best_partitioned_sizes(L, K, fft_length, &partitioned);
    if (have_partitioned &&
        (!have_classic || estimated_work(partitioned) < estimated_work(classic))) {
        *s = partitioned;
        return true;
    }
    if (have_classic) {
        *s = classic;
        return true;
    }
    errno = EOVERFLOW;
    return false;
}

// Bytes of the tables, or -1 when they overflow.
int64_t table_bytes(const chzt_sizes &s, int64_t K) {
    const int64_t slice_values =
        s.slice_count > INT64_MAX / s.fft_stride ? -1 : s.slice_count * s.fft_stride;
    const int64_t post_values = s.superblocks > INT64_MAX / K ? -1 : s.superblocks * K;
    if (slice_values < 0 || post_values < 0) return -1;
    const int64_t premul_values = (s.premul_count + 3) / 4 * 4;
    if (premul_values > INT64_MAX - slice_values - post_values) return -1;
    return checked_bytes(premul_values + slice_values + post_values, sizeof(complex_d));
}

// Scratch of a run: the padded block, the superblock's spectrum and (with
// more than one block per superblock) a block's spectrum.
int64_t run_values(const chzt_sizes &s) { return (s.slice_count > 1 ? 3 : 2) * s.fft_stride; }

// ---- Tables -----------------------------------------------------------------

bool alloc_tables(const chzt_sizes &s, int64_t K, chzt_tables *t) {
    t->memory = alloc_table(table_bytes(s, K));
    if (t->memory == nullptr) return false;
    t->premul = static_cast<complex_d *>(t->memory);
    t->slices = t->premul + (s.premul_count + 3) / 4 * 4;
    t->post = t->slices + s.slice_count * s.fft_stride;
    return true;
}

void free_tables(const chzt_tables *t) { zarnix_free(t->memory); }

// Fills the tables for (d, o); work holds N values, 64-byte aligned.
void fill_tables(const zarnix_chzt_plan *p, double d, double o, const chzt_tables *t,
                 complex_d *work) {
    const chzt_sizes &s = p->sizes;
    const int64_t K = p->K, N = s.N, B = s.B;
    for (int64_t n = 0; n < s.premul_count; ++n) {
        const dd phase = dd_add(two_prod(double(n), o), half_phase(n * n, d));
        t->premul[n] = conj(unit(reduce_two_pi(phase)));
    }
    // Slice j: h[t - j B] at index t mod N for -B < t < K; the indices in
    // between are never reached by the outputs 0..K-1 and stay zero.
    const double scale = 1.0 / double(N);
    for (int64_t j = 0; j < s.slice_count; ++j) {
        memset(work, 0, size_t(N) * sizeof(complex_d));
        for (int64_t q = -(B - 1); q < K; ++q) {
            const int64_t m = q - j * B;
            work[q < 0 ? q + N : q] = unit(reduce_two_pi(half_phase(m * m, d)));
        }
        complex_d *spectrum = t->slices + j * s.fft_stride;
        fftw_execute_dft(p->forward, reinterpret_cast<fftw_complex *>(work),
                         reinterpret_cast<fftw_complex *>(spectrum));
        for (int64_t i = 0; i < N; ++i)
            spectrum[i] = {spectrum[i].re * scale, spectrum[i].im * scale};
    }
    // V_s[k]: n0 w_k + d k^2 / 2 = n0 o + (2 n0 k + k^2) d / 2.
    for (int64_t sb = 0; sb < s.superblocks; ++sb) {
        const int64_t n0 = sb * s.G * B;
        for (int64_t k = 0; k < K; ++k) {
            const dd phase = dd_add(two_prod(double(n0), o), half_phase(2 * n0 * k + k * k, d));
            t->post[sb * K + k] = conj(unit(reduce_two_pi(phase)));
        }
    }
}

// ---- A run ------------------------------------------------------------------

// How far ahead of the current block the multiply loops prefetch samples:
// the first whole block at least this many samples on (16 KiB; the
// benchmark's best of 1 block, 2048, 4096, 8192 and 16384 samples at
// L = 2^20, K = 10, 100, 1000).
constexpr int64_t prefetch_distance = 2048;

void execute(fftw_plan plan, complex_d *in, complex_d *out) {
    fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                     reinterpret_cast<fftw_complex *>(out));
}

// W signals of L samples into W blocks of K values; scratch holds run_values.
void run_signals(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in, int64_t W,
                 complex_d *out, complex_d *scratch) {
    const chzt_sizes &s = p->sizes;
    const chzt_kernels &kn = *p->kernels;
    const int64_t L = p->L, K = p->K, N = s.N, B = s.B;
    complex_d *block = scratch;                        // the padded block
    complex_d *sum = scratch + s.fft_stride;           // the superblock's spectrum
    complex_d *spectrum = scratch + 2 * s.fft_stride;  // a block's spectrum
    // The forward FFT is out of place and keeps its input, so the padding
    // stays zero from block to block.
    memset(block + B, 0, size_t(N - B) * sizeof(complex_d));
    const int64_t prefetch_blocks = B >= prefetch_distance ? 1 : (prefetch_distance + B - 1) / B;
    for (int64_t w = 0; w < W; ++w) {
        const double *f = in + w * L;
        complex_d *c = out + w * K;
        for (int64_t sb = 0; sb < s.superblocks; ++sb) {
            const int64_t n0 = sb * s.G * B;
            for (int64_t j = 0; j < s.G && n0 + j * B < L; ++j) {
                const int64_t start = n0 + j * B;
                const int64_t len = L - start < B ? L - start : B;
                kn.premultiply(f + start, t->premul + j * B, block, len);
                // A partial last block; the padding beyond B is still zero.
                if (len < B) memset(block + len, 0, size_t(B - len) * sizeof(complex_d));
                const complex_d *slice = t->slices + j * s.fft_stride;
                const int64_t next = start + prefetch_blocks * B;
                const next_block ahead = {next < L ? f + next : nullptr,
                                          t->premul + (j + 1 < s.G ? (j + 1) * B : 0),
                                          L - next < B ? L - next : B};
                if (j == 0) {
                    execute(p->forward, block, sum);
                    kn.multiply(sum, slice, N, ahead);
                } else {
                    execute(p->forward, block, spectrum);
                    kn.multiply_add(sum, spectrum, slice, N, ahead);
                }
            }
            execute(p->backward, sum, sum);
            kn.postmultiply(c, sum, t->post + sb * K, K, sb > 0);
        }
    }
}

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(double)) == 0; }

// Scratch for one run, or null (errno ENOMEM).
complex_d *alloc_run(const chzt_sizes &s) {
    return static_cast<complex_d *>(alloc_table(checked_bytes(run_values(s), sizeof(complex_d))));
}

// Creates a plan of the given sizes; null with errno set when it cannot.
chzt_plan_d create_plan(int64_t K, int64_t L, double d, double o, int effort, const chzt_sizes &s) {
    const int64_t tables = table_bytes(s, K);
    const int64_t run = checked_bytes(run_values(s), sizeof(complex_d));
    if (tables < 0 || run < 0 || tables > INT64_MAX - run) {
        errno = EOVERFLOW;
        return nullptr;
    }
    // Refuse before touching memory the machine does not have.
    if (!fits_memory(tables + run)) return nullptr;
    zarnix_chzt_plan *p = static_cast<zarnix_chzt_plan *>(alloc_table(sizeof(zarnix_chzt_plan)));
    if (p == nullptr) return nullptr;
    *p = zarnix_chzt_plan{
        K, L, d, o, s, {nullptr, nullptr, nullptr, nullptr}, pick_kernels(), nullptr, nullptr};
    complex_d *work = alloc_run(s);
    if (work == nullptr || !alloc_tables(s, K, &p->tables)) {
        const int saved = errno;
        zarnix_free(work);
        zarnix_free(p);
        errno = saved;
        return nullptr;
    }
    // Planned on the arrays a run uses: 64-byte aligned, forward out of place.
    fftw_complex *a = reinterpret_cast<fftw_complex *>(work);
    fftw_complex *b = reinterpret_cast<fftw_complex *>(work + s.fft_stride);
    const unsigned flags = effort == 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    p->forward = fft_plan_dft(int(s.N), a, b, FFTW_FORWARD, flags);
    p->backward = fft_plan_dft(int(s.N), b, b, FFTW_BACKWARD, flags);
    if (p->forward == nullptr || p->backward == nullptr) {
        // FFTW plans every length it is given memory for.
        fft_destroy(p->forward);
        fft_destroy(p->backward);
        free_tables(&p->tables);
        zarnix_free(work);
        zarnix_free(p);
        errno = ENOMEM;
        return nullptr;
    }
    fill_tables(p, d, o, &p->tables, work);
    zarnix_free(work);
    return p;
}

bool valid_options(int64_t K, int64_t L, int effort, int fft_length) {
    return K >= 0 && L >= 0 && (effort == 0 || effort == 1) && (fft_length == 0 || fft_length == 1);
}

// A plan with no FFTs: L or K is 0.
chzt_plan_d create_empty_plan(int64_t K, int64_t L, double d, double o) {
    zarnix_chzt_plan *p = static_cast<zarnix_chzt_plan *>(alloc_table(sizeof(zarnix_chzt_plan)));
    if (p == nullptr) return nullptr;
    *p = zarnix_chzt_plan{
        K,       L,      d, o, chzt_sizes{}, {nullptr, nullptr, nullptr, nullptr}, pick_kernels(),
        nullptr, nullptr};
    return p;
}

}  // namespace
}  // namespace zarnix

extern "C" {

ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    return zarnix_create_chzt_plan_sized(K, L, d, o, effort, fft_length, 0, 0);
}

ZARNIX_API chzt_plan_d zarnix_create_chzt_plan_sized(int64_t K, int64_t L, double d, double o,
                                                     int effort, int fft_length, int64_t block_fft,
                                                     int64_t group) {
    using namespace zarnix;
    if (!valid_options(K, L, effort, fft_length) || group < 0 || block_fft < -1 ||
        (block_fft > 0 && block_fft < K)) {
        errno = EINVAL;
        return nullptr;
    }
    if (L == 0 || K == 0) return create_empty_plan(K, L, d, o);
    chzt_sizes s;
    bool ok;
    if (block_fft == 0)
        ok = choose_sizes(L, K, fft_length, &s);
    else if (block_fft < 0)
        ok = classic_sizes(L, K, fft_length, &s);
    else
        ok = partitioned_sizes(L, K, block_fft, group, &s);
    if (!ok) {
        errno = EOVERFLOW;
        return nullptr;
    }
    return create_plan(K, L, d, o, effort, s);
}

ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d plan, const double *in, int64_t W, double d,
                                     double o, complex_d *out) {
    using namespace zarnix;
    if (plan == nullptr || W < 0) return -1;
    const int64_t L = plan->L, K = plan->K;
    if (W == 0 || K == 0) return 0;
    if (out == nullptr || (L > 0 && in == nullptr)) return -1;
    if (L == 0) {
        memset(out, 0, size_t(W) * size_t(K) * sizeof(complex_d));
        return 0;
    }
    complex_d *scratch = alloc_run(plan->sizes);
    if (scratch == nullptr) return -1;
    if (same_bits(d, plan->d) && same_bits(o, plan->o)) {
        run_signals(plan, &plan->tables, in, W, out, scratch);
        zarnix_free(scratch);
        return 0;
    }
    // Other reals: tables of their own for this call.
    chzt_tables t;
    if (!alloc_tables(plan->sizes, K, &t)) {
        zarnix_free(scratch);
        errno = ENOMEM;
        return -1;
    }
    fill_tables(plan, d, o, &t, scratch);
    run_signals(plan, &t, in, W, out, scratch);
    free_tables(&t);
    zarnix_free(scratch);
    return 0;
}

ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan) {
    using namespace zarnix;
    if (plan == nullptr) return -1;
    if (plan->sizes.N > 0) {
        fft_destroy(plan->forward);
        fft_destroy(plan->backward);
        // Keep what planning learned for the next process.
        fft_save_wisdom();
        free_tables(&plan->tables);
    }
    zarnix_free(plan);
    return 0;
}

ZARNIX_API int zarnix_chzt_plan_shape(chzt_plan_d plan, zarnix_chzt_shape *shape) {
    using namespace zarnix;
    if (plan == nullptr || shape == nullptr) return -1;
    const chzt_sizes &s = plan->sizes;
    *shape = zarnix_chzt_shape{s.partitioned ? 1 : 0,
                               s.N,
                               s.B,
                               s.G,
                               s.J,
                               s.superblocks,
                               s.N > 0 ? table_bytes(s, plan->K) : 0,
                               s.N > 0 ? checked_bytes(run_values(s), sizeof(complex_d)) : 0};
    return 0;
}

}  // extern "C"

extern "C" ZARNIX_API int zarnix_chzt_plan_without_prefetch(chzt_plan_d plan) {
#if defined(ZARNIX_CHZT_AVX2)
    if (plan != nullptr && plan->kernels == &zarnix::kernels_avx2) {
        plan->kernels = &zarnix::kernels_avx2_no_prefetch;
        return 0;
    }
#endif
    (void)plan;
    return -1;
}
