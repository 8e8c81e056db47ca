// The sums of one block of the Goertzel grid plans' tables form (see
// gga_grid.cpp), compiled for each instruction set (grid_tables_portable.cpp,
// grid_tables_avx2.cpp from grid_tables-inl.h): for points m < count, the
// block's sum s_m = sum_{j<n} x[j] (er[m B + j] + i ei[m B + j]) (x = xr, or
// xr + i xi when xi is not null), turned by z[m] and added into the running
// sums hr + lr and hi + li with its rounding error kept.
#pragma once

#include <cstdint>

#include "complex_types.h"

namespace zarnix {

namespace tables_baseline {
void block_sums(const double *xr, const double *xi, int64_t n, const double *er, const double *ei,
                int64_t B, int64_t count, const complex_d *z, double *hr, double *lr, double *hi,
                double *li);
}  // namespace tables_baseline

namespace tables_avx2 {
void block_sums(const double *xr, const double *xi, int64_t n, const double *er, const double *ei,
                int64_t B, int64_t count, const complex_d *z, double *hr, double *lr, double *hi,
                double *li);
}  // namespace tables_avx2

}  // namespace zarnix
