// FNV-1a over the bytes of n doubles (or of n 64-bit integers): the recording
// library logs it for a point list, so that a test can show which list a
// program passed.
#pragma once

#include <cstdint>

inline uint64_t digest_8_byte_values(const void *x, int64_t n) {
    uint64_t h = 1469598103934665603ULL;
    const unsigned char *bytes = static_cast<const unsigned char *>(x);
    for (int64_t i = 0; x != nullptr && i < 8 * n; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
    return h;
}
inline uint64_t digest_doubles(const double *x, int64_t n) { return digest_8_byte_values(x, n); }
inline uint64_t digest_int64s(const int64_t *x, int64_t n) { return digest_8_byte_values(x, n); }
