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

// Samples of a superblock whose mean is the level taken out of it: enough
// to take out most of a mean (what is left is the noise of this many
// samples' mean), few enough to cost nothing.
constexpr int64_t level_samples = 256;

// The mean of the first level_samples of n samples, in eight partial sums
// so that the additions overlap instead of waiting for each other.
double level_of(const double *f, int64_t n) {
    if (n > level_samples) n = level_samples;
    double part[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) part[j] += f[i + j];
    double sum = 0;
    for (; i < n; ++i) sum += f[i];
    for (const double p : part) sum += p;
    return sum / double(n);
}

void execute(fftw_plan plan, complex_d *in, complex_d *out) {
    fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                     reinterpret_cast<fftw_complex *>(out));
}

}  // namespace

void chzt_run_signals(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in, int64_t W,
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
        const double *f = in + w * L;
        complex_d *c = out + w * K;
        for (int64_t sb = 0; sb < s.superblocks; ++sb) {
            const int64_t n0 = sb * s.G * B;
            const double u = level_of(f + n0, L - n0);
            for (int64_t j = 0; j < s.G && n0 + j * B < L; ++j) {
                const int64_t start = n0 + j * B;
                const int64_t len = L - start < B ? L - start : B;
                kn.premultiply(f + start, u, t->premul + j * B, block, len);
                // A partial last block; the padding beyond B is still zero.
                if (len < B) memset(block + len, 0, size_t(B - len) * sizeof(complex_d));
                const complex_d *slice = t->slices + j * s.fft_stride;
                const int64_t next = start + prefetch_blocks * B;
                const next_block ahead = {next < L ? f + next : nullptr,
                                          t->premul + (j + 1 < s.G ? (j + 1) * B : 0),
                                          L - next < B ? L - next : B};
                if (j == 0) {
                    execute(p->forward, block, sum);
                    kn.multiply(sum, slice, N, ahead);
                } else {
                    execute(p->forward, block, spectrum);
                    kn.multiply_add(sum, spectrum, slice, N, ahead);
                }
            }
            execute(p->backward, sum, sum);
            // The level put back: u Q, Q of a whole superblock or the last.
            const complex_d *q = t->level + (sb + 1 < s.superblocks ? 0 : K);
            for (int64_t k = 0; k < K; ++k)
                sum[k] = {sum[k].re + u * q[k].re, sum[k].im + u * q[k].im};
            kn.postmultiply(c, sum, t->post + sb * K, K, sb > 0);
        }
    }
}

}  // namespace zarnix
