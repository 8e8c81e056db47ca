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

// exp(i pi r / q) for 0 <= r < 2 q and 0 < q < 2^63: r / (2 q) of a turn
// as j quarter turns and s / (8 q) of a turn, |s| <= q, so that the sine and
// cosine are taken of an angle within [-pi / 4, pi / 4] held in double-double
// (each within about an ulp) and the quarter turns are exact swaps.
inline complex_d unit_half_turns(uint64_t r, int64_t q) {
    const unsigned __int128 four_r = (unsigned __int128)4 * r;
    const uint64_t m = 2 * uint64_t(q);
    const int64_t j = int64_t((four_r + uint64_t(q)) / m);  // 0 to 4
    const int64_t s = int64_t((__int128)four_r - (__int128)j * m);
    constexpr dd quarter_pi = {0.7853981633974483, 3.061616997868383e-17};
    const dd angle = dd_mul(dd_div(dd_from_int64(s), dd_from_int64(q)), quarter_pi);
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

// exp(2 pi i r / q) for any r and q > 0.
inline complex_d unit_turns(int64_t r, int64_t q) {
    return unit_half_turns(2 * uint64_t(residue(r, q)), q);
}

}  // namespace zarnix
