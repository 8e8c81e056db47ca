// The fold of the grid plans. When every phase of a transform is a multiple
// of 1/q of a turn, exp(-2 pi i n k / q) depends on n mod q only, so the
// transform of L samples at bin k is the DFT of the q sums
//   g[r] = sum_j f[r + j q],  r < q
// (f taken as 0 past its L samples, so q > L is a zero-padded DFT) at k:
//   out[i] = G[bins[i]],  G[k] = sum_{r<q} g[r] exp(-2 pi i r k / q).
// A run makes one pass of additions over the signal, compensated (blocks of
// 8 rows added in pairs, each block's sum added into the total with its
// rounding error kept), each sample less m, the median of 63 samples spread
// over the signal, so that the sums round at the size of the samples'
// distance from m, not of the signal's mean; then one real FFT of q on
// FFTW's double library (a complex signal's real and imaginary sums each
// take one), the outputs picked from it (the upper half by conjugate
// symmetry) and m's own DFT added back, in closed form (grid_phase_sum).
// Float signals are folded into double sums and take the same double FFT;
// their outputs are rounded once to float.
#pragma once

#include <cstdint>
#include <type_traits>

#include "complex_types.h"

namespace zarnix {

struct grid_fold;

// The output type of a run on samples T: complex_s for float and complex_s
// samples, complex_d for double and complex_d.
template <class T>
using out_of = std::conditional_t<std::is_same_v<T, float> || std::is_same_v<T, complex_s>,
                                  complex_s, complex_d>;

// A fold of signals of L >= 0 samples into q > 0 sums, whose runs give the
// `count` >= 0 values G[bins[i]], each bins[i] in [0, q) (read here: the
// caller keeps its array). effort 0 measures the FFT (FFTW_MEASURE, under
// the library's planner lock and wisdom), 1 estimates it. The caller checks
// these ranges. Null with errno ENOMEM when memory cannot be had (or would
// pass the machine's), EOVERFLOW when q does not fit an FFT length
// (2^31 - 1) or the sizes' bytes do not fit 64 bits. The fold keeps its
// FFT plan, the bins and one run's scratch. Estimated plans of the same q
// are the same FFT whatever wisdom a measured plan left, so two folds of
// effort 1 give the same bits.
grid_fold *grid_fold_create(int64_t q, int64_t L, const int64_t *bins, int64_t count, int effort);

// W >= 0 signals of L samples T, one after the other in `in`, into W blocks
// of `count` values in `out`; T is double, float, complex_d or complex_s.
// The caller has checked the arguments (in and out not null where there is
// something to read or write, W L and W count within 64 bits). A run may be
// made on several threads at once; it takes the scratch the fold keeps with
// an atomic exchange, or allocates its own when another run has it. Returns
// 0, or -1 with errno ENOMEM (and nothing written) when that scratch cannot
// be had.
template <class T>
int grid_fold_run(const grid_fold *fold, const T *in, int64_t W, out_of<T> *out);

// Releases a fold; null does nothing.
void grid_fold_destroy(grid_fold *fold);

// sum_{n<L} exp(-2 pi i a n / q), for q <= 2^62 and L >= 0: L when a is a
// multiple of q, else sin(pi r L / q) / sin(pi r / q) exp(-pi i r (L - 1) / q),
// r = a mod q, each factor from its exact fraction of 2 q (within a few ulps).
complex_d grid_phase_sum(int64_t a, int64_t L, int64_t q);

// The estimated time of one run on one real signal, in nanoseconds: the
// pass over L samples, the FFT of q and the picking of `count` outputs.
// For the cost models that choose between a fold and a form without one;
// infinite where no fold can be made (q past an FFT length).
double grid_fold_cost(int64_t q, int64_t L, int64_t count);

// The bytes a fold of these sizes takes (its scratch included, its FFTW
// plan not), or -1 when they do not fit 64 bits.
int64_t grid_fold_bytes(int64_t q, int64_t count);

}  // namespace zarnix
