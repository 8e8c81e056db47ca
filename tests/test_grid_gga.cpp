// The Goertzel grid plans and direct calls of every sample type against the
// exact sums at a[m] / q (tests/grid_reference.h), in both forms; against
// FFTW's DFT where the points are the whole DFT; planned against direct bit
// for bit; and every refusal with its errno.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "chzt_reference.h"
#include "gga_internal.h"
#include "grid_reference.h"
#include "test_signals.h"
#include "zarnix.h"

using namespace zarnix;

namespace {

struct grid_case {
    int64_t q, L, M, W;
};

// q = 1 (every point at 0), q below, at and past L (a zero-padded DFT or
// tables), q a large prime and q near 2^63 (tables only), one point and
// many, the programs' points (i + 10) / 100 on a long signal.
const grid_case cases[] = {
    {1, 10, 3, 2},          {7, 1000, 10, 1},
    {100, 16387, 100, 1},   {1000, 1000, 50, 3},
    {1031, 1000, 30, 1},    {3, 65541, 1, 1},
    {65537, 131072, 5, 1},  {(int64_t(1) << 40) + 15, 777, 17, 2},
    {INT64_MAX, 300, 5, 1}, {12, 5, 4, 1},
    {99991, 257, 9, 2},
};

// M points: the programs' (i + 10) / 100 at q = 100, else pseudo-random
// 64-bit numerators with the extremes and negative ones among them.
std::vector<int64_t> points_for(const grid_case &c) {
    std::vector<int64_t> a(static_cast<size_t>(c.M));
    std::mt19937_64 gen(uint64_t(c.q) ^ uint64_t(c.L));
    for (int64_t m = 0; m < c.M; ++m) {
        if (c.q == 100)
            a[size_t(m)] = m + 10;
        else if (m == 0)
            a[size_t(m)] = INT64_MIN;
        else if (m == 1)
            a[size_t(m)] = INT64_MAX;
        else if (m == 2)
            a[size_t(m)] = -1;
        else
            a[size_t(m)] = int64_t(gen());
    }
    return a;
}

std::vector<grid_cld> exact(const std::vector<double> &re, const std::vector<double> &im,
                            const std::vector<int64_t> &a, const grid_case &c) {
    std::vector<grid_cld> want;
    for (int64_t w = 0; w < c.W; ++w)
        for (int64_t p : a) {
            grid_cld v = grid_point_reference(re.data() + w * c.L, c.L, p, c.q);
            if (!im.empty())
                v += grid_cld(0, 1) * grid_point_reference(im.data() + w * c.L, c.L, p, c.q);
            want.push_back(v);
        }
    return want;
}

double double_bound() { return chzt_reference_bound(1e-15); }

template <class C>
bool same_bits(const std::vector<C> &x, const std::vector<C> &y) {
    return x.size() == y.size() && memcmp(x.data(), y.data(), x.size() * sizeof(C)) == 0;
}

// The signals of a case in each sample type.
struct signals {
    std::vector<double> re, im;
    std::vector<float> re_s, im_s;
    std::vector<complex_d> cd;
    std::vector<complex_s> cs;
};
signals signals_for(const grid_case &c) {
    signals s;
    const int64_t n = c.L * c.W;
    s.re = lcg_signal(n, uint64_t(c.L + 3 * c.M), c.q % 2 == 0);
    s.im = lcg_signal(n, uint64_t(c.L + 3 * c.M + 1), c.q % 2 == 0);
    s.re_s.assign(s.re.begin(), s.re.end());
    s.im_s.assign(s.im.begin(), s.im.end());
    for (int64_t i = 0; i < n; ++i) {
        s.cd.push_back({s.re[size_t(i)], s.im[size_t(i)]});
        s.cs.push_back({s.re_s[size_t(i)], s.im_s[size_t(i)]});
    }
    return s;
}

template <class Out>
std::vector<Out> outputs(const grid_case &c) {
    return std::vector<Out>(static_cast<size_t>(c.W * c.M), Out{-7, -7});
}

TEST(GgaGrid, EveryTypeAndFormAgainstExactSums) {
    for (const grid_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " L " << c.L << " M " << c.M);
        const std::vector<int64_t> a = points_for(c);
        const signals s = signals_for(c);
        const std::vector<double> re_sd(s.re_s.begin(), s.re_s.end());
        const std::vector<double> im_sd(s.im_s.begin(), s.im_s.end());
        const std::vector<grid_cld> want = exact(s.re, {}, a, c), want_c = exact(s.re, s.im, a, c),
                                    want_s = exact(re_sd, {}, a, c),
                                    want_cs = exact(re_sd, im_sd, a, c);
        for (int form : {gga_grid_folded, gga_grid_tables}) {
            SCOPED_TRACE(form == gga_grid_folded ? "folded" : "tables");
            const bool no_fold = c.q > INT_MAX;
            gga_plan_d pd = gga_create_plan_grid_form(a.data(), c.M, c.q, c.L, form);
            gga_plan_s ps = gga_create_plan_grid_form_s(a.data(), c.M, c.q, c.L, form);
            if (form == gga_grid_folded && no_fold) {
                EXPECT_EQ(pd, nullptr);
                EXPECT_EQ(errno, EOVERFLOW);
                continue;
            }
            ASSERT_TRUE(pd != nullptr && ps != nullptr);
            EXPECT_EQ(gga_grid_plan_form(pd), form);
            auto d = outputs<complex_d>(c), cd = outputs<complex_d>(c);
            auto f = outputs<complex_s>(c), cf = outputs<complex_s>(c);
            ASSERT_EQ(gga_with_plan_d(pd, s.re.data(), d.data(), c.W), 0);
            ASSERT_EQ(gga_with_plan_cd(pd, s.cd.data(), cd.data(), c.W), 0);
            ASSERT_EQ(gga_with_plan_s(ps, s.re_s.data(), f.data(), c.W), 0);
            ASSERT_EQ(gga_with_plan_cs(ps, s.cs.data(), cf.data(), c.W), 0);
            EXPECT_LE(grid_relative_error(d.data(), want), double_bound());
            EXPECT_LE(grid_relative_error(cd.data(), want_c), double_bound());
            EXPECT_LE(grid_relative_error(f.data(), want_s), 1e-6);
            EXPECT_LE(grid_relative_error(cf.data(), want_cs), 1e-6);
            destroy_gga_plan_d(pd);
            destroy_gga_plan_s(ps);
        }
    }
}

