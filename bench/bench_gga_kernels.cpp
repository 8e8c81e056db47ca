// Times the Goertzel transforms against the textbook loop compiled here.
//
//   BM_textbook/M/L   one point after the other, one sample after the other:
//                     s = x[n] + 2 cos(w) s1 - s2, then the final complex step.
//   BM_plan/M/L       gga_with_plan_d, the plan built before the timed loop.
//   BM_direct/M/L     gga_d.
//   BM_ratio/M/L      the three calls in turn in one loop; counters tb_plan,
//                     tb_direct (textbook time over the call's) and
//                     direct_plan; plan_us, the planned call's time in us.
//                     Less exposed to a changing machine load
//                     than ratios of separate runs. At 100 points (L = 2^10,
//                     2^14, 2^20) and at 1 to 8 points (L = 2^10).
//   BM_plan_isa/I/M/L the planned call on kernel set I (zarnix::isa_id: 0
//                     baseline, 1 AVX2, 2 AVX-512; on aarch64 1 NEON), for the sets this
//                     processor has: 100 and 1 points at L = 2^14, and 4 to
//                     40 points at L = 2^16, either side of the count from
//                     which a set takes points as lanes (nv_min).
//   BM_plan_isa_near_half/I/M/L  the same at points 1/2 - 1e-6 (i + 1): 1,
//                     3 and 8 (few) and 100 at L = 2^14.
//   BM_plan_isa_complex/I/M/L  the planned call on a complex signal on set
//                     I: 100 points (many: the parts read in place, the
//                     kernels' sample distance 2) and 3 (few: the parts
//                     split into scratch), L = 2^14 and 2^20.
//   BM_accuracy/M     once: gga_d at L = 2^20 against the long double
//                     reference; rel_l2 over the M points and worst, the
//                     largest error of one point relative to its value.
//                     M = 100 is the programs' points, M = 4 points near 0
//                     and 1/2.
// After the run a summary prints what ran: for each (M, L) whose BM_textbook,
// BM_plan and BM_direct ran, the times and their ratios; for each BM_ratio,
// its counters; each the median over the repetitions with the smallest and
// largest value. Colour codes only when standard output is a terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "gga_internal.h"
#include "gga_points.h"
#include "gga_reference.h"
#include "test_signals.h"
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

std::vector<double> suite_points(int64_t M) {
    std::vector<double> p(static_cast<size_t>(M));
    fill_gga_points_d(p.data(), M);
    return p;
}

