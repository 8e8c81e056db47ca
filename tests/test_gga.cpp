// Goertzel transforms against a long double reference whose phases are
// reduced exactly, each test on every instruction set (skipped by name where
// the processor lacks it); the planned and the direct call must agree bit
// for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gga_internal.h"
#include "gga_reference.h"
#include "reference_cache.h"
#include "test_signals.h"
#include "zarnix.h"

namespace {

enum class pts { suite, near0, near_half, outside, one_class, above_zero, below_half };

std::vector<double> points(pts kind, int64_t M) {
    // Values near 0 and 1/2, on the folding edge 1/4, and far outside [0, 1).
    static const double near0[] = {0.0,    1e-9,  -3e-7,       1e-4, 0.999999,
                                   -1e-12, 0.003, 1.0 - 1e-15, 2e-6, -0.01};
    static const double near_half[] = {0.5,          0.5 - 1e-9, 0.4999, -0.5 + 3e-7, 0.25,
                                       0.25 + 1e-15, 0.2499999,  0.75,   1.5 - 1e-6,  0.49};
    static const double outside[] = {
        -3.3,      7.123,      1e6 + 0.37, 4503599627370497.0, -1.1529215046068470e18, -0.75,
        1e9 + 0.5, 123.456789, -0.1,       2.0 + 1e-10};
    std::vector<double> p(static_cast<size_t>(M));
    for (int64_t i = 0; i < M; ++i) {
        const size_t k = size_t(i % 10);
        switch (kind) {
            case pts::suite:
                p[size_t(i)] = double(i) / 100.0 + 0.1;
                break;
            case pts::near0:
                p[size_t(i)] = near0[k] + 0.01 * double(i / 10);
                break;
            case pts::near_half:
                p[size_t(i)] = near_half[k] + 0.01 * double(i / 10);
                break;
            case pts::outside:
                p[size_t(i)] = outside[k] + 0.37 * double(i / 10);
                break;
            // All plain at the strides that 1 and 20 points get from every
            // kernel set (|frac(p R)| near 0.2, 0.3 or 0.4): groups of plain
            // vectors only.
            case pts::one_class:
                p[size_t(i)] = 0.3 + 1e-4 * double(i);
                break;
            // The accuracy tool's points near 0 and near 1/2.
            case pts::above_zero:
                p[size_t(i)] = 1e-6 * double(i + 1);
                break;
            case pts::below_half:
                p[size_t(i)] = 0.5 - 1e-6 * double(i + 1);
                break;
        }
    }
    return p;
}

// Relative L2 error of out against the reference over all W blocks, and the
// largest error of one value relative to the L2 norm of its signal (or to the
// value, if larger).
struct errors {
    double rel_l2;
    double worst_point;
};

// The reference of the L samples at x, whose signal_id is `id`, at point p:
// computed once in the process.
cld cached_reference(int id, const double *x, int64_t L, double p) {
    using namespace reference_cache;
    const std::pair<int, uint64_t> key{id, bits(p)};
    return once<std::pair<int, uint64_t>, cld>(key, [&] { return reference(x, L, p); });
}

// A complex signal is x + i y (y empty for a real one).
errors check_against_reference(const std::vector<double> &x, const std::vector<double> &p,
                               int64_t L, int64_t W, const std::vector<complex_d> &out,
                               const std::vector<double> &y = {}) {
    const int64_t M = int64_t(p.size());
    long double num = 0, den = 0;
    double worst = 0;
    for (int64_t w = 0; w < W; ++w) {
        long double energy = 0;
        for (int64_t n = 0; n < L; ++n) {
            energy += (long double)x[size_t(w * L + n)] * x[size_t(w * L + n)];
            if (!y.empty()) energy += (long double)y[size_t(w * L + n)] * y[size_t(w * L + n)];
        }
        const long double norm = std::sqrt(energy);
        const int x_id = reference_cache::signal_id(x.data() + w * L, L);
        const int y_id = y.empty() ? -1 : reference_cache::signal_id(y.data() + w * L, L);
        for (int64_t m = 0; m < M; ++m) {
            cld r = cached_reference(x_id, x.data() + w * L, L, p[size_t(m)]);
            if (!y.empty())
                r += cld(0, 1) * cached_reference(y_id, y.data() + w * L, L, p[size_t(m)]);
            const complex_d c = out[size_t(w * M + m)];
            const long double e = std::abs(cld(c.re, c.im) - r);
            num += e * e;
            den += std::norm(r);
            // Rounding errors scale with the signal's norm, or with the value
            // itself where it is larger (near a multiple of the sampling rate).
            const long double scale = std::max(norm, std::abs(r));
            if (scale > 0) worst = std::max(worst, double(e / scale));
        }
    }
    return {den > 0 ? double(std::sqrt(num / den)) : double(std::sqrt(num)), worst};
}

bool same_bits(const std::vector<complex_d> &a, const std::vector<complex_d> &b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(complex_d)) == 0;
}

