#include "accuracy_rows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "bench_support.h"
#include "exact_reference.h"
#include "gga_points.h"
#include "peer_methods.h"
#if defined(ZARNIX_HAVE_DFT_MATRIX)
#include "dft_matrix.h"
#endif
#include "zarnix.h"

namespace {

// The seed of every accuracy run's signal.
constexpr unsigned signal_seed = 20261220;
constexpr double two_pi = 6.283185307179586;

// What a row is read against: the exact outputs, and by how much each moves
// when every term of its sum is rounded once to the row's precision.
struct reference {
    std::vector<exact::ddc> exact;
    std::vector<exact::cd> rounding;
};

// The reference of pair p's x (a real signal), or of its x + i y (a complex
// one), from a pass's sums: sums[p * n + i] for output i < n.
reference real_reference(const std::vector<exact::pair_sums> &sums, int p, int64_t n) {
    reference r;
    for (int64_t i = 0; i < n; ++i) {
        r.exact.push_back(sums[size_t(p * n + i)].x);
        r.rounding.push_back(sums[size_t(p * n + i)].x_rounding);
    }
    return r;
}
reference complex_reference(const std::vector<exact::pair_sums> &sums, int p, int64_t n) {
    reference r;
    for (int64_t i = 0; i < n; ++i) {
        const exact::pair_sums &s = sums[size_t(p * n + i)];
        // x + i y, the double-double values added exactly enough (to about
        // 1e-32).
        const zarnix::dd minus_y_im = {-s.y.im.hi, -s.y.im.lo};
        r.exact.push_back({zarnix::dd_add(s.x.re, minus_y_im), zarnix::dd_add(s.x.im, s.y.re)});
        r.rounding.push_back(s.xy_rounding);
    }
    return r;
}

// Errors of got[i] against the exact ref.exact[i], i < n, and the
// yardstick's relative L2 error from ref.rounding.
accuracy_row errors_of(const char *name, int64_t L, const complex_d *got, const reference &ref,
                       int64_t n) {
    accuracy_row row{name, L, n, 0.0, 0.0, 0, 0.0};
    double err2 = 0.0, norm2 = 0.0, rounding2 = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const exact::ddc &e = ref.exact[size_t(i)];
        // got - exact, the exact value's two parts taken away in turn.
        const double dr = (got[i].re - e.re.hi) - e.re.lo;
        const double di = (got[i].im - e.im.hi) - e.im.lo;
        const double e2 = dr * dr + di * di;
        const double r2 = e.re.hi * e.re.hi + e.im.hi * e.im.hi;
        err2 += e2;
        norm2 += r2;
        const exact::cd &shift = ref.rounding[size_t(i)];
        rounding2 += shift.re * shift.re + shift.im * shift.im;
        const double rel = std::sqrt(e2 / r2);
        if (i == 0 || rel > row.max_rel || std::isnan(rel)) {
            row.max_rel = rel;
            row.worst = i;
        }
    }
    row.rel_l2 = std::sqrt(err2 / norm2);
    row.yardstick_rel_l2 = std::sqrt(rounding2 / norm2);
    return row;
}

// The library's chirp Z-transform with FFT length option `fft_length`, at
// the programs' step and start o (their 0.1 unless given).
// Effort 1 (FFTW estimates): measuring the FFTs would take most of a run.
bool library_chzt(const double *f, int64_t L, int64_t K, int fft_length, complex_d *out,
                  double o = accuracy_start_angle) {
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, accuracy_angular_step, o, 1, fft_length);
    const bool ok =
        plan != nullptr && chzt_with_plan_fact_d(plan, f, 1, accuracy_angular_step, o, out) == 0;
    destroy_chzt_plan_d(plan);
    return ok;
}