void BM_textbook(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = program_like_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    for (auto _ : state) {
        textbook(x.data(), p.data(), L, M, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_plan(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = program_like_signal(L), p = suite_points(M);
    std::vector<complex_d> out(static_cast<size_t>(M));
    const gga_plan_d plan = create_gga_plan_d(p.data(), M, L);
    for (auto _ : state) {
        gga_with_plan_d(plan, x.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    state.SetLabel(zarnix::gga_kernels(zarnix::gga_best_isa())->name);
}

void BM_direct(benchmark::State &state) {
    const int64_t M = state.range(0), L = state.range(1);
    const std::vector<double> x = program_like_signal(L), p = suite_points(M);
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
    const std::vector<double> x = program_like_signal(L), p = suite_points(M);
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
    state.counters["plan_us"] = t_pl * 1e6;
}

// The planned call on kernel set range(0) at the points p over range(2)
// samples.
void time_plan_isa(benchmark::State &state, const std::vector<double> &p) {
    const zarnix::isa_id id = zarnix::isa_id(state.range(0));
    const int64_t M = int64_t(p.size()), L = state.range(2);
    if (zarnix::gga_kernels(id) == nullptr) {
        state.SkipWithError("kernel set not available on this processor");
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<double> x = program_like_signal(L);
    std::vector<complex_d> out(static_cast<size_t>(M));
    const gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
    for (auto _ : state) {
        gga_with_plan_d(plan, x.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    state.SetLabel(zarnix::isa_name(id));
}

void BM_plan_isa(benchmark::State &state) { time_plan_isa(state, suite_points(state.range(1))); }

// Points 1/2 - 1e-6 (i + 1): with few points every lane runs Reinsch's
// recurrence, whose steps then keep d in two parts.
void BM_plan_isa_near_half(benchmark::State &state) {
    std::vector<double> p(static_cast<size_t>(state.range(1)));
    for (size_t i = 0; i < p.size(); ++i) p[i] = 0.5 - 1e-6 * double(i + 1);
    time_plan_isa(state, p);
}

void BM_plan_isa_complex(benchmark::State &state) {
    const zarnix::isa_id id = zarnix::isa_id(state.range(0));
    const int64_t M = state.range(1), L = state.range(2);
    if (zarnix::gga_kernels(id) == nullptr) {
        state.SkipWithError("kernel set not available on this processor");
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<double> re = program_like_signal(L), p = suite_points(M);
    std::vector<complex_d> x(static_cast<size_t>(L)), out(static_cast<size_t>(M));
    for (int64_t n = 0; n < L; ++n) x[size_t(n)] = {re[size_t(n)], re[size_t(L - 1 - n)]};
    const gga_plan_d plan = zarnix::gga_create_plan_isa(p.data(), M, L, id);
    for (auto _ : state) {
        gga_with_plan_cd(plan, x.data(), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    destroy_gga_plan_d(plan);
    state.SetLabel(zarnix::isa_name(id));
}

void BM_accuracy(benchmark::State &state) {
    const int64_t M = state.range(0), L = int64_t(1) << 20;
    const std::vector<double> x = program_like_signal(L);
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
BENCHMARK(BM_ratio)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8}, {1 << 10}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ratio)->ArgsProduct({{1}, {1 << 14, 1 << 20}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plan_isa)
    ->ArgsProduct({{0, 1, 2}, {100, 1}, {1 << 14}})
    ->Unit(benchmark::kMicrosecond);
// Either side of the count of points from which a plan takes them as many.
BENCHMARK(BM_plan_isa)
    ->ArgsProduct({{0, 1, 2}, {4, 8, 12, 16, 20, 24, 32, 40}, {1 << 16}})
    ->Unit(benchmark::kMicrosecond);
// Few points near 1/2, and many.
BENCHMARK(BM_plan_isa_near_half)
    ->ArgsProduct({{0, 1, 2}, {1, 3, 8, 100}, {1 << 14}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plan_isa_complex)
    ->ArgsProduct({{0, 1, 2}, {100, 3}, {1 << 14, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_accuracy)
    ->Arg(100)
    ->Arg(4)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// Keeps, for every run that took place, the real time per iteration (us) and
// the counters of each repetition, for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    explicit summary_reporter(OutputOptions options) : ConsoleReporter(options) {}

    // "BM_plan/100/1024" -> one value per repetition; "BM_ratio/.../tb_plan"
    // for a counter.
    std::map<std::string, std::vector<double>> values;
    std::vector<std::string> order;  // the runs, in the order they first ran

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            if (values.find(name) == values.end()) order.push_back(name);
            values[name].push_back(r.GetAdjustedRealTime() * 1e6 /
                                   benchmark::GetTimeUnitMultiplier(r.time_unit));
            for (const auto &[counter, value] : r.counters)
                values[name + "/" + counter].push_back(value.value);
        }
    }
};

// Median, smallest and largest of the values of a run, or none when it did
// not run.
struct spread {
    bool ran;
    double median, lo, hi;
};

spread find(const summary_reporter &rep, const std::string &name) {
    const auto it = rep.values.find(name);
    if (it == rep.values.end() || it->second.empty()) return {false, NAN, NAN, NAN};
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {true, median, v.front(), v.back()};
}

std::string run_name(const char *bench, const std::vector<int64_t> &args) {
    std::string name = bench;
    for (int64_t a : args) {
        name += '/';
        name += std::to_string(a);
    }
    return name;
}

// The summary of what ran; nothing for the runs that the filter left out.
void print_summary(const summary_reporter &rep) {
    const char *set = zarnix::gga_kernels(zarnix::gga_best_isa())->name;
    bool header = false;
    for (const auto &s : sizes) {
        const spread tb = find(rep, run_name("BM_textbook", s)),
                     pl = find(rep, run_name("BM_plan", s)),
                     di = find(rep, run_name("BM_direct", s));
        if (!tb.ran || !pl.ran || !di.ran) continue;
        if (!header) {
            printf("\nseparate runs (real time, us, medians): kernel set %s\n", set);
            printf("%5s %8s %12s %10s %10s %10s %10s %11s\n", "M", "L", "textbook", "plan",
                   "direct", "tb/plan", "tb/direct", "direct/plan");
            header = true;
        }
        printf("%5lld %8lld %12.1f %10.2f %10.2f %10.1f %10.1f %11.3f\n", (long long)s[0],
               (long long)s[1], tb.median, pl.median, di.median, tb.median / pl.median,
               tb.median / di.median, di.median / pl.median);
    }
    // The runs by name, then by their arguments as numbers (random
    // interleaving runs them in any order).
    auto args_of = [](const std::string &run) {
        std::vector<int64_t> a;
        for (size_t i = run.find('/'); i != std::string::npos; i = run.find('/', i + 1))
            a.push_back(atoll(run.c_str() + i + 1));
        return a;
    };
    std::vector<std::string> runs = rep.order;
    std::sort(runs.begin(), runs.end(), [&](const std::string &a, const std::string &b) {
        const std::string fa = a.substr(0, a.find('/')), fb = b.substr(0, b.find('/'));
        return fa != fb ? fa < fb : args_of(a) < args_of(b);
    });
    header = false;
    for (const std::string &run : runs) {
        if (run.rfind("BM_ratio/", 0) != 0) continue;
        const size_t reps = rep.values.at(run).size();
        const spread tp = find(rep, run + "/tb_plan"), td = find(rep, run + "/tb_direct"),
                     dp = find(rep, run + "/direct_plan"), pu = find(rep, run + "/plan_us");
        if (!header) {
            printf(
                "\nBM_ratio, one loop (median [smallest, largest] over %zu repetition%s): "
                "kernel set %s\n",
                reps, reps == 1 ? "" : "s", set);
            printf("%-20s %22s %22s %25s %28s\n", "run", "tb/plan", "tb/direct", "direct/plan",
                   "plan (us)");
            header = true;
        }
        printf(
            "%-20s %6.1f [%6.1f, %6.1f] %6.1f [%6.1f, %6.1f] %7.3f [%6.3f, %6.3f] %8.2f [%8.2f, "
            "%8.2f]\n",
            run.c_str(), tp.median, tp.lo, tp.hi, td.median, td.lo, td.hi, dp.median, dp.lo, dp.hi,
            pu.median, pu.lo, pu.hi);
    }
    for (int id = 0; id < zarnix::isa_count; ++id)
        for (int64_t M : {100, 1}) {
            const spread tb = find(rep, run_name("BM_textbook", {M, 16384}));
            const spread pl = find(rep, run_name("BM_plan_isa", {id, M, 16384}));
            if (!pl.ran) continue;
            printf("kernel set %s, M %lld, L 16384: plan %.2f us",
                   zarnix::isa_name(zarnix::isa_id(id)), (long long)M, pl.median);
            if (tb.ran) printf(", textbook/plan %.1f", tb.median / pl.median);
            printf("\n");
        }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour codes only for a terminal: not in a pipe or a file.
    const char *term = getenv("TERM");
    const bool colour =
        isatty(fileno(stdout)) != 0 && !(term != nullptr && strcmp(term, "dumb") == 0);
    summary_reporter rep(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&rep);
    print_summary(rep);
    benchmark::Shutdown();
    return 0;
}