// The instruction sets, each test taking one as its parameter; a set the
// processor lacks (or the build leaves out) is skipped by name.
const auto &all_isas = zarnix::isa_sets;

#define SKIP_UNLESS_AVAILABLE(id)                                                        \
    do {                                                                                 \
        if (zarnix::gga_kernels(id) == nullptr)                                          \
            GTEST_SKIP() << "the " << zarnix::isa_name(id)                               \
                         << " kernels are not built in or this processor lacks the set"; \
    } while (0)

// Signals have zero mean unless `with_mean` (samples in [0, 1), as the
// programs' are); `bound` is the largest relative L2 error and error of one
// point allowed.
struct gga_case {
    const char *name;
    int64_t W;
    int64_t M;
    int64_t L;
    pts kind;
    bool with_mean = false;
    double bound = 1e-12;
};

// Lengths around the block of 256 steps, around the first use of the block
// phase (two blocks of steps) and the exact phase every 8 blocks, and around
// the strides of few points (1 point: 8 lanes a vector times 7 on AVX-512, 4
// times 6 on AVX2, 2 times 6 on the baseline); point counts for every way of
// dealing the points (few, many, both classes, one class), and more than one
// chunk of 512 points.
const gga_case cases[] = {
    {"one_sample", 1, 1, 1, pts::suite},
    {"two_samples_two_signals_near_half", 2, 1, 2, pts::near_half},
    {"three_samples_near_zero", 1, 1, 3, pts::near0},
    {"shorter_than_one_stride_points_far_outside", 2, 7, 5, pts::outside},
    {"partial_last_step_near_half", 1, 7, 63, pts::near_half},
    {"one_point_near_zero_100_samples", 1, 1, 100, pts::near0},
    {"two_points_near_half_two_signals", 2, 2, 1000, pts::near_half},
    {"three_points_far_outside_1023_samples", 1, 3, 1023, pts::outside},
    {"programs_points_1024_samples", 1, 100, 1024, pts::suite},
    {"one_block_less_one_step", 1, 5, 255, pts::near0},
    {"one_block_and_one_step_two_signals", 2, 9, 257, pts::suite},
    {"block_phase_first_used", 1, 8, 2049, pts::near_half},
    {"fewest_many_points_on_avx512", 1, 33, 2305, pts::near0},
    {"forty_points_far_outside_two_signals", 2, 40, 4097, pts::outside},
    {"one_point_a_sample_short_of_a_block_at_stride_56", 1, 1, 14335, pts::near0},
    {"one_point_a_sample_past_a_block_at_stride_56", 1, 1, 14337, pts::near_half},
    {"one_point_a_sample_past_a_block_at_stride_24", 1, 1, 6145, pts::suite},
    {"two_points_a_sample_past_a_block_at_stride_12", 1, 2, 3073, pts::outside},
    {"programs_points_two_blocks", 1, 100, 512, pts::suite},
    {"programs_points_exact_phases_every_8_blocks", 1, 100, 65536, pts::suite},
    {"seven_points_near_zero_long", 1, 7, 65536, pts::near0},
    {"one_point_near_half_long", 1, 1, 65536, pts::near_half},
    {"seven_points_far_outside_two_long_signals", 2, 7, 65535, pts::outside},
    {"programs_count_near_half_a_sample_past_256_blocks", 1, 100, 65537, pts::near_half},
    {"many_points_near_zero_40000_samples", 1, 57, 40000, pts::near0},
    {"two_chunks_two_signals", 2, 600, 517, pts::outside},
    {"three_chunks", 1, 1100, 129, pts::suite},
    {"all_plain_20_points_two_signals", 2, 20, 1000, pts::one_class},
    {"all_plain_one_point", 1, 1, 1024, pts::one_class},
    // Few points near 1/2 on a signal with a mean: at an even stride the
    // mean filled every lane of such a point with a large sum, and the
    // lanes' sums cancelled (1e-14 to 3e-14 here); near 0 the sums add up.
    // The long double reference is good to about 1e-17 at these lengths.
    {"seven_points_near_half_with_mean", 1, 7, 997, pts::below_half, true, 3e-15},
    {"three_points_near_half_with_mean", 1, 3, 1000, pts::below_half, true, 3e-15},
    {"one_point_near_half_with_mean", 1, 1, 1001, pts::below_half, true, 3e-15},
    {"seven_points_near_zero_with_mean", 1, 7, 997, pts::above_zero, true, 3e-15},
    {"seven_points_near_half_with_mean_block_phases", 1, 7, 65536, pts::below_half, true, 3e-15},
};

