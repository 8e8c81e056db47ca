// Every FFTW planner call of the library goes through here. FFTW's planner
// and its wisdom are global state that FFTW does not guard, so these calls
// serialise them; executing a plan made here (fftw_execute_dft on arrays of
// the planned alignment) needs no lock and may run on several threads.
#pragma once

#include <fftw3.h>

namespace zarnix {

// A 1-D complex FFT of n points from `in` to `out` (in place when they are
// equal), sign FFTW_FORWARD or FFTW_BACKWARD, flags FFTW_MEASURE or
// FFTW_ESTIMATE. Before the first plan of the process, imports the wisdom
// file named by ZARNIX_FFT_WISDOM. Null when FFTW cannot plan it.
fftw_plan fft_plan_dft(int n, fftw_complex *in, fftw_complex *out, int sign, unsigned flags);

// Destroys a plan from fft_plan_dft; null does nothing.
void fft_destroy(fftw_plan plan);

// Called when a library plan that made FFT plans is destroyed: keeps what
// planning learned in the wisdom file named by ZARNIX_FFT_WISDOM.
void fft_save_wisdom();

}  // namespace zarnix
