// Times the direct Goertzel call, which takes the point list afresh on every call.
#include <cstdio>

#include "bench_cli.h"
#include "bench_support.h"
#include "gga_points.h"
#include "zarnix.h"

int main(int argc, char **argv) {
    // 1-3. The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, M, nrep");
        return 1;
    }
    const int64_t L = args.L;
    const int64_t M = args.points;

    // 4. The signal, the output and the point list.
    void *buffers[3];
    const buffer_request requests[3] = {{"signal", L * 8}, {"output", M * 16}, {"point list", M * 8}};
    if (!alloc_buffers(requests, 3, buffers)) return 2;
    double *signal = static_cast<double *>(buffers[0]);
    complex_d *output = static_cast<complex_d *>(buffers[1]);
    double *points = static_cast<double *>(buffers[2]);

    // 5-6. The test signal and the points.
    fill_random_d(signal, args.L);
    fill_gga_points_d(points, M);

    // 7-9. The timed calls.
    const double t0 = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) gga_d(signal, points, L, 1, M, output);
    const double t1 = clock_ms();

    // 10-11. The result line.
    print_result_line(args.L, t0, t1, args.nrep);

    // 12. Free the buffers.
    free_buffers(buffers, 3);
    return 0;
}