// Every sample type, each through its planned and its direct call on every
// instruction set: double signals (d), float (s), complex double (cd) and
// complex float (cs) ones, on the cases above. A float signal's samples are
// exact in double, so the reference is the same sum; a complex one's is
// T(x) + i T(y) of its parts.
enum class sample { d, s, cd, cs };
const sample all_types[] = {sample::d, sample::s, sample::cd, sample::cs};
const char *type_name(sample t) {
    return t == sample::d ? "d" : t == sample::s ? "s" : t == sample::cd ? "cd" : "cs";
}
bool is_float(sample t) { return t == sample::s || t == sample::cs; }

// Float outputs are complex_s: widened here, exactly, for the comparisons.
std::vector<complex_d> widen(const std::vector<complex_s> &v) {
    std::vector<complex_d> w(v.size());
    for (size_t i = 0; i < v.size(); ++i) w[i] = {v[i].re, v[i].im};
    return w;
}

// One type's planned and direct calls on the real parts x and, for complex
// types, the imaginary parts y; 0 when both succeeded.
int run_type(sample t, zarnix::isa_id id, const std::vector<double> &x,
             const std::vector<double> &y, const std::vector<double> &p, int64_t L, int64_t W,
             std::vector<complex_d> *planned, std::vector<complex_d> *direct) {
    const int64_t M = int64_t(p.size());
    const size_t nout = size_t(W * M), nin = x.size();
    int status = 0;
    if (t == sample::d) {
        planned->assign(nout, {});
        direct->assign(nout, {});
        gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
        if (plan == nullptr) return -2;
        status |= gga_with_plan_d(plan, x.data(), planned->data(), W);
        status |= destroy_gga_plan_d(plan);
        status |= zarnix::gga_direct_isa(x.data(), p.data(), L, W, M, direct->data(), id);
        return status;
    }
    if (t == sample::cd) {
        std::vector<complex_d> in(nin);
        for (size_t i = 0; i < nin; ++i) in[i] = {x[i], y[i]};
        planned->assign(nout, {});
        direct->assign(nout, {});
        gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
        if (plan == nullptr) return -2;
        status |= gga_with_plan_cd(plan, in.data(), planned->data(), W);
        destroy_gga_plan_d(plan);
        status |= zarnix::gga_direct_isa_cd(in.data(), p.data(), L, W, M, direct->data(), id);
        return status;
    }
    std::vector<complex_s> fp(nout), fd(nout);
    gga_plan_s plan = zarnix::gga_create_plan_isa_s(p.data(), M, L, id);
    if (plan == nullptr) return -2;
    if (t == sample::s) {
        std::vector<float> in(nin);
        for (size_t i = 0; i < nin; ++i) in[i] = float(x[i]);
        status |= gga_with_plan_s(plan, in.data(), fp.data(), W);
        status |= zarnix::gga_direct_isa_s(in.data(), p.data(), L, W, M, fd.data(), id);
    } else {
        std::vector<complex_s> in(nin);
        for (size_t i = 0; i < nin; ++i) in[i] = {float(x[i]), float(y[i])};
        status |= gga_with_plan_cs(plan, in.data(), fp.data(), W);
        status |= zarnix::gga_direct_isa_cs(in.data(), p.data(), L, W, M, fd.data(), id);
    }
    destroy_gga_plan_s(plan);
    *planned = widen(fp);
    *direct = widen(fd);
    return status;
}

// Float signals: the recurrences run in float, so the bound is in float
// epsilons (6e-8): over these cases the largest error of one point seen was
// 5.3e-6 of its signal's norm, and the largest relative L2 error 1.3e-5 (a
// single point near 1/2 whose value is small beside its signal's norm).
constexpr double float_bound = 3e-5;

class GgaTypes : public testing::TestWithParam<std::tuple<sample, zarnix::isa_id, gga_case>> {};

