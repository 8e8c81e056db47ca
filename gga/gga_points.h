// The evaluation points shared by the Goertzel timing programs.
#pragma once

#include <cstdint>

// points[i] = i / 100.0 + 0.1 for i < M: a division, then an addition.
void fill_gga_points_d(double *points, int64_t M);

// The grid programs' points: the fractions (i + 10) / 100 of a turn, exact,
// that the doubles of fill_gga_points_d round; numerators over this
// denominator.
constexpr int64_t gga_grid_denominator = 100;
// a[i] = i + 10 for i < M.
void fill_gga_grid_points(int64_t *a, int64_t M);