// The same for the other sample types (float outputs widened).
bool library_chzt(const complex_d *f, int64_t L, int64_t K, int fft_length, complex_d *out) {
    const chzt_plan_d plan =
        create_chzt_plan_fact_d(K, L, accuracy_angular_step, accuracy_start_angle, 1, fft_length);
    // Complex samples run on the same double plan type as real ones; only the execute call
    // differs.
    const bool ok = plan != nullptr && chzt_with_plan_fact_cd(plan, f, 1, accuracy_angular_step,
                                                              accuracy_start_angle, out) == 0;
    destroy_chzt_plan_d(plan);
    return ok;
}
// Serves float and complex_s, since the plain overloads win for double and complex_d. The size of
// T tells the two apart, and if constexpr drops the other branch, whose call would not accept this
// pointer type.
template <class T>
bool library_chzt(const T *f, int64_t L, int64_t K, int fft_length, complex_d *out) {
    std::vector<complex_s> o(static_cast<size_t>(K));
    const chzt_plan_s plan =
        create_chzt_plan_fact_s(K, L, accuracy_angular_step, accuracy_start_angle, 1, fft_length);
    int status = -1;
    if constexpr (sizeof(T) == sizeof(float))
        status = plan == nullptr ? -1
                                 : chzt_with_plan_fact_s(plan, f, 1, accuracy_angular_step,
                                                         accuracy_start_angle, o.data());
    else
        status = plan == nullptr ? -1
                                 : chzt_with_plan_fact_cs(plan, f, 1, accuracy_angular_step,
                                                          accuracy_start_angle, o.data());
    destroy_chzt_plan_s(plan);
    // Widening float to double is exact, so it adds nothing to the measured error. The copy also
    // runs after a failure, so out has meaning only when the result is true.
    for (int64_t k = 0; k < K; ++k) out[k] = {o[size_t(k)].re, o[size_t(k)].im};
    return status == 0;
}

bool library_gga_plan(const double *f, int64_t L, const double *points, int64_t M, complex_d *out) {
    const gga_plan_d plan = create_gga_plan_d(points, M, L);
    const bool ok = plan != nullptr && gga_with_plan_d(plan, f, out, 1) == 0;
    destroy_gga_plan_d(plan);
    return ok;
}

// The other sample types' planned Goertzel, outputs widened to complex_d.
std::vector<complex_d> widen(const std::vector<complex_s> &v) {
    std::vector<complex_d> w(v.size());
    for (size_t i = 0; i < v.size(); ++i) w[i] = {v[i].re, v[i].im};
    return w;
}
bool library_gga_plan(const complex_d *f, int64_t L, const double *points, int64_t M,
                      complex_d *out) {
    const gga_plan_d plan = create_gga_plan_d(points, M, L);
    const bool ok = plan != nullptr && gga_with_plan_cd(plan, f, out, 1) == 0;
    destroy_gga_plan_d(plan);
    return ok;
}
// The points stay double even for the float plan, so the library receives the very values the
// reference sums use.
template <class T>
bool library_gga_plan(const T *f, int64_t L, const double *points, int64_t M, complex_d *out) {
    std::vector<complex_s> o(static_cast<size_t>(M));
    const gga_plan_s plan = create_gga_plan_s(points, M, L);
    int status = -1;
    if constexpr (sizeof(T) == sizeof(float))
        status = plan == nullptr ? -1 : gga_with_plan_s(plan, f, o.data(), 1);
    else
        status = plan == nullptr ? -1 : gga_with_plan_cs(plan, f, o.data(), 1);
    destroy_gga_plan_s(plan);
    const std::vector<complex_d> w = widen(o);
    for (int64_t m = 0; m < M; ++m) out[m] = w[size_t(m)];
    return status == 0;
}

