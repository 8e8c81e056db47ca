// Times the whole spectrum on L's own grid: one real-to-complex FFTW
// transform of the L samples, planned with FFTW_MEASURE before the timed
// calls. A reference cost: its L / 2 + 1 outputs are not the programs'
// points, and K only has to be a valid count.
#include <cstdio>

#include "bench_cli.h"
#include "bench_support.h"
#include "peer_methods.h"

int main(int argc, char **argv) {
    // The command line; with --wisdom, plan and print the wisdom only.
    const bool wisdom_only = take_wisdom_flag(&argc, &argv);
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, K, nrep");
        return 1;
    }
    const int64_t L = args.L;

    // The input and output buffers.
    void *buffers[2];
    const buffer_request requests[2] = {{"signal", L * 8}, {"output", (L / 2 + 1) * 16}};
    if (!alloc_buffers(requests, 2, buffers)) return 2;
    double *input = static_cast<double *>(buffers[0]);
    complex_d *output = static_cast<complex_d *>(buffers[1]);

    // The plan first (measuring overwrites both buffers), with the wisdom
    // given on standard input, then the test signal.
    import_wisdom_from_stdin();
    full_fft plan;
    if (!make_full_fft(L, input, output, FFTW_MEASURE, &plan)) {
        report_null_plan("real FFT", L, "K", args.points);
        free_buffers(buffers, 2);
        return null_plan_status;
    }
    if (wisdom_only) {
        print_wisdom();
        free_full_fft(&plan);
        free_buffers(buffers, 2);
        return 0;
    }
    fill_random_d(input, args.L);

    // The timed calls.
    const double start = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) run_full_fft(plan, input, output);
    const double end = clock_ms();

    free_full_fft(&plan);
    print_result_line(args.L, start, end, args.nrep);
    free_buffers(buffers, 2);
    return 0;
}
