// zarnix_accuracy: its exact reference against __float128 sums, its rows
// (the library's bounds, the common ways' losses) and its command line.
#include <gtest/gtest.h>
#include "quad_float.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "accuracy_rows.h"
#include "exact_reference.h"
#include "test_signals.h"
#include "zarnix.h"

namespace {

// 2 pi rounded to __float128, and what that leaves out.
const quad two_pi_q =
    strtoflt128("6.28318530717958647692528676655900576839433879875021164194988918", nullptr);
const quad two_pi_rest_q = strtoflt128("1.734362026024756204959408805208670393752e-34", nullptr);

// Where the exact reference is compared with __float128 sums, its relative
// difference must be below this: eleven orders below double's rounding.
constexpr double reference_tolerance = 1e-27;

quad value_of(exact::dd x) { return (quad)x.hi + (quad)x.lo; }

// fmaq, leaving the thread's SSE control register as it was. libquadmath's
// fmaq rounds toward zero inside and restores the environment with
// fesetenv, which in MinGW-w64's runtime restores the x87 control word but
// not the SSE one: double arithmetic and __float128's software arithmetic,
// which both follow the SSE rounding mode, would then round toward zero for
// the rest of the thread.
quad fma_q(quad a, quad b, quad c) {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned csr = _mm_getcsr();
    const quad r = fmaq(a, b, c);
    _mm_setcsr(csr);
    return r;
#else
    return fmaq(a, b, c);
#endif
}

// x minus its nearest multiple q of 2 pi, x exact: fmaq takes q times the
// rounded 2 pi away with one rounding, q times the rest after.
quad reduce_q(quad x) {
    const quad q = rintq(x / two_pi_q);
    return fma_q(-q, two_pi_q, x) - q * two_pi_rest_q;
}

// The chirp Z phase n (o + k d) in __float128, its products exact there.
quad chzt_phase_q(int64_t n, int64_t k, double d, double o) {
    return reduce_q((quad)n * o) + reduce_q((quad)(n * k) * d);
}

// The Goertzel phase 2 pi (p n mod 1) in __float128; p n is exact there.
quad gga_phase_q(double p, int64_t n) { return two_pi_q * fmodq((quad)p * (quad)n, 1); }

// The grid phase 2 pi (n c mod q) / q in __float128, n c exact there (|n c|
// below 2^113) and fmodq exact.
quad grid_phase_q(int64_t n, int64_t c, int64_t q) {
    quad r = fmodq((quad)n * (quad)c, (quad)q);
    if (r < 0) r += q;
    return two_pi_q * (r / q);
}

// Largest |got - want| / |want| over the outputs, __float128 want.
template <class Phase>
double sum_error_q(const std::vector<double> &f, const exact::ddc &got, const Phase &phase) {
    quad re = 0, im = 0;
    for (size_t n = 0; n < f.size(); ++n) {
        const quad a = phase(int64_t(n));
        re += f[n] * cosq(a);
        im -= f[n] * sinq(a);
    }
    const quad dr = value_of(got.re) - re, di = value_of(got.im) - im;
    return double(sqrtq((dr * dr + di * di) / (re * re + im * im)));
}

// cos and sin of the chirp Z phase at sizes up to the default sweep's, and
// of the Goertzel phase up to L = 2^31 - 1, against __float128.
TEST(ExactReference, PhasesMatchFloat128) {
    const double d = accuracy_angular_step, o = accuracy_start_angle;
    const int64_t ns[] = {0, 1, 2, 3, 25, 255, 256, 100000, 1048575};
    const int64_t ks[] = {0, 1, 7, 99, 1023};
    for (int64_t n : ns)
        for (int64_t k : ks)
            for (double dd_ : {d, -2.5}) {
                exact::dd c, s;
                exact::dd_sincos(exact::chzt_phase(n, k, dd_, o), &c, &s);
                const quad a = chzt_phase_q(n, k, dd_, o);
                EXPECT_LT(double(fabsq(value_of(c) - cosq(a))), 1e-30) << n << " " << k;
                EXPECT_LT(double(fabsq(value_of(s) - sinq(a))), 1e-30) << n << " " << k;
            }
    const double points[] = {0.1,  0.11,          1e-6, 0.5 - 1e-6, 0.5,
                             0.25, 0.125 + 1e-17, -0.3, 3.75,       0.99999};
    const int64_t gns[] = {0, 1, 7, 256, 65536, 1048575, 2147483647};
    for (double p : points)
        for (int64_t n : gns) {
            exact::dd c, s;
            exact::dd_sincos(exact::radians_of_turns(exact::gga_turns(p, n)), &c, &s);
            const quad a = gga_phase_q(p, n);
            EXPECT_LT(double(fabsq(value_of(c) - cosq(a))), 1e-30) << p << " " << n;
            EXPECT_LT(double(fabsq(value_of(s) - sinq(a))), 1e-30) << p << " " << n;
        }
}

// The grid phases, reduced in integers, against __float128 at numerators and
// denominators up to 64 bits, negative numerators, and n c past 2^63.
TEST(ExactReference, GridPhasesMatchFloat128) {
    const int64_t ns[] = {0, 1, 7, 255, 256, 1048575, 2147483647};
    const int64_t cs[] = {0, 1, -1, 10, 99, large_grid.a, large_grid.b, INT64_MAX, INT64_MIN};
    const int64_t qs[] = {1, 3, 100, 1099511627791, large_grid.q, INT64_MAX};
    for (int64_t q : qs)
        for (int64_t n : ns)
            for (int64_t c : cs) {
                exact::dd co, si;
                exact::dd_sincos(exact::radians_of_turns(exact::grid_turns(n, c, q)), &co, &si);
                const quad a = grid_phase_q(n, c, q);
                EXPECT_LT(double(fabsq(value_of(co) - cosq(a))), 1e-30)
                    << n << " " << c << " " << q;
                EXPECT_LT(double(fabsq(value_of(si) - sinq(a))), 1e-30)
                    << n << " " << c << " " << q;
            }
    // A chirp Z grid's numerators a + k b, reduced as __float128 reduces them.
    const int64_t a = large_grid.a, b = large_grid.b, q = large_grid.q;
    const std::vector<int64_t> c = exact::chzt_grid_numerators(a, b, q, 1000);
    for (int64_t k : {0, 1, 2, 999}) {
        quad r = fmodq((quad)a + (quad)k * b, (quad)q);
        if (r < 0) r += q;
        EXPECT_EQ(c[size_t(k)], int64_t(r)) << k;
    }
}

// The grid sums at a small and a large q, a length that is no whole number
// of blocks, against __float128 direct sums.
TEST(ExactReference, GridSumsMatchFloat128) {
    const int64_t L = 3001;
    const std::vector<double> f = uniform_signal(L, 7);
    const exact::signal_pair alone = {f.data(), nullptr, false};
    const std::vector<int64_t> numerators = {0, 1, 37, 110, large_grid.a, large_grid.b};
    for (int64_t q : {programs_grid.q, large_grid.q}) {
        std::vector<exact::pair_sums> got(numerators.size());
        exact::grid_exact(&alone, 1, L, numerators.data(), int64_t(numerators.size()), q,
                          got.data(), 3);
        for (size_t i = 0; i < numerators.size(); ++i) {
            const double e = sum_error_q(
                f, got[i].x, [&](int64_t n) { return grid_phase_q(n, numerators[i], q); });
            EXPECT_LT(e, reference_tolerance) << numerators[i] << " / " << q;
        }
    }
}

// The __float128 phases leave this thread rounding to nearest, in double
// and in __float128: 1 + 0.75 ulp comes to 1 + ulp only rounding to nearest
// or up, -1 - 0.75 ulp to -1 - ulp only to nearest or down.
TEST(ExactReference, Float128PhasesKeepRoundingToNearest) {
    EXPECT_GT(double(fabsq(chzt_phase_q(1048575, 1023, -2.5, accuracy_start_angle))), 0);
    volatile double one = 1, part = 0x1.8p-53;
    EXPECT_EQ(one + part, 1 + 0x1p-52);
    EXPECT_EQ(-one - part, -1 - 0x1p-52);
    const quad ulp_q = 0x1p-112;
    volatile quad one_q = 1, part_q = 0x1.8p-113;
    EXPECT_TRUE(one_q + part_q == 1 + ulp_q);
    EXPECT_TRUE(-one_q - part_q == -1 - ulp_q);
    EXPECT_EQ(double(one_q + (quad)part), 1 + 0x1p-52);
}

// The chirp Z sums, a length that is no whole number of blocks, against
// __float128 direct sums, for the programs' reals and for others.
TEST(ExactReference, ChirpZSumsMatchFloat128) {
    const int64_t L = 3001, K = 100;
    const std::vector<double> f = uniform_signal(L, 1);
    for (const auto &[d, o] :
         {std::pair{accuracy_angular_step, accuracy_start_angle}, std::pair{1.234567, -3.7}}) {
        std::vector<exact::ddc> got(static_cast<size_t>(K));
        exact::chzt_exact(f.data(), L, d, o, K, got.data(), 3);
        for (int64_t k : {0, 1, 37, 99}) {
            const double e =
                sum_error_q(f, got[size_t(k)], [&](int64_t n) { return chzt_phase_q(n, k, d, o); });
            EXPECT_LT(e, reference_tolerance) << "d " << d << " k " << k;
        }
    }
}

TEST(ExactReference, GoertzelSumsMatchFloat128) {
    const int64_t L = 3001;
    const std::vector<double> f = uniform_signal(L, 2);
    const std::vector<double> points = {0.1, 0.37, 1e-6, 0.5 - 1e-6, 0.5, 0.0, -0.3, 3.25};
    std::vector<exact::ddc> got(points.size());
    exact::gga_exact(f.data(), L, points.data(), int64_t(points.size()), got.data(), 3);
    for (size_t m = 0; m < points.size(); ++m) {
        const double e =
            sum_error_q(f, got[m], [&](int64_t n) { return gga_phase_q(points[m], n); });
        EXPECT_LT(e, reference_tolerance) << "point " << points[m];
    }
}

// A long signal: the exact phase restarts at every block, far from 0.
TEST(ExactReference, LongSumsMatchFloat128) {
    const int64_t L = 40000;
    const std::vector<double> f = uniform_signal(L, 3);
    std::vector<exact::ddc> got(2);
    exact::chzt_exact(f.data(), L, accuracy_angular_step, accuracy_start_angle, 2, got.data(), 2);
    EXPECT_LT(sum_error_q(f, got[1],
                          [&](int64_t n) {
                              return chzt_phase_q(n, 1, accuracy_angular_step,
                                                  accuracy_start_angle);
                          }),
              reference_tolerance);
    const double p = 0.1234567;
    exact::gga_exact(f.data(), L, &p, 1, got.data(), 1);
    EXPECT_LT(sum_error_q(f, got[0], [&](int64_t n) { return gga_phase_q(p, n); }),
              reference_tolerance);
}

// The outputs do not depend on how many threads share them.
TEST(ExactReference, SameBitsOnAnyNumberOfThreads) {
    const int64_t L = 1000, K = 13;
    const std::vector<double> f = uniform_signal(L, 4);
    std::vector<exact::ddc> one(static_cast<size_t>(K)), many(static_cast<size_t>(K));
    exact::chzt_exact(f.data(), L, accuracy_angular_step, accuracy_start_angle, K, one.data(), 1);
    exact::chzt_exact(f.data(), L, accuracy_angular_step, accuracy_start_angle, K, many.data(), 5);
    for (int64_t k = 0; k < K; ++k) {
        EXPECT_EQ(one[size_t(k)].re.hi, many[size_t(k)].re.hi);
        EXPECT_EQ(one[size_t(k)].re.lo, many[size_t(k)].re.lo);
        EXPECT_EQ(one[size_t(k)].im.hi, many[size_t(k)].im.hi);
        EXPECT_EQ(one[size_t(k)].im.lo, many[size_t(k)].im.lo);
    }
}

// The yardstick's shifts, sum_n (round(t_n) - t_n) with each part of each
// term rounded once, against the same sums of terms formed in __float128
// and rounded from there, for a real and a complex signal in double and in
// float; and the pairs' exact sums are the one-signal calls' bits.
TEST(ExactReference, RoundingShiftsMatchFloat128) {
    const int64_t L = 2000, K = 40;
    const std::vector<double> x = uniform_signal(L, 5), y = uniform_signal(L, 6);
    std::vector<double> xs(x.size()), ys(y.size());
    for (size_t n = 0; n < x.size(); ++n) xs[n] = float(x[n]), ys[n] = float(y[n]);
    const exact::signal_pair pairs[2] = {{x.data(), y.data(), false}, {xs.data(), ys.data(), true}};
    const double d = accuracy_angular_step, o = accuracy_start_angle, point = 0.1234567;
    std::vector<exact::pair_sums> chzt(2 * K), gga(2);
    exact::chzt_exact(pairs, 2, L, d, o, K, chzt.data(), 3);
    exact::gga_exact(pairs, 2, L, &point, 1, gga.data(), 1);

    // sum_n (round(t_n) - t_n) for the terms (a[n] + i b[n]) exp(-i phase(n)).
    auto shift_q = [&](const std::vector<double> &a, const std::vector<double> *b, bool single,
                       const auto &phase) {
        quad re = 0, im = 0;
        auto round_q = [&](quad t) { return single ? (quad)(float)t - t : (quad)(double)t - t; };
        for (size_t n = 0; n < a.size(); ++n) {
            const quad c = cosq(phase(int64_t(n))), s = -sinq(phase(int64_t(n)));
            const quad bn = b == nullptr ? 0 : (*b)[n];
            re += round_q(a[n] * c - bn * s);
            im += round_q(a[n] * s + bn * c);
        }
        return std::pair{re, im};
    };
    auto expect_near = [](exact::cd got, std::pair<quad, quad> want, const char *what, int64_t k) {
        const double wr = double(want.first), wi = double(want.second);
        const double size = std::hypot(wr, wi), off = std::hypot(got.re - wr, got.im - wi);
        EXPECT_GT(size, 0) << what << " " << k;
        EXPECT_LT(off, 1e-9 * size) << what << " " << k << ": " << got.re << " " << wr;
    };
    for (int p = 0; p < 2; ++p) {
        const std::vector<double> &a = p == 0 ? x : xs, &b = p == 0 ? y : ys;
        for (int64_t k : {0, 1, 37}) {
            auto phase = [&](int64_t n) { return chzt_phase_q(n, k, d, o); };
            const exact::pair_sums &got = chzt[size_t(p * K + k)];
            expect_near(got.x_rounding, shift_q(a, nullptr, p == 1, phase), "chirp Z x", k);
            expect_near(got.xy_rounding, shift_q(a, &b, p == 1, phase), "chirp Z x + i y", k);
        }
        auto phase = [&](int64_t n) { return gga_phase_q(point, n); };
        expect_near(gga[size_t(p)].x_rounding, shift_q(a, nullptr, p == 1, phase), "Goertzel x", p);
        expect_near(gga[size_t(p)].xy_rounding, shift_q(a, &b, p == 1, phase), "Goertzel x + i y",
                    p);
    }
    // Float terms of these signals shift their sums by far more than double
    // ones.
    EXPECT_GT(std::hypot(chzt[K].x_rounding.re, chzt[K].x_rounding.im),
              1e6 * std::hypot(chzt[0].x_rounding.re, chzt[0].x_rounding.im));

    std::vector<exact::ddc> alone(static_cast<size_t>(K));
    exact::chzt_exact(y.data(), L, d, o, K, alone.data(), 2);
    for (int64_t k = 0; k < K; ++k) {
        const exact::ddc &a = alone[size_t(k)], &b = chzt[size_t(k)].y;
        EXPECT_TRUE(a.re.hi == b.re.hi && a.re.lo == b.re.lo && a.im.hi == b.im.hi &&
                    a.im.lo == b.im.lo)
            << k;
    }
}

std::map<std::string, accuracy_row> rows_by_name(int64_t L, int64_t M) {
    std::vector<accuracy_row> rows;
    std::string error;
    EXPECT_TRUE(accuracy_rows(L, M, exact::available_threads(), nullptr, &rows, &error)) << error;
    std::map<std::string, accuracy_row> by_name;
    for (const accuracy_row &r : rows) {
        EXPECT_EQ(r.L, L);
        EXPECT_EQ(r.points, M);
        EXPECT_GE(r.worst, 0);
        EXPECT_LT(r.worst, M);
        EXPECT_LE(r.rel_l2, r.max_rel) << r.name;
        EXPECT_GT(r.yardstick_rel_l2, 0) << r.name;
        EXPECT_TRUE(std::isfinite(r.yardstick_rel_l2)) << r.name;
        by_name[r.name] = r;
    }
    return by_name;
}

// The library's rows with their bounds at L = 2^16 and 100 points:
// relative L2 and the largest error of one output. Double signals, real
// and complex, within a few double epsilons; float ones within about 16
// float epsilons in L2 at the programs' points (2.3e-8 to 3.1e-8 here), 32
// near 0 and 1/2: the Goertzel recurrences run in float, and points near
// 1/2 came to 1.006e-6 on the Windows runtime's signal (5.5e-7 here, 8.2e-7
// near 0).
// The third bound is on rel_l2 over the yardstick, the error of the same
// sums with each term rounded once. Measured at L = 2^16 and 100 points,
// and at L = 997 and 7 points, on this signal and on the Windows runtime's
// (its rand's draws): the chirp Z rows up to 5.4 times it, the Goertzel at
// the programs' points up to 39, near 1/2 up to 21 (float, Windows; 10
// here), near 0 up to 271 in double and 1930 in float (there the outputs
// are sums of nearly equal terms, which the terms' own rounding hardly
// moves, so the recurrence's rounding is what shows); the bounds are about
// three times those.
struct bounded_row {
    const char *name;
    double rel_l2;
    double max_rel;
    double times_yardstick;
};
const bounded_row library_rows[] = {
    {"zarnix_chzt_opt1", 2e-15, 1e-12, 16},
    {"zarnix_chzt_opt0", 2e-15, 1e-12, 16},
    {"zarnix_chzt_opt1_cd", 2e-15, 1e-12, 16},
    {"zarnix_chzt_opt0_cd", 2e-15, 1e-12, 16},
    {"zarnix_chzt_opt1_s", 2e-6, 1e-4, 16},
    {"zarnix_chzt_opt0_s", 2e-6, 1e-4, 16},
    {"zarnix_chzt_opt1_cs", 2e-6, 1e-4, 16},
    {"zarnix_chzt_opt0_cs", 2e-6, 1e-4, 16},
    {"zarnix_gga_plan", 2e-15, 1e-12, 100},
    {"zarnix_gga", 2e-15, 1e-12, 100},
    {"zarnix_gga_plan_near_0", 2e-15, 1e-12, 800},
    {"zarnix_gga_plan_near_half", 2e-15, 1e-12, 60},
    {"zarnix_gga_plan_cd", 2e-15, 1e-12, 100},
    {"zarnix_gga_plan_cd_near_0", 2e-15, 1e-12, 800},
    {"zarnix_gga_plan_cd_near_half", 2e-15, 1e-12, 60},
    {"zarnix_gga_plan_s", 1e-6, 1e-4, 100},
    {"zarnix_gga_plan_s_near_0", 2e-6, 1e-4, 6000},
    {"zarnix_gga_plan_s_near_half", 2e-6, 1e-4, 60},
    {"zarnix_gga_plan_cs", 1e-6, 1e-4, 100},
    {"zarnix_gga_plan_cs_near_0", 2e-6, 1e-4, 6000},
    {"zarnix_gga_plan_cs_near_half", 2e-6, 1e-4, 60},
    // The grid plans against the exact grids: relative L2 at most 1e-15 in
    // double and 1e-6 in float, at the programs' grid (folded at this L)
    // and at one of q past L (never folded). The programs' grid has the
    // signal's sum among its outputs (k = 0 of the chirp Z, point 1 of the
    // Goertzel), whose terms are exact, so its yardstick is small: the rows
    // came to 0.5 to 33 times it (here and at L = 997, 7 points), the large
    // grid's to 0.6 to 5.9; the bounds are about three times those.
    {"zarnix_chzt_grid", 1e-15, 1e-12, 100},
    {"zarnix_chzt_grid_cd", 1e-15, 1e-12, 100},
    {"zarnix_chzt_grid_s", 1e-6, 1e-4, 100},
    {"zarnix_chzt_grid_cs", 1e-6, 1e-4, 100},
    {"zarnix_chzt_grid_large_q", 1e-15, 1e-12, 20},
    {"zarnix_chzt_grid_large_q_cd", 1e-15, 1e-12, 20},
    {"zarnix_chzt_grid_large_q_s", 1e-6, 1e-4, 20},
    {"zarnix_chzt_grid_large_q_cs", 1e-6, 1e-4, 20},
    {"zarnix_gga_grid", 1e-15, 1e-12, 100},
    {"zarnix_gga_grid_cd", 1e-15, 1e-12, 100},
    {"zarnix_gga_grid_s", 1e-6, 1e-4, 100},
    {"zarnix_gga_grid_cs", 1e-6, 1e-4, 100},
    {"zarnix_gga_grid_large_q", 1e-15, 1e-12, 20},
    {"zarnix_gga_grid_large_q_cd", 1e-15, 1e-12, 20},
    {"zarnix_gga_grid_large_q_s", 1e-6, 1e-4, 20},
    {"zarnix_gga_grid_large_q_cs", 1e-6, 1e-4, 20},
    {"zarnix_gga_grid_direct", 1e-15, 1e-12, 100},
};
// The plans of reals on the doubles nearest the programs' grid, against the
// exact grid: their phases drift by n times the doubles' rounding, beyond
// this at L = 2^16.
const bounded_row drift_rows[] = {
    {"zarnix_chzt_opt1_near_grid", 2e-14, 0, 0},
    {"zarnix_gga_plan_near_grid", 2e-14, 0, 0},
};
// The peers computed without reduced phases (in double, and in float as
// commonly written), with the error they exceed at that size.
const bounded_row reference_rows[] = {
    {"peer_gga_textbook", 1e-12, 0, 0},           {"peer_gga_textbook_near_0", 1e-12, 0, 0},
    {"peer_gga_textbook_near_half", 1e-12, 0, 0}, {"peer_chzt_common", 1e-12, 0, 0},
    {"peer_chzt_common_s", 1e-4, 0, 0},           {"peer_gga_textbook_s", 1e-4, 0, 0},
    {"peer_gga_textbook_s_near_0", 1e-4, 0, 0},   {"peer_gga_textbook_s_near_half", 1e-4, 0, 0},
};
// The peer with exact phases, which keeps its accuracy.
const std::vector<std::string> exact_phase_rows = {
#if defined(ZARNIX_HAVE_DFT_MATRIX)
    "peer_dft_matrix"
#endif
};
const size_t row_count = std::size(library_rows) + std::size(drift_rows) +
                         std::size(reference_rows) + exact_phase_rows.size();

// At L = 2^16 and the programs' 100 points: the library within its bounds,
// the common ways well outside them.
TEST(AccuracyRows, LibraryBoundsHoldAndCommonWaysLose) {
    const std::map<std::string, accuracy_row> rows = rows_by_name(65536, 100);
    ASSERT_EQ(rows.size(), row_count);
    for (const bounded_row &b : library_rows) {
        ASSERT_EQ(rows.count(b.name), 1u) << b.name;
        EXPECT_LE(rows.at(b.name).rel_l2, b.rel_l2) << b.name;
        EXPECT_LE(rows.at(b.name).max_rel, b.max_rel) << b.name;
        EXPECT_LE(rows.at(b.name).rel_l2, b.times_yardstick * rows.at(b.name).yardstick_rel_l2)
            << b.name;
    }
    for (const bounded_row &b : reference_rows) {
        ASSERT_EQ(rows.count(b.name), 1u) << b.name;
        EXPECT_GT(rows.at(b.name).rel_l2, b.rel_l2) << b.name;
    }
    // The drift that the grid takes away.
    for (const bounded_row &b : drift_rows) {
        ASSERT_EQ(rows.count(b.name), 1u) << b.name;
        EXPECT_GT(rows.at(b.name).rel_l2, b.rel_l2) << b.name;
    }
    // The planned and the direct call give the same values.
    EXPECT_EQ(rows.at("zarnix_gga").rel_l2, rows.at("zarnix_gga_plan").rel_l2);
    EXPECT_EQ(rows.at("zarnix_gga").worst, rows.at("zarnix_gga_plan").worst);
    EXPECT_EQ(rows.at("zarnix_gga_grid_direct").rel_l2, rows.at("zarnix_gga_grid").rel_l2);
    EXPECT_EQ(rows.at("zarnix_gga_grid_direct").max_rel, rows.at("zarnix_gga_grid").max_rel);
}

// The grid rows take both of a grid plan's ways at the size above: the
// programs' grid folds the signal into its 100 sums, the large grid does not.
TEST(AccuracyRows, GridRowsFoldAndDoNotFold) {
    for (const accuracy_grid *g : {&programs_grid, &large_grid}) {
        const chzt_plan_d plan = create_chzt_plan_grid_d(100, 65536, g->a, g->b, g->q, 1, 1);
        ASSERT_NE(plan, nullptr);
        zarnix_chzt_plan_info info{};
        ASSERT_EQ(zarnix_describe_chzt_plan_d(plan, &info), 0);
        EXPECT_EQ(info.form == ZARNIX_CHZT_FOLDED, g == &programs_grid) << g->q;
        EXPECT_EQ(info.grid, g->q);
        destroy_chzt_plan_d(plan);
    }
}

// Odd small sizes: every row is there and the library stays near double's
// rounding. With fewer points than fill the Goertzel kernels' vectors the
// library takes its few-point path, measured at 2e-14 near 1/2 (L = 997, 7
// points); the chirp Z-transform stays at 6e-16.
TEST(AccuracyRows, SmallOddSizes) {
    const std::map<std::string, accuracy_row> rows = rows_by_name(997, 7);
    ASSERT_EQ(rows.size(), row_count);
    for (const bounded_row &b : library_rows) {
        ASSERT_EQ(rows.count(b.name), 1u) << b.name;
        EXPECT_LE(rows.at(b.name).rel_l2, b.rel_l2 < 1e-12 ? 1e-13 : 1e-5) << b.name;
        EXPECT_LE(rows.at(b.name).rel_l2, b.times_yardstick * rows.at(b.name).yardstick_rel_l2)
            << b.name;
    }
    EXPECT_LE(rows.at("zarnix_chzt_opt1").rel_l2, 2e-15);
    EXPECT_LE(rows.at("zarnix_chzt_opt0").rel_l2, 2e-15);
}

#if !defined(_WIN32)
struct program_run {
    int status;
    std::string output;  // standard output and standard error together
};

// Runs the program with `args`, and `env` (NAME=VALUE words) before it;
// through the build's emulator in a cross build.
program_run run_accuracy(const std::string &args, const std::string &env = "") {
    const std::string command =
        env + ZARNIX_ACCURACY_LAUNCHER + ZARNIX_ACCURACY_PROGRAM + " " + args + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    program_run r{-1, ""};
    if (p == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The rows measure the library the program loads: a zarnix that returns
// zeros (the recording one, first on the loader's path) is off by 1, and the
// references, computed in the program, do not move.
TEST(AccuracyProgram, MeasuresTheLibraryItLoads) {
    const std::string env =
        std::string("LD_LIBRARY_PATH=") + ZARNIX_RECORDING_DIR + " ZARNIX_RECORD_LOG=/dev/null ";
    const program_run real = run_accuracy("64 3"), other = run_accuracy("64 3", env);
    ASSERT_EQ(real.status, 0) << real.output;
    ASSERT_EQ(other.status, 0) << other.output;
    std::vector<const char *> names;
    for (const bounded_row &b : library_rows) names.push_back(b.name);
    for (const bounded_row &b : drift_rows) names.push_back(b.name);
    for (const char *name : names) {
        const std::string row = std::string("\n") + name + ",64,3,";
        EXPECT_NE(other.output.find(row + "1.000000e+00,1.000000e+00,"), std::string::npos)
            << name << ": " << other.output;
        EXPECT_EQ(real.output.find(row + "1.000000e+00"), std::string::npos) << real.output;
    }
    for (const bounded_row &ref : reference_rows) {
        const std::string name = std::string("\n") + ref.name + ",";
        const size_t a = real.output.find(name), b = other.output.find(name);
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        EXPECT_EQ(real.output.substr(a, real.output.find('\n', a) - a),
                  other.output.substr(b, other.output.find('\n', b) - b));
    }
}

TEST(AccuracyProgram, BadArgumentsPrintUsage) {
    for (const char *args : {"", "1024", "1024 0", "0 100", "-5 100", "1024 100x", "x 100",
                             "1024 100 7", "2147483648 10", "1024 --frc 100"}) {
        const program_run r = run_accuracy(args);
        EXPECT_EQ(r.status, 1) << "'" << args << "'";
        EXPECT_NE(r.output.find("usage: zarnix_accuracy L POINTS [--force]"), std::string::npos)
            << "'" << args << "': " << r.output;
    }
}

TEST(AccuracyProgram, RefusesWhatWouldTakeTooLong) {
    const program_run r = run_accuracy("2147483647 1000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("would take"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--force"), std::string::npos) << r.output;
}

TEST(AccuracyProgram, PrintsOneRowPerTransform) {
    for (const char *args : {"300 5", "--force 300 5"}) {
        const program_run r = run_accuracy(args);
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::string> lines;
        for (size_t a = 0, b; (b = r.output.find('\n', a)) != std::string::npos; a = b + 1)
            lines.push_back(r.output.substr(a, b - a));
        ASSERT_EQ(lines.size(), 1 + row_count);
        EXPECT_EQ(lines[0],
                  "name,L,points,rel_l2_error,max_rel_error,worst_index,yardstick_rel_l2");
        for (size_t i = 1; i < lines.size(); ++i) {
            char name[64];
            long long L, points, worst;
            double l2, mx, yardstick;
            int end = 0;
            ASSERT_EQ(sscanf(lines[i].c_str(), "%63[a-z_0-9],%lld,%lld,%lg,%lg,%lld,%lg%n", name,
                             &L, &points, &l2, &mx, &worst, &yardstick, &end),
                      7)
                << lines[i];
            EXPECT_EQ(size_t(end), lines[i].size()) << lines[i];
            EXPECT_EQ(L, 300);
            EXPECT_EQ(points, 5);
            EXPECT_LE(l2, mx);
            EXPECT_GT(yardstick, 0) << lines[i];
        }
    }
}
#endif

}  // namespace
