// Times the chirp Z-transform done the common way: Bluestein's method on
// FFTW, one FFT of the smallest 2·3·5·7-smooth N >= L + K - 1 forward and
// one back, planned with FFTW_MEASURE before the timed calls.
#include <cstdio>

#include "bench_cli.h"
#include "bench_support.h"
#include "chzt_reals.h"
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
    const int64_t K = args.points;

    // The input and output buffers, and the test signal.
    void *buffers[2];
    const buffer_request requests[2] = {{"signal", L * 8}, {"output", K * 16}};
    if (!alloc_buffers(requests, 2, buffers)) return 2;
    double *input = static_cast<double *>(buffers[0]);
    complex_d *output = static_cast<complex_d *>(buffers[1]);
    fill_random_d(input, args.L);

    // The tables and the FFT plans, with the wisdom given on standard input.
    import_wisdom_from_stdin();
    common_chzt plan;
    if (!make_common_chzt(L, K, chzt_reals::angular_step, chzt_reals::start_angle, FFTW_MEASURE,
                          &plan)) {
        report_null_plan("chirp Z", L, "K", K);
        free_buffers(buffers, 2);
        return null_plan_status;
    }
    if (wisdom_only) {
        print_wisdom();
        free_common_chzt(&plan);
        free_buffers(buffers, 2);
        return 0;
    }

    // The timed calls.
    const double start = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) run_common_chzt(plan, input, output);
    const double end = clock_ms();

    free_common_chzt(&plan);
    print_result_line(args.L, start, end, args.nrep);
    free_buffers(buffers, 2);
    return 0;
}
