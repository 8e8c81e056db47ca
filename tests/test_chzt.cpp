// The planned chirp Z-transform against a direct sum in both its forms, on
// every instruction set's loops (skipped by name where the processor lacks
// the set), its edge cases, the plans it refuses and its FFT wisdom file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include "address_space.h"
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define ZARNIX_HAVE_VALGRIND_H 1
#endif
#endif
#if defined(_WIN32)
#include <windows.h>
#endif

#include "chzt_internal.h"
#include "chzt_length.h"
#include "chzt_reference.h"
#include "chzt_shape.h"
#include "dd.h"
#include "reference_cache.h"
#include "test_files.h"
#include "test_signals.h"
#include "zarnix.h"

namespace {

#if defined(_WIN32)
// The Windows runtime has _putenv_s, where an empty value removes the variable.
int setenv(const char *name, const char *value, int) { return _putenv_s(name, value); }
int unsetenv(const char *name) { return _putenv_s(name, ""); }
#endif

constexpr double prog_d = 0.06283185307179587;  // what the timing programs use
constexpr double prog_o = 0.1;

int64_t physical_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX m;
    m.dwLength = sizeof m;
    return GlobalMemoryStatusEx(&m) ? int64_t(m.ullTotalPhys) : 0;
#else
    return int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
#endif
}

struct chzt_case {
    const char *name;
    int64_t L, K;
    double d, o;  // the plan's reals
    int effort, fft_length;
    int64_t W;
    double run_d, run_o;  // the reals given to the run
    int64_t k_stride;     // outputs checked against the direct sum: 0, s, 2s, ..., K-1
};

void PrintTo(const chzt_case &c, std::ostream *os) { *os << c.name; }

// The direct sum of chzt_reference, computed once in the process for each
// signal, pair of reals and list of outputs.
const std::vector<complex_d> &cached_chzt_reference(const double *f, int64_t L, double d, double o,
                                                    const std::vector<int64_t> &ks) {
    using namespace reference_cache;
    using key = std::tuple<int, uint64_t, uint64_t, std::vector<int64_t>>;
    return once<key, std::vector<complex_d>>(key{signal_id(f, L), bits(d), bits(o), ks},
                                             [&] { return chzt_reference(f, L, d, o, ks); });
}

// Runs the plan on W signals with (d, o) and returns the error against the direct sum.
double run_error(chzt_plan_d plan, const chzt_case &c, const std::vector<double> &f, double d,
                 double o) {
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < c.K; k += c.k_stride) ks.push_back(k);
    if (ks.back() != c.K - 1) ks.push_back(c.K - 1);
    std::vector<complex_d> out(size_t(c.W * c.K), complex_d{NAN, NAN});
    EXPECT_EQ(chzt_with_plan_fact_d(plan, f.data(), c.W, d, o, out.data()), 0);
    std::vector<std::vector<complex_d>> want;
    for (int64_t w = 0; w < c.W; ++w)
        want.push_back(cached_chzt_reference(f.data() + w * c.L, c.L, d, o, ks));
    return chzt_relative_error(out.data(), c.K, c.W, ks, want);
}

// The instruction sets, each accuracy case taking one as a parameter; a set
// the processor lacks (or the build leaves out) is skipped by name.
#if defined(__x86_64__) || defined(_M_X64)
const zarnix::isa_id all_isas[] = {zarnix::isa_id::baseline, zarnix::isa_id::avx2};
#else
const zarnix::isa_id all_isas[] = {zarnix::isa_id::baseline};
#endif

#define SKIP_UNLESS_AVAILABLE(id)                                                      \
    do {                                                                               \
        if (zarnix::chzt_kernels_for(id) == nullptr)                                   \
            GTEST_SKIP() << "the " << zarnix::isa_name(id)                             \
                         << " loops are not built in or this processor lacks the set"; \
    } while (0)

// A plan of the case on set `id`: the cost estimate's sizes (Nb 0), the
// classic form (Nb -1) or the partitioned one with Nb and G given.
chzt_plan_d plan_on(zarnix::isa_id id, const chzt_case &c, int64_t Nb = 0, int64_t G = 0) {
    return zarnix::chzt_create_plan_isa(c.K, c.L, c.d, c.o, c.effort, c.fft_length, Nb, G, id);
}

class ChztAccuracy : public ::testing::TestWithParam<std::tuple<zarnix::isa_id, chzt_case>> {};

TEST_P(ChztAccuracy, MatchesDirectSum) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const chzt_case &c = std::get<1>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    const std::vector<double> f = uniform_signal(c.L * c.W, unsigned(c.L * 31 + c.K));
    const chzt_plan_d plan = plan_on(id, c);
    ASSERT_NE(plan, nullptr);
    EXPECT_LE(run_error(plan, c, f, c.run_d, c.run_o), chzt_reference_bound(2e-15));
    // After a run with other reals the plan's own tables must still be intact.
    if (c.run_d != c.d || c.run_o != c.o) {
        EXPECT_LE(run_error(plan, c, f, c.d, c.o), chzt_reference_bound(2e-15));
    }
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

// "<set>_<case>", as the Goertzel tests name theirs.
template <class Case>
std::string isa_case_name(const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, Case>> &i,
                          const char *name) {
    return std::string(zarnix::isa_name(std::get<0>(i.param))) + "_" + name;
}

const double tau = 6.283185307179586;

const chzt_case accuracy_cases[] = {
    chzt_case{"L1_K1", 1, 1, prog_d, prog_o, 0, 1, 1, prog_d, prog_o, 1},
    chzt_case{"L1_K7", 1, 7, prog_d, prog_o, 1, 0, 2, prog_d, prog_o, 1},
    chzt_case{"L7_K1", 7, 1, prog_d, prog_o, 1, 1, 2, prog_d, prog_o, 1},
    // One output is summed directly in blocks of 32: a partial last block of 9.
    chzt_case{"L1001_K1_other_reals", 1001, 1, prog_d, prog_o, 1, 1, 2, 0.9, -2.5, 1},
    chzt_case{"L2_K2_pow2", 2, 2, 0.7, -0.2, 0, 0, 1, 0.7, -0.2, 1},
    chzt_case{"L_below_K_measure", 5, 300, 0.01, -0.3, 0, 0, 1, 0.01, -0.3, 1},
    chzt_case{"L_above_K_measure", 300, 5, 1.3, 2.0, 0, 1, 2, 1.3, 2.0, 1},
    chzt_case{"square_1000", 1000, 1000, tau / 1000, 0.0, 1, 1, 1, tau / 1000, 0.0, 1},
    chzt_case{"large_negative_reals", 4099, 37, -2.9, -1000.25, 1, 1, 1, -2.9, -1000.25, 1},
    chzt_case{"L4096_W2_pow2", 4096, 100, prog_d, prog_o, 1, 0, 2, prog_d, prog_o, 3},
    chzt_case{"L65536_smooth", 65536, 100, prog_d, prog_o, 1, 1, 1, prog_d, prog_o, 9},
    chzt_case{"L65536_pow2", 65536, 100, prog_d, prog_o, 1, 0, 1, prog_d, prog_o, 9},
    chzt_case{"other_reals", 2000, 50, prog_d, prog_o, 1, 1, 2, 0.05, 0.7, 1},
    chzt_case{"other_reals_measure", 100, 200, prog_d, prog_o, 0, 0, 1, -0.3, 0.0, 1},
    chzt_case{"other_start_only", 3000, 64, prog_d, prog_o, 1, 0, 1, prog_d, 0.1000001, 1},
    // Phases n^2 d / 2 up to 3e10: a chirp computed without exact
    // reduction is off by about 1e-6 here.
    chzt_case{"L1048576_smooth", 1048576, 100, prog_d, prog_o, 1, 1, 1, prog_d, prog_o, 33}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChztAccuracy,
    ::testing::Combine(::testing::ValuesIn(all_isas), ::testing::ValuesIn(accuracy_cases)),
    [](const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, chzt_case>> &i) {
        return isa_case_name(i, std::get<1>(i.param).name);
    });

