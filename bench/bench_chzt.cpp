// Times the planned chirp Z-transform (effort 0, the timing programs' reals)
// against references measured in the same loop, alternately, so that their
// ratio holds on a loaded machine. Use the median over --benchmark_repetitions
// with --benchmark_enable_random_interleaving.
//
//   BM_chzt_vs_two_fftw/L/K/option/reference  ratio = chzt_us / two_fft_us,
//       the second two in-place FFTW_MEASURE transforms (forward and backward)
//       of the classic form's N for the option `reference` (1: the smallest
//       7-smooth N >= L + K - 1; for K > L the plan's own option).
//   BM_chzt_sized_vs_two_fftw/L/K/option/Nb/G  the same against the smooth
//       N, with the block FFT length Nb forced (-1: the classic form, 0: the
//       plan's choice) and G (0: the plan's rule), to compare the size rules.
//   BM_direct_vs_fft/L/K  ratio = direct_us / fft_us: the direct form
//       against the form the estimate takes among the classic and the
//       partitioned one (what such a plan ran before the direct form), same
//       reals, alternately.
//   BM_peer_common_vs_two_fftw/L/K  ratio = peer_us / two_fft_us: the peer
//       peer_chzt_common's transform (Bluestein on FFTW, smooth N) against two
//       FFTW transforms of its own N, alternately.
//   BM_chzt_vs_gga/L/option/K   ratio = chzt_us / gga_us against the planned
//       Goertzel at the same K points (w_k / 2 pi cycles per sample).
//   BM_prefetch_gain/L/K  ratio = with / without the prefetch of the next
//       block's samples in the multiply loops (AVX2), same sizes.
//   BM_other_reals/L/K/pairs  ratio = other_us / own_us: runs with reals
//       other than the plan's against runs with the plan's own, alternately;
//       pairs 0: the same other pair at every call (the plan keeps its tables
//       after the first), 1: two other pairs in turn (tables built at every
//       call). BM_other_reals_s: the same with a float plan and signal.
//   BM_run_scratch/L   ratio = (scratch_us - clock_us) / chzt_us: the
//       zarnix_malloc and zarnix_free of a run's scratch against the whole
//       run (clock_us: the cost of reading the clock, in both figures).
//   BM_plan_creation   create_chzt_plan_fact_d at L = 2^20, K = 100, effort 0,
//       the library's FFT wisdom forgotten before each one: seconds and the resident
//       memory the plan added (run it first in its own process).
//   BM_accuracy/K/option/other  relative L2 error at L = 2^20 against the
//       extended-precision direct sum (other: reals other than the plan's).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "chzt_length.h"
#include "chzt_reference.h"
#include "chzt_shape.h"
#include "fft_forget.h"
#include "peer_methods.h"
#include "test_signals.h"
#include "zarnix.h"

