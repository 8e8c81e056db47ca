// The fold of the grid plans against the exact sums on a grid, against
// FFTW's DFT where the bins are the whole DFT, and its refusals.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <thread>
#include <vector>

#include "chzt_reference.h"
#include "grid_fold.h"
#include "grid_reference.h"
#include "test_signals.h"

using namespace zarnix;

namespace {

// The exact values at `bins` of W signals, each re + i im (im empty: real).
std::vector<grid_cld> exact(const std::vector<double> &re, const std::vector<double> &im, int64_t L,
                            int64_t W, int64_t q, const std::vector<int64_t> &bins) {
    std::vector<grid_cld> want;
    for (int64_t w = 0; w < W; ++w)
        for (int64_t b : bins) {
            grid_cld v = grid_point_reference(re.data() + w * L, L, b, q);
            if (!im.empty()) v += grid_cld(0, 1) * grid_point_reference(im.data() + w * L, L, b, q);
            want.push_back(v);
        }
    return want;
}

std::vector<float> to_float(const std::vector<double> &x) { return {x.begin(), x.end()}; }
std::vector<double> to_double(const std::vector<float> &x) { return {x.begin(), x.end()}; }

template <class T, class Out>
std::vector<Out> run(const grid_fold *fold, const std::vector<T> &in, int64_t W, int64_t count) {
    std::vector<Out> out(size_t(W * count), Out{-7, -7});
    EXPECT_EQ(grid_fold_run(fold, in.data(), W, out.data()), 0);
    return out;
}

struct fold_case {
    int64_t q, L, W;
    bool mean;  // samples in [0, 1), else [-1, 1)
};

// q of 1 and of a few samples (folded over a multiple of q), q a divisor of
// L and not, q = L, q past L (a zero-padded DFT), long signals of many
// blocks of rows with a remainder, several signals.
const fold_case cases[] = {
    {1, 1, 1, true},       {1, 1000, 2, true},     {3, 1000, 1, false}, {7, 4099, 2, true},
    {64, 4096, 1, false},  {100, 100000, 1, true}, {100, 99, 1, true},  {257, 257, 3, false},
    {1000, 1000, 1, true}, {1500, 1000, 1, false}, {5, 0, 2, true},     {96, 100003, 2, false},
};

// Bins: every one of q when q is small, else a spread over [0, q) that
// takes the upper half (conjugate symmetry) and both ends.
std::vector<int64_t> bins_for(int64_t q) {
    std::vector<int64_t> b;
    if (q <= 40) {
        for (int64_t k = 0; k < q; ++k) b.push_back(k);
        b.push_back(q - 1);  // repeated bins are each given
        return b;
    }
    for (int64_t k :
         {int64_t(0), int64_t(1), q / 2, q / 2 + 1, q - 1, q / 3, 2 * q / 3, int64_t(17)})
        b.push_back(k);
    return b;
}

double double_bound() { return chzt_reference_is_extended() ? 1e-15 : 1e-13; }

TEST(GridFold, RealAndComplexSignalsAgainstExactSums) {
    for (const fold_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.q << " L " << c.L << " W " << c.W);
        const std::vector<int64_t> bins = bins_for(c.q);
        const int64_t n = c.L * c.W, count = int64_t(bins.size());
        const std::vector<double> re = lcg_signal(n, uint64_t(c.q + 7 * c.L), !c.mean);
        const std::vector<double> im = lcg_signal(n, uint64_t(c.q + 7 * c.L + 1), !c.mean);
        const std::vector<float> re_s = to_float(re), im_s = to_float(im);
        std::vector<complex_d> cd(static_cast<size_t>(n));
        std::vector<complex_s> cs(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            cd[size_t(i)] = {re[size_t(i)], im[size_t(i)]};
            cs[size_t(i)] = {re_s[size_t(i)], im_s[size_t(i)]};
        }
        for (int effort : {0, 1}) {
            grid_fold *fold = grid_fold_create(c.q, c.L, bins.data(), count, effort);
            ASSERT_NE(fold, nullptr);
            if (c.L == 0) {
                // No samples: every output is 0.
                for (const complex_d &v : run<double, complex_d>(fold, re, c.W, count))
                    EXPECT_TRUE(v.re == 0 && v.im == 0);
                grid_fold_destroy(fold);
                continue;
            }
            const std::vector<grid_cld> want = exact(re, {}, c.L, c.W, c.q, bins);
            EXPECT_LE(
                grid_relative_error(run<double, complex_d>(fold, re, c.W, count).data(), want),
                double_bound());
            const std::vector<grid_cld> want_c = exact(re, im, c.L, c.W, c.q, bins);
            EXPECT_LE(
                grid_relative_error(run<complex_d, complex_d>(fold, cd, c.W, count).data(), want_c),
                double_bound());
            // Float samples against the exact sums of those samples.
            const std::vector<grid_cld> want_s = exact(to_double(re_s), {}, c.L, c.W, c.q, bins);
            EXPECT_LE(
                grid_relative_error(run<float, complex_s>(fold, re_s, c.W, count).data(), want_s),
                1e-6);
            const std::vector<grid_cld> want_cs =
                exact(to_double(re_s), to_double(im_s), c.L, c.W, c.q, bins);
            EXPECT_LE(grid_relative_error(run<complex_s, complex_s>(fold, cs, c.W, count).data(),
                                          want_cs),
                      1e-6);
            grid_fold_destroy(fold);
        }
    }
}