// A complex signal f + i g through the plan's complex run, against the
// direct sums: T(f) + i T(g). With the plan's own reals and with the case's
// others; the partitioned cases below force the block edges.
double complex_run_error(chzt_plan_d plan, const chzt_case &c, const std::vector<double> &f,
                         const std::vector<double> &g, double d, double o) {
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < c.K; k += c.k_stride) ks.push_back(k);
    if (ks.back() != c.K - 1) ks.push_back(c.K - 1);
    std::vector<complex_d> in(f.size()), out(size_t(c.W * c.K), complex_d{NAN, NAN});
    for (size_t i = 0; i < f.size(); ++i) in[i] = {f[i], g[i]};
    EXPECT_EQ(chzt_with_plan_fact_cd(plan, in.data(), c.W, d, o, out.data()), 0);
    std::vector<std::vector<complex_d>> want;
    for (int64_t w = 0; w < c.W; ++w) {
        const std::vector<complex_d> a = cached_chzt_reference(f.data() + w * c.L, c.L, d, o, ks);
        const std::vector<complex_d> b = cached_chzt_reference(g.data() + w * c.L, c.L, d, o, ks);
        std::vector<complex_d> sum(ks.size());
        for (size_t j = 0; j < ks.size(); ++j) sum[j] = {a[j].re - b[j].im, a[j].im + b[j].re};
        want.push_back(sum);
    }
    return chzt_relative_error(out.data(), c.K, c.W, ks, want);
}

class ChztComplex : public ::testing::TestWithParam<std::tuple<zarnix::isa_id, chzt_case>> {};

TEST_P(ChztComplex, MatchesDirectSums) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const chzt_case &c = std::get<1>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    const std::vector<double> f = uniform_signal(c.L * c.W, unsigned(c.L * 31 + c.K));
    const std::vector<double> g = uniform_signal(c.L * c.W, unsigned(c.L * 37 + c.K + 1));
    const chzt_plan_d plan = plan_on(id, c);
    ASSERT_NE(plan, nullptr);
    EXPECT_LE(complex_run_error(plan, c, f, g, c.run_d, c.run_o), chzt_reference_bound(2e-15));
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChztComplex,
    ::testing::Combine(::testing::ValuesIn(all_isas), ::testing::ValuesIn(accuracy_cases)),
    [](const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, chzt_case>> &i) {
        return isa_case_name(i, std::get<1>(i.param).name);
    });

// Float plans, real and complex signals (the samples rounded to float,
// exact in double, so the direct sums of the rounded samples are the
// reference): within about 16 float epsilons, with the plan's reals and the
// case's others.
double float_run_error(chzt_plan_s plan, const chzt_case &c, const std::vector<double> &f,
                       const std::vector<double> &g, double d, double o) {
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < c.K; k += c.k_stride) ks.push_back(k);
    if (ks.back() != c.K - 1) ks.push_back(c.K - 1);
    std::vector<complex_s> out(size_t(c.W * c.K), complex_s{NAN, NAN});
    if (g.empty()) {
        std::vector<float> in(f.begin(), f.end());
        EXPECT_EQ(chzt_with_plan_fact_s(plan, in.data(), c.W, d, o, out.data()), 0);
    } else {
        std::vector<complex_s> in(f.size());
        for (size_t i = 0; i < f.size(); ++i) in[i] = {float(f[i]), float(g[i])};
        EXPECT_EQ(chzt_with_plan_fact_cs(plan, in.data(), c.W, d, o, out.data()), 0);
    }
    std::vector<complex_d> wide(out.size());
    for (size_t i = 0; i < out.size(); ++i) wide[i] = {out[i].re, out[i].im};
    std::vector<std::vector<complex_d>> want;
    for (int64_t w = 0; w < c.W; ++w) {
        std::vector<complex_d> sum = cached_chzt_reference(f.data() + w * c.L, c.L, d, o, ks);
        if (!g.empty()) {
            const std::vector<complex_d> b =
                cached_chzt_reference(g.data() + w * c.L, c.L, d, o, ks);
            for (size_t j = 0; j < ks.size(); ++j)
                sum[j] = {sum[j].re - b[j].im, sum[j].im + b[j].re};
        }
        want.push_back(sum);
    }
    return chzt_relative_error(wide.data(), c.K, c.W, ks, want);
}

// A float plan of the case on set `id`: its sizes and tables do not depend
// on the set, only the loops it runs, which are those of the set.
chzt_plan_s float_plan_on(zarnix::isa_id id, const chzt_case &c) {
    const chzt_plan_s plan = create_chzt_plan_fact_s(c.K, c.L, c.d, c.o, c.effort, c.fft_length);
    if (plan == nullptr) return nullptr;
    if (id == zarnix::isa_id::baseline) {
        plan->kernels = &zarnix::chzt_kernels_single_baseline;
    } else if (id != zarnix::chzt_best_isa()) {
        destroy_chzt_plan_s(plan);
        return nullptr;
    }
    return plan;
}

class ChztFloat : public ::testing::TestWithParam<std::tuple<zarnix::isa_id, bool, chzt_case>> {};

TEST_P(ChztFloat, MatchesDirectSums) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const bool complex_signal = std::get<1>(GetParam());
    const chzt_case &c = std::get<2>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    std::vector<double> f = uniform_signal(c.L * c.W, unsigned(c.L * 31 + c.K)), g;
    if (complex_signal) g = uniform_signal(c.L * c.W, unsigned(c.L * 37 + c.K + 1));
    for (double &x : f) x = float(x);
    for (double &x : g) x = float(x);
    const chzt_plan_s plan = float_plan_on(id, c);
    ASSERT_NE(plan, nullptr);
    EXPECT_LE(float_run_error(plan, c, f, g, c.run_d, c.run_o), 1e-6);
    if (c.run_d != c.d || c.run_o != c.o) {
        EXPECT_LE(float_run_error(plan, c, f, g, c.d, c.o), 1e-6);
    }
    EXPECT_EQ(destroy_chzt_plan_s(plan), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChztFloat,
    ::testing::Combine(::testing::ValuesIn(all_isas), ::testing::Bool(),
                       ::testing::ValuesIn(accuracy_cases)),
    [](const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, bool, chzt_case>> &i) {
        return std::string(std::get<1>(i.param) ? "cs_" : "s_") +
               zarnix::isa_name(std::get<0>(i.param)) + "_" + std::get<2>(i.param).name;
    });

