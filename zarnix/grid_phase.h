// Phases that are fractions of a turn, reduced in integers: residues and
// products of 64-bit integers modulo q, and exp(2 pi i r / q) from the exact
// fraction r / q, for the grid plans.
#pragma once

#include <cmath>
#include <cstdint>

#include "complex_types.h"
#include "dd.h"

namespace zarnix {

// x mod m in [0, m), for m > 0.
inline int64_t residue(int64_t x, int64_t m) {
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

// x y mod m in [0, m), for m > 0, through a 128-bit product.
inline int64_t mul_residue(int64_t x, int64_t y, int64_t m) {
    const __int128 p = (__int128)residue(x, m) * residue(y, m);
    return int64_t(p % m);
}

// (x + y) mod m in [0, m), for x and y in [0, m).
inline int64_t add_residue(int64_t x, int64_t y, int64_t m) {
    return x >= m - y ? x - (m - y) : x + y;
}

// a / b in double-double, relative error about 2^-104.
inline dd dd_div(dd a, dd b) {
    const double q1 = a.hi / b.hi;
    const dd p = dd_mul_d(b, q1);
    const dd r = dd_add(a, {-p.hi, -p.lo});
    return quick_two_sum(q1, r.hi / b.hi);
}

// exp(2 pi i r / q) for any r and q > 0. The fraction is split exactly as
// j quarter turns and s / (4 q) of a turn, |s| <= q / 2, so that the sine and
// cosine are taken of an angle within [-pi / 4, pi / 4] held in double-double
// (each within about an ulp) and the quarter turns are exact swaps.
inline complex_d unit_turns(int64_t r, int64_t q) {
    const __int128 four_r = (__int128)4 * residue(r, q);
    const int64_t j = int64_t((four_r + q / 2) / q);  // 0 to 4
    const int64_t s = int64_t(four_r - (__int128)j * q);
    constexpr dd half_pi = {1.5707963267948966, 6.123233995736766e-17};
    const dd angle = dd_mul(dd_div(dd_from_int64(s), dd_from_int64(q)), half_pi);
    const double c0 = std::cos(angle.hi), s0 = std::sin(angle.hi);
    const double c = c0 - s0 * angle.lo, sn = s0 + c0 * angle.lo;
    switch (j & 3) {
        case 1:
            return {-sn, c};
        case 2:
            return {-c, -sn};
        case 3:
            return {sn, -c};
        default:
            return {c, sn};
    }
}

}  // namespace zarnix
