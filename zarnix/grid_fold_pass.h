// The pass of the grid fold over a signal, compiled for each instruction set
// (grid_fold_portable.cpp, grid_fold_avx2.cpp from grid_fold_pass-inl.h):
// hi[c] + lo[c] = sum over the rows of (x[c + row P] - m[c % 2]), c < P, for
// n values of x (the last row cut short; those past n count as 0), P even
// where m[0] and m[1] differ (the parts of a complex signal). Blocks of 8
// rows are added in pairs, eight columns at a time, and each block's sum is
// added into hi with its rounding error kept in lo.
#pragma once

#include <cstdint>

namespace zarnix {

namespace fold_baseline {
void pass_d(const double *x, int64_t n, int64_t P, const double *m, double *hi, double *lo);
void pass_s(const float *x, int64_t n, int64_t P, const double *m, double *hi, double *lo);
}  // namespace fold_baseline

namespace fold_avx2 {
void pass_d(const double *x, int64_t n, int64_t P, const double *m, double *hi, double *lo);
void pass_s(const float *x, int64_t n, int64_t P, const double *m, double *hi, double *lo);
}  // namespace fold_avx2

}  // namespace zarnix