TEST_P(GgaTypes, MatchesReferenceAndPlannedEqualsDirect) {
    const sample t = std::get<0>(GetParam());
    const zarnix::isa_id id = std::get<1>(GetParam());
    const gga_case c = std::get<2>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    std::vector<double> x = lcg_signal(c.W * c.L, uint64_t(c.L * 31 + c.M), !c.with_mean);
    std::vector<double> y;
    if (t == sample::cd || t == sample::cs)
        y = lcg_signal(c.W * c.L, uint64_t(c.L * 37 + c.M + 1), !c.with_mean);
    if (is_float(t)) {
        for (double &v : x) v = float(v);
        for (double &v : y) v = float(v);
    }
    const std::vector<double> p = points(c.kind, c.M);
    std::vector<complex_d> planned, direct;
    ASSERT_EQ(run_type(t, id, x, y, p, c.L, c.W, &planned, &direct), 0);
    EXPECT_TRUE(same_bits(planned, direct));
    const errors e = check_against_reference(x, p, c.L, c.W, planned, y);
    // A tight bound needs the reference's long double to be wider than
    // double; where it is not (under Valgrind, which computes x87 long
    // doubles in double), only the loose one is checked.
    const double tight = reference_is_wider_than_double() ? c.bound : std::max(c.bound, 1e-12);
    const double bound = is_float(t) ? float_bound : tight;
    EXPECT_LE(e.rel_l2, bound);
    EXPECT_LE(e.worst_point, bound);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GgaTypes,
    testing::Combine(testing::ValuesIn(all_types), testing::ValuesIn(all_isas),
                     testing::ValuesIn(cases)),
    [](const testing::TestParamInfo<std::tuple<sample, zarnix::isa_id, gga_case>> &info) {
        return std::string(type_name(std::get<0>(info.param))) + "_" +
               zarnix::isa_name(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
    });

// The worst cases of the transform's accuracy: short and long, odd and
// prime lengths, 1 to 1000 points of every kind, signals with and without a
// mean, a tone on a point and between two, and an impulse. The relative L2
// error is at most 1.5e-15 on each (double signals; see in_double) and 1e-6
// (float signals). Slow (up to 2^20 samples at 100 points
// against a long double reference): left out of the memcheck leg.
enum class sig { mean, zero_mean, tone_on, tone_between, impulse };

// `in_double`: the double bound holds there too (see the list of cases not
// reached below); float signals are checked on every case.
struct gga_worst_case {
    const char *name;
    int64_t M;
    int64_t L;
    pts kind;
    sig signal;
    bool in_double = true;
};

std::vector<double> worst_case_signal(const gga_worst_case &c, const std::vector<double> &p) {
    const double on = p[size_t(c.M / 2)];
    const double next = c.M / 2 + 1 < c.M ? p[size_t(c.M / 2 + 1)] : on + 1.0 / double(c.L);
    switch (c.signal) {
        case sig::mean:
            return lcg_signal(c.L, uint64_t(c.L * 7 + c.M), false);
        case sig::zero_mean:
            return lcg_signal(c.L, uint64_t(c.L * 7 + c.M), true);
        case sig::tone_on:
            return tone_signal(c.L, on);
        case sig::tone_between:
            return tone_signal(c.L, (on + next) / 2);
        case sig::impulse:
            return impulse_signal(c.L, c.L * 2 / 3);
    }
    return {};
}

// Not reached (relative L2 error, worst of the three sets; double, then
// float where it is over 1e-6): 100 points on zero-mean signals of 1024 and
// 2049 samples (1.6e-15, 1.8e-15; in the table for float) and of 16384
// near 0 (1.5e-15; 1.3e-6 on the baseline set); 1000 points of 8191
// (1.5e-15 on the baseline set; 1.0e-6); one point of a 131071-sample
// signal with a mean (1.6e-15 on AVX2; in the table for float); a tone
// between two of the programs' points, 1031 samples (2.1e-15 to 2.8e-15;
// 3.2e-6); a tone between 7 points near 1/2, 2048 samples (8.3e-15 to
// 9.3e-15; 2.2e-6 to 1.3e-5). That last case's values (6e-4 to 0.6) are
// tiny next to the signal's norm (32): the exact sum of the samples' products
// by their phases, each product rounded to double, is 7.1e-15 off there, so
// it needs more than double precision in the phases and the steps.
// Measured by recomputing the kernels' scheme with one rounding at a time
// left out: on random signals half of the error is the rounding of the
// recurrence's states and half the spread of the cycle of coefficients
// about the exact one (each about 1e-15 at 100 points and 1024 samples),
// both growing as the root of the block length; on a tone, and near 0 and
// 1/2 (Reinsch's recurrence, which sums the signal), the states' rounding
// alone. Blocks of 128 steps bring the random cases to 0.9e-15 to 1.1e-15
// but cost 4 to 6% of a run, and leave the tones where they are. With few
// points, Reinsch's lanes near lane frequency 0 or 1/2 keep their running
// sums in two parts (see gk_step), which took 3 points just below 1/2 of
// 4093 samples from 1.1e-14 to 1.3e-15 and 7 points near 0 of 4099 from
// 1.9e-15 to 5.4e-16 (the rows below); what is left is one rounding of each
// block's sum and of its phase, where the values are ten times smaller than
// the sums.
const gga_worst_case worst_cases[] = {
    {"programs_points_1000_with_mean", 100, 1000, pts::suite, sig::mean},
    {"programs_points_prime_65521_zero_mean", 100, 65521, pts::suite, sig::zero_mean},
    {"programs_points_prime_1048573_with_mean", 100, 1048573, pts::suite, sig::mean},
    {"one_point_1024_zero_mean", 1, 1024, pts::suite, sig::zero_mean},
    {"near_zero_1024_with_mean", 100, 1024, pts::above_zero, sig::mean},
    {"near_zero_65537_zero_mean", 100, 65537, pts::above_zero, sig::zero_mean},
    {"near_zero_few_1021_zero_mean", 7, 1021, pts::near0, sig::zero_mean},
    {"near_zero_few_4099_zero_mean", 7, 4099, pts::near0, sig::zero_mean},
    {"near_half_few_4093_with_mean", 3, 4093, pts::below_half, sig::mean},
    {"near_half_1024_with_mean", 100, 1024, pts::below_half, sig::mean},
    {"near_half_2048_zero_mean", 100, 2048, pts::below_half, sig::zero_mean},
    {"tone_on_a_point_65536", 100, 65536, pts::suite, sig::tone_on},
    {"impulse_100_points_262147", 100, 262147, pts::suite, sig::impulse},
    {"programs_points_1024_zero_mean", 100, 1024, pts::suite, sig::zero_mean, false},
    {"programs_points_2049_zero_mean", 100, 2049, pts::suite, sig::zero_mean, false},
    {"one_point_131071_with_mean", 1, 131071, pts::suite, sig::mean, false},
};

// The cases whose double bound holds.
std::vector<gga_worst_case> double_worst_cases() {
    std::vector<gga_worst_case> v;
    for (const gga_worst_case &c : worst_cases)
        if (c.in_double) v.push_back(c);
    return v;
}

// The worst cases for every sample type, through run_type: double signals
// (d) within 1.5e-15 on the cases whose double bound holds, complex double
// ones (cd) within 2e-15 on the same cases (a complex value adds two real
// transforms), float signals (s, cs) within 1e-6 (about 16 float epsilons)
// on every case. A complex case's imaginary parts are a zero-mean signal of
// the case's length.
class GgaWorstCaseTypes
    : public testing::TestWithParam<std::tuple<sample, zarnix::isa_id, gga_worst_case>> {};

TEST_P(GgaWorstCaseTypes, WithinBoundAndPlannedEqualsDirect) {
    const sample t = std::get<0>(GetParam());
    const zarnix::isa_id id = std::get<1>(GetParam());
    const gga_worst_case c = std::get<2>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    if (!is_float(t) && !c.in_double)
        GTEST_SKIP() << "the double bound is not reached on this case";
    const std::vector<double> p = points(c.kind, c.M);
    std::vector<double> x = worst_case_signal(c, p), y;
    if (t == sample::cd || t == sample::cs) y = lcg_signal(c.L, uint64_t(c.L * 11 + c.M), true);
    if (is_float(t)) {
        for (double &v : x) v = float(v);
        for (double &v : y) v = float(v);
    }
    std::vector<complex_d> planned, direct;
    ASSERT_EQ(run_type(t, id, x, y, p, c.L, 1, &planned, &direct), 0);
    EXPECT_TRUE(same_bits(planned, direct));
    const errors e = check_against_reference(x, p, c.L, 1, planned, y);
    const double tight = !reference_is_wider_than_double() ? 1e-12
                         : t == sample::d                  ? 1.5e-15
                                                           : 2e-15;
    EXPECT_LE(e.rel_l2, is_float(t) ? 1e-6 : tight);
}

std::string worst_case_type_name(
    const testing::TestParamInfo<std::tuple<sample, zarnix::isa_id, gga_worst_case>> &info) {
    return std::string(type_name(std::get<0>(info.param))) + "_" +
           zarnix::isa_name(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Float, GgaWorstCaseTypes,
                         testing::Combine(testing::Values(sample::s, sample::cs),
                                          testing::ValuesIn(all_isas),
                                          testing::ValuesIn(worst_cases)),
                         worst_case_type_name);
INSTANTIATE_TEST_SUITE_P(Double, GgaWorstCaseTypes,
                         testing::Combine(testing::Values(sample::d, sample::cd),
                                          testing::ValuesIn(all_isas),
                                          testing::ValuesIn(double_worst_cases())),
                         worst_case_type_name);

// Tests of one instruction set each.
class GgaIsa : public testing::TestWithParam<zarnix::isa_id> {};

INSTANTIATE_TEST_SUITE_P(Sets, GgaIsa, testing::ValuesIn(all_isas),
                         [](const testing::TestParamInfo<zarnix::isa_id> &info) {
                             return std::string(zarnix::isa_name(info.param));
                         });

// A complex double signal x + i y gives T(x) + i T(y) from the real calls,
// bit for bit: its parts run through the real kernels a piece of the signal
// at a time, the lanes' sums going on from piece to piece, as one real run
// over the whole signal. The cases cross pieces with many and with few
// points, and the plan's groups more than it runs at once (baseline, AVX2).
TEST_P(GgaIsa, ComplexDoubleIsTheRealRunsOfItsPartsJoined) {
    const zarnix::isa_id id = GetParam();
    SKIP_UNLESS_AVAILABLE(id);
    struct complex_case {
        int64_t W, M, L;
        pts kind;
    };
    const complex_case table[] = {
        {2, 100, 50001, pts::suite},     // many points, four pieces
        {2, 7, 300007, pts::near_half},  // few points, 3 to 10 pieces
        {1, 3000, 17000, pts::outside},  // over a hundred groups on baseline and AVX2, two pieces
    };
    for (const complex_case &c : table) {
        const std::vector<double> p = points(c.kind, c.M);
        const std::vector<double> x = lcg_signal(c.W * c.L, uint64_t(c.L + c.M), false);
        const std::vector<double> y = lcg_signal(c.W * c.L, uint64_t(c.L + c.M + 1), true);
        std::vector<complex_d> in(x.size());
        for (size_t n = 0; n < x.size(); ++n) in[n] = {x[n], y[n]};
        const size_t nout = size_t(c.W * c.M);
        std::vector<complex_d> tx(nout), ty(nout), joined(nout), planned(nout), direct(nout);
        gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), c.M, c.L, id);
        ASSERT_NE(plan, nullptr);
        ASSERT_EQ(gga_with_plan_d(plan, x.data(), tx.data(), c.W), 0);
        ASSERT_EQ(gga_with_plan_d(plan, y.data(), ty.data(), c.W), 0);
        ASSERT_EQ(gga_with_plan_cd(plan, in.data(), planned.data(), c.W), 0);
        EXPECT_EQ(destroy_gga_plan_d(plan), 0);
        ASSERT_EQ(zarnix::gga_direct_isa_cd(in.data(), p.data(), c.L, c.W, c.M, direct.data(), id),
                  0);
        for (size_t i = 0; i < nout; ++i) joined[i] = {tx[i].re - ty[i].im, tx[i].im + ty[i].re};
        EXPECT_TRUE(same_bits(planned, joined)) << c.M << " points, L = " << c.L;
        EXPECT_TRUE(same_bits(direct, joined)) << c.M << " points, L = " << c.L;
    }
}

