/*
 * One shared step obtains all three buffers and fills the signal; each prepare function then types
 * the third buffer as doubles or as numerators and fills it, the other pointer staying null.
 */
#include "gga_buffers.h"

#include "bench_support.h"
#include "gga_points.h"

namespace {

// The three buffers, the signal filled; the point list of M values of 8 bytes
// left to the caller.
bool obtain_gga_buffers(const bench_args &args, gga_buffers *b) {
    const int64_t L = args.L;
    const int64_t M = args.points;
    const buffer_request requests[3] = {
        {"signal", L * sample_bytes}, {"output", M * value_bytes}, {"point list", M * 8}};
    // On failure the typed pointers are still unset, so the caller must not read them.
    if (!alloc_buffers(requests, 3, b->all)) return false;
    b->signal = static_cast<sample_t *>(b->all[0]);
    b->output = static_cast<value_t *>(b->all[1]);
    b->points = nullptr;
    b->numerators = nullptr;
    fill_signal(b->signal, args.L);
    return true;
}

}  // namespace

bool prepare_gga_buffers(const bench_args &args, gga_buffers *b) {
    if (!obtain_gga_buffers(args, b)) return false;
    b->points = static_cast<double *>(b->all[2]);
    fill_gga_points_d(b->points, args.points);
    return true;
}

bool prepare_gga_grid_buffers(const bench_args &args, gga_buffers *b) {
    if (!obtain_gga_buffers(args, b)) return false;
    b->numerators = static_cast<int64_t *>(b->all[2]);
    fill_gga_grid_points(b->numerators, args.points);
    return true;
}

// b is const, so its pointers keep their old values: call this once, after the last use.
void free_gga_buffers(const gga_buffers &b) { free_buffers(b.all, 3); }
