// The sizes of a chirp Z plan: the classic or the partitioned form, its FFT
// size, blocks and groups, the limits that keep the phase tables exact, the
// cost estimate that picks the form, and the bytes a plan and a run take.
#include <cerrno>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "alloc.h"
#include "chzt_internal.h"
#include "chzt_length.h"

namespace zarnix {
namespace {

// Blocks per superblock: as many as keep the slice spectra and a block's
// data within about 2 MiB, between 8 and 64.
int64_t group_rule(int64_t Nb, int64_t B) {
    const int64_t g = (int64_t(2) << 20) / (16 * (Nb + B));
    return g < 8 ? 8 : g > 64 ? 64 : g;
}

// Work of a run in units of one complex value's pass of an FFT: each of J
// forward and `superblocks` inverse FFTs of N points costs
// N (log2 N f + c) + e. c counts the premultiply, padding and
// multiply-accumulate per value, e what a block costs whatever its length
// (the calls, the loops' ends). f grows by 0.1 per doubling of N beyond 256
// points, where a block's rows (its samples, values and spectrum, the sums,
// its slice's spectrum) pass the level-1 data cache, and by 0.2 more per
// doubling of the slice spectra beyond 2^16 values (1 MiB, a level-2
// cache). Fitted to the benchmark's runs at Nb = 64 to 32768 (L = 2^8 to
// 2^20, K = 5 to 5000), where FFTW's 3 2^a and 5 2^a cost as much per
// value as its 2^a.
constexpr double per_value_work = 2.0;
constexpr double per_block_work = 100.0;

double estimated_work(const chzt_sizes &s) {
    const double n = double(s.N), log_n = std::log2(n);
    const double log_slices = std::log2(double(s.slice_count) * n);
    const double spill = 1 + 0.1 * std::fmax(0, log_n - 8) + 0.2 * std::fmax(0, log_slices - 16);
    return double(s.J + s.superblocks) * (n * (log_n * spill + per_value_work) + per_block_work);
}

// Fills s for FFT size N, block B and group G; false when the indices of
// the tables would not stay exact in 64 bits or the FFT size is beyond
// FFTW's int.
bool make_sizes(int64_t L, int64_t K, int64_t N, int64_t B, int64_t G, bool partitioned,
                chzt_sizes *s) {
    if (N < 1 || N > INT_MAX || B < 1 || G < 1) return false;
    s->partitioned = partitioned;
    s->direct = false;
    s->N = N;
    s->B = B;
    s->G = G;
    s->J = (L - 1) / B + 1;
    s->superblocks = (s->J - 1) / G + 1;
    s->slice_count = s->J < G ? s->J : G;
    // G B may pass L only when there is one superblock.
    s->premul_count = s->superblocks == 1 ? L : G * B;
    s->fft_stride = (N + 3) / 4 * 4;
    // h[m] for |m| < G B + K and A[n'] for n' < G B: m^2 in 64 bits.
    const int64_t span = s->slice_count * B;
    if (span > (int64_t(1) << 31) - K) return false;
    // V's 2 n0 k + k^2 with n0 < L, k < K, and n0 exact in a double.
    if (L > (int64_t(1) << 53)) return false;
    if (K > 0 && 2 * L + K > (int64_t(1) << 62) / K) return false;
    return true;
}

// The partitioned sizes of least estimated work: Nb at least 128 (the calls
// cost more than the values below that) and at least K, of the form 2^a
// or (fft_length 1) 3 2^a and 5 2^a.
bool best_partitioned_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *best) {
    bool found = false;
    for (int64_t p = 32; p <= (int64_t(1) << 30); p *= 2)
        for (int64_t Nb : {4 * p, 5 * p, 6 * p}) {
            if (Nb != 4 * p && fft_length == 0) continue;
            if (Nb < 128 || Nb < K) continue;
            chzt_sizes s;
            // Fewer than three blocks: the classic form does the same work in one.
            if (!chzt_partitioned_sizes(L, K, Nb, 0, &s) || s.J < 3) continue;
            if (!found || estimated_work(s) < estimated_work(*best)) *best = s;
            found = true;
        }
    return found;
}

}  // namespace