// A bound of 1e-12 at the programs' largest length, for points near 0, near
// 1/2 and some of the programs' own, on a signal in [0, 1) as theirs.
TEST_P(GgaIsa, LongSignalStaysWithinBound) {
    const zarnix::isa_id id = GetParam();
    SKIP_UNLESS_AVAILABLE(id);
    const int64_t L = int64_t(1) << 20;
    const std::vector<double> x = lcg_signal(L, 77, false);
    const std::vector<double> p = {1e-6, 0.001, 1.01, 0.49999, 0.5, 0.1, 0.37, 0.73, 1.09};
    const int64_t M = int64_t(p.size());
    std::vector<complex_d> out(static_cast<size_t>(M));
    ASSERT_EQ(zarnix::gga_direct_isa(x.data(), p.data(), L, 1, M, out.data(), id), 0);
    const errors e = check_against_reference(x, p, L, 1, out);
    EXPECT_LE(e.rel_l2, 1e-12);
    EXPECT_LE(e.worst_point, 1e-12);
    // One point alone takes whole vectors of samples instead of one lane.
    for (int64_t m = 0; m < M; m += 4) {
        std::vector<complex_d> one(1);
        ASSERT_EQ(zarnix::gga_direct_isa(x.data(), &p[size_t(m)], L, 1, 1, one.data(), id), 0);
        const errors e1 = check_against_reference(x, {p[size_t(m)]}, L, 1, one);
        EXPECT_LE(e1.rel_l2, 1e-12) << "point " << p[size_t(m)];
    }
}

