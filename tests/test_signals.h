// The pseudo-random signals of the tests and benchmarks, each the same for
// the same seed on every target and thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// n samples uniform in [-1, 1) from the standard library's 64-bit Mersenne
// twister.
inline std::vector<double> uniform_signal(int64_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> f(static_cast<size_t>(n > 0 ? n : 0));
    for (double &x : f) x = u(gen);
    return f;
}

// n samples from a 64-bit linear congruential generator: in [-1, 1) when
// `zero_mean`, else in [0, 1) (a mean of 1/2, as the programs' signals).
inline std::vector<double> lcg_signal(int64_t n, uint64_t seed, bool zero_mean) {
    std::vector<double> x(static_cast<size_t>(n > 0 ? n : 0));
    uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (double &v : x) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = double(s >> 11) / 9007199254740992.0;
        v = zero_mean ? 2 * u - 1 : u;
    }
    return x;
}

// Values k / 32767, k in 0..32767, as the timing programs' signals, from a
// fixed seed and a generator of their runtime's kind (15 bits a draw).
inline std::vector<double> program_like_signal(int64_t n) {
    std::vector<double> x(static_cast<size_t>(n > 0 ? n : 0));
    uint32_t s = 12345;
    for (double &v : x) {
        s = s * 1103515245u + 12345u;
        v = double((s >> 16) & 32767) / 32767.0;
    }
    return x;
}

// n samples of the pure tone cos(2 pi p i), p in cycles per sample (the
// product p i reduced exactly, so that the tone stays pure however long).
inline std::vector<double> tone_signal(int64_t n, double p) {
    std::vector<double> x(static_cast<size_t>(n > 0 ? n : 0));
    for (int64_t i = 0; i < n; ++i) {
        const long double t = std::fmod((long double)p * (long double)i, 1.0L);
        x[size_t(i)] = double(std::cos(6.283185307179586476925286766559L * t));
    }
    return x;
}

// n samples, all 0 but a 1 at index `at`.
inline std::vector<double> impulse_signal(int64_t n, int64_t at) {
    std::vector<double> x(static_cast<size_t>(n > 0 ? n : 0), 0.0);
    if (at >= 0 && at < n) x[size_t(at)] = 1.0;
    return x;
}