// The tables' form on zero-mean samples with full significands: the mean
// taken out of every sample is a small number of many bits, whose rounding
// repeats in every sample of a binade; those roundings must not add up at
// the point 0 (they put L = 20000 1e-15 off in L2).
TEST(GgaGrid, MeanRoundingDoesNotAddUp) {
    const grid_case c = {1000000007, 20000, 8, 1};
    std::vector<double> x = lcg_signal(c.L, 33, true);
    for (double &v : x) v *= 0.7390851332151607;
    std::vector<int64_t> a;
    for (int64_t m = 0; m < c.M; ++m) a.push_back(m * (c.q / 17));
    gga_plan_d p = gga_create_plan_grid_form(a.data(), c.M, c.q, c.L, gga_grid_tables);
    ASSERT_NE(p, nullptr);
    auto out = outputs<complex_d>(c);
    ASSERT_EQ(gga_with_plan_d(p, x.data(), out.data(), 1), 0);
    EXPECT_LE(grid_relative_error(out.data(), exact(x, {}, a, c)), chzt_reference_bound(4e-16));
    destroy_gga_plan_d(p);
}

// The public plan (the form the estimate chose) and the direct call give
// the same bits for every sample type.
TEST(GgaGrid, DirectCallsAreThePlansBitForBit) {
    for (const grid_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " L " << c.L << " M " << c.M);
        const std::vector<int64_t> a = points_for(c);
        const signals s = signals_for(c);
        gga_plan_d pd = create_gga_plan_grid_d(a.data(), c.M, c.q, c.L);
        gga_plan_s ps = create_gga_plan_grid_s(a.data(), c.M, c.q, c.L);
        ASSERT_TRUE(pd != nullptr && ps != nullptr);
        auto d = outputs<complex_d>(c), d2 = d, cd = d, cd2 = d;
        auto f = outputs<complex_s>(c), f2 = f, cf = f, cf2 = f;
        ASSERT_EQ(gga_with_plan_d(pd, s.re.data(), d.data(), c.W), 0);
        ASSERT_EQ(gga_grid_d(s.re.data(), a.data(), c.q, c.L, c.W, c.M, d2.data()), 0);
        ASSERT_EQ(gga_with_plan_cd(pd, s.cd.data(), cd.data(), c.W), 0);
        ASSERT_EQ(gga_grid_cd(s.cd.data(), a.data(), c.q, c.L, c.W, c.M, cd2.data()), 0);
        ASSERT_EQ(gga_with_plan_s(ps, s.re_s.data(), f.data(), c.W), 0);
        ASSERT_EQ(gga_grid_s(s.re_s.data(), a.data(), c.q, c.L, c.W, c.M, f2.data()), 0);
        ASSERT_EQ(gga_with_plan_cs(ps, s.cs.data(), cf.data(), c.W), 0);
        ASSERT_EQ(gga_grid_cs(s.cs.data(), a.data(), c.q, c.L, c.W, c.M, cf2.data()), 0);
        EXPECT_TRUE(same_bits(d, d2));
        EXPECT_TRUE(same_bits(cd, cd2));
        EXPECT_TRUE(same_bits(f, f2));
        EXPECT_TRUE(same_bits(cf, cf2));
        destroy_gga_plan_d(pd);
        destroy_gga_plan_s(ps);
    }
}

