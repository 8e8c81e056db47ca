// Double-double arithmetic for phases that must be exact: a value is hi + lo
// with |lo| <= ulp(hi) / 2, about 106 bits in all.
#pragma once

#include <cmath>
#include <cstdint>

// These functions are compiled into files of every instruction set, and
// two_prod's body depends on it (one fused multiply-add, or Dekker's
// product): each set gets a namespace of its own, so that the linker never
// takes a body compiled for AVX2 or FMA for code that runs on a processor
// without them (inline functions are emitted where they are not inlined,
// as at -O0).
#if defined(__AVX512F__)
#define ZARNIX_DD_NAMESPACE dd_avx512
#elif defined(__AVX2__)
#define ZARNIX_DD_NAMESPACE dd_avx2
#elif defined(__FMA__) || defined(__aarch64__)
#define ZARNIX_DD_NAMESPACE dd_fma
#else
#define ZARNIX_DD_NAMESPACE dd_baseline
#endif

namespace zarnix {

struct dd {
    double hi;
    double lo;
};

inline namespace ZARNIX_DD_NAMESPACE {

// a + b exactly.
inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, when |a| >= |b| or a == 0.
inline dd quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly. With a hardware fused multiply-add the error is one fma;
// without one, Dekker's product (exact unless a partial product overflows):
// a software std::fma is not correctly rounded everywhere (MinGW-w64's is not,
// which cost the phases 20 bits under Windows).
inline dd two_prod(double a, double b) {
    const double p = a * b;
#if defined(__FMA__) || defined(__aarch64__)
    return {p, std::fma(a, b, -p)};
#else
    constexpr double split = 134217729.0;  // 2^27 + 1: halves of 26 bits
    const double ta = split * a, tb = split * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

inline dd dd_add(dd a, dd b) {
    const dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    dd r = quick_two_sum(s.hi, s.lo + t.hi);
    return quick_two_sum(r.hi, r.lo + t.lo);
}

inline dd dd_mul_d(dd a, double b) {
    const dd p = two_prod(a.hi, b);
    return quick_two_sum(p.hi, p.lo + a.lo * b);
}

// a * b, relative error about 2^-104; with b.lo = 0 the same bits as
// dd_mul_d(a, b.hi).
inline dd dd_mul(dd a, dd b) {
    const dd p = two_prod(a.hi, b.hi);
    return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// hi + b into the running sum hi, its rounding error added to lo: a
// compensated sum's step.
inline void add_kept(double &hi, double &lo, double b) {
    const dd s = two_sum(hi, b);
    lo += s.lo;
    hi = s.hi;
}

// A 64-bit integer as a double-double, exactly. Near INT64_MAX, hi rounds
// to 2^63, which no int64_t holds: the difference is taken in unsigned
// 64-bit arithmetic, where it is exact.
inline dd dd_from_int64(int64_t n) {
    const double hi = double(n);
    const uint64_t h = hi >= 0x1p63 ? uint64_t(1) << 63 : uint64_t(int64_t(hi));
    return {hi, double(int64_t(uint64_t(n) - h))};
}

}  // namespace ZARNIX_DD_NAMESPACE
}  // namespace zarnix