// Float plans refuse what double plans refuse, and their calls do nothing
// on a null plan.
TEST(ChztFloat, BadArgumentsAsForDoublePlans) {
    errno = 0;
    EXPECT_EQ(create_chzt_plan_fact_s(-1, 10, 0.1, 0.0, 1, 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(create_chzt_plan_fact_s(10, 10, 0.1, 0.0, 2, 1), nullptr);
    EXPECT_EQ(create_chzt_plan_fact_s(10, 10, 0.1, 0.0, 1, -1), nullptr);
    EXPECT_EQ(create_chzt_plan_fact_s(10, 10, NAN, 0.0, 1, 1), nullptr);
    EXPECT_EQ(create_chzt_plan_fact_s(10, 10, 0.1, INFINITY, 1, 1), nullptr);
    errno = 0;
    EXPECT_EQ(create_chzt_plan_fact_s(int64_t(1) << 40, int64_t(1) << 40, 0.1, 0.0, 1, 1), nullptr);
    EXPECT_EQ(errno, EOVERFLOW);
    const float x[4] = {1, 2, 3, 4};
    complex_s out[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    EXPECT_EQ(chzt_with_plan_fact_s(nullptr, x, 1, 0.1, 0.0, out), -1);
    EXPECT_EQ(chzt_with_plan_fact_cs(nullptr, nullptr, 1, 0.1, 0.0, out), -1);
    EXPECT_EQ(destroy_chzt_plan_s(nullptr), -1);
    const chzt_plan_s plan = create_chzt_plan_fact_s(4, 4, 0.1, 0.0, 1, 1);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(chzt_with_plan_fact_s(plan, x, -1, 0.1, 0.0, out), -1);
    EXPECT_EQ(chzt_with_plan_fact_s(plan, x, 1, NAN, 0.0, out), -1);
    EXPECT_EQ(out[0].re, 7.0f);
    EXPECT_EQ(chzt_with_plan_fact_s(plan, x, 0, 0.1, 0.0, out), 0);
    EXPECT_EQ(out[0].re, 7.0f);
    EXPECT_EQ(destroy_chzt_plan_s(plan), 0);
    // An empty signal gives K zeros per signal.
    const chzt_plan_s empty = create_chzt_plan_fact_s(2, 0, 0.1, 0.0, 1, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(chzt_with_plan_fact_s(empty, nullptr, 2, 0.1, 0.0, out), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].re, 0.0f);
    EXPECT_EQ(destroy_chzt_plan_s(empty), 0);
}

// The partitioned form with its sizes forced small, so that the edges of
// blocks and superblocks fall at lengths a direct sum checks quickly.
struct partition_case {
    chzt_case c;
    int64_t Nb, G;  // B = Nb - K + 1, S = G B
};

void PrintTo(const partition_case &p, std::ostream *os) { *os << p.c.name; }

class ChztPartitioned
    : public ::testing::TestWithParam<std::tuple<zarnix::isa_id, partition_case>> {};

TEST_P(ChztPartitioned, MatchesDirectSum) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const partition_case &pc = std::get<1>(GetParam());
    const chzt_case &c = pc.c;
    SKIP_UNLESS_AVAILABLE(id);
    const std::vector<double> f = uniform_signal(c.L * c.W, unsigned(c.L * 17 + c.K));
    const chzt_plan_d plan = plan_on(id, c, pc.Nb, pc.G);
    ASSERT_NE(plan, nullptr);
    zarnix_chzt_shape s{};
    ASSERT_EQ(zarnix_chzt_plan_shape(plan, &s), 0);
    EXPECT_EQ(s.partitioned, 1);
    EXPECT_EQ(s.fft_size, pc.Nb);
    EXPECT_EQ(s.block, pc.Nb - c.K + 1);
    EXPECT_EQ(s.group, pc.G);
    EXPECT_LE(run_error(plan, c, f, c.run_d, c.run_o), chzt_reference_bound(2e-15));
    if (c.run_d != c.d || c.run_o != c.o) {
        EXPECT_LE(run_error(plan, c, f, c.d, c.o), chzt_reference_bound(2e-15));
    }
    // A complex signal across the same block and superblock edges.
    const std::vector<double> g = uniform_signal(c.L * c.W, unsigned(c.L * 19 + c.K));
    EXPECT_LE(complex_run_error(plan, c, f, g, c.run_d, c.run_o), chzt_reference_bound(2e-15));
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

// K = 5, Nb = 16: blocks of B = 12, superblocks of S = 36 (G = 3).
const partition_case partition_cases[] = {
    partition_case{{"block_less_1", 11, 5, prog_d, prog_o, 1, 1, 3, prog_d, prog_o, 1}, 16, 3},
    partition_case{{"block_plus_1", 13, 5, prog_d, prog_o, 1, 0, 3, prog_d, prog_o, 1}, 16, 3},
    partition_case{{"superblock_less_1", 35, 5, prog_d, prog_o, 0, 1, 3, prog_d, prog_o, 1}, 16, 3},
    partition_case{{"superblock_plus_1", 37, 5, prog_d, prog_o, 1, 1, 3, prog_d, prog_o, 1}, 16, 3},
    // Two superblocks, then a full block and a partial one.
    partition_case{
        {"partial_block_and_superblock", 91, 5, prog_d, prog_o, 1, 1, 3, prog_d, prog_o, 1}, 16, 3},
    partition_case{
        {"whole_superblocks_other_reals", 108, 5, prog_d, prog_o, 1, 1, 3, 0.9, -2.5, 1}, 16, 3},
    partition_case{{"K1", 100, 1, prog_d, prog_o, 1, 1, 3, prog_d, prog_o, 1}, 16, 4},
    partition_case{{"K100_other_reals", 5000, 100, prog_d, prog_o, 1, 0, 3, 0.05, 0.7, 1}, 256, 8},
    partition_case{
        {"large_negative_reals", 4099, 37, -2.9, -1000.25, 1, 1, 3, -2.9, -1000.25, 1}, 64, 5}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChztPartitioned,
    ::testing::Combine(::testing::ValuesIn(all_isas), ::testing::ValuesIn(partition_cases)),
    [](const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, partition_case>> &i) {
        return isa_case_name(i, std::get<1>(i.param).c.name);
    });

// The worst cases of the transform's accuracy, each in both forms against
// the classic one on the same signal: the partitioned plan (the estimate's,
// or forced when the estimate takes the classic form) and the estimate's
// own choice are within the larger of 1.2e-15 and 1.3 times the classic
// form's relative L2 error. One output to 1000 and more outputs than
// samples, odd and prime lengths up to about 2^20, several steps and start
// angles, signals with and without a mean, a tone on an output's angle and
// between two, an impulse; both FFT-length options. Slow (long signals
// against the long double reference): left out of the memcheck leg.
enum class signal_kind { mean, zero_mean, tone_on, tone_between, impulse };

struct worst_case {
    const char *name;
    int64_t L, K;
    double d, o;
    int fft_length;
    signal_kind signal;
    int64_t k_stride;  // outputs checked: 0, s, 2s, ..., K-1
};

void PrintTo(const worst_case &c, std::ostream *os) { *os << c.name; }

std::vector<double> worst_case_signal(const worst_case &c) {
    // The tone at output K / 2's angle, or halfway to the next one, in
    // cycles per sample.
    const double on = (c.o + double(c.K / 2) * c.d) / tau;
    switch (c.signal) {
        case signal_kind::mean:
            return program_like_signal(c.L);
        case signal_kind::zero_mean:
            return lcg_signal(c.L, uint64_t(c.L * 13 + c.K), true);
        case signal_kind::tone_on:
            return tone_signal(c.L, on);
        case signal_kind::tone_between:
            return tone_signal(c.L, on + c.d / (2 * tau));
        case signal_kind::impulse:
            return impulse_signal(c.L, c.L / 3);
    }
    return {};
}

// The smallest power of two that a partitioned plan of K outputs may take.
int64_t partitioned_fft(int64_t K) {
    int64_t Nb = 256;
    while (Nb < 2 * K) Nb *= 2;
    return Nb;
}

class ChztWorstCase : public ::testing::TestWithParam<std::tuple<zarnix::isa_id, worst_case>> {};

TEST_P(ChztWorstCase, BothFormsNearTheClassicError) {
    const zarnix::isa_id id = std::get<0>(GetParam());
    const worst_case &w = std::get<1>(GetParam());
    SKIP_UNLESS_AVAILABLE(id);
    const std::vector<double> f = worst_case_signal(w);
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < w.K; k += w.k_stride) ks.push_back(k);
    if (ks.back() != w.K - 1) ks.push_back(w.K - 1);
    const std::vector<std::vector<complex_d>> want = {
        cached_chzt_reference(f.data(), w.L, w.d, w.o, ks)};
    // The error of a plan of FFT length Nb (0: the estimate's, -1: classic).
    auto error_of = [&](int64_t Nb, int partitioned) {
        const chzt_plan_d plan =
            zarnix::chzt_create_plan_isa(w.K, w.L, w.d, w.o, 1, w.fft_length, Nb, 0, id);
        EXPECT_NE(plan, nullptr);
        if (plan == nullptr) return 1.0;
        zarnix_chzt_shape s{};
        EXPECT_EQ(zarnix_chzt_plan_shape(plan, &s), 0);
        if (partitioned >= 0) {
            EXPECT_EQ(s.partitioned, partitioned);
        }
        std::vector<complex_d> out(size_t(w.K));
        EXPECT_EQ(chzt_with_plan_fact_d(plan, f.data(), 1, w.d, w.o, out.data()), 0);
        EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
        return chzt_relative_error(out.data(), w.K, 1, ks, want);
    };
    const double classic = error_of(-1, 0);
    const double bound = chzt_reference_bound(std::max(1.2e-15, 1.3 * classic));
    // The few outputs the plans sum directly take the direct form in place of
    // the partitioned one, which is never chosen for them.
    const bool direct = w.K <= zarnix::chzt_direct_max_outputs;
    EXPECT_LE(error_of(0, direct ? 2 : -1), bound) << "the estimate's form; classic " << classic;
    EXPECT_LE(error_of(direct ? -2 : partitioned_fft(w.K), direct ? 2 : 1), bound)
        << (direct ? "direct" : "partitioned") << "; classic " << classic;
}

const worst_case worst_cases[] = {
    // One output of about 65,000 samples (the partitioned form was at 3.8e-15
    // here, the classic at 8e-16, before the superblocks' level was taken out).
    {"K1_L65000", 65000, 1, prog_d, prog_o, 1, signal_kind::mean, 1},
    {"K1_L65000_start_1", 65000, 1, prog_d, 1.0, 1, signal_kind::mean, 1},
    {"K1_prime_L65521_zero_mean_pow2", 65521, 1, 0.3, -1.7, 0, signal_kind::zero_mean, 1},
    // One output near 62,000 samples whose value is small against the
    // signal's norm: the partitioned form reached 1.4e-15 to 3.7e-15 here
    // (classic 1.5e-16 to 1.05e-15) before one output was summed directly.
    {"K1_L62000_start_0_3", 62000, 1, prog_d, 0.3, 1, signal_kind::mean, 1},
    {"K1_L61233_start_1_04", 61233, 1, prog_d, 1.04, 1, signal_kind::mean, 1},
    {"K1_L61507_start_1_04_pow2", 61507, 1, prog_d, 1.04, 0, signal_kind::mean, 1},
    {"K1_L62192_start_0_3_pow2", 62192, 1, prog_d, 0.3, 0, signal_kind::mean, 1},
    {"K10_L1048576", 1048576, 10, prog_d, prog_o, 1, signal_kind::mean, 1},
    {"K10_L1048576_pow2", 1048576, 10, prog_d, prog_o, 0, signal_kind::mean, 1},
    {"K100_odd_L99999_other_reals", 99999, 100, 0.0123456789, 0.7, 1, signal_kind::mean, 3},
    {"K100_odd_L99999_other_reals_zero_mean_pow2", 99999, 100, 0.0123456789, 0.7, 0,
     signal_kind::zero_mean, 3},
    {"K100_prime_L1048573_large_reals", 1048573, 100, 2.0, 3.0, 1, signal_kind::mean, 33},
    {"K100_prime_L100003_negative_step", 100003, 100, -1.234, -2.5, 0, signal_kind::mean, 3},
    {"K1000_prime_L131071", 131071, 1000, 0.003, 0.2, 0, signal_kind::mean, 31},
    {"K7_L524287_half_step", 524287, 7, 0.5, 0.01, 1, signal_kind::mean, 1},
    {"K1000_above_L300", 300, 1000, prog_d, prog_o, 1, signal_kind::mean, 7},
    {"tone_on_an_output_L65536", 65536, 100, prog_d, prog_o, 1, signal_kind::tone_on, 1},
    {"tone_between_outputs_prime_L100003", 100003, 100, 0.01, 0.5, 0, signal_kind::tone_between, 3},
    {"impulse_K1000_L262147", 262147, 1000, tau / 1000, 0.0, 1, signal_kind::impulse, 37},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChztWorstCase,
    ::testing::Combine(::testing::ValuesIn(all_isas), ::testing::ValuesIn(worst_cases)),
    [](const ::testing::TestParamInfo<std::tuple<zarnix::isa_id, worst_case>> &i) {
        return isa_case_name(i, std::get<1>(i.param).name);
    });

// The public calls run the best set the processor has: their outputs are
// those of the hook on that set, bit for bit, in both forms.
TEST(ChztIsa, PublicCallsRunTheBestSet) {
    const zarnix::isa_id best = zarnix::chzt_best_isa();
    ASSERT_NE(zarnix::chzt_kernels_for(best), nullptr);
    for (int id = int(best) + 1; id < zarnix::isa_count; ++id)
        EXPECT_EQ(zarnix::chzt_kernels_for(zarnix::isa_id(id)), nullptr)
            << zarnix::isa_name(zarnix::isa_id(id));
    const int64_t L = 5000, K = 100;
    const std::vector<double> f = uniform_signal(L, 3);
    for (int64_t Nb : {int64_t(-1), int64_t(256)}) {
        const chzt_case c{"", L, K, prog_d, prog_o, 1, 1, 1, prog_d, prog_o, 1};
        const chzt_plan_d hook = plan_on(best, c, Nb, 0);
        const chzt_plan_d plan = zarnix_create_chzt_plan_sized(K, L, prog_d, prog_o, 1, 1, Nb, 0);
        ASSERT_NE(hook, nullptr);
        ASSERT_NE(plan, nullptr);
        std::vector<complex_d> a(static_cast<size_t>(K)), b(static_cast<size_t>(K));
        ASSERT_EQ(chzt_with_plan_fact_d(hook, f.data(), 1, prog_d, prog_o, a.data()), 0);
        ASSERT_EQ(chzt_with_plan_fact_d(plan, f.data(), 1, prog_d, prog_o, b.data()), 0);
        EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(complex_d)), 0) << Nb;
        EXPECT_EQ(destroy_chzt_plan_d(hook), 0);
        EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
    }
}