// A signal whose plain running sums lose digits: 2^20 samples, the first
// 64 of 1e8, the others near 1e-9 (a block of eight of them is about half
// an ulp of 1e8, rounded to a whole ulp or to nothing), folded into q = 1
// and 3 sums. Each sum is within a few ulps of exact only when the pass
// keeps its rounding errors (plain running sums are about 1e-13 off).
TEST(GridFold, SumsStayExactOverLongSignals) {
    const int64_t L = int64_t(1) << 20;
    std::vector<double> x = lcg_signal(L, 3, false);
    for (int64_t n = 0; n < L; ++n) x[size_t(n)] = n < 64 ? 1e8 : 1e-9 * (1 + x[size_t(n)]);
    for (int64_t q : {1, 3}) {
        const std::vector<int64_t> bins = {0};
        grid_fold *fold = grid_fold_create(q, L, bins.data(), 1, 1);
        ASSERT_NE(fold, nullptr);
        const complex_d got = run<double, complex_d>(fold, x, 1, 1)[0];
        // The small samples summed apart, so that the long double sum keeps them.
        long double small = 0;
        for (int64_t n = 64; n < L; ++n) small += x[size_t(n)];
        const long double want = 64e8L + small;
        EXPECT_LE(std::fabs((long double)got.re - want) / want, 4 * DBL_EPSILON) << "q " << q;
        EXPECT_EQ(got.im, 0.0);
        grid_fold_destroy(fold);
    }
}

// A signal of mean 1/2 (as the programs') at bins other than 0, which hold
// about sqrt(L) against the sums' L / (2 q): the fold must round at the
// size of the signal's variation, not of its mean (rounded at the mean's,
// these bins were 1.8e-15 off).
TEST(GridFold, MeanSignalAwayFromBinZero) {
    const int64_t q = 100, L = int64_t(1) << 20;
    const std::vector<double> x = lcg_signal(L, 9, false);
    std::vector<int64_t> bins;
    for (int64_t k = 1; k < q; k += 7) bins.push_back(k);
    grid_fold *fold = grid_fold_create(q, L, bins.data(), int64_t(bins.size()), 1);
    ASSERT_NE(fold, nullptr);
    const std::vector<grid_cld> want = exact(x, {}, L, 1, q, bins);
    EXPECT_LE(
        grid_relative_error(run<double, complex_d>(fold, x, 1, int64_t(bins.size())).data(), want),
        chzt_reference_bound(5e-16));
    grid_fold_destroy(fold);
}

// A zero-mean signal of 2^20 samples into q = 3 sums: the median taken out
// of every sample is a small number of many bits, and its rounding in the
// samples of each binade is the same every time; those roundings must not
// add up (they put bin 0 5e-14 off, all three bins 4e-14 in L2).
TEST(GridFold, MedianRoundingDoesNotAddUp) {
    const int64_t q = 3, L = int64_t(1) << 20;
    // Zero-mean samples off any fixed grid of 2^-k: full significands.
    std::vector<double> x = lcg_signal(L, 21, true);
    for (double &v : x) v *= 0.7390851332151607;
    const std::vector<int64_t> bins = {0, 1, 2};
    grid_fold *fold = grid_fold_create(q, L, bins.data(), 3, 1);
    ASSERT_NE(fold, nullptr);
    const std::vector<grid_cld> want = exact(x, {}, L, 1, q, bins);
    EXPECT_LE(grid_relative_error(run<double, complex_d>(fold, x, 1, 3).data(), want),
              chzt_reference_bound(5e-16));
    grid_fold_destroy(fold);
}

