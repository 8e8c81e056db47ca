/*
 * Gives the timing programs their clock and their test signals. clock_ms divides a tick count by
 * its rate, both from helpers written once per platform, so the code after them is the same
 * everywhere. The fills share the runtime's one rand() state and reseed it from whole seconds, so
 * two equal fills within the same second write the same values.
 */
#include "bench_support.h"

#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)

void query_frequency(int64_t *ticks_per_second) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    *ticks_per_second = f.QuadPart;
}

void query_counter(int64_t *ticks) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    *ticks = c.QuadPart;
}

int64_t calendar_seconds() { return _time64(nullptr); }

#else

// Stands in for the performance counter: nanosecond ticks of the monotonic clock.
void query_frequency(int64_t *ticks_per_second) { *ticks_per_second = 1000000000; }

void query_counter(int64_t *ticks) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    *ticks = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t calendar_seconds() { return int64_t(time(nullptr)); }

#endif

// Number of bits in RAND_MAX, which is 2^b - 1 on every runtime we build for.
constexpr int rand_bits() {
    int b = 0;
    // A RAND_MAX of 32767 counts 15 bits, one of 2^31 - 1 counts 31.
    for (unsigned long long m = RAND_MAX; m != 0; m >>= 1) ++b;
    return b;
}
static_assert(rand_bits() >= 15, "rand() must give at least 15 bits");

void reseed() { srand(uint32_t(uint64_t(calendar_seconds()))); }

}  // namespace

double clock_ms() {
    int64_t frequency = 0;
    int64_t count = 0;
    query_frequency(&frequency);
    query_counter(&count);
    // Multiplied in double because nanosecond ticks times 1000 would overflow int64_t once the
    // clock passes about 107 days.
    return double(count) * 1000.0 / double(frequency);
}

// With 31 random bits the shift is 16 and with 15 it is 0, so the result fits 0..32767 either way;
// the static_assert keeps the shift from going negative.
int draw_15bit() {
    // The high bits: the low bits of some generators are the weakest.
    return rand() >> (rand_bits() - 15);
}

void fill_random_d(double *x, int32_t n) {
    reseed();
    for (int32_t i = 0; i < n; ++i) x[i] = double(draw_15bit()) / 32767.0;
}

void fill_random_s(float *x, int32_t n) {
    reseed();
    for (int32_t i = 0; i < n; ++i) x[i] = float(draw_15bit()) / 32767.0f;
}

void fill_random_cd(complex_d *x, int32_t n) {
    reseed();
    for (int32_t i = 0; i < n; ++i) {
        // Separate statements fix the order of the two draws.
        x[i].re = double(draw_15bit()) / 32767.0;
        x[i].im = double(draw_15bit()) / 32767.0;
    }
}

void fill_random_cs(complex_s *x, int32_t n) {
    reseed();
    for (int32_t i = 0; i < n; ++i) {
        x[i].re = float(draw_15bit()) / 32767.0f;
        x[i].im = float(draw_15bit()) / 32767.0f;
    }
}
