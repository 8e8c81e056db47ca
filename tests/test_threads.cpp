// The library under threads: plans of both kinds made, run and destroyed on
// many threads at once, and one plan of each kind run by four threads at
// once, for every sample type. Every output must equal, bit for bit, the
// same work done on one thread. Runs natively and under ThreadSanitizer
// (the tsan preset).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "test_signals.h"
#include "zarnix.h"

namespace {

constexpr double chzt_step = 0.06283185307179587;  // 2 pi / 100
constexpr double chzt_start = 0.1;
// Reals other than the plan's: the run builds tables for them, which the
// plan keeps until a run with other reals again replaces them.
constexpr double other_step = 0.0123;
constexpr double other_start = -0.7;
constexpr double second_step = 0.0456;

// The sample types: real and complex, double and float.
enum class sample { d, s, cd, cs };

// One piece of work: a plan made, run on W signals and destroyed.
struct work_case {
    bool chzt;  // else Goertzel
    int64_t L;
    int64_t K;         // outputs: K, or the Goertzel points M
    int effort;        // chirp Z: 0 measures the FFTs, 1 estimates
    int fft_length;    // chirp Z: 1 smooth length, 0 power of two
    bool other_reals;  // chirp Z: run with reals other than the plan's
    bool direct;       // Goertzel: gga_d, no plan
    int64_t W;
    sample type = sample::d;
};

// Sizes small enough that measuring every FFT once stays quick, with FFT
// lengths from 2 to 2048 of both kinds, and Goertzel plans from one point
// to several hundred.
const work_case cases[] = {
    {true, 1, 1, 0, 1, false, false, 1},
    {true, 7, 3, 1, 1, false, false, 2},
    {true, 64, 16, 0, 0, false, false, 2},
    {true, 100, 100, 0, 1, false, false, 1},
    {true, 100, 100, 1, 0, true, false, 2},
    {true, 333, 17, 0, 1, true, false, 1},
    {true, 500, 257, 1, 1, false, false, 2},
    {true, 1000, 24, 0, 0, false, false, 1},
    {true, 1000, 100, 0, 1, false, false, 3},
    {true, 1200, 300, 1, 1, true, false, 1},
    {true, 1500, 49, 0, 1, false, false, 1},
    {true, 2000, 1, 1, 0, false, false, 1},
    {false, 1, 1, 0, 0, false, false, 1},
    {false, 64, 5, 0, 0, false, true, 2},
    {false, 1000, 37, 0, 0, false, false, 2},
    {false, 4097, 100, 0, 0, false, false, 1},
    {false, 333, 300, 0, 0, false, true, 1},
    {false, 2048, 9, 0, 0, false, false, 3},
    // The other sample types: float plans of both kinds, complex runs.
    {true, 1000, 100, 0, 1, false, false, 2, sample::s},
    {true, 333, 17, 1, 0, true, false, 1, sample::cs},
    {true, 1000, 24, 0, 0, false, false, 2, sample::cd},
    {false, 1000, 37, 0, 0, false, false, 2, sample::s},
    {false, 64, 5, 0, 0, false, true, 2, sample::cs},
    {false, 4097, 100, 0, 0, false, false, 1, sample::cd},
    {false, 333, 300, 0, 0, false, true, 1, sample::s},
    {true, 1200, 300, 1, 1, true, false, 1, sample::s},
    {true, 1000, 100, 0, 1, true, false, 2, sample::cd},
    {false, 64, 5, 0, 0, false, false, 2, sample::cs},
    {false, 2048, 9, 0, 0, false, true, 3, sample::cd},
};
constexpr int case_count = int(sizeof cases / sizeof cases[0]);

std::vector<double> goertzel_points(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    for (int64_t m = 0; m < M; ++m) p[size_t(m)] = 0.1 + 0.0037 * double(m);
    return p;
}

// The bytes of the outputs, or empty when a call failed.
using output_bytes = std::vector<unsigned char>;

template <class V>
output_bytes bytes_of(const V *out, int64_t n) {
    const auto *b = reinterpret_cast<const unsigned char *>(out);
    return output_bytes(b, b + n * int64_t(sizeof(V)));
}

// The calls of one sample type: the plans of its precision, their runs on
// samples T into values V, and the direct Goertzel call.
template <class T, class V, class ChztPlan, class GgaPlan>
struct type_calls {
    ChztPlan (*chzt_create)(int64_t, int64_t, double, double, int, int);
    int (*chzt_run)(ChztPlan, const T *, int64_t, double, double, V *);
    int (*chzt_destroy)(ChztPlan);
    GgaPlan (*gga_create)(const double *, int64_t, int64_t);
    int (*gga_run)(GgaPlan, const T *, V *, int64_t);
    int (*gga_destroy)(GgaPlan);
    int (*gga_direct)(const T *, const double *, int64_t, int64_t, int64_t, V *);
};
const type_calls<double, complex_d, chzt_plan_d, gga_plan_d> calls_d = {create_chzt_plan_fact_d,
                                                                        chzt_with_plan_fact_d,
                                                                        destroy_chzt_plan_d,
                                                                        create_gga_plan_d,
                                                                        gga_with_plan_d,
                                                                        destroy_gga_plan_d,
                                                                        gga_d};
const type_calls<float, complex_s, chzt_plan_s, gga_plan_s> calls_s = {create_chzt_plan_fact_s,
                                                                       chzt_with_plan_fact_s,
                                                                       destroy_chzt_plan_s,
                                                                       create_gga_plan_s,
                                                                       gga_with_plan_s,
                                                                       destroy_gga_plan_s,
                                                                       gga_s};
const type_calls<complex_d, complex_d, chzt_plan_d, gga_plan_d> calls_cd = {create_chzt_plan_fact_d,
                                                                            chzt_with_plan_fact_cd,
                                                                            destroy_chzt_plan_d,
                                                                            create_gga_plan_d,
                                                                            gga_with_plan_cd,
                                                                            destroy_gga_plan_d,
                                                                            gga_cd};
const type_calls<complex_s, complex_s, chzt_plan_s, gga_plan_s> calls_cs = {create_chzt_plan_fact_s,
                                                                            chzt_with_plan_fact_cs,
                                                                            destroy_chzt_plan_s,
                                                                            create_gga_plan_s,
                                                                            gga_with_plan_cs,
                                                                            destroy_gga_plan_s,
                                                                            gga_cs};

// Samples of type T from the doubles x: rounded to float for float types;
// a complex sample takes a second, other sample of x as its imaginary part.
template <class T>
std::vector<T> typed_samples(const std::vector<double> &x) {
    std::vector<T> in(x.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if constexpr (std::is_arithmetic_v<T>)
            in[i] = T(x[i]);
        else
            in[i] = {decltype(in[i].re)(x[i]), decltype(in[i].re)(x[(i * 7 + 3) % x.size()])};
    }
    return in;
}

// A case of another sample type through its calls.
template <class T, class V, class ChztPlan, class GgaPlan>
output_bytes run_typed_case(const work_case &c, const std::vector<double> &x,
                            const type_calls<T, V, ChztPlan, GgaPlan> &call) {
    const std::vector<T> in = typed_samples<T>(x);
    std::vector<V> out(static_cast<size_t>(c.K * c.W));
    const double step = c.other_reals ? other_step : chzt_step;
    const double start = c.other_reals ? other_start : chzt_start;
    const std::vector<double> points = goertzel_points(c.K);
    bool ok = true;
    if (c.chzt) {
        const ChztPlan plan =
            call.chzt_create(c.K, c.L, chzt_step, chzt_start, c.effort, c.fft_length);
        ok = plan != nullptr && call.chzt_run(plan, in.data(), c.W, step, start, out.data()) == 0;
        ok = call.chzt_destroy(plan) == 0 && ok;
    } else if (c.direct) {
        ok = call.gga_direct(in.data(), points.data(), c.L, c.W, c.K, out.data()) == 0;
    } else {
        const GgaPlan plan = call.gga_create(points.data(), c.K, c.L);
        ok = plan != nullptr && call.gga_run(plan, in.data(), out.data(), c.W) == 0;
        ok = call.gga_destroy(plan) == 0 && ok;
    }
    return ok ? bytes_of(out.data(), c.K * c.W) : output_bytes{};
}

// Does one case from start to end, in buffers of the library's allocator.
output_bytes run_case(const work_case &c, uint64_t seed) {
    const std::vector<double> x = lcg_signal(c.L * c.W, seed, true);
    switch (c.type) {
        case sample::s:
            return run_typed_case(c, x, calls_s);
        case sample::cd:
            return run_typed_case(c, x, calls_cd);
        case sample::cs:
            return run_typed_case(c, x, calls_cs);
        case sample::d:
            break;
    }
    auto *in = static_cast<double *>(zarnix_malloc(c.L * c.W * int64_t(sizeof(double))));
    auto *out = static_cast<complex_d *>(zarnix_malloc(c.K * c.W * int64_t(sizeof(complex_d))));
    if (in == nullptr || out == nullptr) return {};
    memcpy(in, x.data(), x.size() * sizeof(double));
    bool ok = true;
    if (c.chzt) {
        const chzt_plan_d plan =
            create_chzt_plan_fact_d(c.K, c.L, chzt_step, chzt_start, c.effort, c.fft_length);
        ok = plan != nullptr;
        if (ok && c.other_reals)
            ok = chzt_with_plan_fact_d(plan, in, c.W, other_step, other_start, out) == 0;
        else if (ok)
            ok = chzt_with_plan_fact_d(plan, in, c.W, chzt_step, chzt_start, out) == 0;
        ok = destroy_chzt_plan_d(plan) == 0 && ok;
    } else {
        const std::vector<double> points = goertzel_points(c.K);
        if (c.direct) {
            ok = gga_d(in, points.data(), c.L, c.W, c.K, out) == 0;
        } else {
            const gga_plan_d plan = create_gga_plan_d(points.data(), c.K, c.L);
            ok = plan != nullptr && gga_with_plan_d(plan, in, out, c.W) == 0;
            ok = destroy_gga_plan_d(plan) == 0 && ok;
        }
    }
    output_bytes result = ok ? bytes_of(out, c.K * c.W) : output_bytes{};
    zarnix_free(in);
    zarnix_free(out);
    return result;
}

std::string name_of(const work_case &c) {
    char text[128];
    static const char *const types[] = {"d", "s", "cd", "cs"};
    snprintf(text, sizeof text, "%s_%s L=%lld K=%lld effort=%d fft_length=%d%s W=%lld",
             c.chzt     ? "chzt"
             : c.direct ? "gga"
                        : "gga_plan",
             types[int(c.type)], (long long)c.L, (long long)c.K, c.effort, c.fft_length,
             c.other_reals ? " other reals" : "", (long long)c.W);
    return text;
}

void set_wisdom_variable(const char *value) {
#if defined(_WIN32)
    _putenv_s("ZARNIX_FFT_WISDOM", value);  // "" removes it
#else
    if (value[0] == '\0')
        unsetenv("ZARNIX_FFT_WISDOM");
    else
        setenv("ZARNIX_FFT_WISDOM", value, 1);
#endif
}

// Every plan's FFTW wisdom saved from many threads into one file, as a
// program that sets ZARNIX_FFT_WISDOM does; set before the first plan.
class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        wisdom_ = ::testing::TempDir() + "zarnix_threads_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wisdom";
        set_wisdom_variable(wisdom_.c_str());
    }
    void TearDown() override {
        // The saves left whole wisdom behind them.
        FILE *f = fopen(wisdom_.c_str(), "rb");
        ASSERT_NE(f, nullptr) << wisdom_;
        std::string text;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
        EXPECT_EQ(text.rfind("(fftw-3", 0), 0u) << text.substr(0, 80);
        EXPECT_EQ(text.substr(text.size() < 2 ? 0 : text.size() - 2), ")\n");
        set_wisdom_variable("");
        for (const char *suffix : {"", ".lock", ".tmp"}) remove((wisdom_ + suffix).c_str());
    }
    std::string wisdom_;
};