namespace {

constexpr double angular_step = 0.06283185307179587;
constexpr double start_angle = 0.1;
constexpr double two_pi = 6.283185307179586;

using steady = std::chrono::steady_clock;

double micros(steady::duration t) { return std::chrono::duration<double, std::micro>(t).count(); }

// Microseconds per call of the two calls of alternately().
struct pair_us {
    double first, second;
};

// Calls first() then second() once an iteration of the benchmark's loop,
// each timed on its own, so that both see the same machine: a ratio of the
// two is less exposed to a changing load than one of separate runs.
template <class First, class Second>
pair_us alternately(benchmark::State &state, First &&first, Second &&second) {
    steady::duration first_time{}, second_time{};
    for (auto _ : state) {
        const auto t0 = steady::now();
        first();
        benchmark::ClobberMemory();
        const auto t1 = steady::now();
        second();
        benchmark::ClobberMemory();
        const auto t2 = steady::now();
        first_time += t1 - t0;
        second_time += t2 - t1;
    }
    const double iters = double(state.iterations());
    return {micros(first_time) / iters, micros(second_time) / iters};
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

void shape_counters(benchmark::State &state, const zarnix_chzt_shape &s) {
    state.counters["partitioned"] = s.partitioned;
    state.counters["Nb"] = double(s.fft_size);
    state.counters["B"] = double(s.block);
    state.counters["G"] = double(s.group);
    state.counters["table_MB"] = double(s.table_bytes) / 1e6;
}

void shape_counters(benchmark::State &state, chzt_plan_d plan) {
    zarnix_chzt_shape s{};
    zarnix_chzt_plan_shape(plan, &s);
    shape_counters(state, s);
}

// The plan against two FFTs of the classic N of option reference_option,
// alternately in one loop.
void chzt_against_two_fftw(benchmark::State &state, chzt_plan_d plan, int64_t L, int64_t K,
                           int reference_option) {
    if (plan == nullptr) {
        state.SkipWithError("no plan");
        return;
    }
    const int64_t N = zarnix::chzt_fft_size(L, K, reference_option);
    const std::vector<double> in = uniform_signal(L, 12345);
    std::vector<complex_d> out(static_cast<size_t>(K));
    const fft_pair p = make_fft_pair(N);
    const pair_us t = alternately(
        state, [&] { run_chzt(plan, in.data(), out.data()); }, [&] { run_fft_pair(p); });
    state.counters["N"] = double(N);
    state.counters["chzt_us"] = t.first;
    state.counters["two_fft_us"] = t.second;
    state.counters["ratio"] = t.first / t.second;
    shape_counters(state, plan);
    free_fft_pair(p);
}

void BM_chzt_vs_two_fftw(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(1);
    const int option = int(state.range(2));
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
    chzt_against_two_fftw(state, plan, L, K, int(state.range(3)));
    destroy_chzt_plan_d(plan);
}

void BM_chzt_sized_vs_two_fftw(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(1), Nb = state.range(3), G = state.range(4);
    const int option = int(state.range(2));
    const chzt_plan_d plan =
        zarnix_create_chzt_plan_sized(K, L, angular_step, start_angle, 0, option, Nb, G);
    chzt_against_two_fftw(state, plan, L, K, 1);
    destroy_chzt_plan_d(plan);
}

void BM_direct_vs_fft(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(1);
    const chzt_plan_d direct =
        zarnix_create_chzt_plan_sized(K, L, angular_step, start_angle, 0, 1, -2, 0);
    const chzt_plan_d fft =
        zarnix_create_chzt_plan_sized(K, L, angular_step, start_angle, 0, 1, -3, 0);
    if (direct == nullptr || fft == nullptr) {
        state.SkipWithError("no plan");
    } else {
        const std::vector<double> in = uniform_signal(L, 12345);
        std::vector<complex_d> out(static_cast<size_t>(K));
        const pair_us t = alternately(
            state, [&] { run_chzt(direct, in.data(), out.data()); },
            [&] { run_chzt(fft, in.data(), out.data()); });
        state.counters["direct_us"] = t.first;
        state.counters["fft_us"] = t.second;
        state.counters["ratio"] = t.first / t.second;
        shape_counters(state, fft);
    }
    destroy_chzt_plan_d(direct);
    destroy_chzt_plan_d(fft);
}

void BM_peer_common_vs_two_fftw(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(1);
    common_chzt peer;
    if (!make_common_chzt(L, K, angular_step, start_angle, FFTW_MEASURE, &peer)) {
        state.SkipWithError("no plan");
        return;
    }
    const std::vector<double> in = uniform_signal(L, 12345);
    std::vector<complex_d> out(static_cast<size_t>(K));
    const fft_pair p = make_fft_pair(peer.N);
    const pair_us t = alternately(
        state,
        [&] {
            run_common_chzt(peer, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        },
        [&] { run_fft_pair(p); });
    state.counters["N"] = double(peer.N);
    state.counters["peer_us"] = t.first;
    state.counters["two_fft_us"] = t.second;
    state.counters["ratio"] = t.first / t.second;
    free_fft_pair(p);
    free_common_chzt(&peer);
}

// The plan with and without the prefetch of the next block, alternately.
void BM_prefetch_gain(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(1);
    const std::vector<double> in = uniform_signal(L, 12345);
    std::vector<complex_d> out(static_cast<size_t>(K));
    const chzt_plan_d with = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, 1);
    const chzt_plan_d without = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, 1);
    if (zarnix_chzt_plan_without_prefetch(without) != 0) state.SkipWithError("no AVX2 loops");
    const pair_us t = alternately(
        state, [&] { run_chzt(with, in.data(), out.data()); },
        [&] { run_chzt(without, in.data(), out.data()); });
    state.counters["ratio"] = t.first / t.second;
    shape_counters(state, with);
    destroy_chzt_plan_d(with);
    destroy_chzt_plan_d(without);
}

void BM_chzt_vs_gga(benchmark::State &state) {
    const int64_t L = state.range(0), K = state.range(2);
    const int option = int(state.range(1));
    std::vector<double> points(static_cast<size_t>(K));
    for (int64_t k = 0; k < K; ++k) points[size_t(k)] = (start_angle + k * angular_step) / two_pi;
    const std::vector<double> in = uniform_signal(L, 12345);
    std::vector<complex_d> out(static_cast<size_t>(K)), gga_out(static_cast<size_t>(K));
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
    const gga_plan_d gga = create_gga_plan_d(points.data(), K, L);
    const pair_us t = alternately(
        state, [&] { run_chzt(plan, in.data(), out.data()); },
        [&] {
            gga_with_plan_d(gga, in.data(), gga_out.data(), 1);
            benchmark::DoNotOptimize(gga_out.data());
        });
    state.counters["chzt_us"] = t.first;
    state.counters["gga_us"] = t.second;
    state.counters["ratio"] = t.first / t.second;
    shape_counters(state, plan);
    destroy_gga_plan_d(gga);
    destroy_chzt_plan_d(plan);
}

// The calls of a plan of either precision on real signals.
template <class Plan, class T, class V>
struct real_chzt_calls {
    Plan (*create)(int64_t, int64_t, double, double, int, int);
    int (*run)(Plan, const T *, int64_t, double, double, V *);
    int (*destroy)(Plan);
    int (*shape)(Plan, zarnix_chzt_shape *);
};

template <class Plan, class T, class V>
void other_reals(benchmark::State &state, const real_chzt_calls<Plan, T, V> &call) {
    const int64_t L = state.range(0), K = state.range(1);
    const bool two_pairs = state.range(2) != 0;
    const std::vector<double> signal = uniform_signal(L, 12345);
    const std::vector<T> in(signal.begin(), signal.end());
    std::vector<V> out(static_cast<size_t>(K));
    const Plan plan = call.create(K, L, angular_step, start_angle, 0, 1);
    // One bit off the plan's step, as a caller's own rounding would give,
    // and (two_pairs) one more bit off in every other call.
    const double other_d[2] = {std::nextafter(angular_step, 1.0),
                               std::nextafter(std::nextafter(angular_step, 1.0), 1.0)};
    int64_t call_count = 0;
    const pair_us t = alternately(
        state,
        [&] {
            call.run(plan, in.data(), 1, angular_step, start_angle, out.data());
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            call.run(plan, in.data(), 1, other_d[two_pairs ? call_count++ % 2 : 0], start_angle,
                     out.data());
            benchmark::DoNotOptimize(out.data());
        });
    state.counters["own_us"] = t.first;
    state.counters["other_us"] = t.second;
    state.counters["ratio"] = t.second / t.first;
    zarnix_chzt_shape s{};
    call.shape(plan, &s);
    shape_counters(state, s);
    call.destroy(plan);
}

void BM_other_reals(benchmark::State &state) {
    other_reals(state, real_chzt_calls<chzt_plan_d, double, complex_d>{
                           create_chzt_plan_fact_d, chzt_with_plan_fact_d, destroy_chzt_plan_d,
                           zarnix_chzt_plan_shape});
}

void BM_other_reals_s(benchmark::State &state) {
    other_reals(state, real_chzt_calls<chzt_plan_s, float, complex_s>{
                           create_chzt_plan_fact_s, chzt_with_plan_fact_s, destroy_chzt_plan_s,
                           zarnix_chzt_plan_shape_s});
}

void BM_run_scratch(benchmark::State &state) {
    const int64_t L = state.range(0), K = 100;
    const std::vector<double> in = uniform_signal(L, 12345);
    std::vector<complex_d> out(static_cast<size_t>(K));
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, 1);
    zarnix_chzt_shape s{};
    zarnix_chzt_plan_shape(plan, &s);
    steady::duration chzt_time{}, scratch_time{}, clock_time{};
    for (auto _ : state) {
        const auto t0 = steady::now();
        run_chzt(plan, in.data(), out.data());
        const auto t1 = steady::now();
        void *scratch = zarnix_malloc(s.run_bytes);
        benchmark::DoNotOptimize(scratch);
        zarnix_free(scratch);
        const auto t2 = steady::now();
        benchmark::ClobberMemory();
        const auto t3 = steady::now();
        chzt_time += t1 - t0;
        scratch_time += t2 - t1;
        clock_time += t3 - t2;
    }
    const double iters = double(state.iterations());
    state.counters["run_bytes"] = double(s.run_bytes);
    state.counters["chzt_us"] = micros(chzt_time) / iters;
    state.counters["scratch_us"] = micros(scratch_time) / iters;
    // The clock's own cost, in each of the other two figures.
    state.counters["clock_us"] = micros(clock_time) / iters;
    state.counters["ratio"] = (micros(scratch_time) - micros(clock_time)) / micros(chzt_time);
    destroy_chzt_plan_d(plan);
}