// The run calls of every sample type, a float type's outputs into o.
int run_chzt(chzt_plan_d p, const double *f, double d, double o, complex_d *out, complex_s *) {
    return chzt_with_plan_fact_d(p, f, 1, d, o, out);
}
int run_chzt(chzt_plan_d p, const complex_d *f, double d, double o, complex_d *out, complex_s *) {
    return chzt_with_plan_fact_cd(p, f, 1, d, o, out);
}
int run_chzt(chzt_plan_s p, const float *f, double d, double o, complex_d *, complex_s *out) {
    return chzt_with_plan_fact_s(p, f, 1, d, o, out);
}
int run_chzt(chzt_plan_s p, const complex_s *f, double d, double o, complex_d *, complex_s *out) {
    return chzt_with_plan_fact_cs(p, f, 1, d, o, out);
}
int run_gga(gga_plan_d p, const double *f, complex_d *out, complex_s *) {
    return gga_with_plan_d(p, f, out, 1);
}
int run_gga(gga_plan_d p, const complex_d *f, complex_d *out, complex_s *) {
    return gga_with_plan_cd(p, f, out, 1);
}
int run_gga(gga_plan_s p, const float *f, complex_d *, complex_s *out) {
    return gga_with_plan_s(p, f, out, 1);
}
int run_gga(gga_plan_s p, const complex_s *f, complex_d *, complex_s *out) {
    return gga_with_plan_cs(p, f, out, 1);
}
// Whether a sample type's plans are float plans.
template <class T>
constexpr bool single_precision = std::is_same_v<T, float> || std::is_same_v<T, complex_s>;

// The library's chirp Z-transform on a grid plan (FFT length option 1, as
// bench_chzt_grid), run with the reals the plan gives; a float type's
// outputs widened.
template <class T>
bool library_chzt_grid(const T *f, int64_t L, int64_t K, const accuracy_grid &g, complex_d *out) {
    std::vector<complex_s> o(single_precision<T> ? static_cast<size_t>(K) : 0);
    zarnix_chzt_plan_info info{};
    int status = -1;
    if constexpr (single_precision<T>) {
        const chzt_plan_s plan = create_chzt_plan_grid_s(K, L, g.a, g.b, g.q, 1, 1);
        if (plan != nullptr && zarnix_describe_chzt_plan_s(plan, &info) == 0)
            status = run_chzt(plan, f, info.step, info.start, out, o.data());
        destroy_chzt_plan_s(plan);
        for (int64_t k = 0; k < K; ++k) out[k] = {o[size_t(k)].re, o[size_t(k)].im};
    } else {
        const chzt_plan_d plan = create_chzt_plan_grid_d(K, L, g.a, g.b, g.q, 1, 1);
        if (plan != nullptr && zarnix_describe_chzt_plan_d(plan, &info) == 0)
            status = run_chzt(plan, f, info.step, info.start, out, o.data());
        destroy_chzt_plan_d(plan);
    }
    return status == 0;
}

// The library's Goertzel grid plan at the numerators a[m] over q.
template <class T>
bool library_gga_grid(const T *f, int64_t L, const int64_t *a, int64_t M, int64_t q,
                      complex_d *out) {
    std::vector<complex_s> o(single_precision<T> ? static_cast<size_t>(M) : 0);
    int status = -1;
    if constexpr (single_precision<T>) {
        const gga_plan_s plan = create_gga_plan_grid_s(a, M, q, L);
        if (plan != nullptr) status = run_gga(plan, f, out, o.data());
        destroy_gga_plan_s(plan);
        for (int64_t m = 0; m < M; ++m) out[m] = {o[size_t(m)].re, o[size_t(m)].im};
    } else {
        const gga_plan_d plan = create_gga_plan_grid_d(a, M, q, L);
        if (plan != nullptr) status = run_gga(plan, f, out, o.data());
        destroy_gga_plan_d(plan);
    }
    return status == 0;
}

