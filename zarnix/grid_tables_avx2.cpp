// The grid plans' block sums for AVX2 with FMA, compiled with those options
// in this file only and used when the processor has them: 0.168 ns a
// product on a real signal against the baseline's 0.182, 0.251 against
// 0.361 on a complex one (64 points, blocks of 128 samples, in cache,
// taskset -c 8, medians of 41).
#if !defined(__AVX2__) || !defined(__FMA__)
#error "grid_tables_avx2.cpp is compiled with -mavx2 -mfma (see zarnix/CMakeLists.txt)"
#endif
#define ZARNIX_TABLES_SET tables_avx2
#define ZARNIX_TABLES_WIDTH 4
#include "grid_tables-inl.h"