bool chzt_classic_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s) {
    const int64_t N = chzt_fft_size(L, K, fft_length);
    return N > 0 && make_sizes(L, K, N, L, 1, false, s);
}

bool chzt_partitioned_sizes(int64_t L, int64_t K, int64_t Nb, int64_t group, chzt_sizes *s) {
    if (Nb < K) return false;
    const int64_t B = Nb - K + 1;
    return make_sizes(L, K, Nb, B, group > 0 ? group : group_rule(Nb, B), true, s);
}

bool chzt_choose_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s) {
    chzt_sizes classic, partitioned;
    const bool have_classic = chzt_classic_sizes(L, K, fft_length, &classic);
    const bool have_partitioned = best_partitioned_sizes(L, K, fft_length, &partitioned);
    if (have_partitioned &&
        (!have_classic || estimated_work(partitioned) < estimated_work(classic))) {
        *s = partitioned;
        return true;
    }
    if (have_classic) {
        *s = classic;
        return true;
    }
    errno = EOVERFLOW;
    return false;
}

// The time of a run on one real signal, from the work estimate: measured on
// one core (taskset, medians of 5 to 15 runs, effort 0, fft_length 1) at
// L = 2^10 to 2^20 and K = 2 to 5000, a unit of work took 0.069 to 0.15 ns
// in double plans (0.093 at K = 2 to 100, 0.07 to 0.08 at K = 1000 and
// 5000; 0.15 at L = 1024, K = 1000) and 0.034 to 0.14 ns in float plans
// (0.055 at K up to 10, 0.04 to 0.045 at K = 100 to 5000). The direct form
// took 0.48 to 0.54 ns a sample from L = 2^16 to 2^20, 1162 ns at L = 1024:
// about 0.5 ns a sample and 700 ns a run.
constexpr double ns_per_work_d = 0.09, ns_per_work_s = 0.05;
constexpr double direct_ns_per_sample = 0.5, direct_ns_per_run = 700;

template <class C>
double chzt_estimated_ns(const chzt_sizes &s, int64_t L, int64_t K) {
    if (s.direct) return direct_ns_per_run + direct_ns_per_sample * double(L) * double(K);
    constexpr bool single = !std::is_same_v<C, complex_d>;
    return (single ? ns_per_work_s : ns_per_work_d) * estimated_work(s);
}

template <class C>
int64_t chzt_table_bytes(const chzt_sizes &s, int64_t K) {
    const int64_t row = chzt_row<C>(s);
    const int64_t slice_values = s.slice_count > INT64_MAX / row ? -1 : s.slice_count * row;
    // V's rows and the two rows of Q.
    const int64_t post_values = s.superblocks > INT64_MAX / K - 2 ? -1 : (s.superblocks + 2) * K;
    if (slice_values < 0 || post_values < 0) return -1;
    // The premultiply values padded to whole 64-byte lines.
    constexpr int64_t per_line = 64 / int64_t(sizeof(C));
    const int64_t premul_values = (s.premul_count + per_line - 1) / per_line * per_line;
    if (premul_values > INT64_MAX - slice_values - post_values) return -1;
    return checked_bytes(premul_values + slice_values + post_values, sizeof(C));
}

template <class C>
int64_t chzt_run_bytes(const chzt_sizes &s) {
    if (s.direct) return checked_bytes(s.fft_stride, sizeof(C));
    return checked_bytes(3 * chzt_row<C>(s), sizeof(C));
}

template int64_t chzt_table_bytes<complex_d>(const chzt_sizes &, int64_t);
template int64_t chzt_table_bytes<complex_s>(const chzt_sizes &, int64_t);
template double chzt_estimated_ns<complex_d>(const chzt_sizes &, int64_t, int64_t);
template double chzt_estimated_ns<complex_s>(const chzt_sizes &, int64_t, int64_t);
template int64_t chzt_run_bytes<complex_d>(const chzt_sizes &);
template int64_t chzt_run_bytes<complex_s>(const chzt_sizes &);

}  // namespace zarnix