// The chirp Z-transform as float code commonly computes it: Bluestein's
// convolution with FFTW's float library (power-of-two length,
// FFTW_ESTIMATE), the chirp phases n^2 d / 2 formed in float.
void common_chzt_s(const float *f, int64_t L, double d_in, double o_in, int64_t K, complex_d *out) {
    // The angles are rounded to float here while the reference keeps them in double, so this
    // rounding is part of the error the row reports.
    const float d = float(d_in), o = float(o_in);
    // The convolution needs lags from -(L - 1) to K - 1, which is L + K - 1 distinct slots; a
    // shorter circle would wrap some onto others. L = 5 and K = 4 need 8, so N = 8.
    int64_t N = 1;
    while (N < L + K - 1) N *= 2;
    fftwf_complex *a = fftwf_alloc_complex(size_t(N));
    fftwf_complex *h = fftwf_alloc_complex(size_t(N));
    // All three transforms work in place, and fa and back share a. Planning before the arrays are
    // filled is harmless in any mode, as FFTW may overwrite them when it measures.
    const fftwf_plan fa = fftwf_plan_dft_1d(int(N), a, a, FFTW_FORWARD, FFTW_ESTIMATE);
    const fftwf_plan fh = fftwf_plan_dft_1d(int(N), h, h, FFTW_FORWARD, FFTW_ESTIMATE);
    const fftwf_plan back = fftwf_plan_dft_1d(int(N), a, a, FFTW_BACKWARD, FFTW_ESTIMATE);
    // Bluestein's identity n k = (n^2 + k^2 - (k - n)^2) / 2 turns the sum into a convolution: n =
    // 2, k = 3 gives (4 + 9 - 1) / 2 = 6. In float, m * m is exact up to m = 4096 (2^24) and may
    // round beyond that.
    auto chirp = [d](int64_t m) { return float(m) * float(m) * d / 2.0f; };
    // The buffers come uninitialised, and the slots beyond the samples and between the two halves
    // of h must be zero.
    for (int64_t j = 0; j < N; ++j) a[j][0] = a[j][1] = h[j][0] = h[j][1] = 0.0f;
    for (int64_t n = 0; n < L; ++n) {
        // Each sample is multiplied by exp(-i phase), which joins the start angle to the n^2 part
        // of the identity; hence the minus on the sine.
        const float phase = float(n) * o + chirp(n);
        a[n][0] = f[n] * std::cos(phase);
        a[n][1] = -f[n] * std::sin(phase);
    }
    for (int64_t m = 0; m < K; ++m) h[m][0] = std::cos(chirp(m)), h[m][1] = std::sin(chirp(m));
    // The chirp is even in m, so lag -m takes the same value, stored at N - m as a circular
    // convolution expects. With L = 5, K = 4, N = 8 these fill slots 7 down to 4, and lags 0 to 3
    // keep theirs.
    for (int64_t m = 1; m < L; ++m)
        h[N - m][0] = std::cos(chirp(m)), h[N - m][1] = std::sin(chirp(m));
    fftwf_execute(fa);
    fftwf_execute(fh);
    for (int64_t j = 0; j < N; ++j) {
        // Both parts are saved first because the product overwrites a[j] in place.
        const float xr = a[j][0], xi = a[j][1];
        // FFTW's backward transform is not normalised, so the division by N is made here.
        a[j][0] = (xr * h[j][0] - xi * h[j][1]) / float(N);
        a[j][1] = (xr * h[j][1] + xi * h[j][0]) / float(N);
    }
    fftwf_execute(back);
    for (int64_t k = 0; k < K; ++k) {
        // The last factor, exp(-i k^2 d / 2), completes the identity; s already carries the minus
        // sign.
        const float c = std::cos(chirp(k)), s = -std::sin(chirp(k));
        out[k] = {a[k][0] * c - a[k][1] * s, a[k][0] * s + a[k][1] * c};
    }
    fftwf_destroy_plan(fa);
    fftwf_destroy_plan(fh);
    fftwf_destroy_plan(back);
    fftwf_free(a);
    fftwf_free(h);
}