// The outputs of every case done alone. The first pass only plans: FFTW then
// has wisdom for every FFT the cases measure, so that a plan made again (on
// any thread, in any order) is the same FFTW plan and gives the same bits.
// Without it an estimated plan made before or after a measured plan of a
// length it shares a factor with could differ in its last bits.
std::vector<output_bytes> outputs_alone() {
    for (const work_case &c : cases) run_case(c, 0);
    std::vector<output_bytes> alone;
    for (int i = 0; i < case_count; ++i) alone.push_back(run_case(cases[i], uint64_t(i)));
    return alone;
}

TEST_F(Threads, PlansMadeRunAndDestroyedOnEightThreadsAtOnceMatchTheSameWorkAlone) {
    const std::vector<output_bytes> alone = outputs_alone();
    for (int i = 0; i < case_count; ++i)
        ASSERT_FALSE(alone[size_t(i)].empty()) << name_of(cases[i]);

    constexpr int threads = 8, rounds = 10;
    std::atomic<int> failures{0};
    std::vector<std::string> first_failure(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread goes through every case, starting at a case of
            // its own, so that different kinds and sizes overlap.
            for (int r = 0; r < rounds; ++r)
                for (int j = 0; j < case_count; ++j) {
                    const int i = (j + t * 5 + r * 7) % case_count;
                    if (run_case(cases[i], uint64_t(i)) == alone[size_t(i)]) continue;
                    failures.fetch_add(1);
                    if (first_failure[size_t(t)].empty())
                        first_failure[size_t(t)] = name_of(cases[i]);
                }
        });
    for (std::thread &th : pool) th.join();
    std::string which;
    for (const std::string &s : first_failure)
        if (!s.empty()) which += s + "; ";
    EXPECT_EQ(failures.load(), 0) << "differ from the same work alone: " << which;
}

