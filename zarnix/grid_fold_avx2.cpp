// The grid fold's pass for AVX2, compiled with -mavx2 -mfma in this file
// only and used when the processor has them: it took 0.103 ms over 2^20
// doubles in rows of 200 against 0.171 ms on the baseline (floats 0.116
// against 0.220; 2^16 doubles 5.3 against 11.5 us), one core, warm caches,
// medians of 41.
#if !defined(__AVX2__) || !defined(__FMA__)
#error "grid_fold_avx2.cpp is compiled with -mavx2 -mfma (see zarnix/CMakeLists.txt)"
#endif
#define ZARNIX_FOLD_SET fold_avx2
#include "grid_fold_pass-inl.h"