bool is_power_of_two(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The cost estimate's choice: a partitioned plan's lengths follow the options,
// a classic plan keeps the smallest allowed N >= L + K - 1, one output is
// summed directly at every length.
TEST(ChztShape, FormAndLengthsFollowTheOptions) {
    const struct {
        int64_t L, K;
        int partitioned;
    } cases[] = {{1 << 16, 100, 1}, {1 << 20, 10, 1}, {1 << 20, 1000, 1}, {1 << 12, 2, 1},
                 {1000, 5000, 0},   {1000, 1000, 0},  {300, 5, 1},        {100, 5, 0},
                 {7, 2, 0},         {1 << 12, 1, 2},  {7, 1, 2}};
    for (const auto &c : cases)
        for (int option : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.L) + " " + std::to_string(c.K) + " " +
                         std::to_string(option));
            const chzt_plan_d plan = create_chzt_plan_fact_d(c.K, c.L, prog_d, prog_o, 1, option);
            ASSERT_NE(plan, nullptr);
            zarnix_chzt_shape s{};
            ASSERT_EQ(zarnix_chzt_plan_shape(plan, &s), 0);
            EXPECT_EQ(s.partitioned, c.partitioned);
            if (s.partitioned == 2) {
                EXPECT_EQ(s.fft_size, 0);
                EXPECT_TRUE(s.block >= 1 && s.block <= c.L) << s.block;
                EXPECT_EQ(s.group, 1);
                EXPECT_EQ(s.blocks, (c.L + s.block - 1) / s.block);
                EXPECT_EQ(s.superblocks, s.blocks);
            } else if (s.partitioned) {
                const int64_t Nb = s.fft_size;
                EXPECT_GE(Nb, 128);
                EXPECT_TRUE(is_power_of_two(Nb) ||
                            (option == 1 && ((Nb % 3 == 0 && is_power_of_two(Nb / 3)) ||
                                             (Nb % 5 == 0 && is_power_of_two(Nb / 5)))))
                    << Nb;
                EXPECT_EQ(s.block, Nb - c.K + 1);
                EXPECT_TRUE(s.group >= 8 && s.group <= 64) << s.group;
                EXPECT_EQ(s.blocks, (c.L + s.block - 1) / s.block);
                EXPECT_GE(s.blocks, 3);
                EXPECT_EQ(s.superblocks, (s.blocks + s.group - 1) / s.group);
            } else {
                EXPECT_EQ(s.fft_size, zarnix::chzt_fft_size(c.L, c.K, option));
                EXPECT_EQ(s.block, c.L);
                EXPECT_EQ(s.group, 1);
            }
            EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
        }
}

