/*
 * Obtains the three buffers through one request list and keeps both the raw array, which is what
 * gets freed, and typed pointers into it.
 */
#include "gga_buffers.h"

#include "bench_support.h"
#include "gga_points.h"

bool prepare_gga_buffers(const bench_args &args, gga_buffers *b) {
    const int64_t L = args.L;
    const int64_t M = args.points;
    const buffer_request requests[3] = {
        {"signal", L * sample_bytes}, {"output", M * value_bytes}, {"point list", M * 8}};
    // The indices used below follow the order of requests.
    if (!alloc_buffers(requests, 3, b->all)) return false;
    b->signal = static_cast<sample_t *>(b->all[0]);
    b->output = static_cast<value_t *>(b->all[1]);
    b->points = static_cast<double *>(b->all[2]);
    fill_signal(b->signal, args.L);
    fill_gga_points_d(b->points, M);
    return true;
}

void free_gga_buffers(const gga_buffers &b) { free_buffers(b.all, 3); }
