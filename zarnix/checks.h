// The checks the public calls make on their arguments before they read or
// write a sample, one rule for all (the top of zarnix.h): a refused call
// returns -1 (or null) with errno EINVAL for an invalid argument, EOVERFLOW
// for sizes whose counts or bytes do not fit 64 bits.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>

namespace zarnix {

// What a call that refuses its arguments returns: -1, errno `error`.
inline int refuse(int error) {
    errno = error;
    return -1;
}

// Whether W runs of n elements of `element_bytes` each, one after the other
// in one array, have a count and a byte count within int64 (W, n >= 0).
// Overflow-checked products, not divisions: every run makes this check, and
// a 64-bit division costs more than the rest of it.
inline bool runs_fit(int64_t W, int64_t n, int64_t element_bytes) {
    int64_t count = 0, bytes = 0;
    return !__builtin_mul_overflow(W, n, &count) &&
           !__builtin_mul_overflow(count, element_bytes, &bytes);
}

// Whether the n values at p are all finite (neither NaN nor infinite).
inline bool all_finite(const double *p, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

}  // namespace zarnix