// Resident bytes of this process (Linux), 0 elsewhere.
double resident_bytes() {
#if defined(__linux__)
    FILE *f = fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    long pages = 0, resident = 0;
    const int n = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return n == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0;
#else
    return 0;
#endif
}

void BM_plan_creation(benchmark::State &state) {
    const int64_t L = int64_t(1) << 20, K = 100;
    const int option = int(state.range(0));
    double seconds = 0, added = 0;
    for (auto _ : state) {
        zarnix_fft_forget_wisdom();
        const double before = resident_bytes();
        const auto t0 = steady::now();
        const chzt_plan_d plan =
            create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
        const auto t1 = steady::now();
        added = resident_bytes() - before;
        seconds = micros(t1 - t0) / 1e6;
        destroy_chzt_plan_d(plan);
    }
    state.counters["create_s"] = seconds;
    state.counters["resident_added_MB"] = added / 1e6;
}

// Relative L2 error at L = 2^20 against the direct sum; the reference is
// computed once per (K, reals) and shared by both options.
void BM_accuracy(benchmark::State &state) {
    const int64_t L = int64_t(1) << 20, K = state.range(0);
    const int option = int(state.range(1));
    const bool other = state.range(2) != 0;
    const double run_d = other ? 0.0123456789 : angular_step;
    const double run_o = other ? -0.7 : start_angle;
    const std::vector<double> in = uniform_signal(L, 12345);
    // At most 100 outputs checked, spread over all K.
    std::vector<int64_t> ks;
    const int64_t stride = K > 100 ? K / 100 : 1;
    for (int64_t k = 0; k < K; k += stride) ks.push_back(k);
    static std::map<std::tuple<int64_t, bool>, std::vector<complex_d>> references;
    std::vector<complex_d> &want = references[{K, other}];
    if (want.empty()) want = chzt_reference(in.data(), L, run_d, run_o, ks);
    const chzt_plan_d plan = create_chzt_plan_fact_d(K, L, angular_step, start_angle, 0, option);
    std::vector<complex_d> out(static_cast<size_t>(K));
    for (auto _ : state) chzt_with_plan_fact_d(plan, in.data(), 1, run_d, run_o, out.data());
    state.counters["rel_err"] = chzt_relative_error(out.data(), K, 1, ks, {want});
    fprintf(stderr, "L = 2^20, K = %lld, option %d, %s reals: relative L2 error %.3e\n",
            (long long)K, option, other ? "other" : "the plan's",
            chzt_relative_error(out.data(), K, 1, ks, {want}));
    shape_counters(state, plan);
    destroy_chzt_plan_d(plan);
}