// The estimate folds where the grid repeats within the signal and takes
// the tables where it does not.
TEST(GgaGrid, FormsChosen) {
    struct {
        int64_t q, L, M;
        int form;
    } const chosen[] = {
        {100, int64_t(1) << 20, 100, gga_grid_folded},
        {1000, 1000, 50, gga_grid_folded},
        {int64_t(1) << 40, 1000, 10, gga_grid_tables},
        {INT64_MAX, 1 << 16, 1, gga_grid_tables},
    };
    for (const auto &c : chosen) {
        std::vector<int64_t> a(static_cast<size_t>(c.M));
        for (int64_t m = 0; m < c.M; ++m) a[size_t(m)] = m + 10;
        gga_plan_d p = create_gga_plan_grid_d(a.data(), c.M, c.q, c.L);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gga_grid_plan_form(p), c.form) << "q " << c.q << " L " << c.L << " M " << c.M;
        destroy_gga_plan_d(p);
    }
}

// Points a = 0 .. q - 1 are the DFT of the folded signal: q = L (the DFT
// itself) and q < L, against FFTW's complex DFT of the sums.
TEST(GgaGrid, WholeDftAgainstFftw) {
    for (int64_t L : {int64_t(4096), int64_t(1) << 20})
        for (int64_t q : {L, int64_t(1000)}) {
            SCOPED_TRACE(testing::Message() << "L " << L << " q " << q);
            const std::vector<double> x = uniform_signal(L, 21);
            std::vector<int64_t> a(static_cast<size_t>(q));
            for (int64_t k = 0; k < q; ++k) a[size_t(k)] = k;
            std::vector<long double> sums(static_cast<size_t>(q), 0);
            for (int64_t n = 0; n < L; ++n) sums[size_t(n % q)] += x[size_t(n)];
            std::vector<fftw_complex> g(static_cast<size_t>(q)), G(static_cast<size_t>(q));
            for (int64_t r = 0; r < q; ++r) {
                g[size_t(r)][0] = double(sums[size_t(r)]);
                g[size_t(r)][1] = 0;
            }
            fftw_plan fp =
                fftw_plan_dft_1d(int(q), g.data(), G.data(), FFTW_FORWARD, FFTW_ESTIMATE);
            fftw_execute(fp);
            fftw_destroy_plan(fp);
            std::vector<complex_d> got(static_cast<size_t>(q));
            ASSERT_EQ(gga_grid_d(x.data(), a.data(), q, L, 1, q, got.data()), 0);
            std::vector<grid_cld> want;
            for (int64_t k = 0; k < q; ++k) want.emplace_back(G[size_t(k)][0], G[size_t(k)][1]);
            EXPECT_LE(grid_relative_error(got.data(), want), double_bound());
        }
}

