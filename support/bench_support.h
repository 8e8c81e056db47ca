// Millisecond clock and pseudo-random test signals shared by every timing program.
#pragma once

#include <cstdint>

#include "complex_types.h"

// Milliseconds from an arbitrary fixed origin; only differences mean anything.
double clock_ms();

// Each fill reseeds the runtime's generator from the current calendar second,
// then writes n values k / 32767 for draws k of 0..32767 (two draws for a
// complex element, real part first). n <= 0 writes nothing but still reseeds.
void fill_random_d(double *x, int32_t n);
void fill_random_s(float *x, int32_t n);
void fill_random_cd(complex_d *x, int32_t n);
void fill_random_cs(complex_s *x, int32_t n);

// One draw of 0..32767 from the runtime's rand(), whatever its RAND_MAX.
int draw_15bit();
