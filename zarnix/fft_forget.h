// Exported from the library for the benchmark, not part of its interface.
#pragma once

#include "zarnix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the FFT wisdom the library gathered in this process, so that the
// next plan measures its FFTs from scratch. The library's FFTW is its own:
// a program's fftw_forget_wisdom does not reach it.
ZARNIX_API void zarnix_fft_forget_wisdom(void);

#ifdef __cplusplus
}
#endif
