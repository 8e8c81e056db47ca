/*
 * Both fills describe the same points: i = 5 gives 0.15 and 15.
 */
#include "gga_points.h"

void fill_gga_points_d(double *points, int64_t M) {
    for (int64_t i = 0; i < M; ++i) points[i] = double(i) / 100.0 + 0.1;
}

void fill_gga_grid_points(int64_t *a, int64_t M) {
    for (int64_t i = 0; i < M; ++i) a[i] = i + 10;
}
