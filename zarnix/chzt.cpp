// Chirp Z-transform by Bluestein's chirp convolution on FFTW.
//
// With n k = (n^2 + k^2 - (k - n)^2) / 2,
//   c[k] = B[k] * sum_n (f[n] A[n]) h[k - n],
//   A[n] = exp(-i (n o + d n^2 / 2)), h[m] = exp(i d m^2 / 2), B[k] = exp(-i d k^2 / 2),
// a convolution done as a circular one of length N >= L + K - 1 through two
// FFTs. The plan holds A, B, the FFT of h (scaled by 1/N) and the work buffer,
// so a run is a real*complex premultiply, a forward FFT, a pointwise multiply,
// a backward FFT and a postmultiply of K values.
//
// The phases are reduced exactly: n^2 is an integer, its product with d and
// the reduction modulo 2 pi are done in double-double, so the tables keep full
// accuracy however large n gets.
#include <fftw3.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "chzt_length.h"
#include "cpu_features.h"
#include "dd.h"
#include "fft_plan.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// The tables that depend on d and o.
struct chzt_tables {
    complex_d *premul;     // A[n], n < L
    double *chirp_fft_re;  // FFT of h, times 1/N: N real parts,
    double *chirp_fft_im;  // and N imaginary parts (split: see transform_body)
    complex_d *postmul;    // B[k], k < K
};

// Transforms one signal of L samples into K values with the given tables,
// through `w`, N values of scratch that belong to this run.
using chzt_transform = void (*)(const zarnix_chzt_plan *p, const chzt_tables *t, const double *f,
                                complex_d *w, complex_d *out);

}  // namespace
}  // namespace zarnix

struct zarnix_chzt_plan {
    int64_t K;
    int64_t L;
    int64_t N;  // 0 when L or K is 0: no FFT then
    double d;
    double o;
    zarnix::chzt_tables tables;
    complex_d *work;                   // N values the FFTs were planned on, in place
    zarnix::chzt_transform transform;  // the best variant for this processor
    fftw_plan forward;
    fftw_plan backward;
};

