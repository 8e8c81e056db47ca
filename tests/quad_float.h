// Quadruple precision for the tests' references: `quad` and the functions
// named as libquadmath names them (sinq, fmodq, ...). On x86-64 that is
// __float128 and libquadmath; on aarch64 long double is IEEE binary128
// itself, and the C library's long double functions (from the same binary128
// code as libquadmath, its exact reduction of sine and cosine arguments
// included) serve.
#pragma once

#if defined(__aarch64__)
#include <cfloat>
#include <cmath>
#include <cstdlib>

static_assert(LDBL_MANT_DIG == 113, "long double is binary128 on aarch64");
using quad = long double;
inline quad sinq(quad x) { return sinl(x); }
inline quad cosq(quad x) { return cosl(x); }
inline quad fabsq(quad x) { return fabsl(x); }
inline quad fmaq(quad a, quad b, quad c) { return fmal(a, b, c); }
inline quad fmaxq(quad a, quad b) { return fmaxl(a, b); }
inline quad fmodq(quad a, quad b) { return fmodl(a, b); }
inline quad rintq(quad x) { return rintl(x); }
inline quad sqrtq(quad x) { return sqrtl(x); }
inline quad strtoflt128(const char *s, char **end) { return strtold(s, end); }
#else
#include <quadmath.h>
using quad = __float128;
#endif
