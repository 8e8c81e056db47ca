// Times the matrix DFT: the K x L table of exp(-i n w_k) made once with
// exact phases, then one matrix-vector product per call through OpenBLAS
// on one thread.
#include <cstdio>

#include "bench_cli.h"
#include "bench_support.h"
#include "chzt_reals.h"
#include "dft_matrix.h"
#include "peer_methods.h"

int main(int argc, char **argv) {
    // The command line.
    bench_args args;
    if (!read_bench_args(argc, argv, &args)) {
        puts("Correct parameters: L, K, nrep");
        return 1;
    }
    const int64_t L = args.L;
    const int64_t K = args.points;

    // The input, the output and the table. A table beyond the machine's
    // memory is refused as a buffer that cannot be had.
    void *buffers[3];
    const buffer_request requests[3] = {
        {"signal", L * 8}, {"output", K * 16}, {"table", dft_table_bytes(L, K)}};
    if (requests[2].bytes > physical_memory_bytes()) {
        report_refused_buffer(requests[2]);
        return 2;
    }
    if (!alloc_buffers(requests, 3, buffers)) return 2;
    double *input = static_cast<double *>(buffers[0]);
    complex_d *output = static_cast<complex_d *>(buffers[1]);
    double *table = static_cast<double *>(buffers[2]);
    fill_random_d(input, args.L);
    fill_dft_table(L, K, chzt_reals::angular_step, chzt_reals::start_angle, table);
    use_one_blas_thread();

    // The timed calls.
    const double start = clock_ms();
    for (int32_t r = 0; r < args.nrep; ++r) run_dft_matrix(table, L, K, input, output);
    const double end = clock_ms();

    print_result_line(args.L, start, end, args.nrep);
    free_buffers(buffers, 3);
    return 0;
}
