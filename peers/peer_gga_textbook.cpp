// Times the textbook Goertzel loop at the Goertzel programs' points, one
// point at a time.
#include <cstdio>

#include "bench_cli.h"
#include "bench_support.h"
#include "gga_buffers.h"
#include "peer_methods.h"

int main(int argc, char **argv) {
    // The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, M, nrep");
        return 1;
    }

    // The signal, the output and the point list, filled.
    gga_buffers b;
    if (!prepare_gga_buffers(args, &b)) return 2;

    // The timed calls.
    const double t0 = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r)
        textbook_goertzel(b.signal, args.L, b.points, args.points, b.output);
    const double t1 = clock_ms();

    print_result_line(args.L, t0, t1, args.nrep);
    free_gga_buffers(b);
    return 0;
}
