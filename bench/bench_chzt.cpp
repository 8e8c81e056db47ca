// Times the planned chirp Z-transform against two in-place FFTW transforms of
// the plan's length N, for K = 100 and the timing programs' reals.
//
//   BM_chzt             one chzt_with_plan_fact_d call (effort 0); at L = 2^20
//                       also rel_err, the relative L2 error of all K outputs
//                       against the exact direct sum (computed once, slow; the
//                       counter prints with SI prefixes, a = 1e-18, and a plain
//                       line goes to standard error).
//   BM_two_fftw         a forward and a backward FFTW_MEASURE transform of N.
//   BM_chzt_vs_two_fftw both, timed alternately in the same loop; ratio is
//                       chzt_us / two_fft_us. Use the median over
//                       --benchmark_repetitions.
// Second argument: the FFT length option (1: 7-smooth N, 0: power of two).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "chzt_length.h"
#include "chzt_reference.h"
#include "zarnix.h"

namespace {

constexpr int64_t K = 100;
constexpr double angular_step = 0.06283185307179587;
constexpr double start_angle = 0.1;

std::vector<double> random_signal(int64_t n) {
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> f(static_cast<size_t>(n));
    for (double &x : f) x = u(gen);
    return f;
}

// Two FFTW transforms of N on a buffer of their own. The buffer holds zeros:
// the pair is repeated in place without the 1/N, so any other data would grow
// by N per round until it overflowed; FFTW's speed does not depend on the values.
struct fft_pair {
    fftw_complex *buf;
    fftw_plan forward;
    fftw_plan backward;
};

fft_pair make_fft_pair(int64_t N) {
    fft_pair p;
    p.buf = fftw_alloc_complex(size_t(N));
    p.forward = fftw_plan_dft_1d(int(N), p.buf, p.buf, FFTW_FORWARD, FFTW_MEASURE);
    p.backward = fftw_plan_dft_1d(int(N), p.buf, p.buf, FFTW_BACKWARD, FFTW_MEASURE);
    memset(p.buf, 0, size_t(N) * sizeof(fftw_complex));
    return p;
}

void run_fft_pair(const fft_pair &p) {
    fftw_execute(p.forward);
    fftw_execute(p.backward);
    benchmark::ClobberMemory();
}

void free_fft_pair(const fft_pair &p) {
    fftw_destroy_plan(p.forward);
    fftw_destroy_plan(p.backward);
    fftw_free(p.buf);
}

void run_chzt(chzt_plan_d plan, const double *in, complex_d *out) {
    chzt_with_plan_fact_d(plan, in, 1, angular_step, start_angle, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

// Relative L2 error of all K outputs against the direct sum, once per (L, option).
double exact_error(int64_t L, int option, const double *in, const complex_d *out) {
    static std::map<std::pair<int64_t, int>, double> cache;
    const auto key = std::make_pair(L, option);
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<int64_t> ks;
    for (int64_t k = 0; k < K; ++k) ks.push_back(k);
    const std::vector<std::vector<complex_d>> want = {
        chzt_reference(in, L, angular_step, start_angle, ks)};
    const double e = chzt_relative_error(out, K, 1, ks, want);
    fprintf(stderr,
            "L = %lld, K = %lld, option %d: relative L2 error %.3e against the direct sum\n",
            (long long)L, (long long)K, option, e);
    cache[key] = e;
    return e;
}

void BM_chzt(benchmark::State &state) {
    const int64_t L = state.range(0);
    const int option = int(state.range(1));
    const std::vector<double> in = random_signal(L);
    std::vector<complex_d> out(K);
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
    for (auto _ : state) run_chzt(plan, in.data(), out.data());
    state.counters["N"] = double(zarnix::chzt_fft_length(L, K, option));
    if (L >= (int64_t(1) << 20))
        state.counters["rel_err"] = exact_error(L, option, in.data(), out.data());
    destroy_chzt_plan_d(plan);
}

void BM_two_fftw(benchmark::State &state) {
    const int64_t N = zarnix::chzt_fft_length(state.range(0), K, int(state.range(1)));
    const fft_pair p = make_fft_pair(N);
    for (auto _ : state) run_fft_pair(p);
    state.counters["N"] = double(N);
    free_fft_pair(p);
}

void BM_chzt_vs_two_fftw(benchmark::State &state) {
    using clock = std::chrono::steady_clock;
    const int64_t L = state.range(0);
    const int option = int(state.range(1));
    const int64_t N = zarnix::chzt_fft_length(L, K, option);
    const std::vector<double> in = random_signal(L);
    std::vector<complex_d> out(K);
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
    const fft_pair p = make_fft_pair(N);
    clock::duration chzt_time{}, fft_time{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        run_chzt(plan, in.data(), out.data());
        const auto t1 = clock::now();
        run_fft_pair(p);
        const auto t2 = clock::now();
        chzt_time += t1 - t0;
        fft_time += t2 - t1;
    }
    const double iters = double(state.iterations());
    const double chzt_us = std::chrono::duration<double, std::micro>(chzt_time).count() / iters;
    const double fft_us = std::chrono::duration<double, std::micro>(fft_time).count() / iters;
    state.counters["N"] = double(N);
    state.counters["chzt_us"] = chzt_us;
    state.counters["two_fft_us"] = fft_us;
    state.counters["ratio"] = chzt_us / fft_us;
    free_fft_pair(p);
    destroy_chzt_plan_d(plan);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int64_t L : {int64_t(1) << 10, int64_t(1) << 14, int64_t(1) << 20})
        for (int option : {1, 0}) b->Args({L, option});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_chzt)->Apply(sizes);
BENCHMARK(BM_two_fftw)->Apply(sizes);
BENCHMARK(BM_chzt_vs_two_fftw)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
