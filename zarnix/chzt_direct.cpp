// The direct form of a chirp Z plan, for a few outputs: each output summed
// over the signal with phases from tables, no FFT.
//
// With n = j B + m (m < B),
//   c[k] = sum_j E[k][j] sum_{m<B} f[j B + m] T[k][m],
//   T[k][m] = exp(-i m w_k), E[k][j] = exp(-i j B w_k),
// the tables computed from exactly reduced phases (as the other forms'), the
// sums in about twice the precision, so that each output's error is about
// that of its rounded phases. The partitioned form's one output is 1 of the
// Nb values of each FFT and takes on the rounding of all of them, which
// shows where the output is small against the signal's norm: one output of
// signals near 62,000 samples gave up to 3.9e-15 where the classic form gave
// 1.5e-16 to 2.7e-15, and this sum at most 8.4e-16.
#include <cmath>

#include "chzt_internal.h"
#include "dd.h"

namespace zarnix {
namespace {

#include "chzt_direct-inl.h"

}  // namespace

bool chzt_direct_sizes(int64_t L, int64_t K, chzt_sizes *s) {
    // j B exact in a double.
    if (L < 1 || L > (int64_t(1) << 53) || K < 1 || K > chzt_direct_max_outputs) return false;
    // Blocks of about sqrt(L) samples, a multiple of the lanes: the fewest
    // table values, K (B + J).
    int64_t B = int64_t(std::ceil(std::sqrt(double(L)) / lanes)) * lanes;
    if (B > L) B = L;
    *s = chzt_sizes{};
    s->direct = true;
    s->B = B;
    s->G = 1;
    s->J = (L - 1) / B + 1;
    // One row of E per output, as the postmultiply rows of superblocks of
    // one block each: the table's layout is the other forms'.
    s->superblocks = s->J;
    s->premul_count = K * B;
    // The run's scratch: the K outputs' sums, two complex values each.
    s->fft_stride = 2 * K;
    return true;
}

void chzt_fill_direct_tables(const zarnix_chzt_plan *p, const chzt_phases &ph,
                             const chzt_tables *t) {
    const chzt_sizes &s = p->sizes;
    for (int64_t k = 0; k < p->K; ++k) {
        chzt_output_multiples(ph, k, 1, s.B, t->premul + k * s.B);
        chzt_output_multiples(ph, k, s.B, s.J, t->post + k * s.J);
    }
}

namespace {

// The plan's set: the AVX2 sums with the AVX2 loops, else the baseline's.
template <class T>
void run_direct(const zarnix_chzt_plan *p, const chzt_tables *t, const T *in, int64_t W,
                complex_d *out, complex_d *scratch) {
#if defined(ZARNIX_X86_KERNELS)
    if (p->kernels != &chzt_kernels_baseline) {
        chzt_run_direct_avx2(p, t, in, W, out, scratch);
        return;
    }
#endif
    run_direct_sums(p, t, in, W, out, reinterpret_cast<complex_dot2 *>(scratch));
}

}  // namespace

void chzt_run_direct(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in, int64_t W,
                     complex_d *out, complex_d *scratch) {
    run_direct(p, t, in, W, out, scratch);
}

void chzt_run_direct(const zarnix_chzt_plan *p, const chzt_tables *t, const complex_d *in,
                     int64_t W, complex_d *out, complex_d *scratch) {
    run_direct(p, t, in, W, out, scratch);
}

}  // namespace zarnix
