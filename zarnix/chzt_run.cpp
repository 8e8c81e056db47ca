// A run of a chirp Z plan: each block premultiplied, transformed and
// multiplied by its slice's spectrum, the sums of a superblock transformed
// back and postmultiplied into the outputs, through the plan's kernels.
//
// A run writes nothing in the plan: it takes its own scratch and executes the
// plan's FFTs on it with fftw_execute_dft, so one plan serves several threads.
#include <cstring>

#include "chzt_internal.h"

namespace zarnix {
namespace {

// How far ahead of the current block the multiply loops prefetch samples:
// the first whole block at least this many samples on (16 KiB; the
// benchmark's best of 1 block, 2048, 4096, 8192 and 16384 samples at
// L = 2^20, K = 10, 100, 1000).
constexpr int64_t prefetch_distance = 2048;

void execute(fftw_plan plan, complex_d *in, complex_d *out) {
    fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                     reinterpret_cast<fftw_complex *>(out));
}

void premultiply(const chzt_kernels &kn, const double *f, const complex_d *a, complex_d *x,
                 int64_t n) {
    kn.premultiply(f, a, x, n);
}
void premultiply(const chzt_kernels &kn, const complex_d *f, const complex_d *a, complex_d *x,
                 int64_t n) {
    kn.premultiply_c(f, a, x, n);
}

template <class T>
void run_signals(const zarnix_chzt_plan *p, const chzt_tables *t, const T *in, int64_t W,
                 complex_d *out, complex_d *scratch) {
    const chzt_sizes &s = p->sizes;
    const chzt_kernels &kn = *p->kernels;
    const int64_t L = p->L, K = p->K, N = s.N, B = s.B;
    complex_d *block = scratch;                        // the padded block
    complex_d *sum = scratch + s.fft_stride;           // the superblock's spectrum
    complex_d *spectrum = scratch + 2 * s.fft_stride;  // a block's spectrum
    // The forward FFT is out of place and keeps its input, so the padding
    // stays zero from block to block.
    memset(block + B, 0, size_t(N - B) * sizeof(complex_d));
    const int64_t prefetch_blocks = B >= prefetch_distance ? 1 : (prefetch_distance + B - 1) / B;
    for (int64_t w = 0; w < W; ++w) {
        const T *f = in + w * L;
        complex_d *c = out + w * K;
        for (int64_t sb = 0; sb < s.superblocks; ++sb) {
            const int64_t n0 = sb * s.G * B;
            for (int64_t j = 0; j < s.G && n0 + j * B < L; ++j) {
                const int64_t start = n0 + j * B;
                const int64_t len = L - start < B ? L - start : B;
                premultiply(kn, f + start, t->premul + j * B, block, len);
                // A partial last block; the padding beyond B is still zero.
                if (len < B) memset(block + len, 0, size_t(B - len) * sizeof(complex_d));
                const complex_d *slice = t->slices + j * s.fft_stride;
                const int64_t next = start + prefetch_blocks * B;
                const next_block ahead = {
                    next < L ? reinterpret_cast<const double *>(f + next) : nullptr,
                    t->premul + (j + 1 < s.G ? (j + 1) * B : 0), L - next < B ? L - next : B};
                if (j == 0) {
                    execute(p->forward, block, sum);
                    kn.multiply(sum, slice, N, ahead);
                } else {
                    execute(p->forward, block, spectrum);
                    kn.multiply_add(sum, spectrum, slice, N, ahead);
                }
            }
            execute(p->backward, sum, sum);
            kn.postmultiply(c, sum, t->post + sb * K, K, sb > 0);
        }
    }
}

}  // namespace

void chzt_run_signals(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in, int64_t W,
                      complex_d *out, complex_d *scratch) {
    run_signals(p, t, in, W, out, scratch);
}

void chzt_run_signals(const zarnix_chzt_plan *p, const chzt_tables *t, const complex_d *in,
                      int64_t W, complex_d *out, complex_d *scratch) {
    run_signals(p, t, in, W, out, scratch);
}

}  // namespace zarnix