const complex_d sentinel = {-7.5, 3.25};

bool untouched(const std::vector<complex_d> &v) {
    for (const complex_d &c : v)
        if (c.re != sentinel.re || c.im != sentinel.im) return false;
    return true;
}

TEST_P(GgaIsa, ZeroLengthWritesZerosAndNoPointsWriteNothing) {
    const zarnix::isa_id id = GetParam();
    SKIP_UNLESS_AVAILABLE(id);
    const std::vector<double> p = points(pts::outside, 9);
    std::vector<complex_d> planned(20, sentinel), direct(20, sentinel);
    gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), 9, 0, id);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(gga_with_plan_d(plan, nullptr, planned.data(), 2), 0);
    destroy_gga_plan_d(plan);
    EXPECT_EQ(zarnix::gga_direct_isa(nullptr, p.data(), 0, 2, 9, direct.data(), id), 0);
    for (size_t i = 0; i < 20; ++i) {
        const bool written = i < 18;
        EXPECT_EQ(planned[i].re, written ? 0.0 : sentinel.re) << i;
        EXPECT_EQ(planned[i].im, written ? 0.0 : sentinel.im) << i;
    }
    EXPECT_TRUE(same_bits(planned, direct));

    std::vector<complex_d> none(4, sentinel);
    const double x[5] = {1, 2, 3, 4, 5};
    plan = zarnix::gga_create_plan_isa(nullptr, 0, 5, id);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(gga_with_plan_d(plan, x, none.data(), 1), 0);
    EXPECT_EQ(destroy_gga_plan_d(plan), 0);
    EXPECT_EQ(zarnix::gga_direct_isa(x, nullptr, 5, 1, 0, none.data(), id), 0);
    EXPECT_TRUE(untouched(none));
}

