// Angles reduced modulo 2 pi exactly, for every finite double: the result is
// x - 2 pi j for the integer j nearest x / (2 pi), as a double-double with an
// absolute error of about 2^-104, however large x is. Below 2^40 the
// reduction subtracts q times 2 pi held in three doubles (about 160 bits);
// above, it multiplies the significand by the bits of 1/(2 pi) that fall
// after the binary point at x's exponent (Payne and Hanek's method), whose
// product's fraction is the reduced angle in turns.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dd.h"

namespace zarnix {

// 2 pi as three doubles, about 160 bits.
constexpr double two_pi_1 = 6.283185307179586;
constexpr double two_pi_2 = 2.4492935982947064e-16;
constexpr double two_pi_3 = -5.989539619436679e-33;

// 1/(2 pi) in binary, 64 bits a word, most significant first: word 0 holds
// the bits before the binary point (none), words 1 to 19 the bits 2^-1 to
// 2^-1216. The largest double's significand ends at 2^971, and the 192 bits
// after it, down to 2^-1163, are the last ones a reduction reads.
constexpr uint64_t inv_two_pi_bits[20] = {
    0x0000000000000000, 0x28be60db9391054a, 0x7f09d5f47d4d3770, 0x36d8a5664f10e410,
    0x7f9458eaf7aef158, 0x6dc91b8e909374b8, 0x01924bba82746487, 0x3f877ac72c4a69cf,
    0xba208d7d4baed121, 0x3a671c09ad17df90, 0x4e64758e60d4ce7d, 0x272117e2ef7e4a0e,
    0xc7fe25fff7816603, 0xfbcbc462d6829b47, 0xdb4d9fb3c9f2c26d, 0xd3d18fd9a797fa8b,
    0x5d49eeb1faf97c5e, 0xcf41ce7de294a4ba, 0x9afed7ec47e35742, 0x1580cc11bf1edaea,
};

// x - q 2 pi for the integer q nearest x / (2 pi), |x| < 2^40.
inline dd reduce_angle_small(double x) {
    const double q = std::nearbyint(x * (1.0 / two_pi_1));
    dd r = dd_add({x, 0.0}, two_prod(-q, two_pi_1));
    r = dd_add(r, two_prod(-q, two_pi_2));
    return dd_add(r, {-q * two_pi_3, 0.0});
}

// x - j 2 pi for finite |x| >= 2^40: x = s 2^e with a 53-bit integer s, and
// the bits of 1/(2 pi) up to 2^-e make s 2^e / (2 pi) an integer plus the
// fraction that the 192 bits after them give, to 2^-139.
inline dd reduce_angle_large(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const int e = int((bits >> 52) & 0x7ff) - 1075;  // x = s 2^e, e >= -12
    const uint64_t s = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    // Bits e + 1 to e + 192 of 1/(2 pi), as w[0] (most significant) to w[2].
    const int from = e + 64;  // bit position counted from word 0's first bit
    const int i = from / 64, shift = from % 64;
    uint64_t w[3];
    for (int k = 0; k < 3; ++k)
        w[k] = shift == 0
                   ? inv_two_pi_bits[i + k]
                   : inv_two_pi_bits[i + k] << shift | inv_two_pi_bits[i + k + 1] >> (64 - shift);
    // s times them, modulo 2^192: the fraction of x / (2 pi), f[0] first.
    uint64_t f[3];
    unsigned __int128 carry = 0;
    for (int k = 2; k >= 0; --k) {
        const unsigned __int128 p = (unsigned __int128)s * w[k] + carry;
        f[k] = uint64_t(p);
        carry = p >> 64;
    }
    // A fraction of 1/2 or more is the one below it minus a whole turn.
    const bool negative = (f[0] >> 63) != 0;
    if (negative) {
        f[2] = ~f[2] + 1;
        f[1] = ~f[1] + (f[2] == 0 ? 1 : 0);
        f[0] = ~f[0] + (f[2] == 0 && f[1] == 0 ? 1 : 0);
    }
    // The fraction in turns as a double-double, from four pieces of 48 bits
    // (each exact in a double), then times 2 pi.
    const uint64_t mask48 = (uint64_t(1) << 48) - 1;
    const uint64_t piece[4] = {f[0] >> 16, (f[0] & 0xffff) << 32 | f[1] >> 32,
                               (f[1] & 0xffffffff) << 16 | f[2] >> 48, f[2] & mask48};
    dd turns = {0.0, 0.0};
    for (int k = 0; k < 4; ++k)
        turns = dd_add(turns, {std::ldexp(double(piece[k]), -48 * (k + 1)), 0.0});
    const dd p = two_prod(turns.hi, two_pi_1);
    const dd r = quick_two_sum(p.hi, p.lo + (turns.hi * two_pi_2 + turns.lo * two_pi_1));
    const bool flip = negative != (x < 0);
    return flip ? dd{-r.hi, -r.lo} : r;
}

// x - 2 pi j for the integer j nearest x / (2 pi) (the result within about
// [-pi, pi]), for every finite x; NaN for NaN or infinite x.
inline dd reduce_angle(double x) {
    if (!std::isfinite(x)) return {NAN, NAN};
    return std::fabs(x) < 0x1p40 ? reduce_angle_small(x) : reduce_angle_large(x);
}

// A phase x (a double-double below 2^62 or so, as the tables' products give)
// reduced modulo 2 pi to about [-pi, pi], in double-double. q is kept as a
// double (exact up to 2^53) so that NaN or infinite input stays NaN.
inline dd reduce_two_pi_dd(dd x) {
    const double q = std::nearbyint(x.hi * (1.0 / two_pi_1));
    dd r = dd_add(x, two_prod(-q, two_pi_1));
    r = dd_add(r, two_prod(-q, two_pi_2));
    return dd_add(r, dd{-q * two_pi_3, 0.0});
}

// The same rounded to a double.
inline double reduce_two_pi(dd x) {
    const dd r = reduce_two_pi_dd(x);
    return r.hi + r.lo;
}

}  // namespace zarnix
