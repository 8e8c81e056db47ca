// Times the Goertzel transform on a grid plan, built once before the timed
// loop: bench_gga_grid and its builds for the other sample types
// (bench_sample.h). Its points are those of bench_gga_plan as exact fractions
// of a turn, (i + 10) / 100, given as numerators over one denominator.
#include <cstdio>

#include "bench_cli.h"
#include "bench_sample.h"
#include "bench_support.h"
#include "gga_buffers.h"
#include "gga_points.h"

int main(int argc, char **argv) {
    // The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, M, nrep");
        return 1;
    }
    const int64_t L = args.L;
    const int64_t M = args.points;

    // The signal, the output and the numerators, filled.
    gga_buffers b;
    if (!prepare_gga_grid_buffers(args, &b)) return 2;

    // The plan; one the library cannot make ends the run.
    const gga_plan_t plan = create_gga_plan_grid(b.numerators, M, gga_grid_denominator, L);
    if (plan == nullptr) {
        report_null_plan("Goertzel", L, "M", M);
        free_gga_buffers(b);
        return null_plan_status;
    }

    // The timed calls.
    const double t0 = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) gga_with_plan(plan, b.signal, b.output, 1);
    const double t1 = clock_ms();

    // Destroy the plan.
    destroy_gga_plan(plan);

    // The result line.
    print_result_line(args.L, t0, t1, args.nrep);

    // Free the signal, the output and the numerators.
    free_gga_buffers(b);
    return 0;
}
