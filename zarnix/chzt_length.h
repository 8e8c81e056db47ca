// The FFT size N of a classic chirp Z plan under the interface's option
// fft_length (0: powers of two, 1: 7-smooth sizes). Shared by the library and
// the benchmark, which times FFTs of the same size. Throughout, fft_length is
// that option and fft_size (N) a number of points.
#pragma once

#include <cstdint>

namespace zarnix {

// Largest size this rule returns; above it (or when L + K - 1 overflows)
// chzt_fft_size gives -1.
constexpr int64_t chzt_size_limit = int64_t(1) << 62;

// p * f, or a value above the limit when that would pass it.
inline int64_t chzt_size_step(int64_t p, int64_t f) {
    return p > chzt_size_limit / f ? chzt_size_limit + 1 : p * f;
}

// Smallest N >= L + K - 1 that is a power of two (fft_length 0) or has no
// prime factor above 7 (fft_length 1). 0 when L or K is 0 (no FFT is done),
// -1 for negative sizes, an unknown option, or a size beyond the limit.
inline int64_t chzt_fft_size(int64_t L, int64_t K, int fft_length) {
    if (L < 0 || K < 0 || (fft_length != 0 && fft_length != 1)) return -1;
    if (L == 0 || K == 0) return 0;
    if (L > chzt_size_limit - K + 1) return -1;
    const int64_t m = L + K - 1;
    if (fft_length == 0) {
        int64_t n = 1;
        while (n < m) n *= 2;
        return n;
    }
    // Every 7-smooth number is 2^a 3^b 5^c 7^e: for each odd part below the
    // limit take the smallest power-of-two multiple >= m, and keep the least.
    int64_t best = -1;
    for (int64_t p7 = 1; p7 <= chzt_size_limit; p7 = chzt_size_step(p7, 7))
        for (int64_t p5 = p7; p5 <= chzt_size_limit; p5 = chzt_size_step(p5, 5))
            for (int64_t p3 = p5; p3 <= chzt_size_limit; p3 = chzt_size_step(p3, 3)) {
                int64_t n = p3;
                while (n < m) n *= 2;
                if (n <= chzt_size_limit && (best < 0 || n < best)) best = n;
                if (p3 >= m) break;  // larger odd parts give larger n
            }
    return best;
}

}  // namespace zarnix
