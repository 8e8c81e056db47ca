// The buffers of the Goertzel timing programs, obtained and filled alike,
// for the sample type of the build (bench_sample.h).
#pragma once

#include <cstdint>

#include "bench_cli.h"
#include "bench_sample.h"

struct gga_buffers {
    void *all[3];  // in the order obtained: signal, output, point list
    sample_t *signal;
    value_t *output;
    double *points;       // the point list as doubles, or null
    int64_t *numerators;  // the grid programs' point list, or null
};

// Obtains the signal (L samples), the output (M values) and the point list
// (M doubles) in this order, then fills the signal with random test data and
// the point list with fill_gga_points_d. False, with a line on standard error
// and nothing left allocated, when a buffer cannot be had.
bool prepare_gga_buffers(const bench_args &args, gga_buffers *b);

// The same for the grid programs: the point list holds M numerators of 8
// bytes, filled by fill_gga_grid_points.
bool prepare_gga_grid_buffers(const bench_args &args, gga_buffers *b);

// Frees the signal, the output and the point list, in this order.
void free_gga_buffers(const gga_buffers &b);
