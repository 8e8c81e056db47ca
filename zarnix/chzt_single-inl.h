// The loops of a float chirp Z run, written once and compiled by each
// instruction set's file (chzt_portable.cpp, chzt_avx2.cpp) with its own
// options, inside an anonymous namespace, then named as that set's
// chzt_kernels_s. Plain loops: the compiler vectorises them for the set.
// No #pragma once: each instruction set's file includes it once.

inline complex_s cmul_s(complex_s x, complex_s y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

void premultiply_s(const float *__restrict f, float u, const complex_s *__restrict a,
                   complex_s *__restrict x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = {(f[i] - u) * a[i].re, (f[i] - u) * a[i].im};
}

void premultiply_c_s(const complex_s *__restrict f, complex_s u, const complex_s *__restrict a,
                     complex_s *__restrict x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = cmul_s({f[i].re - u.re, f[i].im - u.im}, a[i]);
}

void multiply_s(complex_s *__restrict acc, const complex_s *__restrict h, int64_t n) {
    for (int64_t i = 0; i < n; ++i) acc[i] = cmul_s(acc[i], h[i]);
}

void multiply_add_s(complex_s *__restrict acc, const complex_s *__restrict s,
                    const complex_s *__restrict h, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_s p = cmul_s(s[i], h[i]);
        acc[i].re += p.re;
        acc[i].im += p.im;
    }
}

void postmultiply_s(complex_s *__restrict out, const complex_s *__restrict y,
                    const complex_s *__restrict v, int64_t n, bool add) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_s p = cmul_s(y[i], v[i]);
        out[i] = add ? complex_s{out[i].re + p.re, out[i].im + p.im} : p;
    }
}