TEST(GgaGrid, PlanRefusals) {
    const int64_t a[2] = {1, 2};
    struct {
        const int64_t *a;
        int64_t M, q, L;
        int error;
    } const refused[] = {
        {a, 2, 0, 10, EINVAL},
        {a, 2, -5, 10, EINVAL},
        {nullptr, 2, 10, 10, EINVAL},
        {a, -1, 10, 10, EINVAL},
        {a, 2, 10, -1, EINVAL},
        {a, INT64_MAX / 4, 10, 100, EOVERFLOW},
        {a, int64_t(1) << 57, 10, 100, ENOMEM},
    };
    for (const auto &r : refused) {
        errno = 0;
        EXPECT_EQ(create_gga_plan_grid_d(r.a, r.M, r.q, r.L), nullptr) << r.M << " " << r.q;
        EXPECT_EQ(errno, r.error) << r.M << " " << r.q << " " << r.L;
        errno = 0;
        EXPECT_EQ(create_gga_plan_grid_s(r.a, r.M, r.q, r.L), nullptr);
        EXPECT_EQ(errno, r.error);
    }
    // Tables of the exact phases that would take more than the machine's memory.
    errno = 0;
    EXPECT_EQ(create_gga_plan_grid_d(a, int64_t(1) << 40, INT64_MAX, 1000), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    // A null plan, and no points or no samples (nothing to fold).
    EXPECT_EQ(destroy_gga_plan_d(nullptr), -1);
    for (int64_t M : {0, 2})
        for (int64_t L : {0, 10}) {
            gga_plan_d p = create_gga_plan_grid_d(M == 0 ? nullptr : a, M, 7, L);
            ASSERT_NE(p, nullptr);
            std::vector<complex_d> out(2, complex_d{-7, -7});
            const double x[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            EXPECT_EQ(gga_with_plan_d(p, x, out.data(), 1), 0);
            if (M > 0 && L == 0) {
                EXPECT_TRUE(out[0].re == 0 && out[1].im == 0);
            }
            if (M == 0) {
                EXPECT_EQ(out[0].re, -7);
            }
            EXPECT_EQ(destroy_gga_plan_d(p), 0);
        }
}

// A refused run or direct call writes nothing.
TEST(GgaGrid, RunAndDirectRefusals) {
    const int64_t a[2] = {3, 5};
    const double x[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gga_plan_d p = create_gga_plan_grid_d(a, 2, 10, 8);
    ASSERT_NE(p, nullptr);
    complex_d out[2] = {{-7, -7}, {-7, -7}};
    struct {
        gga_plan_d plan;
        const double *in;
        complex_d *out;
        int64_t W;
        int error;
    } const runs[] = {
        {nullptr, x, out, 1, EINVAL},
        {p, nullptr, out, 1, EINVAL},
        {p, x, nullptr, 1, EINVAL},
        {p, x, out, -1, EINVAL},
        {p, x, out, INT64_MAX / 4, EOVERFLOW},
    };
    for (const auto &r : runs) {
        errno = 0;
        EXPECT_EQ(gga_with_plan_d(r.plan, r.in, r.out, r.W), -1);
        EXPECT_EQ(errno, r.error);
    }
    struct {
        const double *in;
        const int64_t *a;
        int64_t q, L, W, M;
        complex_d *out;
        int error;
    } const direct[] = {
        {x, a, 0, 8, 1, 2, out, EINVAL},
        {x, a, -1, 8, 1, 2, out, EINVAL},
        {x, nullptr, 10, 8, 1, 2, out, EINVAL},
        {nullptr, a, 10, 8, 1, 2, out, EINVAL},
        {x, a, 10, 8, 1, 2, nullptr, EINVAL},
        {x, a, 10, -8, 1, 2, out, EINVAL},
        {x, a, 10, 8, -1, 2, out, EINVAL},
        {x, a, 10, 8, 1, -2, out, EINVAL},
        {x, a, 10, 8, INT64_MAX / 4, 2, out, EOVERFLOW},
        {x, a, 10, 8, 1, INT64_MAX / 4, out, EOVERFLOW},
    };
    for (const auto &r : direct) {
        errno = 0;
        EXPECT_EQ(gga_grid_d(r.in, r.a, r.q, r.L, r.W, r.M, r.out), -1)
            << r.q << " " << r.L << " " << r.W << " " << r.M;
        EXPECT_EQ(errno, r.error) << r.q << " " << r.L << " " << r.W << " " << r.M;
    }
    // The other sample types take the same checks.
    complex_s out_s[2] = {{-7, -7}, {-7, -7}};
    const float xs[8] = {};
    const complex_d xcd[8] = {};
    const complex_s xcs[8] = {};
    errno = 0;
    EXPECT_EQ(gga_grid_s(xs, a, 0, 8, 1, 2, out_s), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(gga_grid_cd(xcd, a, 10, 8, INT64_MAX / 8, 2, out), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    errno = 0;
    EXPECT_EQ(gga_grid_cs(xcs, nullptr, 10, 8, 1, 2, out_s), -1);
    EXPECT_EQ(errno, EINVAL);
    for (const complex_d &v : out) EXPECT_TRUE(v.re == -7 && v.im == -7);
    for (const complex_s &v : out_s) EXPECT_TRUE(v.re == -7 && v.im == -7);
    // No signals or no points: nothing to do, nothing read.
    EXPECT_EQ(gga_grid_d(nullptr, nullptr, 10, 8, 0, 2, nullptr), 0);
    EXPECT_EQ(gga_grid_d(nullptr, nullptr, 10, 8, 1, 0, nullptr), 0);
    destroy_gga_plan_d(p);
}

}  // namespace