// The draws k of a run's signals, k / 32767 each sample: the real signal
// takes the first L, a complex signal's imaginary parts the next L.
std::vector<int> accuracy_draws(int64_t n) {
    std::vector<int> k(static_cast<size_t>(n));
    // Seeding anew on each call makes the first L of 2 L draws equal to a call for L alone.
    // accuracy_rows depends on this: its complex signals reuse the real signal's reference for
    // their real parts.
    srand(signal_seed);
    for (int &v : k) v = draw_15bit();
    return k;
}

}  // namespace

std::vector<double> accuracy_signal(int64_t L) {
    const std::vector<int> k = accuracy_draws(L);
    std::vector<double> f(static_cast<size_t>(L));
    for (size_t n = 0; n < f.size(); ++n) f[n] = double(k[n]) / 32767.0;
    return f;
}

std::vector<int64_t> large_grid_points(int64_t M) {
    std::vector<int64_t> a(static_cast<size_t>(M));
    for (int64_t m = 0; m < M; ++m)
        a[size_t(m)] = large_grid.a + int64_t((__int128)m * large_grid.b % large_grid.q);
    return a;
}

std::vector<double> points_near_zero(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    // Starting from i + 1 keeps 0 itself out. The set spreads as M grows: at M = 250000 the last
    // point is already 0.25.
    for (int64_t i = 0; i < M; ++i) p[size_t(i)] = 1e-6 * double(i + 1);
    return p;
}

std::vector<double> points_near_half(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    // Rounding in these values does no harm, because transforms and reference receive the same
    // stored doubles.
    for (int64_t i = 0; i < M; ++i) p[size_t(i)] = 0.5 - 1e-6 * double(i + 1);
    return p;
}

