// A program that links the system's shared FFTW and the library, whose own
// FFTW is linked in privately: each call binds to its own FFTW, and the
// library's planning leaves the program's planner and wisdom as they were.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chzt_reference.h"
#include "zarnix.h"

namespace {

// The value of one "key value" line of zarnix_build_info.
std::string build_info_value(const std::string &key) {
    const std::string text = zarnix_build_info();
    const size_t at = text.find(key + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}

std::string exported_wisdom() {
    char *w = fftw_export_wisdom_to_string();
    std::string s = w != nullptr ? w : "";
    fftw_free(w);
    return s;
}

TEST(PrivateFftw, LibraryAndProgramEachUseTheirOwnFftw) {
    // Two different builds: if either side's calls bound to the other's
    // symbols, both would report the same version.
    const std::string ours = build_info_value("fftw");
    ASSERT_FALSE(ours.empty()) << zarnix_build_info();
    EXPECT_NE(ours, fftw_version);

    // The program's FFTW: a measured plan, its wisdom, and a right answer.
    const int n = 1024;
    fftw_complex *buf = fftw_alloc_complex(n);
    const fftw_plan p = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    ASSERT_NE(p, nullptr);
    const std::string wisdom_before = exported_wisdom();
    ASSERT_FALSE(wisdom_before.empty());

    // The library measures FFTs of its own (effort 0) and runs them.
    const int64_t L = 4096, K = 100;
    const double d = 0.06283185307179587, o = 0.1;
    std::vector<double> f(L);
    uint64_t s = 12345;
    for (double &x : f) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        x = double(s >> 11) * 0x1p-52 - 1.0;  // in [-1, 1)
    }
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, d, o, 0, 1);
    ASSERT_NE(plan, nullptr);
    std::vector<complex_d> out(K);
    ASSERT_EQ(chzt_with_plan_fact_d(plan, f.data(), 1, d, o, out.data()), 0);
    destroy_chzt_plan_d(plan);
    std::vector<int64_t> ks(K);
    for (int64_t k = 0; k < K; ++k) ks[size_t(k)] = k;
    EXPECT_LT(chzt_relative_error(out.data(), K, 1, ks, {chzt_reference(f.data(), L, d, o, ks)}),
              chzt_reference_bound(2e-15));

    // A shared planner would now hold the library's measurements too.
    EXPECT_EQ(exported_wisdom(), wisdom_before);

    std::memset(buf, 0, sizeof(fftw_complex) * n);
    buf[0][0] = 1.0;
    fftw_execute(p);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(buf[i][0], 1.0) << i;
        ASSERT_EQ(buf[i][1], 0.0) << i;
    }
    fftw_destroy_plan(p);
    fftw_free(buf);
}

}  // namespace
