// Times the planned chirp Z-transform: bench_chzt_fact_opt1 and
// bench_chzt_fact_opt0, which differ only in CHZT_FFT_LENGTH_OPTION, and
// their builds for the other sample types (bench_sample.h).
#include <cstdio>

#include "bench_cli.h"
#include "bench_sample.h"
#include "bench_support.h"
#include "chzt_reals.h"

#ifndef CHZT_FFT_LENGTH_OPTION
#error "CHZT_FFT_LENGTH_OPTION (0 or 1) is set by the build"
#endif

using chzt_reals::angular_step;
using chzt_reals::fft_effort;
using chzt_reals::start_angle;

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

    // The plan; one the library cannot make ends the run.
    const chzt_plan_t plan =
        create_chzt_plan(K, L, angular_step, start_angle, fft_effort, CHZT_FFT_LENGTH_OPTION);
    if (plan == nullptr) {
        report_null_plan("chirp Z", L, "K", K);
        free_buffers(buffers, 2);
        return null_plan_status;
    }

    // The timed calls.
    const double start = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r)
        chzt_with_plan(plan, signal, 1, angular_step, start_angle, output);
    const double end = clock_ms();

    // Release the plan.
    destroy_chzt_plan(plan);

    // The result line.
    print_result_line(args.L, start, end, args.nrep);

    // Free the buffers.
    free_buffers(buffers, 2);
    return 0;
}
