// What zarnix_accuracy measures: the library's transforms and the peers
// that compute the same points, each against the exact reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chzt_reals.h"
#include "complex_types.h"

// One transform's errors over its outputs against the exact reference.
struct accuracy_row {
    std::string name;  // zarnix_...: the library; peer_...: not the library
    int64_t L;
    int64_t points;
    double rel_l2;   // sqrt(sum |got - exact|^2 / sum |exact|^2)
    double max_rel;  // the largest |got - exact| / |exact| of one output
    int64_t worst;   // that output's index
    // The yardstick: the relative L2 error of the same sums with each term
    // rounded once to the row's precision (double, or float for the float
    // rows), the products and the sums exact. The error of a sum computed
    // in that precision is read against it: a signal whose terms cancel
    // has a large one.
    double yardstick_rel_l2;
};

// The programs' reals for the chirp Z-transform (radians per sample).
constexpr double accuracy_angular_step = chzt_reals::angular_step;
constexpr double accuracy_start_angle = chzt_reals::start_angle;

// A grid of the grid rows: start a / q and step b / q of a turn for the
// chirp Z, the points a[m] / q for the Goertzel.
struct accuracy_grid {
    int64_t a, b, q;
};
// The grid programs' grid (start 0, step 1/100 of a turn; the Goertzel at
// (i + 10) / 100), which the plans fold once L is long next to q = 100; and
// a grid whose q (2^61 - 1) is past any L, so that no plan folds it, with a
// start and a step past q, the start negative, so that every phase takes the
// integers' reduction and n times a numerator's residue passes 2^63 within
// the first samples.
constexpr accuracy_grid programs_grid = {chzt_grid::start, chzt_grid::step, chzt_grid::denominator};
constexpr accuracy_grid large_grid = {-8370210123445709053, 5000000000000012345,
                                      2305843009213693951};
// The large grid's Goertzel numerators, the fractions of the chirp Z's
// outputs: a + (m b mod q) for m < M, all negative.
std::vector<int64_t> large_grid_points(int64_t M);

// L samples in [0, 1], k / 32767 for 15-bit draws k as the programs fill
// them, from a fixed seed so that every run sees the same signal.
std::vector<double> accuracy_signal(int64_t L);

// Points near 0 and near 1/2: 1e-6 (i + 1) and 1/2 - 1e-6 (i + 1), i < M.
std::vector<double> points_near_zero(int64_t M);
std::vector<double> points_near_half(int64_t M);

// Every row for L samples and M points (K = M for the chirp Z-transform),
// the reference on `threads` threads; with `scipy_peer` (the path of
// peer_chzt_scipy, or null) its row too. False, with *error set, when the
// library or a peer refuses a call.
bool accuracy_rows(int64_t L, int64_t M, int threads, const char *scipy_peer,
                   std::vector<accuracy_row> *rows, std::string *error);

// Reference operations: L samples times the outputs it sums, 4 for each of
// the real double signal, a complex signal's imaginary parts and the two
// float signals (the yardstick's rounded terms ride the same pass): M for
// the chirp Z, 3 M for the Goertzel's point sets, M for the large grid, and
// at most q = 100 (the distinct fractions) for the programs' grid.
inline double reference_terms(int64_t L, int64_t M) {
    return double(L) * 4.0 * (5.0 * double(M) + std::min(2.0 * double(M), 100.0));
}
