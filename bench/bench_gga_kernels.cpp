// Times the Goertzel transforms against the textbook loop compiled here.
//
//   BM_textbook/M/L   one point after the other, one sample after the other:
//                     s = x[n] + 2 cos(w) s1 - s2, then the final complex step.
//   BM_plan/M/L       gga_with_plan_d, the plan built before the timed loop.
//   BM_direct/M/L     gga_d.
//   BM_ratio/M/L      the three calls in turn in one loop; counters tb_plan,
//                     tb_direct (textbook time over the call's) and
//                     direct_plan. Less exposed to a changing machine load
//                     than the summary's ratios of separate runs.
//   BM_plan_isa/I/M/L the planned call on kernel set I (0 portable, 1 AVX2,
//                     2 AVX-512), for the sets this processor has.
//   BM_accuracy/M     once: gga_d at L = 2^20 against the long double
//                     reference; rel_l2 over the M points and worst, the
//                     largest error of one point relative to its value.
//                     M = 100 is the programs' points, M = 4 points near 0
//                     and 1/2.
// After the run a summary prints, for each (M, L), the textbook time over the
// planned and the direct call's, and direct over planned: from the medians
// when --benchmark_repetitions is given, else from the single runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gga_internal.h"
#include "gga_points.h"
#include "gga_reference.h"
#include "zarnix.h"

