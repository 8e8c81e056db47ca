// FNV-1a over the bytes of n doubles: the recording library logs it for a
// point list, so that a test can show which list a program passed.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t digest_doubles(const double *x, int64_t n) {
    uint64_t h = 1469598103934665603ULL;
    for (int64_t i = 0; x != nullptr && i < n; ++i) {
        unsigned char bytes[8];
        memcpy(bytes, &x[i], 8);
        for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ULL;
    }
    return h;
}