// Several threads at once on one plan and through the direct call, each with
// its own signals and outputs, get what one thread alone gets: nothing is
// written to the plan or to state that the calls share.
TEST_P(GgaIsa, ConcurrentCallsOnOnePlanGetTheSameValues) {
    const zarnix::isa_id id = GetParam();
    SKIP_UNLESS_AVAILABLE(id);
    constexpr int threads = 4;
    const int64_t L = 3000, W = 2;
    for (const int64_t M : {int64_t(3), int64_t(100)}) {
        SCOPED_TRACE(M);
        const std::vector<double> p = points(pts::near_half, M);
        gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
        ASSERT_NE(plan, nullptr);
        std::vector<std::vector<double>> x;
        std::vector<std::vector<complex_d>> alone, planned, direct;
        for (int t = 0; t < threads; ++t) {
            x.push_back(lcg_signal(W * L, uint64_t(100 + t), true));
            alone.emplace_back(size_t(W * M));
            ASSERT_EQ(gga_with_plan_d(plan, x[size_t(t)].data(), alone.back().data(), W), 0);
            planned.emplace_back(size_t(W * M));
            direct.emplace_back(size_t(W * M));
        }
        std::vector<std::thread> pool;
        std::vector<int> status(threads * 2, -2);
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    status[size_t(2 * t)] =
                        gga_with_plan_d(plan, x[size_t(t)].data(), planned[size_t(t)].data(), W);
                    status[size_t(2 * t + 1)] = zarnix::gga_direct_isa(
                        x[size_t(t)].data(), p.data(), L, W, M, direct[size_t(t)].data(), id);
                }
            });
        for (std::thread &th : pool) th.join();
        EXPECT_EQ(destroy_gga_plan_d(plan), 0);
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(status[size_t(2 * t)], 0);
            EXPECT_EQ(status[size_t(2 * t + 1)], 0);
            EXPECT_TRUE(same_bits(planned[size_t(t)], alone[size_t(t)])) << "thread " << t;
            EXPECT_TRUE(same_bits(direct[size_t(t)], alone[size_t(t)])) << "thread " << t;
        }
    }
}

// A group of no vectors, or of more than a group holds, has no kernel: the
// lookup ends the process as an internal error instead of leaving the sums
// unset.
using GgaIsaDeathTest = GgaIsa;
INSTANTIATE_TEST_SUITE_P(Sets, GgaIsaDeathTest, testing::ValuesIn(all_isas),
                         [](const testing::TestParamInfo<zarnix::isa_id> &info) {
                             return std::string(zarnix::isa_name(info.param));
                         });