namespace zarnix {
namespace {

// 2 pi as three doubles, about 160 bits.
constexpr double two_pi_1 = 6.283185307179586;
constexpr double two_pi_2 = 2.4492935982947064e-16;
constexpr double two_pi_3 = -5.989539619436679e-33;

[[noreturn]] void chzt_die(const char *why, int64_t L, int64_t K) {
    fprintf(stderr, "zarnix: chirp Z plan for L = %lld, K = %lld: %s\n", (long long)L, (long long)K,
            why);
    exit(3);
}

// x reduced modulo 2 pi to about [-pi, pi], rounded to a double. q is kept as
// a double (exact up to 2^53) so that NaN or infinite input stays NaN.
double reduce_two_pi(dd x) {
    const double q = std::nearbyint(x.hi * (1.0 / two_pi_1));
    dd r = dd_add(x, two_prod(-q, two_pi_1));
    r = dd_add(r, two_prod(-q, two_pi_2));
    r = dd_add(r, dd{-q * two_pi_3, 0.0});
    return r.hi + r.lo;
}

// d m^2 / 2 in double-double; m^2 is exact in 64 bits since m < 2^31.
dd half_square_phase(int64_t m, double d) {
    const dd p = dd_mul_d(dd_from_int64(m * m), d);
    return {p.hi * 0.5, p.lo * 0.5};
}

// exp(i angle).
complex_d unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

complex_d conj(complex_d z) { return {z.re, -z.im}; }

void fill_tables(const zarnix_chzt_plan *p, double d, double o, const chzt_tables *t,
                 complex_d *w) {
    const int64_t L = p->L, K = p->K, N = p->N;
    for (int64_t n = 0; n < L; ++n) {
        const dd phase = dd_add(two_prod(double(n), o), half_square_phase(n, d));
        t->premul[n] = conj(unit(reduce_two_pi(phase)));
    }
    for (int64_t k = 0; k < K; ++k)
        t->postmul[k] = conj(unit(reduce_two_pi(half_square_phase(k, d))));

    // h[m] for m in (-L, K) at index m mod N; the indices in between are
    // never reached by the convolution's outputs 0..K-1 and stay zero.
    complex_d *h = w;
    memset(h, 0, size_t(N) * sizeof(complex_d));
    for (int64_t m = 0; m < K; ++m) h[m] = unit(reduce_two_pi(half_square_phase(m, d)));
    for (int64_t m = 1; m < L; ++m) h[N - m] = unit(reduce_two_pi(half_square_phase(m, d)));
    fftw_execute_dft(p->forward, reinterpret_cast<fftw_complex *>(h),
                     reinterpret_cast<fftw_complex *>(h));
    const double scale = 1.0 / double(N);
    for (int64_t j = 0; j < N; ++j) {
        t->chirp_fft_re[j] = h[j].re * scale;
        t->chirp_fft_im[j] = h[j].im * scale;
    }
}

void alloc_tables(const zarnix_chzt_plan *p, chzt_tables *t) {
    t->premul = static_cast<complex_d *>(
        alloc_or_die(checked_bytes(p->L, sizeof(complex_d)), "chirp Z premultiply table"));
    t->chirp_fft_re = static_cast<double *>(
        alloc_or_die(checked_bytes(p->N, sizeof(double)), "chirp Z chirp transform"));
    t->chirp_fft_im = static_cast<double *>(
        alloc_or_die(checked_bytes(p->N, sizeof(double)), "chirp Z chirp transform"));
    t->postmul = static_cast<complex_d *>(
        alloc_or_die(checked_bytes(p->K, sizeof(complex_d)), "chirp Z postmultiply table"));
}

void free_tables(const chzt_tables *t) {
    zarnix_free(t->premul);
    zarnix_free(t->chirp_fft_re);
    zarnix_free(t->chirp_fft_im);
    zarnix_free(t->postmul);
}

// One signal of L samples into K values. The pointwise multiply by the split
// chirp FFT vectorizes over several values at once (w is taken apart and put
// back with shuffles); an interleaved one gives one product per vector.
[[gnu::always_inline]] inline void transform_body(const zarnix_chzt_plan *p, const chzt_tables *t,
                                                  const double *__restrict f,
                                                  complex_d *__restrict w,
                                                  complex_d *__restrict out) {
    const int64_t L = p->L, K = p->K, N = p->N;
    fftw_complex *const wf = reinterpret_cast<fftw_complex *>(w);
    const complex_d *__restrict a = t->premul;
    for (int64_t n = 0; n < L; ++n) w[n] = {f[n] * a[n].re, f[n] * a[n].im};
    memset(w + L, 0, size_t(N - L) * sizeof(complex_d));
    fftw_execute_dft(p->forward, wf, wf);
    const double *__restrict s_re = t->chirp_fft_re;
    const double *__restrict s_im = t->chirp_fft_im;
    for (int64_t j = 0; j < N; ++j) {
        const double xr = w[j].re, xi = w[j].im;
        w[j].re = xr * s_re[j] - xi * s_im[j];
        w[j].im = xr * s_im[j] + xi * s_re[j];
    }
    fftw_execute_dft(p->backward, wf, wf);
    const complex_d *__restrict b = t->postmul;
    for (int64_t k = 0; k < K; ++k) {
        const complex_d x = w[k], y = b[k];
        out[k] = {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
    }
}

void transform_base(const zarnix_chzt_plan *p, const chzt_tables *t, const double *f, complex_d *w,
                    complex_d *out) {
    transform_body(p, t, f, w, out);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ZARNIX_CHZT_AVX2 1
// The same loops for processors with AVX2 and FMA, chosen at run time; the
// library itself is built for the baseline instruction set.
[[gnu::target("avx2,fma")]] void transform_avx2(const zarnix_chzt_plan *p, const chzt_tables *t,
                                                const double *f, complex_d *w, complex_d *out) {
    transform_body(p, t, f, w, out);
}
#endif

chzt_transform pick_transform() {
#if defined(ZARNIX_CHZT_AVX2)
    if (cpu_has(isa_id::avx2)) return transform_avx2;
#endif
    return transform_base;
}

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof(double)) == 0; }

fftw_plan plan_fft(zarnix_chzt_plan *p, int sign, unsigned flags) {
    fftw_complex *w = reinterpret_cast<fftw_complex *>(p->work);
    const fftw_plan f = fft_plan_dft(int(p->N), w, w, sign, flags);
    if (f == nullptr) chzt_die("FFTW could not plan the FFT", p->L, p->K);
    return f;
}

}  // namespace
}  // namespace zarnix