namespace {

// The textbook Goertzel loop: w = 2 pi p, final phase from the large angle
// w (L - 1).
void textbook(const double *x, const double *p, int64_t L, int64_t M, complex_d *out) {
    for (int64_t m = 0; m < M; ++m) {
        const double w = 2 * M_PI * p[m];
        const double c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (int64_t n = 0; n < L; ++n) {
            const double s = x[n] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // sum x[n] e^{-iwn} = e^{-iw(L-1)} (s1 - e^{-iw} s2)
        const double yr = s1 - std::cos(w) * s2, yi = std::sin(w) * s2;
        const double a = -w * double(L - 1);
        const double pr = std::cos(a), pi = std::sin(a);
        out[m] = {yr * pr - yi * pi, yr * pi + yi * pr};
    }
}

// Values k / 32767 as the timing programs' signals, from a fixed seed.
std::vector<double> test_signal(int64_t L) {
    std::vector<double> x(static_cast<size_t>(L));
    uint32_t s = 12345;
    for (double &v : x) {
        s = s * 1103515245u + 12345u;
        v = double((s >> 16) & 32767) / 32767.0;
    }
    return x;
}

std::vector<double> suite_points(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    fill_gga_points_d(p.data(), M);
    return p;
}

void BM_textbook(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = test_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    for (auto _ : state) {
        textbook(x.data(), p.data(), L, M, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_plan(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = test_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    const gga_plan_d plan = create_gga_plan_d(p.data(), M, L);
    for (auto _ : state) {
        gga_with_plan_d(plan, x.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    state.SetLabel(zarnix::gga_isa_get(zarnix::gga_isa_best())->name);
}

void BM_direct(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = test_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    for (auto _ : state) {
        gga_d(x.data(), p.data(), L, 1, M, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The three calls timed in turn within each iteration, so that a change of
// load on the machine hits all three alike: one textbook call, then planned
// and direct calls in alternating batches for about as long. Counters:
// tb_plan and tb_direct, the textbook time over the planned and the direct
// call's; direct_plan, the direct time over the planned.
void BM_ratio(benchmark::State &state) {
    using clock = std::chrono::steady_clock;
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = test_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    const gga_plan_d plan = create_gga_plan_d(p.data(), M, L);
    auto seconds = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    // Batches of at least 20 us keep the clock's own cost out of the ratio.
    auto t0 = clock::now();
    gga_with_plan_d(plan, x.data(), out.data(), 1);
    const double one = seconds(t0, clock::now());
    const int64_t batch = one >= 20e-6 ? 1 : int64_t(20e-6 / (one > 0 ? one : 1e-9)) + 1;
    double tb = 0, pl = 0, di = 0;
    int64_t n_tb = 0, n_calls = 0;
    for (auto _ : state) {
        t0 = clock::now();
        textbook(x.data(), p.data(), L, M, out.data());
        auto t1 = clock::now();
        const double t_tb = seconds(t0, t1);
        tb += t_tb;
        ++n_tb;
        double spent = 0;
        do {
            t0 = clock::now();
            for (int64_t i = 0; i < batch; ++i) gga_with_plan_d(plan, x.data(), out.data(), 1);
            t1 = clock::now();
            pl += seconds(t0, t1);
            for (int64_t i = 0; i < batch; ++i) gga_d(x.data(), p.data(), L, 1, M, out.data());
            const auto t2 = clock::now();
            di += seconds(t1, t2);
            spent += seconds(t0, t2);
            n_calls += batch;
        } while (spent < t_tb);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    const double t_tb = tb / double(n_tb), t_pl = pl / double(n_calls), t_di = di / double(n_calls);
    state.counters["tb_plan"] = t_tb / t_pl;
    state.counters["tb_direct"] = t_tb / t_di;
    state.counters["direct_plan"] = t_di / t_pl;
}

void BM_plan_isa(benchmark::State &state) {
    const int id = int(state.range(0));
    const int64_t M = state.range(1), L = state.range(2);
    if (zarnix::gga_isa_get(id) == nullptr) {
        state.SkipWithError("kernel set not available on this processor");
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<double> x = test_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    const gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
    for (auto _ : state) {
        gga_with_plan_d(plan, x.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    state.SetLabel(zarnix::gga_isa_get(id)->name);
}

void BM_accuracy(benchmark::State &state) {
    const int64_t M = state.range(0), L = int64_t(1) << 20;
    const std::vector<double> x = test_signal(L);
    const std::vector<double> p =
        M == 100 ? suite_points(M) : std::vector<double>{1e-7, 0.0123, 0.4999999, 0.5};
    std::vector<complex_d> out(p.size());
    for (auto _ : state) gga_d(x.data(), p.data(), L, 1, int64_t(p.size()), out.data());
    long double num = 0, den = 0;
    double worst = 0;
    for (size_t m = 0; m < p.size(); ++m) {
        const cld r = reference(x.data(), L, p[m]);
        const long double e = std::abs(cld(out[m].re, out[m].im) - r);
        num += e * e;
        den += std::norm(r);
        worst = std::max(worst, double(e / std::abs(r)));
    }
    state.counters["rel_l2"] = double(std::sqrt(num / den));
    state.counters["worst"] = worst;
    fprintf(stderr, "accuracy M=%zu L=2^20: rel_l2 %.3e, worst point %.3e\n", p.size(),
            double(std::sqrt(num / den)), worst);
}

const std::vector<std::vector<int64_t>> sizes = {{100, 1 << 10}, {100, 1 << 14}, {100, 1 << 20},
                                                 {1, 1 << 10},   {1, 1 << 14},   {1, 1 << 20}};

BENCHMARK(BM_textbook)
    ->ArgsProduct({{100}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_textbook)
    ->ArgsProduct({{1}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plan)
    ->ArgsProduct({{100}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plan)->ArgsProduct({{1}, {1 << 10, 1 << 14, 1 << 20}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_direct)
    ->ArgsProduct({{100}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_direct)
    ->ArgsProduct({{1}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ratio)
    ->ArgsProduct({{100}, {1 << 10, 1 << 14, 1 << 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ratio)->ArgsProduct({{1}, {1 << 10, 1 << 14, 1 << 20}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plan_isa)
    ->ArgsProduct({{0, 1, 2}, {100, 1}, {1 << 14}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_accuracy)
    ->Arg(100)
    ->Arg(4)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run (the medians, when there are
// repetitions) for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;  // "BM_plan/100/1024" -> microseconds

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!median && !single) continue;
            us[r.run_name.str()] =
                r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }
};

// The time of run "<bench>/<a>/<b>[/<c>]", NaN when it did not run.
double find(const summary_reporter &rep, const char *bench, std::vector<int64_t> args) {
    std::string name = bench;
    for (int64_t a : args) {
        name += '/';
        name += std::to_string(a);
    }
    const auto it = rep.us.find(name);
    return it == rep.us.end() ? NAN : it->second;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    summary_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printf("\nsummary (real time, us): kernel set %s\n",
           zarnix::gga_isa_get(zarnix::gga_isa_best())->name);
    printf("%5s %8s %12s %10s %10s %10s %10s %10s\n", "M", "L", "textbook", "plan", "direct",
           "tb/plan", "tb/direct", "direct/plan");
    for (const auto &s : sizes) {
        const double tb = find(rep, "BM_textbook", s), pl = find(rep, "BM_plan", s),
                     di = find(rep, "BM_direct", s);
        printf("%5lld %8lld %12.1f %10.2f %10.2f %10.1f %10.1f %10.3f\n", (long long)s[0],
               (long long)s[1], tb, pl, di, tb / pl, tb / di, di / pl);
    }
    for (int id = 0; id < zarnix::gga_isa_count; ++id)
        for (int64_t M : {100, 1}) {
            const double tb = find(rep, "BM_textbook", {M, 16384});
            const double pl = find(rep, "BM_plan_isa", {id, M, 16384});
            if (std::isnan(pl)) continue;
            printf("kernel set %d, M %lld, L 16384: plan %.2f us, textbook/plan %.1f\n", id,
                   (long long)M, pl, tb / pl);
        }
    benchmark::Shutdown();
    return 0;
}