TEST_P(GgaIsaDeathTest, KernelLookupThatFindsNoneIsFatal) {
    const zarnix::isa_id id = GetParam();
    SKIP_UNLESS_AVAILABLE(id);
    const zarnix::gga_isa &k = *zarnix::gga_kernels(id);
    EXPECT_EXIT(zarnix::gga_kernel_for(k, zarnix::gga_many, 0, 0), testing::ExitedWithCode(3),
                "no Goertzel kernel of set \\w+ for 0 plain and 0 Reinsch vectors");
    EXPECT_EXIT(zarnix::gga_kernel_for(k, zarnix::gga_many, k.nv_max, 1),
                testing::ExitedWithCode(3), "no Goertzel kernel");
}

TEST(Gga, PublicCallsUseTheBestKernels) {
    const zarnix::isa_id best = zarnix::gga_best_isa();
    ASSERT_NE(zarnix::gga_kernels(best), nullptr);
    for (int id = int(best) + 1; id < zarnix::isa_count; ++id)
        EXPECT_EQ(zarnix::gga_kernels(zarnix::isa_id(id)), nullptr)
            << zarnix::isa_name(zarnix::isa_id(id));
    const int64_t L = 3001, M = 100, W = 2;
    const std::vector<double> x = lcg_signal(W * L, 5, false);
    const std::vector<double> p = points(pts::suite, M);
    std::vector<complex_d> pub_plan(size_t(W * M)), pub_direct(size_t(W * M)), hook(size_t(W * M));
    gga_plan_d plan = create_gga_plan_d(p.data(), M, L);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(gga_with_plan_d(plan, x.data(), pub_plan.data(), W), 0);
    destroy_gga_plan_d(plan);
    ASSERT_EQ(gga_d(x.data(), p.data(), L, W, M, pub_direct.data()), 0);
    ASSERT_EQ(zarnix::gga_direct_isa(x.data(), p.data(), L, W, M, hook.data(), best), 0);
    EXPECT_TRUE(same_bits(pub_plan, hook));
    EXPECT_TRUE(same_bits(pub_direct, hook));
}

TEST(Gga, InvalidArgumentsDoNothing) {
    const double p[2] = {0.1, 0.2};
    const double x[4] = {1, 2, 3, 4};
    std::vector<complex_d> out(8, sentinel);
    const struct {
        const double *points;
        int64_t M, L;
    } refused[] = {{p, -1, 4}, {p, 2, -1}, {nullptr, 2, 4}, {p, INT64_MIN, INT64_MIN}};
    for (const auto &c : refused) {
        errno = 0;
        EXPECT_EQ(create_gga_plan_d(c.points, c.M, c.L), nullptr) << c.M << " " << c.L;
        EXPECT_EQ(errno, EINVAL) << c.M << " " << c.L;
    }
    EXPECT_EQ(gga_with_plan_d(nullptr, x, out.data(), 1), -1);
    EXPECT_EQ(destroy_gga_plan_d(nullptr), -1);
    EXPECT_EQ(gga_d(x, p, -1, 1, 2, out.data()), -1);
    EXPECT_EQ(gga_d(x, p, 4, 1, -2, out.data()), -1);
    EXPECT_EQ(gga_d(x, p, -4, -1, -2, out.data()), -1);
    EXPECT_TRUE(untouched(out));
}

TEST(Gga, NoSignalsWriteNothing) {
    const double p[2] = {0.1, 0.2};
    const double x[4] = {1, 2, 3, 4};
    std::vector<complex_d> out(8, sentinel);
    gga_plan_d plan = create_gga_plan_d(p, 2, 4);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(gga_with_plan_d(plan, x, out.data(), 0), 0);
    EXPECT_EQ(gga_with_plan_d(plan, x, out.data(), -3), -1);
    EXPECT_EQ(destroy_gga_plan_d(plan), 0);
    EXPECT_EQ(gga_d(x, p, 4, 0, 2, out.data()), 0);
    EXPECT_EQ(gga_d(x, p, 4, -1, 2, out.data()), -1);
    EXPECT_TRUE(untouched(out));
}

// A plan whose tables cannot be had comes back null, with errno telling why,
// before any point is read (one point is given for many): EOVERFLOW when the
// byte count overflows int64, ENOMEM when it is more than the machine's
// physical memory. The process goes on.
TEST(Gga, PlanTooLargeIsNullWithErrno) {
    const double p[1] = {0.25};
    errno = 0;
    EXPECT_EQ(create_gga_plan_d(p, INT64_MAX, 16), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    errno = 0;
    EXPECT_EQ(create_gga_plan_d(p, int64_t(1) << 50, 16), nullptr);
    EXPECT_EQ(errno, ENOMEM);
}

}  // namespace
