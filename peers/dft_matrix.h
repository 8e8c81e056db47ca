// The matrix DFT: the K x L table of exp(-i n w_k), w_k = o + k d, made once
// with every phase reduced exactly, then one matrix-vector product per call
// through BLAS.
#pragma once

#include <cstdint>

#include "complex_types.h"

// The table's bytes: 2 K rows of L doubles (INT64_MAX beyond 64 bits).
int64_t dft_table_bytes(int64_t L, int64_t K);

// Row 2 k holds cos(n w_k), row 2 k + 1 holds -sin(n w_k), n < L: the
// product with the real signal is then the K complex outputs in order. The
// phase n o + (n k) d is summed exactly in double-double and reduced modulo
// 2 pi before its cosine and sine are taken, at every 64th sample; the
// entries between are products with exact offsets, within a few ulps.
void fill_dft_table(int64_t L, int64_t K, double d, double o, double *table);

// out[k] = sum_{n<L} f[n] exp(-i n w_k), k < K, by one dgemv.
void run_dft_matrix(const double *table, int64_t L, int64_t K, const double *f, complex_d *out);

// BLAS on one thread, as the other programs run: called once before the first product.
void use_one_blas_thread();
