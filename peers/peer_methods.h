// The peers' transforms: what a user would use in place of zarnix, each the
// best version of its method, with its tables made once before the calls.
// The peer programs time them; the tests and zarnix_accuracy check their
// values against the exact reference.
#pragma once

#include <fftw3.h>

#include <cstdint>
#include <string>

#include "complex_types.h"

// The chirp Z-transform the common way: Bluestein's convolution as one FFT
// of N = smooth_length(L + K - 1) points forward and one back (the forward
// plan on the conjugate, the conjugations folded into the products), the chirp
// phases n^2 d / 2 formed in double and not reduced. N is the library's own
// rule (zarnix::chzt_fft_size), so that both do FFTs of one length.
struct common_chzt {
    int64_t L, K, N;
    complex_d *pre;        // L: exp(-i (n o + n^2 d / 2))
    complex_d *post;       // K: exp(-i k^2 d / 2)
    fftw_complex *filter;  // N: the FFT of the chirp exp(i m^2 d / 2), divided by N
    fftw_complex *work;    // N: the modulated signal, zero beyond L, transformed in place
    fftw_plan forward;
};

// Makes the tables and the FFT plan with `fftw_flags` (FFTW_MEASURE for
// timing). False, with errno ENOMEM (memory) or EOVERFLOW (N beyond FFTW's
// int), when it cannot; *p then holds nothing to free.
bool make_common_chzt(int64_t L, int64_t K, double d, double o, unsigned fftw_flags,
                      common_chzt *p);
// out[k] = sum_{n<L} f[n] exp(-i n (o + k d)), k < K.
void run_common_chzt(const common_chzt &p, const double *f, complex_d *out);
void free_common_chzt(common_chzt *p);

// The textbook Goertzel loop, one point at a time: omega = 2 pi p, the
// recurrence with 2 cos(omega), and one complex multiply at the end by
// exp(-i omega (L - 1)), that phase formed in double.
void textbook_goertzel(const double *f, int64_t L, const double *points, int64_t M, complex_d *out);
// The same loop in float on a float signal (the accuracy tool's float row).
void textbook_goertzel(const float *f, int64_t L, const double *points, int64_t M, complex_d *out);

// The whole spectrum on L's own grid: one real-to-complex FFTW transform of
// L points into L / 2 + 1 outputs.
struct full_fft {
    int64_t L;
    fftw_plan plan;  // null for L = 0
};

// Plans with `fftw_flags` on `in` and `out`, which planning may overwrite.
// False when FFTW cannot (L beyond its int).
bool make_full_fft(int64_t L, double *in, complex_d *out, unsigned fftw_flags, full_fft *p);
void run_full_fft(const full_fft &p, double *in, complex_d *out);
void free_full_fft(full_fft *p);

// The machine's physical memory in bytes (INT64_MAX where it is not known).
int64_t physical_memory_bytes();

// Runs `program --values L K` (peer_chzt_scipy), the L samples of f on its
// standard input, and reads the K outputs it writes as complex128. False,
// with *error set, when it cannot be run, fails or writes too little (Linux
// only: false everywhere else).
bool run_values_program(const char *program, const double *f, int64_t L, int64_t K, complex_d *out,
                        std::string *error);

// FFTW wisdom for the FFTW peers, as the library has its wisdom file: a run
// imports wisdom from its standard input when that is a regular file (the
// sweep gives every run the wisdom of the first), so that only the first
// run of a size measures its FFTs. Garbage, or anything but a file, means
// planning from scratch.
void import_wisdom_from_stdin();

// Whether the command line starts with --wisdom ("PROGRAM --wisdom L K"):
// the program then plans, prints its FFTW wisdom on standard output instead
// of timing, and ends. The flag is taken off argc and argv.
bool take_wisdom_flag(int *argc, char ***argv);
void print_wisdom();
