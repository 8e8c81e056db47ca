// The peers' values against the exact reference, at the points of the
// program each stands beside, to its own method's accuracy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "accuracy_rows.h"
#include "chzt_reals.h"
#include "dft_matrix.h"
#include "exact_reference.h"
#include "gga_points.h"
#include "peer_methods.h"
#include "reference_cache.h"

namespace {

// sqrt(sum |got - exact|^2 / sum |exact|^2).
double rel_l2(const std::vector<complex_d> &got, const std::vector<exact::ddc> &ref) {
    double err2 = 0, norm2 = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double dr = (got[i].re - ref[i].re.hi) - ref[i].re.lo;
        const double di = (got[i].im - ref[i].im.hi) - ref[i].im.lo;
        err2 += dr * dr + di * di;
        norm2 += ref[i].re.hi * ref[i].re.hi + ref[i].im.hi * ref[i].im.hi;
    }
    return std::sqrt(err2 / norm2);
}

// The exact chirp Z values of f at the programs' reals, computed once in the
// process for each signal and K: the peers of one size share them.
const std::vector<exact::ddc> &exact_chzt(const std::vector<double> &f, int64_t K) {
    const int64_t L = int64_t(f.size());
    const std::pair<int, int64_t> key{reference_cache::signal_id(f.data(), L), K};
    return reference_cache::once<std::pair<int, int64_t>, std::vector<exact::ddc>>(key, [&] {
        std::vector<exact::ddc> ref(static_cast<size_t>(K));
        exact::chzt_exact(f.data(), L, chzt_reals::angular_step, chzt_reals::start_angle, K,
                          ref.data(), exact::available_threads());
        return ref;
    });
}

struct sizes {
    int64_t L, K;
};

void PrintTo(const sizes &s, std::ostream *os) { *os << "L " << s.L << ", K " << s.K; }

// One sample, odd sizes, K above L, and a length where the common chirp's
// unreduced phases (about n^2 d / 2 = 3e4 radians) already cost digits.
const sizes chzt_sizes[] = {{1, 1}, {97, 45}, {10, 300}, {1000, 100}};

class PeerChzt : public ::testing::TestWithParam<sizes> {};

// The common way's error grows with its largest unreduced phase, about
// (L + K)^2 d / 2 radians with a rounding error of eps times that.
TEST_P(PeerChzt, CommonWayWithinItsPhaseError) {
    const auto [L, K] = GetParam();
    const std::vector<double> f = accuracy_signal(L);
    common_chzt plan;
    ASSERT_TRUE(make_common_chzt(L, K, chzt_reals::angular_step, chzt_reals::start_angle,
                                 FFTW_MEASURE, &plan));
    std::vector<complex_d> got(static_cast<size_t>(K));
    run_common_chzt(plan, f.data(), got.data());
    // A second call on the same plan gives the same values.
    std::vector<complex_d> again(static_cast<size_t>(K));
    run_common_chzt(plan, f.data(), again.data());
    free_common_chzt(&plan);
    const double largest_phase = double(L + K) * double(L + K) * chzt_reals::angular_step / 2;
    EXPECT_LE(rel_l2(got, exact_chzt(f, K)), 1e-15 * (8 + largest_phase));
    for (int64_t k = 0; k < K; ++k) {
        EXPECT_EQ(got[k].re, again[k].re);
        EXPECT_EQ(got[k].im, again[k].im);
    }
}

// Exact phases: only the sums' rounding is left.
TEST_P(PeerChzt, MatrixDftNearDoubleRounding) {
    const auto [L, K] = GetParam();
    const std::vector<double> f = accuracy_signal(L);
    std::vector<double> table(static_cast<size_t>(dft_table_bytes(L, K) / 8));
    fill_dft_table(L, K, chzt_reals::angular_step, chzt_reals::start_angle, table.data());
    use_one_blas_thread();
    std::vector<complex_d> got(static_cast<size_t>(K));
    run_dft_matrix(table.data(), L, K, f.data(), got.data());
    EXPECT_LE(rel_l2(got, exact_chzt(f, K)), 2e-15);
}

// SciPy's chirp Z-transform through the Python peer's --values mode.
TEST_P(PeerChzt, ScipyWithinItsPhaseError) {
    const std::string program = std::string(ZARNIX_TEST_BIN_DIR) + "/peer_chzt_scipy";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "peer_chzt_scipy was not built";
    const auto [L, K] = GetParam();
    const std::vector<double> f = accuracy_signal(L);
    std::vector<complex_d> got(static_cast<size_t>(K));
    std::string error;
    ASSERT_TRUE(run_values_program(program.c_str(), f.data(), L, K, got.data(), &error)) << error;
    const double largest_phase = double(L + K) * double(L + K) * chzt_reals::angular_step / 2;
    EXPECT_LE(rel_l2(got, exact_chzt(f, K)), 1e-15 * (8 + largest_phase));
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerChzt, ::testing::ValuesIn(chzt_sizes),
                         [](const ::testing::TestParamInfo<sizes> &info) {
                             std::string name = "L";
                             name += std::to_string(info.param.L);
                             name += "_K";
                             name += std::to_string(info.param.K);
                             return name;
                         });

// The textbook loop at the Goertzel programs' points: its recurrence's
// rounding grows with L, its end phase w (L - 1) is formed in double.
TEST(PeerGga, TextbookLoopAtTheProgramsPoints) {
    for (const sizes s : {sizes{1, 1}, sizes{64, 10}, sizes{1000, 100}, sizes{4096, 37}}) {
        SCOPED_TRACE(testing::PrintToString(s));
        const std::vector<double> f = accuracy_signal(s.L);
        std::vector<double> points(static_cast<size_t>(s.K));
        fill_gga_points_d(points.data(), s.K);
        std::vector<exact::ddc> ref(static_cast<size_t>(s.K));
        exact::gga_exact(f.data(), s.L, points.data(), s.K, ref.data(), exact::available_threads());
        std::vector<complex_d> got(static_cast<size_t>(s.K));
        textbook_goertzel(f.data(), s.L, points.data(), s.K, got.data());
        EXPECT_LE(rel_l2(got, ref), 1e-15 * (8 + double(s.L) * double(s.L) / 1e3));
    }
}

// The whole spectrum: output j at j / L cycles per sample, j <= L / 2.
TEST(PeerFullFft, EveryBinOfTheSpectrum) {
    for (const int64_t L : {1, 2, 64, 1024, 4096}) {
        SCOPED_TRACE(L);
        const std::vector<double> f = accuracy_signal(L);
        std::vector<double> in(static_cast<size_t>(L));
        const int64_t bins = L / 2 + 1;
        std::vector<complex_d> got(static_cast<size_t>(bins));
        full_fft plan;
        ASSERT_TRUE(make_full_fft(L, in.data(), got.data(), FFTW_MEASURE, &plan));
        in = f;
        run_full_fft(plan, in.data(), got.data());
        free_full_fft(&plan);
        std::vector<double> points(static_cast<size_t>(bins));
        for (int64_t j = 0; j < bins; ++j) points[size_t(j)] = double(j) / double(L);
        std::vector<exact::ddc> ref(static_cast<size_t>(bins));
        exact::gga_exact(f.data(), L, points.data(), bins, ref.data(), exact::available_threads());
        EXPECT_LE(rel_l2(got, ref), 1e-15);
    }
}

}  // namespace
