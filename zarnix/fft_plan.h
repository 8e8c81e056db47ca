// Every FFTW planner call of the library goes through here. FFTW's planner
// and its wisdom are global state that FFTW does not guard, so these calls
// serialise them under one lock; executing a plan made here
// (fftw_execute_dft on arrays of the planned alignment, each run on arrays
// of its own) needs no lock and may run on several threads at once.
//
// The wisdom file named by ZARNIX_FFT_WISDOM is read before the first plan
// of the process and written back only when planning learned something new.
// Writers take an advisory lock on a lock file beside it (the wisdom path
// with ".lock" appended), merge in what the file holds by then, write a
// temporary file in the same folder and rename it over the old one: readers
// see a whole file, old or new, and programs running at once keep each
// other's wisdom. A file that cannot be used only means planning without it,
// with one line on standard error for the whole process.
#pragma once

#include <fftw3.h>

namespace zarnix {

// The most time FFTW may spend planning one FFT with FFTW_MEASURE, in
// seconds (fftw_set_timelimit). FFTW checks it between measurements, so a
// plan can overrun it by about one measurement: a few seconds at 2^27
// points. A chirp Z plan makes two FFT plans (forward and backward), so its
// planning stays near 30 s at the largest sizes; measuring there without a
// limit takes FFTW minutes per FFT.
constexpr double fft_planning_time_limit_s = 12.0;

// A 1-D complex FFT of n points from `in` to `out` (in place when they are
// equal), sign FFTW_FORWARD or FFTW_BACKWARD, flags FFTW_MEASURE or
// FFTW_ESTIMATE, with FFTW_DESTROY_INPUT when the input may be overwritten.
// The first call of the process sets FFTW's planning time limit and imports
// the wisdom file. Null when FFTW cannot plan it.
fftw_plan fft_plan_dft(int n, fftw_complex *in, fftw_complex *out, int sign, unsigned flags);

// A 1-D real-to-complex FFT of n points from `in` to the n / 2 + 1 values
// at `out`, as fft_plan_dft otherwise (always forward).
fftw_plan fft_plan_r2c(int n, double *in, fftw_complex *out, unsigned flags);

// Destroys a plan from fft_plan_dft or fft_plan_r2c; null does nothing.
void fft_destroy(fftw_plan plan);

// The same for FFTW's float library (fftwf_), under the same lock; its
// wisdom goes to the same file, after the double wisdom.
fftwf_plan fft_plan_dft_s(int n, fftwf_complex *in, fftwf_complex *out, int sign, unsigned flags);
void fft_destroy_s(fftwf_plan plan);

// Called when a library plan that made FFT plans is destroyed: when
// ZARNIX_FFT_WISDOM names a file and FFTW's wisdom holds more than was last
// read from or written to it, merges and replaces the file as above.
void fft_save_wisdom();

}  // namespace zarnix
