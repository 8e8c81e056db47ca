#include "exact_reference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace exact {
namespace {

using zarnix::dd_add;
using zarnix::dd_from_int64;
using zarnix::dd_mul;
using zarnix::dd_mul_d;
using zarnix::quick_two_sum;
using zarnix::two_prod;
using zarnix::two_sum;

// 2 pi as three doubles (the first terms of its expansion, about 160 bits;
// what is left is 2.2e-49), and pi / 2 the same divided by 4, exactly.
constexpr double two_pi_1 = 6.283185307179586;
constexpr double two_pi_2 = 2.4492935982947064e-16;
constexpr double two_pi_3 = -5.989539619436679e-33;
constexpr double half_pi_1 = two_pi_1 / 4;
constexpr double half_pi_2 = two_pi_2 / 4;
constexpr double half_pi_3 = two_pi_3 / 4;

// Outputs share one table of exp(-i j w), j < block, and take the exact
// phase again at every block start.
constexpr int64_t block = 256;

dd neg(dd a) { return {-a.hi, -a.lo}; }

// a / b for a double b.
dd dd_div_d(dd a, double b) {
    const double q1 = a.hi / b;
    const dd p = two_prod(q1, b);
    const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
    return quick_two_sum(q1, rest / b);
}

ddc ddc_mul(ddc a, ddc b) {
    return {dd_add(dd_mul(a.re, b.re), neg(dd_mul(a.im, b.im))),
            dd_add(dd_mul(a.re, b.im), dd_mul(a.im, b.re))};
}

// x minus the nearest multiple q of pi / 2, the quadrant moved on by q. x is
// exact; the products q pi / 2 are exact up to the third part of pi / 2.
angle reduce_half_pi(dd x, int quadrant) {
    const double q = std::nearbyint(x.hi * (1.0 / half_pi_1));
    dd r = dd_add(x, two_prod(-q, half_pi_1));
    r = dd_add(r, two_prod(-q, half_pi_2));
    r = dd_add(r, dd{-q * half_pi_3, 0.0});
    const int turn = (int(std::fmod(q, 4.0)) + quadrant) % 4;
    return {turn < 0 ? turn + 4 : turn, r};
}

// exp(-i a).
ddc unit_conj(angle a) {
    dd c, s;
    dd_sincos(a, &c, &s);
    return {c, neg(s)};
}

// exp(-i (a + b)) from exp(-i a) and exp(-i b), each part hi + lo to about
// 2^-100 (lo not normalised): the products of the high parts exact, the
// others rounded. Only the rounded terms of the yardstick need it.
inline void unit_product(const ddc &a, const ddc &b, dd *re, dd *im) {
    const dd p1 = two_prod(a.re.hi, b.re.hi), p2 = two_prod(a.im.hi, b.im.hi);
    const dd s = two_sum(p1.hi, -p2.hi);
    *re = {s.hi, s.lo + ((p1.lo - p2.lo) + ((a.re.hi * b.re.lo + a.re.lo * b.re.hi) -
                                            (a.im.hi * b.im.lo + a.im.lo * b.im.hi)))};
    const dd q1 = two_prod(a.re.hi, b.im.hi), q2 = two_prod(a.im.hi, b.re.hi);
    const dd t = two_sum(q1.hi, q2.hi);
    *im = {t.hi, t.lo + ((q1.lo + q2.lo) + ((a.re.hi * b.im.lo + a.re.lo * b.im.hi) +
                                            (a.im.hi * b.re.lo + a.im.lo * b.re.hi)))};
}

// One part of a unit, hi + lo, with hi split exactly into big + small
// (halves of 26 and 27 bits), so that a product with it needs no split of
// the unit again for every signal.
struct unit_part {
    double hi, lo, big, small;
};

unit_part split_part(dd u) {
    constexpr double veltkamp = 134217729.0;  // 2^27 + 1
    const double t = veltkamp * u.hi;
    const double big = t - (t - u.hi);
    return {u.hi, u.lo, big, u.hi - big};
}

// x u to about 2^-100: p = x u.hi rounded, and what it leaves out, found
// exactly as Dekker's product does (x split too, unless SINGLE: a float's
// 24 bits times either half is exact).
template <bool SINGLE>
dd product(double x, const unit_part &u) {
    const double p = x * u.hi;
    double e;
    if constexpr (SINGLE) {
        e = (x * u.big - p) + x * u.small;
    } else {
        constexpr double veltkamp = 134217729.0;
        const double t = veltkamp * x;
        const double xh = t - (t - x), xl = x - xh;
        e = ((xh * u.big - p) + xh * u.small + xl * u.big) + xl * u.small;
    }
    return {p, e + x * u.lo};
}

// round(t) - t for t = a + b rounded once to double: the error of the
// rounded sum, which two_sum gives negated.
double rounding_to_double(double a, double b) { return -two_sum(a, b).lo; }

// round(t) - t for t = a + b rounded once to float: t first rounded to odd
// in double (the neighbour of its nearest double whose last bit is 1 when t
// is not a double), which float's rounding rounds as it would t, since 53
// bits are at least two more than float's 24. float(odd) - t.hi is exact.
double rounding_to_float(double a, double b) {
    const dd t = two_sum(a, b);
    uint64_t bits;
    std::memcpy(&bits, &t.hi, sizeof bits);
    // An even t.hi with t below it in magnitude steps down, above it up:
    // without a branch, which would go either way at random.
    const uint64_t step = uint64_t(t.lo != 0) & ~bits & 1;
    const uint64_t down = uint64_t((t.lo > 0) != (t.hi > 0));
    bits += step - 2 * (step & down);
    double odd;
    std::memcpy(&odd, &bits, sizeof odd);
    return (double(float(odd)) - t.hi) - t.lo;
}

// round(a + b) - (a + b) in the pair's precision.
template <bool SINGLE>
double rounding(double a, double b) {
    if constexpr (SINGLE)
        return rounding_to_float(a, b);
    else
        return rounding_to_double(a, b);
}

// One block of one pair at one output: x's (and y's) samples summed against
// the table exp(-i phase(j)) into *sx (*sy); with SHIFTS, the terms of x
// and of x + i y at the block's units ur + i ui, each rounded once, and
// what that rounding moves their sums by added to *shift_x, *shift_xy.
template <bool PAIRED, bool SHIFTS, bool SINGLE>
void block_sums(const double *x, const double *y, int64_t n, const ddc *table, const unit_part *ur,
                const unit_part *ui, ddc *sx, ddc *sy, cd *shift_x, cd *shift_xy) {
    cd bx = {0, 0}, bxy = {0, 0};
    for (int64_t j = 0; j < n; ++j) {
        sx->re = dd_add(sx->re, dd_mul_d(table[j].re, x[j]));
        sx->im = dd_add(sx->im, dd_mul_d(table[j].im, x[j]));
        if constexpr (PAIRED) {
            sy->re = dd_add(sy->re, dd_mul_d(table[j].re, y[j]));
            sy->im = dd_add(sy->im, dd_mul_d(table[j].im, y[j]));
        }
        if constexpr (SHIFTS) {
            // x u = (x ur) + i (x ui), each product as its rounded value
            // and the rest.
            const dd xr = product<SINGLE>(x[j], ur[j]), xi = product<SINGLE>(x[j], ui[j]);
            bx.re += rounding<SINGLE>(xr.hi, xr.lo);
            bx.im += rounding<SINGLE>(xi.hi, xi.lo);
            if constexpr (PAIRED) {
                // (x + i y) u = (x ur - y ui) + i (x ui + y ur).
                const dd yi = product<SINGLE>(y[j], ui[j]), yr = product<SINGLE>(y[j], ur[j]);
                const dd re = two_sum(xr.hi, -yi.hi), im = two_sum(xi.hi, yr.hi);
                bxy.re += rounding<SINGLE>(re.hi, re.lo + (xr.lo - yi.lo));
                bxy.im += rounding<SINGLE>(im.hi, im.lo + (xi.lo + yr.lo));
            }
        }
    }
    shift_x->re += bx.re, shift_x->im += bx.im;
    shift_xy->re += bxy.re, shift_xy->im += bxy.im;
}

// The sums of every pair at one output, out[p * stride], for a phase linear
// in n: a block of samples is summed against the table exp(-i phase(j)),
// then turned by the exact exp(-i phase(b)) of its start b. With SHIFTS,
// the same pass forms each term at its unit (the turn times the table's,
// to about 2^-100) for the yardstick.
template <bool SHIFTS, class Phase>
void output_sums(const signal_pair *pairs, int npairs, int64_t L, const Phase &phase,
                 int64_t stride, pair_sums *out) {
    ddc table[block];
    unit_part ur[block], ui[block];
    const int64_t nt = std::min(block, L);
    for (int64_t j = 0; j < nt; ++j) table[j] = unit_conj(phase(j));
    const ddc zero = {{0, 0}, {0, 0}};
    for (int p = 0; p < npairs; ++p) out[p * stride] = {zero, zero, {0, 0}, {0, 0}};
    for (int64_t b = 0; b < L; b += block) {
        const int64_t n = std::min(block, L - b);
        const ddc turn = b == 0 ? zero : unit_conj(phase(b));
        if constexpr (SHIFTS)
            for (int64_t j = 0; j < n; ++j) {
                dd re = table[j].re, im = table[j].im;
                if (b != 0) unit_product(turn, table[j], &re, &im);
                ur[j] = split_part(re), ui[j] = split_part(im);
            }
        for (int p = 0; p < npairs; ++p) {
            pair_sums &o = out[p * stride];
            const double *x = pairs[p].x + b;
            const double *y = pairs[p].y == nullptr ? nullptr : pairs[p].y + b;
            ddc sx = zero, sy = zero;
            cd *sh_x = &o.x_rounding, *sh_xy = &o.xy_rounding;
            if (y == nullptr && pairs[p].single)
                block_sums<false, SHIFTS, true>(x, y, n, table, ur, ui, &sx, &sy, sh_x, sh_xy);
            else if (y == nullptr)
                block_sums<false, SHIFTS, false>(x, y, n, table, ur, ui, &sx, &sy, sh_x, sh_xy);
            else if (pairs[p].single)
                block_sums<true, SHIFTS, true>(x, y, n, table, ur, ui, &sx, &sy, sh_x, sh_xy);
            else
                block_sums<true, SHIFTS, false>(x, y, n, table, ur, ui, &sx, &sy, sh_x, sh_xy);
            const ddc tx = b == 0 ? sx : ddc_mul(turn, sx);
            o.x = {dd_add(o.x.re, tx.re), dd_add(o.x.im, tx.im)};
            if (y != nullptr) {
                const ddc ty = b == 0 ? sy : ddc_mul(turn, sy);
                o.y = {dd_add(o.y.re, ty.re), dd_add(o.y.im, ty.im)};
            }
        }
    }
}

// work(i) for i < count, on up to `threads` threads, each taking the next
// index not yet taken.
template <class Work>
void parallel_for(int64_t count, int threads, const Work &work) {
    const int64_t nt = std::min<int64_t>(std::max(threads, 1), count);
    if (nt <= 1) {
        for (int64_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<int64_t> next{0};
    std::vector<std::thread> pool;
    for (int64_t t = 0; t < nt; ++t)
        pool.emplace_back([&] {
            for (int64_t i = next++; i < count; i = next++) work(i);
        });
    for (std::thread &t : pool) t.join();
}

// A non-negative 64-bit integer as a double-double, exactly: its high and
// low 32 bits are each exact in a double.
dd exact_dd(int64_t n) {
    return two_sum(double(n & ~int64_t(0xffffffff)), double(n & int64_t(0xffffffff)));
}

}  // namespace

angle radians_of_product(double a, double b) { return reduce_half_pi(two_prod(a, b), 0); }

angle add_angles(angle a, angle b) {
    return reduce_half_pi(dd_add(a.r, b.r), a.quadrant + b.quadrant);
}

angle radians_of_turns(dd t) {
    // Whole turns off: both differences are exact.
    dd u = two_sum(t.hi - std::nearbyint(t.hi), t.lo - std::nearbyint(t.lo));
    u = two_sum(u.hi - std::nearbyint(u.hi), u.lo);
    // Quarter turns off (exact: u.hi and j / 4 are within a factor 2 of each
    // other when j is not 0), leaving |u| <= 1/8.
    const double j = std::nearbyint(u.hi * 4.0);
    u = two_sum(u.hi - j * 0.25, u.lo);
    const dd p = two_prod(u.hi, two_pi_1);
    const double rest = u.hi * two_pi_3 + u.lo * two_pi_2 + u.hi * two_pi_2 + u.lo * two_pi_1;
    const int turn = int(j) % 4;
    return {turn < 0 ? turn + 4 : turn, quick_two_sum(p.hi, p.lo + rest)};
}

void dd_sincos(angle a, dd *c, dd *s) {
    // Taylor series in Horner form; with |r| <= pi / 4 the first term left
    // out is below 4e-33 of the result.
    const dd r2 = dd_mul(a.r, a.r);
    const dd one = {1.0, 0.0};
    dd sr = one, cr = one;
    for (int j = 14; j >= 1; --j) {
        sr = dd_add(one, neg(dd_div_d(dd_mul(r2, sr), double((2 * j) * (2 * j + 1)))));
        cr = dd_add(one, neg(dd_div_d(dd_mul(r2, cr), double((2 * j - 1) * (2 * j)))));
    }
    sr = dd_mul(sr, a.r);
    switch (a.quadrant) {
        case 0:
            *c = cr, *s = sr;
            break;
        case 1:
            *c = neg(sr), *s = cr;
            break;
        case 2:
            *c = neg(cr), *s = neg(sr);
            break;
        default:
            *c = sr, *s = neg(cr);
            break;
    }
}

angle chzt_phase(int64_t n, int64_t k, double d, double o) {
    // n k is exact in 64 bits and splits exactly into two doubles.
    const dd nk = dd_from_int64(n * k);
    angle a = add_angles(radians_of_product(double(n), o), radians_of_product(nk.hi, d));
    if (nk.lo != 0) a = add_angles(a, radians_of_product(nk.lo, d));
    return a;
}

dd gga_turns(double p, int64_t n) {
    const double f = p - std::nearbyint(p);
    const dd t = two_prod(f, double(n));
    return two_sum(t.hi - std::nearbyint(t.hi), t.lo - std::nearbyint(t.lo));
}

dd grid_turns(int64_t n, int64_t c, int64_t q) {
    int64_t c_mod_q = c % q;
    if (c_mod_q < 0) c_mod_q += q;
    const int64_t r = int64_t((__int128)n * c_mod_q % q);
    // r / q in double-double: three quotients, each of what the others left
    // (the remainders exact enough, to about 2^-106 of r).
    const dd num = exact_dd(r), den = exact_dd(q);
    const double q1 = num.hi / den.hi;
    dd rest = dd_add(num, neg(dd_mul_d(den, q1)));
    const double q2 = rest.hi / den.hi;
    rest = dd_add(rest, neg(dd_mul_d(den, q2)));
    const double q3 = rest.hi / den.hi;
    return dd_add(quick_two_sum(q1, q2), dd{q3, 0.0});
}

std::vector<int64_t> chzt_grid_numerators(int64_t a, int64_t b, int64_t q, int64_t K) {
    std::vector<int64_t> c(static_cast<size_t>(K));
    for (int64_t k = 0; k < K; ++k) {
        const __int128 t = ((__int128)a + (__int128)k * b) % q;
        c[size_t(k)] = int64_t(t < 0 ? t + q : t);
    }
    return c;
}

void chzt_exact(const double *f, int64_t L, double d, double o, int64_t K, ddc *out, int threads) {
    const signal_pair alone = {f, nullptr, false};
    parallel_for(K, threads, [&](int64_t k) {
        pair_sums s;
        output_sums<false>(
            &alone, 1, L, [&](int64_t n) { return chzt_phase(n, k, d, o); }, 1, &s);
        out[k] = s.x;
    });
}

void gga_exact(const double *f, int64_t L, const double *points, int64_t M, ddc *out, int threads) {
    const signal_pair alone = {f, nullptr, false};
    parallel_for(M, threads, [&](int64_t m) {
        const double p = points[m];
        pair_sums s;
        output_sums<false>(
            &alone, 1, L, [&](int64_t n) { return radians_of_turns(gga_turns(p, n)); }, 1, &s);
        out[m] = s.x;
    });
}

void chzt_exact(const signal_pair *pairs, int npairs, int64_t L, double d, double o, int64_t K,
                pair_sums *out, int threads) {
    parallel_for(K, threads, [&](int64_t k) {
        output_sums<true>(
            pairs, npairs, L, [&](int64_t n) { return chzt_phase(n, k, d, o); }, K, out + k);
    });
}

void gga_exact(const signal_pair *pairs, int npairs, int64_t L, const double *points, int64_t M,
               pair_sums *out, int threads) {
    parallel_for(M, threads, [&](int64_t m) {
        const double p = points[m];
        output_sums<true>(
            pairs, npairs, L, [&](int64_t n) { return radians_of_turns(gga_turns(p, n)); }, M,
            out + m);
    });
}

void grid_exact(const signal_pair *pairs, int npairs, int64_t L, const int64_t *a, int64_t count,
                int64_t q, pair_sums *out, int threads) {
    parallel_for(count, threads, [&](int64_t i) {
        const int64_t c = a[i];
        output_sums<true>(
            pairs, npairs, L, [&](int64_t n) { return radians_of_turns(grid_turns(n, c, q)); },
            count, out + i);
    });
}

int available_threads() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

}  // namespace exact
