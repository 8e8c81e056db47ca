// For the benchmark, which links the library's objects: not part of the
// interface, nor exported.
#pragma once

#include "zarnix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the FFT wisdom the library gathered in this process, so that the
// next plan measures its FFTs from scratch. The library's FFTW is its own:
// a program's fftw_forget_wisdom does not reach it.
void zarnix_fft_forget_wisdom(void);

#ifdef __cplusplus
}
#endif
