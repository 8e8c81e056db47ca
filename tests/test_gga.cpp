// Goertzel transforms against a long double reference whose phases are
// reduced exactly, for every instruction set this processor has; the planned
// and the direct call must agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gga_internal.h"
#include "gga_reference.h"
#include "zarnix.h"

namespace {

std::vector<double> signal(int64_t n, uint64_t seed, bool zero_mean) {
    std::vector<double> x(size_t(n > 0 ? n : 0));
    uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (double &v : x) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = double(s >> 11) / 9007199254740992.0;
        v = zero_mean ? 2 * u - 1 : u;
    }
    return x;
}

enum class pts { suite, near0, near_half, outside, one_class };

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
            // kernel set (|frac(p R)| near 0.2, 0.3 or 0.4): slots in the
            // points' own order.
            case pts::one_class:
                p[size_t(i)] = 0.3 + 1e-4 * double(i);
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

errors check_against_reference(const std::vector<double> &x, const std::vector<double> &p,
                               int64_t L, int64_t W, const std::vector<complex_d> &out) {
    const int64_t M = int64_t(p.size());
    long double num = 0, den = 0;
    double worst = 0;
    for (int64_t w = 0; w < W; ++w) {
        long double energy = 0;
        for (int64_t n = 0; n < L; ++n)
            energy += (long double)x[size_t(w * L + n)] * x[size_t(w * L + n)];
        const long double norm = std::sqrt(energy);
        for (int64_t m = 0; m < M; ++m) {
            const cld r = reference(x.data() + w * L, L, p[size_t(m)]);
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

std::vector<int> available_isas() {
    std::vector<int> ids;
    for (int id = 0; id < zarnix::gga_isa_count; ++id)
        if (zarnix::gga_isa_get(id) != nullptr) ids.push_back(id);
    return ids;
}

struct gga_case {
    int64_t W;
    int64_t M;
    int64_t L;
    pts kind;
};

// Lengths around the block of 256 steps, around the exact phase every 8
// blocks (512: the shortest whose second block takes the phase of one block), and around the
// strides of one point (8 lanes per vector times 7, 4 times 6, 2 times 6); point counts for every
// way of dealing the points, and more than one chunk of 512 points.
const gga_case cases[] = {
    {1, 1, 1, pts::suite},         {2, 1, 2, pts::near_half},    {1, 1, 3, pts::near0},
    {2, 7, 5, pts::outside},       {1, 7, 63, pts::near_half},   {1, 1, 100, pts::near0},
    {2, 2, 1000, pts::near_half},  {1, 3, 1023, pts::outside},   {1, 100, 1024, pts::suite},
    {1, 5, 255, pts::near0},       {2, 9, 257, pts::suite},      {1, 8, 2049, pts::near_half},
    {1, 33, 2305, pts::near0},     {2, 40, 4097, pts::outside},  {1, 1, 14335, pts::near0},
    {1, 1, 14337, pts::near_half}, {1, 1, 6145, pts::suite},     {1, 2, 3073, pts::outside},
    {1, 100, 512, pts::suite},     {1, 100, 65536, pts::suite},  {1, 7, 65536, pts::near0},
    {1, 1, 65536, pts::near_half}, {2, 7, 65535, pts::outside},  {1, 100, 65537, pts::near_half},
    {1, 57, 40000, pts::near0},    {2, 600, 517, pts::outside},  {1, 1100, 129, pts::suite},
    {2, 20, 1000, pts::one_class}, {1, 1, 1024, pts::one_class},
};

std::string case_name(const testing::TestParamInfo<gga_case> &info) {
    static const char *kinds[] = {"suite", "near0", "nearhalf", "outside", "oneclass"};
    const gga_case &c = info.param;
    std::string name = "W";
    name += std::to_string(c.W);
    name += "_M";
    name += std::to_string(c.M);
    name += "_L";
    name += std::to_string(c.L);
    name += "_";
    name += kinds[int(c.kind)];
    return name;
}

class GgaCases : public testing::TestWithParam<gga_case> {};

TEST_P(GgaCases, EveryKernelMatchesTheReferenceAndPlanEqualsDirect) {
    const gga_case c = GetParam();
    const std::vector<double> x = signal(c.W * c.L, uint64_t(c.L * 31 + c.M), true);
    const std::vector<double> p = points(c.kind, c.M);
    const size_t nout = size_t(c.W * c.M);
    for (int id : available_isas()) {
        SCOPED_TRACE(zarnix::gga_isa_get(id)->name);
        std::vector<complex_d> planned(nout), direct(nout);
        gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), c.M, c.L, id);
        ASSERT_NE(plan, nullptr);
        ASSERT_EQ(gga_with_plan_d(plan, x.data(), planned.data(), c.W), 0);
        EXPECT_EQ(destroy_gga_plan_d(plan), 0);
        ASSERT_EQ(zarnix::gga_direct_isa(x.data(), p.data(), c.L, c.W, c.M, direct.data(), id), 0);
        EXPECT_TRUE(same_bits(planned, direct));
        const errors e = check_against_reference(x, p, c.L, c.W, planned);
        EXPECT_LE(e.rel_l2, 1e-12);
        EXPECT_LE(e.worst_point, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GgaCases, testing::ValuesIn(cases), case_name);

TEST(Gga, PublicCallsUseTheBestKernel) {
    const int best = zarnix::gga_isa_best();
    ASSERT_NE(zarnix::gga_isa_get(best), nullptr);
    for (int id = best + 1; id < zarnix::gga_isa_count; ++id)
        EXPECT_EQ(zarnix::gga_isa_get(id), nullptr);
    const int64_t L = 3001, M = 100, W = 2;
    const std::vector<double> x = signal(W * L, 5, false);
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

// The bound at the programs' largest length, for points near 0, near
// 1/2 and some of the programs' own, on a signal in [0, 1) as theirs.
TEST(Gga, LongSignalStaysWithinBound) {
    const int64_t L = int64_t(1) << 20;
    const std::vector<double> x = signal(L, 77, false);
    const std::vector<double> p = {1e-6, 0.001, 1.01, 0.49999, 0.5, 0.1, 0.37, 0.73, 1.09};
    const int64_t M = int64_t(p.size());
    for (int id : available_isas()) {
        SCOPED_TRACE(zarnix::gga_isa_get(id)->name);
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
}

const complex_d sentinel = {-7.5, 3.25};

bool untouched(const std::vector<complex_d> &v) {
    for (const complex_d &c : v)
        if (c.re != sentinel.re || c.im != sentinel.im) return false;
    return true;
}

TEST(Gga, InvalidArgumentsDoNothing) {
    const double p[2] = {0.1, 0.2};
    const double x[4] = {1, 2, 3, 4};
    std::vector<complex_d> out(8, sentinel);
    EXPECT_EQ(create_gga_plan_d(p, -1, 4), nullptr);
    EXPECT_EQ(create_gga_plan_d(p, 2, -1), nullptr);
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

TEST(Gga, ZeroLengthWritesZerosAndNoPointsWriteNothing) {
    const std::vector<double> p = points(pts::outside, 9);
    for (int id : available_isas()) {
        SCOPED_TRACE(zarnix::gga_isa_get(id)->name);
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
}

// A plan whose tables cannot be had ends the process with a message; a point
// count whose byte count overflows int64 is reported as such.
TEST(GgaDeathTest, PlanTooLargeExitsWithMessage) {
    const double p[1] = {0.25};
    EXPECT_EXIT(create_gga_plan_d(p, INT64_MAX, 16), testing::ExitedWithCode(3), "Goertzel");
}

}  // namespace