bool accuracy_rows(int64_t L, int64_t M, int threads, const char *scipy_peer,
                   std::vector<accuracy_row> *rows, std::string *error) {
    std::vector<double> programs_points(static_cast<size_t>(M));
    fill_gga_points_d(programs_points.data(), M);
    const std::vector<double> near_zero = points_near_zero(M), near_half = points_near_half(M);
    const std::vector<const std::vector<double> *> point_sets = {&programs_points, &near_zero,
                                                                 &near_half};

    // The signals, of one run of draws: the real signal f takes the first L
    // (as accuracy_signal), a complex signal's real parts are f and its
    // imaginary parts g the next L draws; float signals are the same draws
    // k / 32767 in float (as the programs fill them), exact in double, so
    // that the same exact sums serve.
    const std::vector<int> k = accuracy_draws(2 * L);
    std::vector<double> f(static_cast<size_t>(L)), g(static_cast<size_t>(L)),
        fs_d(static_cast<size_t>(L)), gs_d(static_cast<size_t>(L));
    std::vector<float> fs(static_cast<size_t>(L));
    std::vector<complex_d> fc(static_cast<size_t>(L));
    std::vector<complex_s> fcs(static_cast<size_t>(L));
    for (size_t n = 0; n < size_t(L); ++n) {
        f[n] = double(k[n]) / 32767.0;
        g[n] = double(k[size_t(L) + n]) / 32767.0;
        fs[n] = float(k[n]) / 32767.0f;
        fs_d[n] = fs[n];
        gs_d[n] = float(k[size_t(L) + n]) / 32767.0f;
        fc[n] = {f[n], g[n]};
        fcs[n] = {fs[n], float(gs_d[n])};
    }

    // The exact values and the yardsticks' shifts: one pass over the
    // samples per transform and point set, for both pairs of signals (pair
    // 0 in double, pair 1 in float).
    const exact::signal_pair pairs[2] = {{f.data(), g.data(), false},
                                         {fs_d.data(), gs_d.data(), true}};
    std::vector<exact::pair_sums> chzt_sums(size_t(2 * M));
    exact::chzt_exact(pairs, 2, L, accuracy_angular_step, accuracy_start_angle, M, chzt_sums.data(),
                      threads);
    std::vector<std::vector<exact::pair_sums>> gga_sums;
    for (const std::vector<double> *p : point_sets) {
        gga_sums.emplace_back(size_t(2 * M));
        exact::gga_exact(pairs, 2, L, p->data(), M, gga_sums.back().data(), threads);
    }
    // The grids' exact values from their numerators reduced in integers:
    // the programs' grid once for each distinct fraction of its chirp Z's
    // outputs (k mod 100) and its Goertzel's points ((i + 10) mod 100), the
    // large grid's chirp Z and Goertzel at the same fractions.
    const int64_t q = programs_grid.q;
    const std::vector<int64_t> chzt_numerators =
        exact::chzt_grid_numerators(programs_grid.a, programs_grid.b, q, M);
    std::vector<int64_t> grid_points(static_cast<size_t>(M));
    fill_gga_grid_points(grid_points.data(), M);
    std::vector<int64_t> index_of(static_cast<size_t>(q), -1), fractions;
    const std::vector<int64_t> *const numerator_lists[] = {&chzt_numerators, &grid_points};
    for (const std::vector<int64_t> *list : numerator_lists)
        for (const int64_t c : *list) {
            const int64_t r = c % q;
            if (index_of[size_t(r)] < 0) {
                index_of[size_t(r)] = int64_t(fractions.size());
                fractions.push_back(r);
            }
        }
    const int64_t nf = int64_t(fractions.size());
    std::vector<exact::pair_sums> fraction_sums(size_t(2 * nf));
    exact::grid_exact(pairs, 2, L, fractions.data(), nf, q, fraction_sums.data(), threads);
    // The sums of a list of numerators of the programs' grid, in its order.
    auto programs_grid_sums = [&](const std::vector<int64_t> &list) {
        std::vector<exact::pair_sums> sums(size_t(2 * M));
        for (int p = 0; p < 2; ++p)
            for (int64_t i = 0; i < M; ++i)
                sums[size_t(p * M + i)] =
                    fraction_sums[size_t(p * nf + index_of[size_t(list[size_t(i)] % q)])];
        return sums;
    };
    const std::vector<exact::pair_sums> chzt_grid_sums = programs_grid_sums(chzt_numerators);
    const std::vector<exact::pair_sums> gga_grid_sums = programs_grid_sums(grid_points);
    const std::vector<int64_t> large_points = large_grid_points(M);
    std::vector<exact::pair_sums> large_sums(size_t(2 * M));
    exact::grid_exact(pairs, 2, L, large_points.data(), M, large_grid.q, large_sums.data(),
                      threads);

    // Per precision (0 double, 1 float), real and complex.
    const reference chzt_real[2] = {real_reference(chzt_sums, 0, M),
                                    real_reference(chzt_sums, 1, M)};
    const reference chzt_complex[2] = {complex_reference(chzt_sums, 0, M),
                                       complex_reference(chzt_sums, 1, M)};
    std::vector<reference> gga_real[2], gga_complex[2];
    for (int p = 0; p < 2; ++p)
        for (const std::vector<exact::pair_sums> &sums : gga_sums) {
            gga_real[p].push_back(real_reference(sums, p, M));
            gga_complex[p].push_back(complex_reference(sums, p, M));
        }
    // The grids' per precision and real or complex: [programs' chirp Z,
    // programs' Goertzel, large grid].
    const std::vector<exact::pair_sums> *const grid_sums[] = {&chzt_grid_sums, &gga_grid_sums,
                                                              &large_sums};
    std::vector<reference> grid_real[2], grid_complex[2];
    for (int p = 0; p < 2; ++p)
        for (const std::vector<exact::pair_sums> *sums : grid_sums) {
            grid_real[p].push_back(real_reference(*sums, p, M));
            grid_complex[p].push_back(complex_reference(*sums, p, M));
        }

    std::vector<complex_d> got(static_cast<size_t>(M));
    auto add = [&](const char *name, const reference &ref) {
        rows->push_back(errors_of(name, L, got.data(), ref, M));
    };
    auto fail = [&](const std::string &why) {
        *error = why;
        return false;
    };
    auto refused = [&](const char *call) {
        return fail(std::string("the library refused ") + call);
    };

    // The library.
    for (int option : {1, 0}) {
        if (!library_chzt(f.data(), L, M, option, got.data()))
            return refused(option == 1 ? "the chirp Z-transform (option 1)"
                                       : "the chirp Z-transform (option 0)");
        add(option == 1 ? "zarnix_chzt_opt1" : "zarnix_chzt_opt0", chzt_real[0]);
    }
    if (!library_gga_plan(f.data(), L, programs_points.data(), M, got.data()))
        return refused("the planned Goertzel");
    add("zarnix_gga_plan", gga_real[0][0]);
    if (gga_d(f.data(), programs_points.data(), L, 1, M, got.data()) != 0)
        return refused("the direct Goertzel");
    add("zarnix_gga", gga_real[0][0]);
    if (!library_gga_plan(f.data(), L, near_zero.data(), M, got.data()))
        return refused("the planned Goertzel near 0");
    add("zarnix_gga_plan_near_0", gga_real[0][1]);
    if (!library_gga_plan(f.data(), L, near_half.data(), M, got.data()))
        return refused("the planned Goertzel near 1/2");
    add("zarnix_gga_plan_near_half", gga_real[0][2]);

    // The other sample types.
    for (int option : {1, 0}) {
        const std::string name = option == 1 ? "zarnix_chzt_opt1" : "zarnix_chzt_opt0";
        if (!library_chzt(fc.data(), L, M, option, got.data()))
            return refused("the chirp Z-transform of complex doubles");
        add((name + "_cd").c_str(), chzt_complex[0]);
        if (!library_chzt(fs.data(), L, M, option, got.data()))
            return refused("the chirp Z-transform of floats");
        add((name + "_s").c_str(), chzt_real[1]);
        if (!library_chzt(fcs.data(), L, M, option, got.data()))
            return refused("the chirp Z-transform of complex floats");
        add((name + "_cs").c_str(), chzt_complex[1]);
    }
    const char *const set_names[] = {"", "_near_0", "_near_half"};
    for (size_t i = 0; i < point_sets.size(); ++i) {
        const double *p = point_sets[i]->data();
        const std::string tail = set_names[i];
        if (!library_gga_plan(fc.data(), L, p, M, got.data()))
            return refused("the planned Goertzel of complex doubles");
        add(("zarnix_gga_plan_cd" + tail).c_str(), gga_complex[0][i]);
        if (!library_gga_plan(fs.data(), L, p, M, got.data()))
            return refused("the planned Goertzel of floats");
        add(("zarnix_gga_plan_s" + tail).c_str(), gga_real[1][i]);
        if (!library_gga_plan(fcs.data(), L, p, M, got.data()))
            return refused("the planned Goertzel of complex floats");
        add(("zarnix_gga_plan_cs" + tail).c_str(), gga_complex[1][i]);
    }

    // The grid plans, against the exact grids: the programs' grid (folded
    // once L is long) and the large one (never folded), each transform of
    // every sample type; the direct Goertzel on the programs' grid; and the
    // plans of reals on the doubles nearest the programs' grid (the step
    // 2 pi / 100 rounded and start 0, the points (i + 10) / 100.0), whose
    // phases drift from the grid's by n times the rounding.
    struct grid_rows {
        const char *name;
        bool chzt;
        const accuracy_grid *grid;
        const int64_t *points;
        size_t which;  // the reference: grid_real[p][which]
    };
    const grid_rows grids[] = {
        {"zarnix_chzt_grid", true, &programs_grid, nullptr, 0},
        {"zarnix_chzt_grid_large_q", true, &large_grid, nullptr, 2},
        {"zarnix_gga_grid", false, &programs_grid, grid_points.data(), 1},
        {"zarnix_gga_grid_large_q", false, &large_grid, large_points.data(), 2},
    };
    for (const grid_rows &g : grids) {
        auto run = [&](const auto *signal) {
            return g.chzt ? library_chzt_grid(signal, L, M, *g.grid, got.data())
                          : library_gga_grid(signal, L, g.points, M, g.grid->q, got.data());
        };
        for (const std::string t : {"", "_cd", "_s", "_cs"}) {
            const int p = t == "_s" || t == "_cs" ? 1 : 0;
            const bool ok = t.empty()    ? run(f.data())
                            : t == "_cd" ? run(fc.data())
                            : t == "_s"  ? run(fs.data())
                                         : run(fcs.data());
            const std::string name = g.name + t;
            if (!ok) return refused(name.c_str());
            add(name.c_str(),
                t == "_cd" || t == "_cs" ? grid_complex[p][g.which] : grid_real[p][g.which]);
        }
    }
    if (gga_grid_d(f.data(), grid_points.data(), q, L, 1, M, got.data()) != 0)
        return refused("the direct Goertzel on the grid");
    add("zarnix_gga_grid_direct", grid_real[0][1]);
    if (!library_chzt(f.data(), L, M, 1, got.data(), 0.0))
        return refused("the chirp Z-transform near the grid");
    add("zarnix_chzt_opt1_near_grid", grid_real[0][0]);
    std::vector<double> nearest(static_cast<size_t>(M));
    for (int64_t i = 0; i < M; ++i) nearest[size_t(i)] = double(i + 10) / 100.0;
    if (!library_gga_plan(f.data(), L, nearest.data(), M, got.data()))
        return refused("the planned Goertzel near the grid");
    add("zarnix_gga_plan_near_grid", grid_real[0][1]);

    // The peers, not the library, each read against the yardstick of the
    // precision it computes in; in float, the same methods as they are
    // commonly written in float.
    for (size_t i = 0; i < point_sets.size(); ++i) {
        textbook_goertzel(fs.data(), L, point_sets[i]->data(), M, got.data());
        add(("peer_gga_textbook_s" + std::string(set_names[i])).c_str(), gga_real[1][i]);
    }
    for (size_t i = 0; i < point_sets.size(); ++i) {
        textbook_goertzel(f.data(), L, point_sets[i]->data(), M, got.data());
        add(("peer_gga_textbook" + std::string(set_names[i])).c_str(), gga_real[0][i]);
    }
    // FFTW estimates: measuring the FFT would take most of a run.
    common_chzt chzt;
    if (!make_common_chzt(L, M, accuracy_angular_step, accuracy_start_angle, FFTW_ESTIMATE, &chzt))
        return fail("FFTW refused the common chirp Z-transform");
    run_common_chzt(chzt, f.data(), got.data());
    free_common_chzt(&chzt);
    add("peer_chzt_common", chzt_real[0]);
#if defined(ZARNIX_HAVE_DFT_MATRIX)
    const int64_t table_bytes = dft_table_bytes(L, M);
    std::vector<double> table;
    if (table_bytes <= physical_memory_bytes() / 2) {
        table.resize(size_t(table_bytes / 8));
        fill_dft_table(L, M, accuracy_angular_step, accuracy_start_angle, table.data());
        run_dft_matrix(table.data(), L, M, f.data(), got.data());
        add("peer_dft_matrix", chzt_real[0]);
    } else {
        fprintf(stderr,
                "zarnix_accuracy: the DFT matrix's table (%lld bytes) is beyond half the "
                "memory: its row is left out\n",
                (long long)table_bytes);
    }
#endif
    if (scipy_peer != nullptr) {
        std::string why;
        if (!run_values_program(scipy_peer, f.data(), L, M, got.data(), &why))
            return fail(std::string("the SciPy peer: ") + why);
        add("peer_chzt_scipy", chzt_real[0]);
    }
    common_chzt_s(fs.data(), L, accuracy_angular_step, accuracy_start_angle, M, got.data());
    add("peer_chzt_common_s", chzt_real[1]);
    return true;
}
