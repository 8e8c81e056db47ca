// The fold of the grid plans (see grid_fold.h): compensated sums over the
// signal's rows of q samples, an FFT of the q sums, the outputs picked.
#include "grid_fold.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "alloc.h"
#include "cpu_features.h"
#include "dd.h"
#include "grid_fold_pass.h"
#include "grid_phase.h"
#include "chzt_scratch.h"
#include "fft_plan.h"
#include "zarnix.h"

struct zarnix::grid_fold {
    int64_t q;
    int64_t L;
    int64_t period;  // samples a row: a multiple of q, at least fold_min_period
    int64_t count;
    int64_t *bins;
    // The DFT at bins[i] of 1 at every sample, sum_{n<L} exp(-2 pi i n bins[i]
    // / q) (0 at bin 0, which a run gives whole): what taking m out of every
    // sample took out of that bin, m times this.
    complex_d *counts;
    fftw_plan fft;  // r2c of q, out of place, on arrays at the offsets of the scratch
    bool measured;
    int64_t scratch_bytes;
    void *scratch;  // one run's, kept by the fold between runs (chzt_take_scratch)
};

namespace zarnix {
namespace {

// The shortest row: a grid of small q is folded over a multiple of q, so
// that the pass's loop runs over whole vectors, and the multiple's sums are
// added up into q at the end.
constexpr int64_t fold_min_period = 64;
// Rows a block of the pass (grid_fold_pass-inl.h).
constexpr int64_t fold_block_rows = 8;

// Doubles rounded up to a whole cache line, so that every array of the
// scratch starts 64-byte aligned, as the arrays the FFT was planned on.
int64_t line_up(int64_t n) { return (n + 7) / 8 * 8; }

// The scratch, in doubles: the running sums and their errors over a row of
// a complex signal (2 period each), the real and imaginary sums of q
// (q each), their half spectra (q / 2 + 1 complex each). -1 past 64 bits.
struct scratch_layout {
    int64_t hi, lo, gr, gi, sr, si, doubles;
};
scratch_layout layout_of(int64_t q, int64_t period) {
    scratch_layout s{};
    if (period > INT64_MAX / 4 || q > INT64_MAX / 8) return {-1, -1, -1, -1, -1, -1, -1};
    const int64_t row = line_up(2 * period), sums = line_up(q), spectrum = line_up(2 * (q / 2 + 1));
    s.hi = 0;
    s.lo = s.hi + row;
    s.gr = s.lo + row;
    s.gi = s.gr + sums;
    s.sr = s.gi + sums;
    s.si = s.sr + spectrum;
    s.doubles = s.si + spectrum;
    return s;
}

// The row of a fold of q: the fewest whole q of at least fold_min_period
// samples, taken to a multiple of 8 (the pass's columns a step) where that
// stays within fold_max_aligned samples and leaves 16 rows at least: the
// pass over 2^20 doubles took 0.112 ms in rows of 100 and 0.103 ms in rows
// of 200 (AVX2; baseline 0.186 and 0.171; warm caches).
constexpr int64_t fold_max_aligned = 4096;
int64_t period_whole(int64_t q) { return q >= fold_min_period ? 1 : (fold_min_period + q - 1) / q; }
int64_t period_aligned(int64_t q) {
    const int64_t k0 = period_whole(q), k8 = 8 / std::gcd(q, int64_t(8));
    const int64_t k = (k0 + k8 - 1) / k8 * k8;
    return q <= fold_max_aligned / k ? q * k : 0;
}
int64_t period_of(int64_t q, int64_t L) {
    const int64_t aligned = period_aligned(q);
    return aligned > 0 && aligned <= L / 16 ? aligned : q * period_whole(q);
}
// The longest row period_of can give for q, for the scratch's size.
int64_t period_at_most(int64_t q) {
    const int64_t aligned = period_aligned(q), whole = q * period_whole(q);
    return aligned > whole ? aligned : whole;
}

// The pass of the widest set the processor has.
template <class S>
void fold_pass(const S *x, int64_t n, int64_t P, const double *m, double *hi, double *lo) {
#if defined(ZARNIX_X86_KERNELS)
    static const bool avx2 = cpu_has(isa_id::avx2);
    if (avx2) {
        if constexpr (std::is_same_v<S, double>)
            return fold_avx2::pass_d(x, n, P, m, hi, lo);
        else
            return fold_avx2::pass_s(x, n, P, m, hi, lo);
    }
#endif
    if constexpr (std::is_same_v<S, double>)
        fold_baseline::pass_d(x, n, P, m, hi, lo);
    else
        fold_baseline::pass_s(x, n, P, m, hi, lo);
}

// The sums of q from the row's sums at r, r + q, ... (every `step` doubles
// from `first`: 1 and 0 for a real signal, 2 and 0 or 1 for the parts of a
// complex one), less their mean: g[r] = sum_r - c, c the double nearest the
// mean, rounded once from the compensated sums. Returns the sum of all of
// them, in double-double. Taking out the mean leaves the FFT values of the
// size of the sums' variation to round, not of their mean.
template <int64_t step>
dd gather(double *__restrict hi, double *__restrict lo, int64_t q, int64_t P, int64_t first,
          double *__restrict g) {
    hi += first;
    lo += first;
    for (int64_t k = q; k < P; k += q)
        for (int64_t r = 0; r < q; ++r) {
            add_kept(hi[r * step], lo[r * step], hi[(k + r) * step]);
            lo[r * step] += lo[(k + r) * step];
        }
    // The whole sum over eight lanes, so that its steps do not wait on one
    // another, then the lanes added.
    constexpr int64_t lanes = 8;
    double t[lanes] = {}, t_lo[lanes] = {};
    int64_t r = 0;
    for (; r + lanes <= q; r += lanes)
        for (int64_t l = 0; l < lanes; ++l) {
            add_kept(t[l], t_lo[l], hi[(r + l) * step]);
            t_lo[l] += lo[(r + l) * step];
        }
    for (int64_t l = 0; r < q; ++r, ++l) {
        add_kept(t[l], t_lo[l], hi[r * step]);
        t_lo[l] += lo[r * step];
    }
    double total = t[0], total_lo = t_lo[0];
    for (int64_t l = 1; l < lanes; ++l) {
        add_kept(total, total_lo, t[l]);
        total_lo += t_lo[l];
    }
    const double c = (total + total_lo) / double(q);
    for (r = 0; r < q; ++r) {
        double s = hi[r * step], e = lo[r * step];
        add_kept(s, e, -c);
        g[r] = s + e;
    }
    return {total, total_lo};
}

// The median of up to 63 samples spread evenly over the n values of one
// part (0 real, 1 imaginary) of a signal of `parts` parts. The pass takes
// it out of every sample: the rounding of a difference is relative to its
// size, so the blocks' sums and their rounding are of the size of the
// samples' distance from it, which the median keeps at its least (about
// the signal's variation, not its mean, and never more than the samples'
// own size in sum). On a signal of mean 1/2 at q = 100, L = 2^20 the bins
// other than 0 were 1.8e-15 off the exact values with nothing taken out and
// 3e-16 with the median taken out.
template <class S>
double spread_median(const S *x, int64_t n, int64_t parts, int64_t part) {
    constexpr int64_t most = 63;
    double v[most];
    const int64_t k = n < most ? n : most;
    for (int64_t i = 0; i < k; ++i) v[i] = double(x[(i * (n / k)) * parts + part]);
    std::nth_element(v, v + k / 2, v + k);
    return short_significand(v[k / 2]);
}

// G[b] of a real signal's half spectrum h of q points, b in [0, q).
inline complex_d spectrum_at(const fftw_complex *h, int64_t q, int64_t b) {
    return b <= q / 2 ? complex_d{h[b][0], h[b][1]} : complex_d{h[q - b][0], -h[q - b][1]};
}

inline void store(complex_d *out, double re, double im) { *out = {re, im}; }
inline void store(complex_s *out, double re, double im) { *out = {float(re), float(im)}; }

template <class T>
constexpr bool is_complex = std::is_same_v<T, complex_d> || std::is_same_v<T, complex_s>;
template <class T>
using scalar_of = std::conditional_t<std::is_same_v<T, complex_d>, double,
                                     std::conditional_t<std::is_same_v<T, complex_s>, float, T>>;

// G[0] = sum + m L, in double-double and rounded once: m L cancels much of
// the sum when m is near the mean.
double bin_zero(dd sum, double m, int64_t L) {
    const dd p = two_prod(m, double(L));
    const dd s = two_sum(sum.hi, p.hi);
    return s.hi + (s.lo + (sum.lo + p.lo));
}

// The FFT's cost in units of q: the sum over q's prime factors p of log2 p,
// and 20 log2 p for a factor past 16 (FFTW has no codelet for it and takes
// Rader's algorithm). Estimated r2c plans measured here: 0.088 ns q log2 q at
// q = 100 and 0.09 at 2^16 and 2^19 (88 ns, 98 us, 1.04 ms); q = 101, 257,
// 4099 and 65537 took 0.92, 2.65, 90 and 2250 us, the rule 1.2, 3.7, 88 and
// 1890 us.
double fft_units(int64_t q) {
    double units = 1;  // the pass that gathers the sums
    for (int64_t p = 2; p * p <= q; ++p)
        for (; q % p == 0; q /= p)
            units += p > 16 ? 20 * std::log2(double(p)) : std::log2(double(p));
    if (q > 1) units += q > 16 ? 20 * std::log2(double(q)) : std::log2(double(q));
    return units;
}

}  // namespace

grid_fold *grid_fold_create(int64_t q, int64_t L, const int64_t *bins, int64_t count, int effort) {
    if (q > 2147483647) {
        errno = EOVERFLOW;
        return nullptr;
    }
    const int64_t bytes = grid_fold_bytes(q, count);
    if (!fits_memory(bytes)) return nullptr;
    const scratch_layout lay = layout_of(q, period_at_most(q));
    auto *fold = static_cast<grid_fold *>(alloc_table(sizeof(grid_fold)));
    auto *kept = static_cast<int64_t *>(alloc_table(count * int64_t(sizeof(int64_t))));
    auto *counts = static_cast<complex_d *>(alloc_table(count * int64_t(sizeof(complex_d))));
    auto *scratch = static_cast<double *>(alloc_table(lay.doubles * int64_t(sizeof(double))));
    auto release = [&] {
        zarnix_free(fold);
        zarnix_free(kept);
        zarnix_free(counts);
        zarnix_free(scratch);
        errno = ENOMEM;
        return nullptr;
    };
    if (fold == nullptr || kept == nullptr || counts == nullptr || scratch == nullptr)
        return release();
    for (int64_t i = 0; i < count; ++i) {
        kept[i] = bins[i];
        counts[i] = bins[i] == 0 ? complex_d{0, 0} : grid_phase_sum(bins[i], L, q);
    }
    // An estimated plan takes FFTW_CONSERVE_MEMORY, a flag no measured plan
    // of the library takes: FFTW would otherwise hand an estimated request
    // the plan a measured one of the same size left in its wisdom, and a
    // grid plan and the direct call made around such a plan would differ in
    // their last bits. (The flag costs nothing measurable at q = 100 to
    // 2^19; FFTW has no such plan for some large primes, which are then
    // estimated without it.)
    auto *sums = scratch + lay.gr;
    auto *spectrum = reinterpret_cast<fftw_complex *>(scratch + lay.sr);
    fftw_plan fft = nullptr;
    if (effort == 0)
        fft = fft_plan_r2c(int(q), sums, spectrum, FFTW_MEASURE);
    else if ((fft = fft_plan_r2c(int(q), sums, spectrum, FFTW_ESTIMATE | FFTW_CONSERVE_MEMORY)) ==
             nullptr)
        fft = fft_plan_r2c(int(q), sums, spectrum, FFTW_ESTIMATE);
    if (fft == nullptr) return release();
    fold->q = q;
    fold->L = L;
    fold->period = period_of(q, L);
    fold->count = count;
    fold->bins = kept;
    fold->counts = counts;
    fold->fft = fft;
    fold->measured = effort == 0;
    fold->scratch_bytes = lay.doubles * int64_t(sizeof(double));
    fold->scratch = scratch;
    return fold;
}

template <class T>
int grid_fold_run(const grid_fold *fold, const T *in, int64_t W, out_of<T> *out) {
    using S = scalar_of<T>;
    constexpr int64_t parts = is_complex<T> ? 2 : 1;
    const int64_t q = fold->q, P = fold->period;
    const scratch_layout lay = layout_of(q, P);
    void *&kept = const_cast<grid_fold *>(fold)->scratch;
    double *scratch = chzt_take_scratch<double>(kept, fold->scratch_bytes);
    if (scratch == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    double *hi = scratch + lay.hi, *lo = scratch + lay.lo, *gr = scratch + lay.gr,
           *gi = scratch + lay.gi;
    auto *hr = reinterpret_cast<fftw_complex *>(scratch + lay.sr);
    auto *hs = reinterpret_cast<fftw_complex *>(scratch + lay.si);
    const int64_t L = fold->L;
    for (int64_t w = 0; w < W; ++w) {
        const S *x = reinterpret_cast<const S *>(in + w * L);
        // A signal too short for blocks of rows is summed sample by sample,
        // each with its rounding error kept: nothing to take out.
        double m[2] = {0, 0};
        if (L >= fold_block_rows * P)
            for (int64_t part = 0; part < parts; ++part) m[part] = spread_median(x, L, parts, part);
        if (parts == 1) m[1] = m[0];
        fold_pass(x, parts * L, parts * P, m, hi, lo);
        // The DFT of the sums less m; bin 0 is the whole sum. The DFT of m at
        // every sample is m times the fold's counts, added back.
        const dd sum_r = gather<parts>(hi, lo, q, P, 0, gr);
        fftw_execute_dft_r2c(fold->fft, gr, hr);
        hr[0][0] = bin_zero(sum_r, m[0], L);
        hr[0][1] = 0;
        out_of<T> *o = out + w * fold->count;
        if constexpr (parts == 1) {
            for (int64_t i = 0; i < fold->count; ++i) {
                const complex_d v = spectrum_at(hr, q, fold->bins[i]), c = fold->counts[i];
                store(o + i, v.re + m[0] * c.re, v.im + m[0] * c.im);
            }
        } else {
            const dd sum_i = gather<2>(hi, lo, q, P, 1, gi);
            fftw_execute_dft_r2c(fold->fft, gi, hs);
            hs[0][0] = bin_zero(sum_i, m[1], L);
            hs[0][1] = 0;
            for (int64_t i = 0; i < fold->count; ++i) {
                const complex_d a = spectrum_at(hr, q, fold->bins[i]), c = fold->counts[i];
                const complex_d b = spectrum_at(hs, q, fold->bins[i]);
                const double ar = a.re + m[0] * c.re, ai = a.im + m[0] * c.im;
                const double br = b.re + m[1] * c.re, bi = b.im + m[1] * c.im;
                store(o + i, ar - bi, ai + br);
            }
        }
    }
    chzt_give_back_scratch(kept, scratch);
    return 0;
}

template int grid_fold_run<double>(const grid_fold *, const double *, int64_t, complex_d *);
template int grid_fold_run<float>(const grid_fold *, const float *, int64_t, complex_s *);
template int grid_fold_run<complex_d>(const grid_fold *, const complex_d *, int64_t, complex_d *);
template int grid_fold_run<complex_s>(const grid_fold *, const complex_s *, int64_t, complex_s *);

void grid_fold_destroy(grid_fold *fold) {
    if (fold == nullptr) return;
    fft_destroy(fold->fft);
    // Keep what measuring learned for the next process.
    if (fold->measured) fft_save_wisdom();
    zarnix_free(fold->bins);
    zarnix_free(fold->counts);
    zarnix_free(fold->scratch);
    zarnix_free(fold);
}

complex_d grid_phase_sum(int64_t a, int64_t L, int64_t q) {
    const int64_t r = residue(a, q), q2 = 2 * q;
    if (r == 0) return {double(L), 0};
    const double ratio = unit_turns(mul_residue(r, L, q2), q2).im / unit_turns(r, q2).im;
    const complex_d e = unit_turns(mul_residue(r, L - 1, q2), q2);
    return {ratio * e.re, -ratio * e.im};
}

// Measured on one core (taskset -c 8, medians of 31 runs, warm caches,
// AVX2): a run on 2^20 doubles took 0.085 to 0.1 ms from q = 1 to 4096
// (floats 0.115, complex doubles 0.19); on 4096 doubles 0.53 us at q = 1,
// 0.88 at 100, 2.9 at 1000 and 8.6 at 4096 (the sums' pass over q about
// 1.2 ns each, the FFT 2.7 us), and 286 us at q = 2^16, L = 2^20. The rule
// gives 0.094 ms, 0.52, 0.52, 2.7, 10.2 and 273 us.
double grid_fold_cost(int64_t q, int64_t L, int64_t count) {
    if (q > 2147483647) return HUGE_VAL;  // no fold: beyond an FFT length
    const double per_run = 150, per_sample = 0.09, per_sum = 1.2, per_unit = 0.09, per_output = 1;
    return per_run + per_sample * double(L) + double(q) * (per_sum + per_unit * fft_units(q)) +
           per_output * double(count);
}

int64_t grid_fold_bytes(int64_t q, int64_t count) {
    const scratch_layout lay = layout_of(q, period_at_most(q));
    const int64_t scratch = checked_bytes(lay.doubles, sizeof(double));
    const int64_t bins = checked_bytes(count, sizeof(int64_t) + sizeof(complex_d));
    if (lay.doubles < 0 || scratch < 0 || bins < 0 || scratch > INT64_MAX - bins - 256) return -1;
    return scratch + bins + int64_t(sizeof(grid_fold));
}

}  // namespace zarnix