// Where the bins are the whole DFT (q = L, and q < L: the DFT of the
// sums), the fold agrees with FFTW's complex DFT of the same sums.
TEST(GridFold, WholeDftAgainstFftw) {
    for (int64_t L : {int64_t(1) << 12, int64_t(1) << 20}) {
        for (int64_t q : {L, L / 4 + 3}) {
            SCOPED_TRACE(testing::Message() << "L " << L << " q " << q);
            const std::vector<double> re = uniform_signal(L, 11), im = uniform_signal(L, 12);
            std::vector<complex_d> cd(static_cast<size_t>(L));
            for (int64_t i = 0; i < L; ++i) cd[size_t(i)] = {re[size_t(i)], im[size_t(i)]};
            std::vector<int64_t> bins(static_cast<size_t>(q));
            for (int64_t k = 0; k < q; ++k) bins[size_t(k)] = k;
            // FFTW's DFT of the sums, the sums taken in long double.
            std::vector<fftw_complex> g(static_cast<size_t>(q)), G(static_cast<size_t>(q));
            std::vector<long double> sr(static_cast<size_t>(q), 0), si(static_cast<size_t>(q), 0);
            for (int64_t n = 0; n < L; ++n) {
                sr[size_t(n % q)] += re[size_t(n)];
                si[size_t(n % q)] += im[size_t(n)];
            }
            for (int64_t r = 0; r < q; ++r) {
                g[size_t(r)][0] = double(sr[size_t(r)]);
                g[size_t(r)][1] = double(si[size_t(r)]);
            }
            fftw_plan p = fftw_plan_dft_1d(int(q), g.data(), G.data(), FFTW_FORWARD, FFTW_ESTIMATE);
            fftw_execute(p);
            fftw_destroy_plan(p);
            grid_fold *fold = grid_fold_create(q, L, bins.data(), q, 1);
            ASSERT_NE(fold, nullptr);
            const std::vector<complex_d> got = run<complex_d, complex_d>(fold, cd, 1, q);
            std::vector<grid_cld> want;
            for (int64_t k = 0; k < q; ++k) want.emplace_back(G[size_t(k)][0], G[size_t(k)][1]);
            EXPECT_LE(grid_relative_error(got.data(), want), double_bound());
            grid_fold_destroy(fold);
        }
    }
}

// Two folds of effort 1 give the same bits, and a fold run on several
// threads at once (one keeps the scratch, the others take their own)
// gives every thread those bits.
TEST(GridFold, EstimatedFoldsAndThreadsGiveTheSameBits) {
    const int64_t q = 360, L = 50000;
    const std::vector<double> x = lcg_signal(L, 5, false);
    std::vector<int64_t> bins;
    for (int64_t k = 0; k < q; k += 7) bins.push_back(k);
    const int64_t count = int64_t(bins.size());
    grid_fold *a = grid_fold_create(q, L, bins.data(), count, 1);
    // A measured fold of the same size in between leaves its FFT in FFTW's wisdom.
    grid_fold *m = grid_fold_create(q, L, bins.data(), count, 0);
    grid_fold *b = grid_fold_create(q, L, bins.data(), count, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr && m != nullptr);
    const std::vector<complex_d> want = run<double, complex_d>(a, x, 1, count);
    const std::vector<complex_d> other = run<double, complex_d>(b, x, 1, count);
    EXPECT_EQ(memcmp(want.data(), other.data(), want.size() * sizeof(complex_d)), 0);
    std::vector<std::vector<complex_d>> outs(4, std::vector<complex_d>(want.size()));
    std::vector<std::thread> threads;
    for (auto &o : outs)
        threads.emplace_back([&, out = o.data()] {
            for (int rep = 0; rep < 20; ++rep) grid_fold_run(a, x.data(), 1, out);
        });
    for (auto &t : threads) t.join();
    for (const auto &o : outs)
        EXPECT_EQ(memcmp(want.data(), o.data(), want.size() * sizeof(complex_d)), 0);
    grid_fold_destroy(a);
    grid_fold_destroy(b);
    grid_fold_destroy(m);
}

TEST(GridFold, Refusals) {
    const int64_t bin = 0;
    errno = 0;
    EXPECT_EQ(grid_fold_create(int64_t(1) << 31, 10, &bin, 1, 1), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    errno = 0;
    EXPECT_EQ(grid_fold_create(100, 10, &bin, INT64_MAX / 4, 1), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_LT(grid_fold_bytes(100, INT64_MAX / 4), 0);
    // Bins that would take more than the machine's memory.
    errno = 0;
    EXPECT_EQ(grid_fold_create(100, 10, &bin, int64_t(1) << 58, 1), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    grid_fold_destroy(nullptr);
}

}  // namespace