// The chirp Z calls of one sample type, on the plan of its precision.
template <class Plan, class T, class V>
struct chzt_type {
    const char *name;
    Plan (*create)(int64_t, int64_t, double, double, int, int);
    int (*run)(Plan, const T *, int64_t, double, double, V *);
    int (*destroy)(Plan);
    int (*shape)(Plan, zarnix_chzt_shape *);
};
const chzt_type<chzt_plan_d, double, complex_d> type_d = {
    "d", create_chzt_plan_fact_d, chzt_with_plan_fact_d, destroy_chzt_plan_d,
    zarnix_chzt_plan_shape};
const chzt_type<chzt_plan_d, complex_d, complex_d> type_cd = {
    "cd", create_chzt_plan_fact_d, chzt_with_plan_fact_cd, destroy_chzt_plan_d,
    zarnix_chzt_plan_shape};
const chzt_type<chzt_plan_s, float, complex_s> type_s = {"s", create_chzt_plan_fact_s,
                                                         chzt_with_plan_fact_s, destroy_chzt_plan_s,
                                                         zarnix_chzt_plan_shape_s};
const chzt_type<chzt_plan_s, complex_s, complex_s> type_cs = {
    "cs", create_chzt_plan_fact_s, chzt_with_plan_fact_cs, destroy_chzt_plan_s,
    zarnix_chzt_plan_shape_s};

// n samples of type T from uniform signals: the real parts from one, the
// imaginary parts of complex samples from another.
template <class T>
std::vector<T> typed_signal(int64_t n, unsigned seed) {
    const std::vector<double> f = uniform_signal(n, seed), g = uniform_signal(n, seed + 1);
    std::vector<T> x(static_cast<size_t>(n));
    for (size_t i = 0; i < x.size(); ++i) {
        if constexpr (std::is_arithmetic_v<T>)
            x[i] = T(f[i]);
        else
            x[i] = {decltype(x[i].re)(f[i]), decltype(x[i].re)(g[i])};
    }
    return x;
}