// One plan of each kind of a sample type run by four threads at once: every
// run gives the bits of the same run alone.
template <class T, class V, class ChztPlan, class GgaPlan>
void one_plan_of_each_kind_shared(const type_calls<T, V, ChztPlan, GgaPlan> &call,
                                  const char *type) {
    SCOPED_TRACE(type);
    constexpr int64_t L = 1000, K = 100, M = 100;
    constexpr int signals = 8;
    const ChztPlan chzt = call.chzt_create(K, L, chzt_step, chzt_start, 0, 1);
    const std::vector<double> points = goertzel_points(M);
    const GgaPlan gga = call.gga_create(points.data(), M, L);
    ASSERT_NE(chzt, nullptr);
    ASSERT_NE(gga, nullptr);

    // Per signal: the plan's reals, two pairs of other reals, Goertzel.
    const double steps[3] = {chzt_step, other_step, second_step};
    const double starts[3] = {chzt_start, other_start, other_start};
    std::vector<std::vector<T>> x;
    std::vector<output_bytes> alone;
    for (int s = 0; s < signals; ++s) {
        x.push_back(typed_samples<T>(lcg_signal(L, 100 + uint64_t(s), true)));
        std::vector<V> out(K);
        for (int r = 0; r < 3; ++r) {
            ASSERT_EQ(call.chzt_run(chzt, x.back().data(), 1, steps[r], starts[r], out.data()), 0);
            alone.push_back(bytes_of(out.data(), K));
        }
        std::vector<V> g(M);
        ASSERT_EQ(call.gga_run(gga, x.back().data(), g.data(), 1), 0);
        alone.push_back(bytes_of(g.data(), M));
    }

    constexpr int threads = 4, runs = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::vector<V> out(K), g(M);
            for (int r = 0; r < runs; ++r) {
                const int s = (t + r) % signals;
                const T *in = x[size_t(s)].data();
                // The plan's own reals every run; every other run one of the
                // two other pairs, the threads disagreeing on which, so that
                // the kept tables are replaced while other runs read them.
                if (call.chzt_run(chzt, in, 1, chzt_step, chzt_start, out.data()) != 0 ||
                    bytes_of(out.data(), K) != alone[size_t(4 * s)])
                    failures.fetch_add(1);
                const int pair = 1 + (t + r / 2) % 2;
                if (r % 2 == t % 2 &&
                    (call.chzt_run(chzt, in, 1, steps[pair], starts[pair], out.data()) != 0 ||
                     bytes_of(out.data(), K) != alone[size_t(4 * s + pair)]))
                    failures.fetch_add(1);
                if (call.gga_run(gga, in, g.data(), 1) != 0 ||
                    bytes_of(g.data(), M) != alone[size_t(4 * s + 3)])
                    failures.fetch_add(1);
            }
        });
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(call.chzt_destroy(chzt), 0);
    EXPECT_EQ(call.gga_destroy(gga), 0);
}

TEST_F(Threads, OnePlanOfEachKindRunByFourThreadsAtOnceMatchesTheSameRunsAlone) {
    one_plan_of_each_kind_shared(calls_d, "d");
    one_plan_of_each_kind_shared(calls_s, "s");
    one_plan_of_each_kind_shared(calls_cd, "cd");
    one_plan_of_each_kind_shared(calls_cs, "cs");
}

}  // namespace
