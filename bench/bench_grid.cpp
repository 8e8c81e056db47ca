// The Goertzel grid plans against the planned Goertzel on the same points,
// and the grid plans' two forms against each other. Every ratio is taken
// round by round: each round times every call in turn (in batches of at
// least 20 us), so that a changing load hits them alike; a counter is the
// median of the rounds' ratios, with the order statistics about it that
// bound a 95% interval (_lo, _hi). Pin the process (taskset -c N).
//   BM_gga_grid/L/T       q = 100, the programs' 100 points (i + 10) / 100,
//                         sample type T (0 d, 1 s, 2 cd, 3 cs): grid_over_plan,
//                         the grid plan's run over that of create_gga_plan_d
//                         or _s on the points as doubles; grid_us and plan_us,
//                         their median times.
//   BM_gga_grid_create/L  making that grid plan against making the programs'
//                         chirp Z plan (K = 100, 2 pi / 100, 0.1, effort 0,
//                         FFT length option 1), the FFT wisdom forgotten
//                         before each: create_over_chzt, create_us, chzt_us.
//   BM_gga_grid_forms/q/L/M  the folded form over the tables' form, forced,
//                         on M points spread over the grid: fold_over_tables;
//                         folded_chosen, 1 when the cost estimate folds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fft_forget.h"
#include "gga_internal.h"
#include "bench_signals.h"
#include "gga_points.h"
#include "zarnix.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Seconds per call of each of `calls` in every round (an iteration of
// `state`): times[round][call].
std::vector<std::vector<double>> rounds_of(benchmark::State &state,
                                           const std::vector<std::function<void()>> &calls) {
    const size_t n = calls.size();
    std::vector<int64_t> batch(n);
    for (size_t i = 0; i < n; ++i) {
        calls[i]();  // warm
        const auto t0 = clock_type::now();
        calls[i]();
        const double one = seconds(t0, clock_type::now());
        batch[i] = one >= 20e-6 ? 1 : int64_t(20e-6 / (one > 0 ? one : 1e-9)) + 1;
    }
    std::vector<std::vector<double>> times;
    for (auto _ : state) {
        std::vector<double> round(n);
        for (size_t i = 0; i < n; ++i) {
            const auto t0 = clock_type::now();
            for (int64_t b = 0; b < batch[i]; ++b) calls[i]();
            round[i] = seconds(t0, clock_type::now()) / double(batch[i]);
        }
        times.push_back(round);
        benchmark::ClobberMemory();
    }
    return times;
}

// The median of v and the order statistics about it that bound a
// distribution-free 95% interval for it.
struct median_interval {
    double median, lo, hi;
};
median_interval median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double n = double(v.size()), half = 0.98 * std::sqrt(n);
    const auto at = [&](double i) {
        const int64_t k = std::clamp(int64_t(i), int64_t(0), int64_t(v.size()) - 1);
        return v[size_t(k)];
    };
    const double median =
        v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return {median, at(std::floor(n / 2 - half)), at(std::ceil(n / 2 + half) - 1)};
}

// Counters `name`, `name`_lo and `name`_hi: the rounds' ratios of call a to
// call b.
void put_ratio(benchmark::State &state, const std::string &name,
               const std::vector<std::vector<double>> &t, size_t a, size_t b) {
    std::vector<double> r;
    for (const auto &round : t) r.push_back(round[a] / round[b]);
    const median_interval m = median_of(r);
    state.counters[name] = m.median;
    state.counters[name + "_lo"] = m.lo;
    state.counters[name + "_hi"] = m.hi;
}
void put_us(benchmark::State &state, const std::string &name,
            const std::vector<std::vector<double>> &t, size_t a) {
    std::vector<double> v;
    for (const auto &round : t) v.push_back(round[a]);
    state.counters[name] = median_of(v).median * 1e6;
}

