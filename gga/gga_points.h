// The evaluation points shared by both Goertzel timing programs.
#pragma once

#include <cstdint>

// points[i] = i / 100.0 + 0.1 for i < M: a division, then an addition.
void fill_gga_points_d(double *points, int64_t M);
