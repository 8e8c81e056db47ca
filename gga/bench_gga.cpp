// Times the direct Goertzel call, which takes the point list afresh on every call;
// bench_gga and its builds for the other sample types (bench_sample.h).
#include <cstdio>

#include "bench_cli.h"
#include "bench_sample.h"
#include "bench_support.h"
#include "gga_buffers.h"

int main(int argc, char **argv) {
    // The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, M, nrep");
        return 1;
    }
    const int64_t L = args.L;
    const int64_t M = args.points;

    // The signal, the output and the point list, filled.
    gga_buffers b;
    if (!prepare_gga_buffers(args, &b)) return 2;

    // The timed calls.
    const double t0 = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) gga_direct(b.signal, b.points, L, 1, M, b.output);
    const double t1 = clock_ms();

    // The result line.
    print_result_line(args.L, t0, t1, args.nrep);

    // Free the signal, the output and the point list.
    free_gga_buffers(b);
    return 0;
}