void target_sizes(benchmark::internal::Benchmark *b) {
    const int64_t sizes[][2] = {{1 << 10, 100}, {1 << 14, 100},  {1 << 16, 100}, {1 << 20, 100},
                                {1 << 20, 10},  {1 << 20, 1000}, {1000, 5000}};
    // Against the classic smooth N; K > L against its own N.
    for (const auto &s : sizes)
        for (int option : {1, 0}) b->Args({s[0], s[1], option, s[1] > s[0] ? option : 1});
    b->Unit(benchmark::kMicrosecond);
}

void sized(benchmark::internal::Benchmark *b) {
    for (int64_t Nb : {-1, 256, 512, 640, 1024, 1280}) b->Args({1 << 10, 100, 1, Nb, 0});
    for (int64_t Nb : {512, 640, 1024, 1280}) b->Args({1 << 14, 100, 1, Nb, 0});
    for (int64_t Nb : {512, 640, 1024, 1280, 2048}) b->Args({1 << 20, 100, 1, Nb, 0});
    for (int64_t Nb : {256, 512}) b->Args({1 << 20, 10, 1, Nb, 0});
    for (int64_t Nb : {4096, 5120, 8192, 10240}) b->Args({1 << 20, 1000, 1, Nb, 0});
    // Blocks per superblock: tables of 2 MiB (the rule) or less.
    for (int64_t G : {8, 16, 32, 64}) b->Args({1 << 20, 100, 1, 1024, G});
    for (int64_t G : {8, 16, 32}) b->Args({1 << 20, 10, 1, 256, G});
    // Where the estimate puts the classic form against the partitioned one.
    for (int64_t K : {1000, 2000, 4096})
        for (int64_t Nb : {int64_t(-1), int64_t(0)}) b->Args({1 << 16, K, 1, Nb, 0});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_plan_creation)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chzt_vs_two_fftw)->Apply(target_sizes);
BENCHMARK(BM_chzt_sized_vs_two_fftw)->Apply(sized);
BENCHMARK(BM_direct_vs_fft)
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 16, 62000, 1 << 20}, {1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_peer_common_vs_two_fftw)
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 16, 1 << 20}, {100}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_chzt_vs_gga)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {1, 0}, {100}})
    ->ArgsProduct({{1 << 16}, {1, 0}, {16, 32, 64}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_prefetch_gain)
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 16, 1 << 20}, {100}})
    ->Args({1 << 20, 10})
    ->Args({1 << 20, 1000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_other_reals)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_other_reals_s)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_run_scratch)->Arg(1 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_accuracy)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