extern "C" {

ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    using namespace zarnix;
    if (K < 0 || L < 0 || (effort != 0 && effort != 1) || (fft_length != 0 && fft_length != 1))
        return nullptr;
    const int64_t N = chzt_fft_length(L, K, fft_length);
    if (N < 0) chzt_die("the FFT length L + K - 1 does not fit a 64-bit size", L, K);
    // FFTW's plain planner takes an int length.
    if (N > INT_MAX) chzt_die("the FFT length is beyond what FFTW plans (2^31 - 1)", L, K);
    // The tables (premultiply L, chirp transform 2 N doubles, postmultiply K)
    // and the work buffer (N), all complex_d-sized per value.
    reserve_or_die(checked_bytes(L + K + 2 * N, sizeof(complex_d)), "chirp Z plan");

    zarnix_chzt_plan *p =
        static_cast<zarnix_chzt_plan *>(alloc_or_die(sizeof(zarnix_chzt_plan), "chirp Z plan"));
    *p = zarnix_chzt_plan{
        K,       L,      N, d, o, {nullptr, nullptr, nullptr, nullptr}, nullptr, pick_transform(),
        nullptr, nullptr};
    if (N == 0) return p;

    // All memory first, so that a plan too large ends here with its byte count.
    alloc_tables(p, &p->tables);
    p->work = static_cast<complex_d *>(
        alloc_or_die(checked_bytes(N, sizeof(complex_d)), "chirp Z work buffer"));

    const unsigned flags = effort == 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    p->forward = plan_fft(p, FFTW_FORWARD, flags);
    p->backward = plan_fft(p, FFTW_BACKWARD, flags);
    fill_tables(p, d, o, &p->tables, p->work);
    return p;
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
    // Scratch of this call's own, so that threads can run one plan at once.
    complex_d *scratch = static_cast<complex_d *>(
        alloc_or_die(checked_bytes(plan->N, sizeof(complex_d)), "chirp Z work buffer"));
    if (same_bits(d, plan->d) && same_bits(o, plan->o)) {
        for (int64_t w = 0; w < W; ++w)
            plan->transform(plan, &plan->tables, in + w * L, scratch, out + w * K);
        zarnix_free(scratch);
        return 0;
    }
    // Other reals: tables of their own for this call.
    chzt_tables t;
    alloc_tables(plan, &t);
    fill_tables(plan, d, o, &t, scratch);
    for (int64_t w = 0; w < W; ++w) plan->transform(plan, &t, in + w * L, scratch, out + w * K);
    free_tables(&t);
    zarnix_free(scratch);
    return 0;
}

ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan) {
    using namespace zarnix;
    if (plan == nullptr) return -1;
    if (plan->N > 0) {
        fft_destroy(plan->forward);
        fft_destroy(plan->backward);
        // Keep what planning learned for the next process.
        fft_save_wisdom();
        free_tables(&plan->tables);
        zarnix_free(plan->work);
    }
    zarnix_free(plan);
    return 0;
}

}  // extern "C"