// A run with reals other than the plan's builds tables for them once: the
// plan keeps the last other pair's, so that repeated runs with that pair
// build nothing and give the same bits as the first (and as a plan made for
// them); another pair replaces them. For every sample type, in both forms.
template <class Plan, class T, class V>
void other_reals_kept(const chzt_type<Plan, T, V> &type, int64_t L, int64_t K, int partitioned) {
    SCOPED_TRACE(std::string(type.name) + " L=" + std::to_string(L) + " K=" + std::to_string(K));
    const std::vector<T> f = typed_signal<T>(L, 7);
    const Plan plan = type.create(K, L, prog_d, prog_o, 1, 1);
    ASSERT_NE(plan, nullptr);
    auto shape = [&](Plan p) {
        zarnix_chzt_shape s{};
        EXPECT_EQ(type.shape(p, &s), 0);
        return s;
    };
    EXPECT_EQ(shape(plan).partitioned, partitioned);
    auto run = [&](Plan p, double d, double o) {
        std::vector<V> out(static_cast<size_t>(K));
        EXPECT_EQ(type.run(p, f.data(), 1, d, o, out.data()), 0);
        return out;
    };
    auto same = [](const std::vector<V> &a, const std::vector<V> &b) {
        return memcmp(a.data(), b.data(), a.size() * sizeof(V)) == 0;
    };
    auto builds = [&] { return shape(plan).other_builds; };
    const double a_d = std::nextafter(prog_d, 1.0);  // one bit off the plan's step
    const std::vector<V> own = run(plan, prog_d, prog_o);
    EXPECT_EQ(builds(), 0);
    const std::vector<V> a = run(plan, a_d, prog_o);
    EXPECT_EQ(builds(), 1);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(same(run(plan, a_d, prog_o), a)) << r;
    EXPECT_TRUE(same(run(plan, prog_d, prog_o), own));
    EXPECT_EQ(builds(), 1);
    const std::vector<V> b = run(plan, 0.05, -0.7);
    EXPECT_EQ(builds(), 2);
    EXPECT_FALSE(same(b, a));
    EXPECT_TRUE(same(run(plan, 0.05, -0.7), b));
    EXPECT_TRUE(same(run(plan, a_d, prog_o), a));
    EXPECT_EQ(builds(), 3);
    // The start angle alone other than the kept pair's: new tables too.
    EXPECT_FALSE(same(run(plan, a_d, -0.7), a));
    EXPECT_EQ(builds(), 4);
    const Plan for_a = type.create(K, L, a_d, prog_o, 1, 1);
    ASSERT_NE(for_a, nullptr);
    EXPECT_TRUE(same(run(for_a, a_d, prog_o), a));
    EXPECT_EQ(shape(for_a).other_builds, 0);
    EXPECT_EQ(type.destroy(for_a), 0);
    EXPECT_EQ(type.destroy(plan), 0);
}

TEST(ChztPlan, OtherRealsBuildTheirTablesOnceWhileTheyRepeat) {
    // (L, K, form): one FFT of the whole signal, and blocks.
    const std::tuple<int64_t, int64_t, int> sizes[] = {{600, 300, 0}, {3000, 40, 1}};
    for (const auto &[L, K, partitioned] : sizes) {
        other_reals_kept(type_d, L, K, partitioned);
        other_reals_kept(type_cd, L, K, partitioned);
        other_reals_kept(type_s, L, K, partitioned);
        other_reals_kept(type_cs, L, K, partitioned);
    }
}

// A run writes nothing in the plan: runs on several threads at once give the
// values of the same runs one after the other, bit for bit.
TEST(ChztPlan, OnePlanRunsOnSeveralThreadsAtOnce) {
    const int64_t L = 20000, K = 50, threads = 4;
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, prog_d, prog_o, 1, 1);
    ASSERT_NE(plan, nullptr);
    const std::vector<double> f = uniform_signal(L * threads, 5);
    std::vector<complex_d> alone(size_t(K * threads)), together(size_t(K * threads));
    for (int64_t t = 0; t < threads; ++t)
        ASSERT_EQ(
            chzt_with_plan_fact_d(plan, f.data() + t * L, 1, prog_d, prog_o, alone.data() + t * K),
            0);
    std::vector<std::thread> pool;
    for (int64_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < 20; ++r)
                chzt_with_plan_fact_d(plan, f.data() + t * L, 1, prog_d, prog_o,
                                      together.data() + t * K);
        });
    for (std::thread &t : pool) t.join();
    EXPECT_EQ(memcmp(alone.data(), together.data(), alone.size() * sizeof(complex_d)), 0);
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

// Smallest n >= m whose prime factors are all in `primes`, by trial division.
int64_t smallest_smooth_at_least(int64_t m, const std::vector<int64_t> &primes) {
    for (int64_t n = m;; ++n) {
        int64_t r = n;
        for (int64_t p : primes)
            while (r % p == 0) r /= p;
        if (r == 1) return n;
    }
}

// The phase tables rest on products that are exact: p + e is a * b to the
// last bit, on every target (a software fma that rounds twice fails here).
TEST(ChztPhases, TwoProductIsExact) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 100000; ++i) {
        const double a = std::ldexp(mantissa(rng), exponent(rng));
        const double b = (i % 2 ? -1 : 1) * std::ldexp(mantissa(rng), exponent(rng));
        const zarnix::dd r = zarnix::two_prod(a, b);
        ASSERT_EQ(r.hi, a * b);
        ASSERT_TRUE((quad)r.hi + (quad)r.lo == (quad)a * (quad)b) << a << " * " << b;
    }
}

TEST(ChztLength, SmallestAllowedLengthAtLeastLPlusKMinus1) {
    for (int64_t m = 1; m <= 5000; ++m) {
        const int64_t L = (m + 1) / 2, K = m + 1 - L;  // L + K - 1 == m
        ASSERT_EQ(zarnix::chzt_fft_size(L, K, 1), smallest_smooth_at_least(m, {2, 3, 5, 7})) << m;
        ASSERT_EQ(zarnix::chzt_fft_size(L, K, 0), smallest_smooth_at_least(m, {2})) << m;
    }
    const int64_t big = (int64_t(1) << 20) + 99;  // what the programs use at L = 2^20, K = 100
    EXPECT_EQ(zarnix::chzt_fft_size(int64_t(1) << 20, 100, 1),
              smallest_smooth_at_least(big, {2, 3, 5, 7}));
    EXPECT_EQ(zarnix::chzt_fft_size(int64_t(1) << 20, 100, 0), int64_t(1) << 21);
    EXPECT_EQ(zarnix::chzt_fft_size(0, 100, 1), 0);
    EXPECT_EQ(zarnix::chzt_fft_size(100, 0, 0), 0);
    EXPECT_EQ(zarnix::chzt_fft_size(INT64_MAX, 2, 1), -1);
    EXPECT_EQ(zarnix::chzt_fft_size((int64_t(1) << 62) + 1, 1, 0), -1);
}

