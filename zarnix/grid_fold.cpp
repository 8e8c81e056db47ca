// The fold of the grid plans (see grid_fold.h): compensated sums over the
// signal's rows of q samples, an FFT of the q sums, the outputs picked.
#include "grid_fold.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "chzt_scratch.h"
#include "fft_plan.h"
#include "zarnix.h"

struct zarnix::grid_fold {
    int64_t q;
    int64_t L;
    int64_t period;  // samples a row: a multiple of q, at least fold_min_period
    int64_t count;
    int64_t *bins;
    fftw_plan fft;  // r2c of q, out of place, on arrays at the offsets of the scratch
    bool measured;
    int64_t scratch_bytes;
    void *scratch;  // one run's, kept by the fold between runs (chzt_take_scratch)
};

namespace zarnix {
namespace {

// Rows a block: added plainly (in pairs, three levels), then the block's
// sum added into the running sum with its rounding error kept.
constexpr int64_t fold_block_rows = 8;
// The shortest row: a grid of small q is folded over a multiple of q, so
// that the pass's loop runs over whole vectors, and the multiple's sums are
// added up into q at the end.
constexpr int64_t fold_min_period = 64;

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

int64_t period_of(int64_t q) {
    return q >= fold_min_period ? q : q * ((fold_min_period + q - 1) / q);
}

inline void add_kept(double &hi, double &lo, double b) {
    const double s = hi + b;
    const double bb = s - hi;
    lo += (hi - (s - bb)) + (b - bb);
    hi = s;
}

// hi[c] + lo[c] = sum over the rows of x[c + row P], c < P, for n samples
// of x (the last row cut short; those past n count as 0). S is double or
// float: a float sample is a double exactly.
template <class S>
void fold_pass(const S *x, int64_t n, int64_t P, double *hi, double *lo) {
    memset(hi, 0, size_t(P) * sizeof(double));
    memset(lo, 0, size_t(P) * sizeof(double));
    const int64_t rows = n / P;
    int64_t row = 0;
    for (; row + fold_block_rows <= rows; row += fold_block_rows) {
        const S *r0 = x + row * P, *r1 = r0 + P, *r2 = r1 + P, *r3 = r2 + P, *r4 = r3 + P,
                *r5 = r4 + P, *r6 = r5 + P, *r7 = r6 + P;
        for (int64_t c = 0; c < P; ++c) {
            const double a = (double(r0[c]) + double(r1[c])) + (double(r2[c]) + double(r3[c]));
            const double b = (double(r4[c]) + double(r5[c])) + (double(r6[c]) + double(r7[c]));
            add_kept(hi[c], lo[c], a + b);
        }
    }
    for (; row < rows; ++row) {
        const S *r = x + row * P;
        for (int64_t c = 0; c < P; ++c) add_kept(hi[c], lo[c], double(r[c]));
    }
    const S *r = x + rows * P;
    for (int64_t c = 0; c < n - rows * P; ++c) add_kept(hi[c], lo[c], double(r[c]));
}

// The sums of q from the row's sums at r, r + q, ... (every `step` doubles
// from `first`: 1 and 0 for a real signal, 2 and 0 or 1 for the parts of a
// complex one), less their mean: g[r] = sum_r - c, c the double nearest the
// mean, rounded once from the compensated sums. Returns the sum of all of
// them, the DFT's value at 0. Taking out the mean leaves the FFT values of
// the size of the signal's variation to round, not of its mean: a signal
// of mean 1/2 (as the programs') rounds sums of L / (2 q) each, and bins
// other than 0, which hold about sqrt(L), would lose digits to them.
double gather(double *hi, double *lo, int64_t q, int64_t P, int64_t step, int64_t first,
              double *g) {
    double total = 0, total_lo = 0;
    for (int64_t r = 0; r < q; ++r) {
        double s = hi[r * step + first], e = lo[r * step + first];
        for (int64_t k = r + q; k < P; k += q) {
            add_kept(s, e, hi[k * step + first]);
            e += lo[k * step + first];
        }
        hi[r * step + first] = s;
        lo[r * step + first] = e;
        add_kept(total, total_lo, s);
        total_lo += e;
    }
    const double sum = total + total_lo, c = sum / double(q);
    for (int64_t r = 0; r < q; ++r) {
        double s = hi[r * step + first], e = lo[r * step + first];
        add_kept(s, e, -c);
        g[r] = s + e;
    }
    return sum;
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
    const scratch_layout lay = layout_of(q, period_of(q));
    auto *fold = static_cast<grid_fold *>(alloc_table(sizeof(grid_fold)));
    auto *kept = static_cast<int64_t *>(alloc_table(count * int64_t(sizeof(int64_t))));
    auto *scratch = static_cast<double *>(alloc_table(lay.doubles * int64_t(sizeof(double))));
    if (fold == nullptr || kept == nullptr || scratch == nullptr) {
        zarnix_free(fold);
        zarnix_free(kept);
        zarnix_free(scratch);
        errno = ENOMEM;
        return nullptr;
    }
    if (count > 0) memcpy(kept, bins, size_t(count) * sizeof(int64_t));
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
    if (fft == nullptr) {
        zarnix_free(fold);
        zarnix_free(kept);
        zarnix_free(scratch);
        errno = ENOMEM;
        return nullptr;
    }
    fold->q = q;
    fold->L = L;
    fold->period = period_of(q);
    fold->count = count;
    fold->bins = kept;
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
    for (int64_t w = 0; w < W; ++w) {
        const S *x = reinterpret_cast<const S *>(in + w * fold->L);
        fold_pass(x, parts * fold->L, parts * P, hi, lo);
        // The sums less their mean; bin 0 is the whole sum.
        const double sum_r = gather(hi, lo, q, P, parts, 0, gr);
        fftw_execute_dft_r2c(fold->fft, gr, hr);
        hr[0][0] = sum_r;
        hr[0][1] = 0;
        out_of<T> *o = out + w * fold->count;
        if constexpr (parts == 1) {
            for (int64_t i = 0; i < fold->count; ++i) {
                const complex_d v = spectrum_at(hr, q, fold->bins[i]);
                store(o + i, v.re, v.im);
            }
        } else {
            const double sum_i = gather(hi, lo, q, P, 2, 1, gi);
            fftw_execute_dft_r2c(fold->fft, gi, hs);
            hs[0][0] = sum_i;
            hs[0][1] = 0;
            for (int64_t i = 0; i < fold->count; ++i) {
                const complex_d a = spectrum_at(hr, q, fold->bins[i]);
                const complex_d b = spectrum_at(hs, q, fold->bins[i]);
                store(o + i, a.re - b.im, a.im + b.re);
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
    zarnix_free(fold->scratch);
    zarnix_free(fold);
}

// Measured on one core (taskset, medians of 31 runs, warm caches): the
// pass takes 0.20 ns a sample of a real signal from q = 1 to 4096 at
// L = 2^20 (0.21 ms at q = 100; float 0.16 ms, complex 0.42 ms) and
// 0.23 ns at L = 4096; a run adds about 100 ns and 1 ns an output.
double grid_fold_cost(int64_t q, int64_t L, int64_t count) {
    if (q > 2147483647) return HUGE_VAL;  // no fold: beyond an FFT length
    const double per_run = 100, per_sample = 0.2, per_unit = 0.09, per_output = 1;
    return per_run + per_sample * double(L) + per_unit * double(q) * fft_units(q) +
           per_output * double(count);
}

int64_t grid_fold_bytes(int64_t q, int64_t count) {
    const scratch_layout lay = layout_of(q, period_of(q));
    const int64_t scratch = checked_bytes(lay.doubles, sizeof(double));
    const int64_t bins = checked_bytes(count, sizeof(int64_t));
    if (lay.doubles < 0 || scratch < 0 || bins < 0 || scratch > INT64_MAX - bins - 256) return -1;
    return scratch + bins + int64_t(sizeof(grid_fold));
}

}  // namespace zarnix