// The grid plan and the planned Goertzel on one sample type (state.range(1):
// 0 double, 1 float, 2 complex double, 3 complex float), so that only its
// signal is read (the four would not stay in the cache together).
void BM_gga_grid(benchmark::State &state) {
    const int64_t L = state.range(0), type = state.range(1), M = 100, q = 100;
    const signals g = make_signals(L);
    std::vector<int64_t> a(static_cast<size_t>(M));
    for (int64_t m = 0; m < M; ++m) a[size_t(m)] = m + 10;
    std::vector<double> p(static_cast<size_t>(M));
    fill_gga_points_d(p.data(), M);
    std::vector<complex_d> od(static_cast<size_t>(M));
    std::vector<complex_s> os(static_cast<size_t>(M));
    const gga_plan_d gd = create_gga_plan_grid_d(a.data(), M, q, L);
    const gga_plan_s gs = create_gga_plan_grid_s(a.data(), M, q, L);
    const gga_plan_d pd = create_gga_plan_d(p.data(), M, L);
    const gga_plan_s ps = create_gga_plan_s(p.data(), M, L);
    if (gd == nullptr || gs == nullptr || pd == nullptr || ps == nullptr)
        state.SkipWithError("no plan");
    std::vector<std::function<void()>> calls;
    if (type == 0)
        calls = {[&] { gga_with_plan_d(gd, g.d.data(), od.data(), 1); },
                 [&] { gga_with_plan_d(pd, g.d.data(), od.data(), 1); }};
    else if (type == 1)
        calls = {[&] { gga_with_plan_s(gs, g.s.data(), os.data(), 1); },
                 [&] { gga_with_plan_s(ps, g.s.data(), os.data(), 1); }};
    else if (type == 2)
        calls = {[&] { gga_with_plan_cd(gd, g.cd.data(), od.data(), 1); },
                 [&] { gga_with_plan_cd(pd, g.cd.data(), od.data(), 1); }};
    else
        calls = {[&] { gga_with_plan_cs(gs, g.cs.data(), os.data(), 1); },
                 [&] { gga_with_plan_cs(ps, g.cs.data(), os.data(), 1); }};
    const auto t = rounds_of(state, calls);
    const char *const types[] = {"d", "s", "cd", "cs"};
    state.SetLabel(types[type]);
    put_ratio(state, "grid_over_plan", t, 0, 1);
    put_us(state, "grid_us", t, 0);
    put_us(state, "plan_us", t, 1);
    destroy_gga_plan_d(gd);
    destroy_gga_plan_s(gs);
    destroy_gga_plan_d(pd);
    destroy_gga_plan_s(ps);
}

void BM_gga_grid_create(benchmark::State &state) {
    const int64_t L = state.range(0), M = 100, q = 100;
    std::vector<int64_t> a(static_cast<size_t>(M));
    for (int64_t m = 0; m < M; ++m) a[size_t(m)] = m + 10;
    const auto t =
        rounds_of(state, {
                             [&] {
                                 zarnix_fft_forget_wisdom();
                                 destroy_gga_plan_d(create_gga_plan_grid_d(a.data(), M, q, L));
                             },
                             [&] {
                                 zarnix_fft_forget_wisdom();
                                 destroy_chzt_plan_d(create_chzt_plan_fact_d(
                                     100, L, 0.06283185307179587, 0.1, 0, 1));
                             },
                         });
    put_ratio(state, "create_over_chzt", t, 0, 1);
    put_us(state, "create_us", t, 0);
    put_us(state, "chzt_us", t, 1);
}

void BM_gga_grid_forms(benchmark::State &state) {
    const int64_t q = state.range(0), L = state.range(1), M = state.range(2);
    const signals g = make_signals(L);
    std::vector<int64_t> a(static_cast<size_t>(M));
    for (int64_t m = 0; m < M; ++m) a[size_t(m)] = (q / M) * m + 1;
    std::vector<complex_d> od(static_cast<size_t>(M));
    const gga_plan_d f =
        zarnix::gga_create_plan_grid_form(a.data(), M, q, L, zarnix::gga_grid_folded);
    const gga_plan_d tb =
        zarnix::gga_create_plan_grid_form(a.data(), M, q, L, zarnix::gga_grid_tables);
    const gga_plan_d chosen = create_gga_plan_grid_d(a.data(), M, q, L);
    if (f == nullptr || tb == nullptr || chosen == nullptr) state.SkipWithError("no plan");
    const auto t = rounds_of(state, {
                                        [&] { gga_with_plan_d(f, g.d.data(), od.data(), 1); },
                                        [&] { gga_with_plan_d(tb, g.d.data(), od.data(), 1); },
                                    });
    put_ratio(state, "fold_over_tables", t, 0, 1);
    put_us(state, "fold_us", t, 0);
    put_us(state, "tables_us", t, 1);
    state.counters["folded_chosen"] =
        zarnix::gga_grid_plan_form(chosen) == zarnix::gga_grid_folded ? 1 : 0;
    destroy_gga_plan_d(f);
    destroy_gga_plan_d(tb);
    destroy_gga_plan_d(chosen);
}

}  // namespace

BENCHMARK(BM_gga_grid)
    ->ArgsProduct({{1 << 10, 1 << 14, 1 << 20}, {0, 1, 2, 3}})
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gga_grid_create)->Arg(1 << 20)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gga_grid_forms)
    ->ArgsProduct({{100, 1000, 4096, 65536, 65537, 1 << 20},
                   {1 << 12, 1 << 16, 1 << 20},
                   {1, 10, 100}})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
