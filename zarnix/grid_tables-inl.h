// The block sums of the Goertzel grid plans' tables form (see grid_tables.h),
// written once and compiled by each instruction set's file, which defines
// ZARNIX_TABLES_SET (the namespace of its entry point) and
// ZARNIX_TABLES_WIDTH (the doubles of its vectors).
#include "dd.h"
#include "grid_tables.h"

namespace zarnix {
namespace ZARNIX_TABLES_SET {
namespace {

// A vector of `width` doubles (the compiler's vector extension), and the
// running sums a block keeps apart: `acc` vectors of each part.
constexpr int width = ZARNIX_TABLES_WIDTH;
constexpr int acc = 4;
typedef double vec __attribute__((vector_size(width * sizeof(double))));

inline vec load(const double *p) {
    vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The sums' lanes added in pairs.
inline double lanes_sum(const vec *a) {
    vec v = (a[0] + a[1]) + (a[2] + a[3]);
    double d[width];
    __builtin_memcpy(d, &v, sizeof d);
    for (int w = width / 2; w >= 1; w /= 2)
        for (int l = 0; l < w; ++l) d[l] += d[l + w];
    return d[0];
}

// sum_j x[j] (er[j] + i ei[j]) over n samples of a real signal (xi null) or
// a complex one.
inline complex_d block_sum(const double *xr, const double *xi, const double *er, const double *ei,
                           int64_t n) {
    constexpr int64_t step = int64_t(width) * acc;
    vec ar[acc] = {}, ai[acc] = {};
    int64_t j = 0;
    if (xi == nullptr) {
        for (; j + step <= n; j += step)
            for (int k = 0; k < acc; ++k) {
                const int64_t o = j + k * width;
                const vec x = load(xr + o);
                ar[k] += x * load(er + o);
                ai[k] += x * load(ei + o);
            }
    } else {
        for (; j + step <= n; j += step)
            for (int k = 0; k < acc; ++k) {
                const int64_t o = j + k * width;
                const vec x = load(xr + o), y = load(xi + o), c = load(er + o), d = load(ei + o);
                ar[k] += x * c - y * d;
                ai[k] += x * d + y * c;
            }
    }
    double tr = 0, ti = 0;
    for (; j < n; ++j) {
        const double y = xi != nullptr ? xi[j] : 0;
        tr += xr[j] * er[j] - y * ei[j];
        ti += xr[j] * ei[j] + y * er[j];
    }
    return {lanes_sum(ar) + tr, lanes_sum(ai) + ti};
}

}  // namespace

void block_sums(const double *xr, const double *xi, int64_t n, const double *er, const double *ei,
                int64_t B, int64_t count, const complex_d *z, double *hr, double *lr, double *hi,
                double *li) {
    for (int64_t m = 0; m < count; ++m) {
        const complex_d s = block_sum(xr, xi, er + m * B, ei + m * B, n);
        add_kept(hr[m], lr[m], s.re * z[m].re - s.im * z[m].im);
        add_kept(hi[m], li[m], s.re * z[m].im + s.im * z[m].re);
    }
}

}  // namespace ZARNIX_TABLES_SET
}  // namespace zarnix
