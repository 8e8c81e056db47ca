// The chirp Z loops that run on every processor: plain loops over complex
// values, vectorised as far as the compiler's target allows.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(__SSE2__)
#error "chzt_portable.cpp is compiled with SSE2 on x86-64"
#endif

#include "chzt_internal.h"

namespace zarnix {
namespace {

// Arguments are taken by value, so a caller may store the result over one of its operands, as
// multiply does. Example: (1 + 2i)(3 + 4i) gives re 3 - 8 = -5 and im 4 + 6 = 10.
inline complex_d cmul(complex_d x, complex_d y) {
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

// Writes n values only; run_signals zeroes the rest of the block when the signal's last one is
// short.
void premultiply(const double *__restrict f, double u, const complex_d *__restrict a,
                 complex_d *__restrict x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = {(f[i] - u) * a[i].re, (f[i] - u) * a[i].im};
}

// Serves a superblock's first block, whose spectrum is already in acc: overwriting it starts the
// sum without zeroing. The next block goes unused, as these loops do not prefetch.
void multiply(complex_d *__restrict acc, const complex_d *__restrict h, int64_t n,
              const next_block &) {
    for (int64_t i = 0; i < n; ++i) acc[i] = cmul(acc[i], h[i]);
}

// Adds each later block to the sum multiply began; s and acc must be separate arrays.
void multiply_add(complex_d *__restrict acc, const complex_d *__restrict s,
                  const complex_d *__restrict h, int64_t n, const next_block &) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_d p = cmul(s[i], h[i]);
        acc[i].re += p.re;
        acc[i].im += p.im;
    }
}

#include "chzt_single-inl.h"

}  // namespace

void chzt_premultiply_c_baseline(const complex_d *__restrict f, complex_d u,
                                 const complex_d *__restrict a, complex_d *__restrict x,
                                 int64_t n) {
    for (int64_t i = 0; i < n; ++i) x[i] = cmul({f[i].re - u.re, f[i].im - u.im}, a[i]);
}

// With add false, out is never read, so the first superblock may write to uninitialised outputs.
void chzt_postmultiply_baseline(complex_d *__restrict out, const complex_d *__restrict y,
                                const complex_d *__restrict v, int64_t n, bool add) {
    for (int64_t i = 0; i < n; ++i) {
        const complex_d p = cmul(y[i], v[i]);
        out[i] = add ? complex_d{out[i].re + p.re, out[i].im + p.im} : p;
    }
}

extern const chzt_kernels chzt_kernels_baseline = {
    .premultiply = &premultiply,
    .premultiply_c = &chzt_premultiply_c_baseline,
    .multiply = &multiply,
    .multiply_add = &multiply_add,
    .postmultiply = &chzt_postmultiply_baseline,
};

// These functions come from chzt_single-inl.h, included inside the unnamed namespace so that they
// stay local to this file.
extern const chzt_kernels_s chzt_kernels_single_baseline = {
    .premultiply = &premultiply_s,
    .premultiply_c = &premultiply_c_s,
    .multiply = &multiply_s,
    .multiply_add = &multiply_add_s,
    .postmultiply = &postmultiply_s,
};

}  // namespace zarnix
