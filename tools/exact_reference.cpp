#include "exact_reference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

// sum_{n<L} f[n] exp(-i phase(n)) for a phase linear in n: a block of
// samples is summed against the table exp(-i phase(j)), then turned by the
// exact exp(-i phase(b)) of its start b.
template <class Phase>
ddc direct_sum(const double *f, int64_t L, const Phase &phase) {
    ddc table[block];
    const int64_t nt = std::min(block, L);
    for (int64_t j = 0; j < nt; ++j) table[j] = unit_conj(phase(j));
    ddc acc = {{0, 0}, {0, 0}};
    for (int64_t b = 0; b < L; b += block) {
        const int64_t n = std::min(block, L - b);
        ddc sum = {{0, 0}, {0, 0}};
        for (int64_t j = 0; j < n; ++j) {
            sum.re = dd_add(sum.re, dd_mul_d(table[j].re, f[b + j]));
            sum.im = dd_add(sum.im, dd_mul_d(table[j].im, f[b + j]));
        }
        const ddc turned = b == 0 ? sum : ddc_mul(unit_conj(phase(b)), sum);
        acc = {dd_add(acc.re, turned.re), dd_add(acc.im, turned.im)};
    }
    return acc;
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

void chzt_exact(const double *f, int64_t L, double d, double o, int64_t K, ddc *out, int threads) {
    parallel_for(K, threads, [&](int64_t k) {
        out[k] = direct_sum(f, L, [&](int64_t n) { return chzt_phase(n, k, d, o); });
    });
}

void gga_exact(const double *f, int64_t L, const double *points, int64_t M, ddc *out, int threads) {
    parallel_for(M, threads, [&](int64_t m) {
        const double p = points[m];
        out[m] = direct_sum(f, L, [&](int64_t n) { return radians_of_turns(gga_turns(p, n)); });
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
