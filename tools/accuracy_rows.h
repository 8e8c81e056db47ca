// What zarnix_accuracy measures: the library's transforms and two common
// ways of computing them in double, each against the exact reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "complex_types.h"

// One transform's errors over its outputs against the exact reference.
struct accuracy_row {
    std::string name;  // zarnix_...: the library; reference_...: not the library
    int64_t L;
    int64_t points;
    double rel_l2;   // sqrt(sum |got - exact|^2 / sum |exact|^2)
    double max_rel;  // the largest |got - exact| / |exact| of one output
    int64_t worst;   // that output's index
};

// The programs' reals for the chirp Z-transform (radians per sample).
constexpr double accuracy_angular_step = 0.06283185307179587;  // 2 pi / 100
constexpr double accuracy_start_angle = 0.1;

// L samples in [0, 1], k / 32767 for 15-bit draws k as the programs fill
// them, from a fixed seed so that every run sees the same signal.
std::vector<double> accuracy_signal(int64_t L);

// Points near 0 and near 1/2: 1e-6 (i + 1) and 1/2 - 1e-6 (i + 1), i < M.
std::vector<double> points_near_zero(int64_t M);
std::vector<double> points_near_half(int64_t M);

// The textbook Goertzel loop in double: omega = 2 pi p, the recurrence with
// 2 cos(omega), and the last value turned by exp(-i omega (L - 1)), that
// phase formed in double.
void textbook_goertzel(const double *f, int64_t L, const double *points, int64_t M, complex_d *out);
// The chirp Z-transform as it is commonly computed: Bluestein's convolution
// with FFTW (power-of-two length, FFTW_ESTIMATE), its chirp phases
// n^2 d / 2 formed in double and not reduced.
void common_chzt(const double *f, int64_t L, double d, double o, int64_t K, complex_d *out);

// Every row for L samples and M points (K = M for the chirp Z-transform),
// the reference on `threads` threads. False, with *error set, when the
// library refuses a call.
bool accuracy_rows(int64_t L, int64_t M, int threads, std::vector<accuracy_row> *rows,
                   std::string *error);

// Reference operations: L samples times the outputs it sums (4 M for each
// of the real double signal, a complex signal's imaginary parts and the two
// float signals).
inline double reference_terms(int64_t L, int64_t M) { return double(L) * 16.0 * double(M); }
