#include "dft_matrix.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

#include "angle.h"

int64_t dft_table_bytes(int64_t L, int64_t K) {
    if (L != 0 && K > INT64_MAX / 16 / L) return INT64_MAX;
    return 16 * K * L;
}

namespace {

// Rows are made in blocks: each block start's exp(-i b w_k) and each
// offset's exp(-i j w_k), j < block, from exact phases; an entry is their
// product, within a few units in the last place.
constexpr int64_t block = 64;

// exp(-i n w_k), the phase n o + (n k) d summed exactly and reduced.
complex_d unit_conj(int64_t n, int64_t k, double d, double o) {
    using namespace zarnix;
    // n k is exact in 64 bits and splits exactly into two doubles.
    const dd nk = dd_from_int64(n * k);
    dd phase = dd_add(two_prod(double(n), o), two_prod(nk.hi, d));
    if (nk.lo != 0) phase = dd_add(phase, two_prod(nk.lo, d));
    const double r = reduce_two_pi(phase);
    return {std::cos(r), -std::sin(r)};
}

}  // namespace

void fill_dft_table(int64_t L, int64_t K, double d, double o, double *table) {
    complex_d step[block];
    for (int64_t k = 0; k < K; ++k) {
        double *c = table + 2 * k * L;
        double *s = c + L;
        for (int64_t j = 0; j < block; ++j) step[j] = unit_conj(j, k, d, o);
        for (int64_t b = 0; b < L; b += block) {
            const complex_d a = unit_conj(b, k, d, o);
            const int64_t n = std::min(block, L - b);
            for (int64_t j = 0; j < n; ++j) {
                c[b + j] = a.re * step[j].re - a.im * step[j].im;
                s[b + j] = a.re * step[j].im + a.im * step[j].re;
            }
        }
    }
}

void run_dft_matrix(const double *table, int64_t L, int64_t K, const double *f, complex_d *out) {
    if (L == 0) {
        for (int64_t k = 0; k < K; ++k) out[k] = {0.0, 0.0};
        return;
    }
    if (K == 0) return;
    cblas_dgemv(CblasRowMajor, CblasNoTrans, int(2 * K), int(L), 1.0, table, int(L), f, 1, 0.0,
                reinterpret_cast<double *>(out), 1);
}

void use_one_blas_thread() { openblas_set_num_threads(1); }
