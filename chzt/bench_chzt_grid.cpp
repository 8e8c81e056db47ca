// Times the chirp Z-transform on a grid plan: bench_chzt_grid and its builds
// for the other sample types (bench_sample.h). Its outputs are those of
// bench_chzt_fact_opt1 (step 2 pi / 100, K outputs) with the step exact, 1/100
// of a turn, and the start 0 in place of 0.1 rad, which is no fraction of a
// turn (chzt_reals.h). The plan is run with its own reals, as the library
// asks of a grid plan: read from it once, before the timed calls.
#include <cstdio>

#include "bench_cli.h"
#include "bench_sample.h"
#include "bench_support.h"
#include "chzt_reals.h"

int main(int argc, char **argv) {
    // The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, K, nrep");
        return 1;
    }
    const int64_t L = args.L;
    const int64_t K = args.points;

    // The signal and output buffers.
    void *buffers[2];
    const buffer_request requests[2] = {{"signal", L * sample_bytes}, {"output", K * value_bytes}};
    if (!alloc_buffers(requests, 2, buffers)) return 2;
    sample_t *signal = static_cast<sample_t *>(buffers[0]);
    value_t *output = static_cast<value_t *>(buffers[1]);

    // The test signal.
    fill_signal(signal, args.L);

    // The plan and the reals its runs take; a plan the library cannot make
    // ends the run.
    const chzt_plan_t plan =
        create_chzt_plan_grid(K, L, chzt_grid::start, chzt_grid::step, chzt_grid::denominator,
                              chzt_reals::fft_effort, chzt_grid::fft_length);
    if (plan == nullptr) {
        report_null_plan("chirp Z", L, "K", K);
        free_buffers(buffers, 2);
        return null_plan_status;
    }
    zarnix_chzt_plan_info info{};
    describe_chzt_plan(plan, &info);  // fails only for a null plan
    const double d = info.step, o = info.start;

    // The timed calls.
    const double start = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) chzt_with_plan(plan, signal, 1, d, o, output);
    const double end = clock_ms();

    // Release the plan.
    destroy_chzt_plan(plan);

    // The result line.
    print_result_line(args.L, start, end, args.nrep);

    // Free the buffers.
    free_buffers(buffers, 2);
    return 0;
}
