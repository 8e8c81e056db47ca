// The sample types against each other, each ratio from one loop: every call
// is timed in turn, in batches of at least 20 us, round after round, so that
// a changing machine load hits them alike.
//   BM_gga_types/L   the Goertzel algorithm at the programs' 100 points:
//                    counters d_over_s (the planned call on a double signal
//                    over the one on a float signal), cd_over_d and cs_over_s
//                    (a complex signal over a real one of its precision), and
//                    direct_plan_T for each type T (the direct call over the
//                    planned one); plan_us_T, the planned call's time in us.
//   BM_chzt_types/L  the planned chirp Z-transform at K = 100 (the programs'
//                    angles, FFT length option 1): d_over_s, cd_over_d,
//                    cs_over_s; plan_us_T.
// The signals are the programs' (k / 32767), float ones rounded from them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "gga_points.h"
#include "zarnix.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The mean seconds per call of each of `calls`, timed in turn in every
// iteration of `state`.
std::vector<double> time_in_turn(benchmark::State &state,
                                 const std::vector<std::function<void()>> &calls) {
    const size_t n = calls.size();
    std::vector<int64_t> batch(n), count(n, 0);
    std::vector<double> total(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        calls[i]();  // warm
        const auto t0 = clock_type::now();
        calls[i]();
        const double one = seconds(t0, clock_type::now());
        batch[i] = one >= 20e-6 ? 1 : int64_t(20e-6 / (one > 0 ? one : 1e-9)) + 1;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            const auto t0 = clock_type::now();
            for (int64_t b = 0; b < batch[i]; ++b) calls[i]();
            total[i] += seconds(t0, clock_type::now());
            count[i] += batch[i];
        }
        benchmark::ClobberMemory();
    }
    std::vector<double> mean(n);
    for (size_t i = 0; i < n; ++i) mean[i] = total[i] / double(count[i] > 0 ? count[i] : 1);
    return mean;
}

const char *const type_names[] = {"d", "s", "cd", "cs"};

void put_type_counters(benchmark::State &state, const std::vector<double> &planned) {
    state.counters["d_over_s"] = planned[0] / planned[1];
    state.counters["cd_over_d"] = planned[2] / planned[0];
    state.counters["cs_over_s"] = planned[3] / planned[1];
    for (int t = 0; t < 4; ++t)
        state.counters[std::string("plan_us_") + type_names[t]] = planned[size_t(t)] * 1e6;
}

void BM_gga_types(benchmark::State &state) {
    const int64_t L = state.range(0), M = 100;
    const signals g = make_signals(L);
    std::vector<double> p(static_cast<size_t>(M));
    fill_gga_points_d(p.data(), M);
    std::vector<complex_d> od(static_cast<size_t>(M));
    std::vector<complex_s> os(static_cast<size_t>(M));
    const gga_plan_d pd = create_gga_plan_d(p.data(), M, L);
    const gga_plan_s ps = create_gga_plan_s(p.data(), M, L);
    if (pd == nullptr || ps == nullptr) state.SkipWithError("no plan");
    const std::vector<double> t =
        time_in_turn(state, {
                                [&] { gga_with_plan_d(pd, g.d.data(), od.data(), 1); },
                                [&] { gga_with_plan_s(ps, g.s.data(), os.data(), 1); },
                                [&] { gga_with_plan_cd(pd, g.cd.data(), od.data(), 1); },
                                [&] { gga_with_plan_cs(ps, g.cs.data(), os.data(), 1); },
                                [&] { gga_d(g.d.data(), p.data(), L, 1, M, od.data()); },
                                [&] { gga_s(g.s.data(), p.data(), L, 1, M, os.data()); },
                                [&] { gga_cd(g.cd.data(), p.data(), L, 1, M, od.data()); },
                                [&] { gga_cs(g.cs.data(), p.data(), L, 1, M, os.data()); },
                            });
    destroy_gga_plan_d(pd);
    destroy_gga_plan_s(ps);
    put_type_counters(state, t);
    for (int k = 0; k < 4; ++k)
        state.counters[std::string("direct_plan_") + type_names[k]] =
            t[size_t(4 + k)] / t[size_t(k)];
}

void BM_chzt_types(benchmark::State &state) {
    const int64_t L = state.range(0), K = 100;
    const double d = 0.06283185307179587, o = 0.1;
    const signals g = make_signals(L);
    std::vector<complex_d> od(static_cast<size_t>(K));
    std::vector<complex_s> os(static_cast<size_t>(K));
    const chzt_plan_d pd = create_chzt_plan_fact_d(K, L, d, o, 0, 1);
    const chzt_plan_s ps = create_chzt_plan_fact_s(K, L, d, o, 0, 1);
    if (pd == nullptr || ps == nullptr) state.SkipWithError("no plan");
    const std::vector<double> t = time_in_turn(
        state, {
                   [&] { chzt_with_plan_fact_d(pd, g.d.data(), 1, d, o, od.data()); },
                   [&] { chzt_with_plan_fact_s(ps, g.s.data(), 1, d, o, os.data()); },
                   [&] { chzt_with_plan_fact_cd(pd, g.cd.data(), 1, d, o, od.data()); },
                   [&] { chzt_with_plan_fact_cs(ps, g.cs.data(), 1, d, o, os.data()); },
               });
    destroy_chzt_plan_d(pd);
    destroy_chzt_plan_s(ps);
    put_type_counters(state, t);
}

}  // namespace

BENCHMARK(BM_chzt_types)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gga_types)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