TEST(ChztPlan, NegativeSizesAndBadOptionsGiveNullPlan) {
    const struct {
        int64_t K, L;
        int effort, fft_length;
    } bad[] = {{-1, 10, 0, 1}, {10, -1, 1, 0}, {INT64_MIN, 0, 1, 1}, {4, 4, 2, 1}, {4, 4, 1, -1}};
    for (const auto &b : bad)
        EXPECT_EQ(create_chzt_plan_fact_d(b.K, b.L, prog_d, prog_o, b.effort, b.fft_length),
                  nullptr)
            << b.K << " " << b.L << " " << b.effort << " " << b.fft_length;
}

TEST(ChztPlan, CallsOnNullPlanDoNothing) {
    const double in[4] = {1, 2, 3, 4};
    complex_d out[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    EXPECT_EQ(chzt_with_plan_fact_d(nullptr, in, 1, prog_d, prog_o, out), -1);
    for (const complex_d &z : out) EXPECT_TRUE(z.re == 5 && z.im == 5);
    EXPECT_EQ(destroy_chzt_plan_d(nullptr), -1);
}

// Every output of `out` from index `from` on still holds the fill value 9.
void expect_untouched(const std::vector<complex_d> &out, size_t from) {
    for (size_t i = from; i < out.size(); ++i) EXPECT_TRUE(out[i].re == 9 && out[i].im == 9) << i;
}

TEST(ChztPlan, EmptySignalWritesKZerosPerSignal) {
    const chzt_plan_d plan = create_chzt_plan_fact_d(5, 0, prog_d, prog_o, 0, 1);
    ASSERT_NE(plan, nullptr);
    std::vector<complex_d> out(11, complex_d{9, 9});
    EXPECT_EQ(chzt_with_plan_fact_d(plan, nullptr, 2, prog_d, prog_o, out.data()), 0);
    for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(out[i].re == 0 && out[i].im == 0) << i;
    expect_untouched(out, 10);
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

TEST(ChztPlan, NoOutputsOrNoSignalsWriteNothing) {
    const std::vector<double> f = uniform_signal(16, 1);
    std::vector<complex_d> out(8, complex_d{9, 9});
    const chzt_plan_d empty = create_chzt_plan_fact_d(0, 16, prog_d, prog_o, 1, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(chzt_with_plan_fact_d(empty, f.data(), 1, prog_d, prog_o, out.data()), 0);
    EXPECT_EQ(destroy_chzt_plan_d(empty), 0);
    const chzt_plan_d plan = create_chzt_plan_fact_d(4, 16, prog_d, prog_o, 1, 1);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(chzt_with_plan_fact_d(plan, f.data(), 0, prog_d, prog_o, out.data()), 0);
    EXPECT_EQ(chzt_with_plan_fact_d(plan, f.data(), -3, prog_d, prog_o, out.data()), -1);
    expect_untouched(out, 0);
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

// Reals that are not finite give no plan and no run (errno EINVAL), on the
// plans with FFTs and on those without (L or K 0); the run writes nothing.
TEST(ChztPlan, RealsThatAreNotFiniteGiveNullPlanOrFailedRun) {
    const std::vector<double> f = uniform_signal(16, 2);
    const chzt_plan_d plan = create_chzt_plan_fact_d(4, 16, prog_d, prog_o, 1, 1);
    const chzt_plan_d empty = create_chzt_plan_fact_d(4, 0, prog_d, prog_o, 1, 1);
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(empty, nullptr);
    for (const double x : {double(NAN), double(INFINITY), -double(INFINITY)}) {
        for (const bool step : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (step ? "d = " : "o = ") << x);
            const double d = step ? x : prog_d, o = step ? prog_o : x;
            for (const int64_t L : {int64_t(16), int64_t(0)}) {
                errno = 0;
                EXPECT_EQ(create_chzt_plan_fact_d(4, L, d, o, 1, 1), nullptr) << L;
                EXPECT_EQ(errno, EINVAL) << L;
            }
            errno = 0;
            EXPECT_EQ(zarnix_create_chzt_plan_sized(4, 64, d, o, 1, 1, 16, 2), nullptr);
            EXPECT_EQ(errno, EINVAL);
            for (const chzt_plan_d p : {plan, empty}) {
                std::vector<complex_d> out(4, complex_d{9, 9});
                errno = 0;
                EXPECT_EQ(chzt_with_plan_fact_d(p, f.data(), 1, d, o, out.data()), -1);
                EXPECT_EQ(errno, EINVAL);
                expect_untouched(out, 0);
            }
        }
    }
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
    EXPECT_EQ(destroy_chzt_plan_d(empty), 0);
}

// c[k] for any finite d and o, from exp(-i n o) exp(-i n k d): both angles
// are exact products in __float128 (n k below 2^60 here), reduced by
// libquadmath's sine and cosine, which reduce exactly at every exponent.
std::vector<complex_d> exact_angle_reference(const std::vector<double> &f, double d, double o,
                                             int64_t K) {
    std::vector<complex_d> c(static_cast<size_t>(K));
    for (int64_t k = 0; k < K; ++k) {
        quad re = 0, im = 0;
        for (size_t n = 0; n < f.size(); ++n) {
            const quad a = (quad) double(n) * o;
            const quad b = (quad) double(n * size_t(k)) * d;
            const quad ca = cosq(a), sa = sinq(a), cb = cosq(b), sb = sinq(b);
            re += f[n] * (ca * cb - sa * sb);
            im -= f[n] * (sa * cb + ca * sb);
        }
        c[size_t(k)] = {double(re), double(im)};
    }
    return c;
}

double relative_difference(complex_d a, complex_d b) {
    return std::hypot(a.re - b.re, a.im - b.im) / std::hypot(b.re, b.im);
}

// d and o enter only through n (o + k d) with n and k whole, so they count
// modulo 2 pi, reduced exactly however large they are: every finite pair gives
// the transform to full accuracy, in both forms and as a run's other reals.
TEST(ChztPhases, HugeStepsAndStartAnglesGiveTheTransform) {
    const int64_t L = 64, K = 16;
    const std::vector<double> f = uniform_signal(L, 64);
    const struct {
        double d, o;
    } reals[] = {{1e17, 0.1},
                 {1e18, 0.1},
                 {1e20, 0.1},
                 {1e50, 0.1},
                 {1e300, 0.1},
                 {-1e300, -2.5},
                 {1.7976931348623157e308, 1e300},
                 {0.5, -1e300},
                 {6381956970095103.0 * 0x1p799, 1e22},  // d next to a multiple of 2 pi
                 {7.0, 4.4395635175203928e292}};
    for (const auto &r : reals) {
        SCOPED_TRACE(::testing::Message() << "d = " << r.d << ", o = " << r.o);
        const std::vector<complex_d> want = exact_angle_reference(f, r.d, r.o, K);
        // Classic, partitioned (B = 1, G = 2), and a plan of other reals.
        const chzt_plan_d plans[] = {
            zarnix_create_chzt_plan_sized(K, L, r.d, r.o, 1, 1, -1, 0),
            zarnix_create_chzt_plan_sized(K, L, r.d, r.o, 1, 0, 32, 2),
            zarnix_create_chzt_plan_sized(K, L, prog_d, prog_o, 1, 1, 32, 2)};
        for (const chzt_plan_d plan : plans) {
            ASSERT_NE(plan, nullptr);
            std::vector<complex_d> out(size_t(K), complex_d{NAN, NAN});
            EXPECT_EQ(chzt_with_plan_fact_d(plan, f.data(), 1, r.d, r.o, out.data()), 0);
            EXPECT_LE(relative_difference(out[0], want[0]), 2e-15);
            double err = 0, norm = 0;
            for (int64_t k = 0; k < K; ++k) {
                err += std::pow(std::hypot(out[k].re - want[k].re, out[k].im - want[k].im), 2);
                norm += std::pow(std::hypot(want[k].re, want[k].im), 2);
            }
            EXPECT_LE(std::sqrt(err / norm), 2e-15);
            EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
        }
        // One output, summed directly: its phases from the reduced start angle.
        const chzt_plan_d one = create_chzt_plan_fact_d(1, L, r.d, r.o, 1, 1);
        ASSERT_NE(one, nullptr);
        complex_d c{NAN, NAN};
        EXPECT_EQ(chzt_with_plan_fact_d(one, f.data(), 1, r.d, r.o, &c), 0);
        EXPECT_LE(relative_difference(c, want[0]), 2e-15);
        EXPECT_EQ(destroy_chzt_plan_d(one), 0);
    }
}

TEST(ChztPlan, SizesItCannotPlanGiveNullPlanWithEoverflow) {
    const struct {
        int64_t K, L;
        int fft_length;
    } cases[] = {
        {INT64_MAX, 2, 1},            // L + K - 1 overflows 64 bits
        {INT64_MAX, INT64_MAX, 0},    //
        {2147483647, 2147483647, 1},  // K >= L: classic N beyond FFTW's int
        {2147483647, 1, 0},           // N = 2^31
        {int64_t(1) << 40, int64_t(1) << 40, 1},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(create_chzt_plan_fact_d(c.K, c.L, prog_d, prog_o, 1, c.fft_length), nullptr)
            << c.K << " " << c.L;
        EXPECT_EQ(errno, EOVERFLOW) << c.K << " " << c.L;
    }
}

TEST(ChztPlan, LongSignalBeyondClassicLengthIsPartitioned) {
    // The classic N would be 2^31; blocks of a short FFT need small tables,
    // and so do the direct form's blocks for one output.
    for (int64_t K : {2, 1}) {
        const chzt_plan_d plan = create_chzt_plan_fact_d(K, int64_t(1) << 31, prog_d, prog_o, 1, 0);
        ASSERT_NE(plan, nullptr);
        zarnix_chzt_shape s{};
        ASSERT_EQ(zarnix_chzt_plan_shape(plan, &s), 0);
        EXPECT_EQ(s.partitioned, K == 1 ? 2 : 1);
        EXPECT_LT(s.table_bytes, int64_t(16) << 20);
        EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
    }
}

TEST(ChztPlan, TablesLargerThanPhysicalMemoryGiveNullPlanWithEnomem) {
    // K = 2^30, L = 1: classic N = 2^30, 48 GiB of tables and scratch.
    if (physical_memory() >= (int64_t(48) << 30)) GTEST_SKIP() << "48 GiB of memory or more";
    errno = 0;
    EXPECT_EQ(create_chzt_plan_fact_d(int64_t(1) << 30, 1, prog_d, prog_o, 1, 0), nullptr);
    EXPECT_EQ(errno, ENOMEM);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Runs in a death test's child: 0 when a classic plan of about 3 GiB comes
// back null with ENOMEM under a 512 MiB cap.
void plan_with_limited_memory() {
    cap_address_space(int64_t(512) << 20);
    errno = 0;
    const chzt_plan_d plan =
        zarnix_create_chzt_plan_sized(100, int64_t(1) << 26, prog_d, prog_o, 1, 0, -1, 0);
    const bool refused = plan == nullptr && errno == ENOMEM;
    destroy_chzt_plan_d(plan);
    _exit(refused ? 0 : 1);
}

// A run with other reals needs tables of its own: -1 with ENOMEM when the
// cap leaves no room for them, and the plan still runs with its own reals.
void run_other_reals_with_limited_memory() {
    const int64_t L = int64_t(1) << 20, K = int64_t(1) << 19;  // classic form, 50 MB of tables
    const chzt_plan_d plan = zarnix_create_chzt_plan_sized(K, L, prog_d, prog_o, 1, 1, -1, 0);
    if (plan == nullptr) _exit(2);
    std::vector<double> f(size_t(L), 0.5);
    std::vector<complex_d> out(static_cast<size_t>(K));
    // The plan keeps its run's scratch: 32 MiB more leaves no room for the tables.
    cap_address_space(int64_t(32) << 20);
    errno = 0;
    const int other = chzt_with_plan_fact_d(plan, f.data(), 1, 0.01, 0.2, out.data());
    const bool refused = other == -1 && errno == ENOMEM;
    const int own = chzt_with_plan_fact_d(plan, f.data(), 1, prog_d, prog_o, out.data());
    destroy_chzt_plan_d(plan);
    _exit(!refused ? 3 : own != 0 ? 4 : 0);
}

bool under_valgrind() {
#if defined(ZARNIX_HAVE_VALGRIND_H)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

TEST(ChztPlanDeathTest, MemoryThatCannotBeHadGivesNullPlanOrFailedRun) {
    EXPECT_EXIT(plan_with_limited_memory(), ::testing::ExitedWithCode(0), "");
    // Valgrind's allocator does not keep to the cap at this size.
    if (under_valgrind()) GTEST_SKIP() << "under valgrind";
    EXPECT_EXIT(run_other_reals_with_limited_memory(), ::testing::ExitedWithCode(0), "");
}
#endif

bool file_exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

void make_and_destroy_plan() {
    const chzt_plan_d plan = create_chzt_plan_fact_d(30, 70, prog_d, prog_o, 0, 1);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(destroy_chzt_plan_d(plan), 0);
}

TEST(ChztWisdom, WrittenOnDestroyOnlyWhenTheVariableNamesAFile) {
    const std::string path = ::testing::TempDir() + "zarnix_chzt_wisdom_test.txt";
    remove(path.c_str());

    unsetenv("ZARNIX_FFT_WISDOM");
    make_and_destroy_plan();
    EXPECT_FALSE(file_exists(path));

    // The file does not exist yet: importing it is not an error.
    setenv("ZARNIX_FFT_WISDOM", path.c_str(), 1);
    make_and_destroy_plan();
    EXPECT_NE(read_file(path).find("fftw_wisdom"), std::string::npos);

    remove(path.c_str());
    setenv("ZARNIX_FFT_WISDOM", "", 1);
    make_and_destroy_plan();
    EXPECT_FALSE(file_exists(path));
    unsetenv("ZARNIX_FFT_WISDOM");
}

}  // namespace
