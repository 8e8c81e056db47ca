// The pass of the grid fold (see grid_fold_pass.h), written once and
// compiled by each instruction set's file, which defines ZARNIX_FOLD_SET,
// the namespace of its entry points.
#include <cstring>

#include "dd.h"
#include "grid_fold_pass.h"

namespace zarnix {
namespace ZARNIX_FOLD_SET {
namespace {

// Columns a step; rows a block, added in pairs.
constexpr int columns = 8;
constexpr int64_t block_rows = 8;

// One row of n <= P samples from r into hi and lo, sample by sample.
template <class S>
inline void add_row(const S *__restrict r, int64_t n, const double *m, double *__restrict hi,
                    double *__restrict lo) {
    int64_t c = 0;
    for (; c + columns <= n; c += columns)
        for (int l = 0; l < columns; ++l) add_kept(hi[c + l], lo[c + l], double(r[c + l]) - m[l]);
    for (int l = 0; c < n; ++c, ++l) add_kept(hi[c], lo[c], double(r[c]) - m[l]);
}

template <class S>
void pass(const S *__restrict x, int64_t n, int64_t P, const double *m2, double *__restrict hi,
          double *__restrict lo) {
    memset(hi, 0, size_t(P) * sizeof(double));
    memset(lo, 0, size_t(P) * sizeof(double));
    double m[columns];
    for (int l = 0; l < columns; ++l) m[l] = m2[l % 2];
    const int64_t rows = n / P;
    int64_t row = 0;
    for (; row + block_rows <= rows; row += block_rows) {
        const S *r = x + row * P;
        int64_t c = 0;
        for (; c + columns <= P; c += columns)
            for (int l = 0; l < columns; ++l) {
                const S *y = r + c + l;
                const double a = ((double(y[0]) - m[l]) + (double(y[P]) - m[l])) +
                                 ((double(y[2 * P]) - m[l]) + (double(y[3 * P]) - m[l]));
                const double b = ((double(y[4 * P]) - m[l]) + (double(y[5 * P]) - m[l])) +
                                 ((double(y[6 * P]) - m[l]) + (double(y[7 * P]) - m[l]));
                add_kept(hi[c + l], lo[c + l], a + b);
            }
        for (int64_t i = 0; c < P && i < block_rows; ++i)
            add_row(r + i * P + c, P - c, m, hi + c, lo + c);
    }
    for (; row < rows; ++row) add_row(x + row * P, P, m, hi, lo);
    add_row(x + rows * P, n - rows * P, m, hi, lo);
}

}  // namespace

void pass_d(const double *x, int64_t n, int64_t P, const double *m, double *hi, double *lo) {
    pass(x, n, P, m, hi, lo);
}
void pass_s(const float *x, int64_t n, int64_t P, const double *m, double *hi, double *lo) {
    pass(x, n, P, m, hi, lo);
}

}  // namespace ZARNIX_FOLD_SET
}  // namespace zarnix
