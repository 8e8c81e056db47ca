// The buffers of both Goertzel timing programs, obtained and filled alike.
#pragma once

#include "bench_cli.h"
#include "complex_types.h"

struct gga_buffers {
    void *all[3];  // in the order obtained: signal, output, point list
    double *signal;
    complex_d *output;
    double *points;
};

// Obtains the signal (L doubles), the output (M complex_d) and the point list
// (M doubles) in this order, then fills the signal with random test data and
// the point list with fill_gga_points_d. False, with a line on standard error
// and nothing left allocated, when a buffer cannot be had.
bool prepare_gga_buffers(const bench_args &args, gga_buffers *b);

// Frees the signal, the output and the point list, in this order.
void free_gga_buffers(const gga_buffers &b);
