// Chirp Z-transform inside the library: the plan, its sizes and tables, the
// loops of a run as one kernel table per instruction set, and hooks for tests.
//
// c[k] = sum_{n<L} f[n] exp(-i n w_k), w_k = o + k d.
//
// Partitioned form. The signal is cut into superblocks of S = G B samples,
// each of G blocks of B samples. For the superblock that starts at n0,
//   c[k] = sum_s exp(-i n0 w_k) sum_{n'<S} f[n0 + n'] exp(-i n' w_k),
// and with n' k = (n'^2 + k^2 - (k - n')^2) / 2 the inner sum is
//   exp(-i d k^2 / 2) sum_{n'} (f[n0 + n'] A[n']) h[k - n'],
//   A[n'] = exp(-i (n' o + d n'^2 / 2)), h[m] = exp(i d m^2 / 2),
// the same tables for every superblock. Block j (n' = j B + m, m < B) is a
// correlation of its B premultiplied samples with the slice h[t - j B],
// -B < t < K, done as a circular one of a short length Nb >= B + K - 1. The
// plan holds the G slices' spectra; a run transforms each block, multiplies
// its spectrum by its slice's and sums them per superblock, then makes one
// inverse FFT per superblock and adds its first K values, times
//   V_s[k] = exp(-i (n0 w_k + d k^2 / 2)),
// into c. Two levels of sums keep every running sum short (G terms per
// spectrum value, one term per superblock per output), which keeps the
// rounding error near that of the classic form.
//
// A level u near the signal's mean (that of the superblock's first samples)
// is taken out of each superblock before its blocks are transformed and put
// back exactly: the superblock's inner sum is that of f - u plus
//   u exp(-i d k^2 / 2) Q[k],  Q[k] = exp(i d k^2 / 2) D_S(w_k),
//   D_S(w) = sum_{n'<S} exp(-i n' w) = exp(-i (S - 1) w / 2) sin(S w / 2) / sin(w / 2),
// for the superblock's S samples, from reduced phases. A mean otherwise
// makes large values where w_t = o + t d comes near 0 mod 2 pi for the
// outputs t of the correlation that are dropped (-B < t < 0) and in the
// spectra, and their rounding errors spread over the outputs kept: with
// samples in [0, 1] about twice the error of the same signal less its mean.
//
// Classic form: one block of the whole signal (B = L, G = 1) and N >= L + K - 1,
// Bluestein's two FFTs. A cost estimate picks the form and Nb.
//
// Direct form, for a few outputs (chzt_direct.cpp): each output's sum over
// the signal with phases from tables, compensated, no FFT.
//
// Folded form, of a grid plan whose grid repeats within the signal: every
// phase is a multiple of 1/q of a turn, so c[k] is the DFT of the q sums
// g[r] = sum_j f[r + j q] at bin (a + k b) mod q (grid_fold.h). The cost
// estimate weighs it against the other forms.
//
// Where each part lives: chzt_sizes.cpp (the form, the sizes and their cost),
// chzt_tables.cpp (the phase tables), chzt_run.cpp (a run over the blocks),
// chzt_portable.cpp and chzt_avx2.cpp (the kernels of each instruction set),
// chzt.cpp (plans of either precision made, described and destroyed, the
// choice of kernels, the double plans' entry points), chzt_single.cpp (the
// float plans' entry points).
//
// Float plans take the same forms, sizes and method on FFTW's float library
// (of one output, the FFT forms: float sums need no direct form): their
// tables are computed in double, as a double plan's, with a double FFT kept
// for the purpose, and each value rounded once to complex_s; a run is all
// float. One code makes, runs, describes and destroys the plans of both
// precisions, templated on the plan's complex value C (complex_d or
// complex_s).
#pragma once

#include <fftw3.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "checks.h"
#include "chzt_shape.h"
#include "cpu_features.h"
#include "dd.h"
#include "zarnix.h"

namespace zarnix {

struct chzt_sizes {
    bool partitioned;
    int64_t N;             // FFT length (Nb of the partitioned form)
    int64_t B;             // samples per block
    int64_t G;             // blocks per superblock
    int64_t J;             // blocks
    int64_t superblocks;   // ceil(J / G)
    int64_t premul_count;  // min(G B, L)
    int64_t slice_count;   // min(G, J)
    int64_t fft_stride;    // N rounded up to 4 values: 64-byte aligned rows
    bool direct;           // the direct form: no FFT, N = 0, G = 1
};

// The tables that depend on d and o, in one allocation, of a plan's values C.
template <class C>
struct chzt_tables_of {
    void *memory;
    C *premul;  // A[n'], n' < premul_count
    C *slices;  // slice_count spectra of h's slices, times 1/Nb, each chzt_row<C> long
    C *post;    // V_s[k]: superblocks rows of K
    C *level;   // Q[k] for a whole superblock, then for the last one: 2 rows of K
};
using chzt_tables = chzt_tables_of<complex_d>;
using chzt_tables_s = chzt_tables_of<complex_s>;

// A table row of values C: N rounded up to 64 bytes (the direct form's
// fft_stride is its own, the scratch of its sums).
template <class C>
int64_t chzt_row(const chzt_sizes &s) {
    constexpr int64_t per_line = 64 / int64_t(sizeof(C));
    if constexpr (sizeof(C) == sizeof(complex_d))
        return s.fft_stride;
    else
        return (s.N + per_line - 1) / per_line * per_line;
}

// The next block's samples and premultiply values, for the multiply loops
// to prefetch while the current block's spectrum is in cache: they are read
// from memory otherwise (the signal and A are too large for the level-2
// cache at long L), and the premultiply waits for them. Null f: no next block.
struct next_block {
    const double *f;
    const complex_d *a;
    int64_t n;
};

// The loops of a run, for one instruction set.
struct chzt_kernels {
    // x[i] = (f[i] - u) a[i]
    void (*premultiply)(const double *f, double u, const complex_d *a, complex_d *x, int64_t n);
    // the same for complex samples and a complex level u
    void (*premultiply_c)(const complex_d *f, complex_d u, const complex_d *a, complex_d *x,
                          int64_t n);
    // acc[i] *= h[i]
    void (*multiply)(complex_d *acc, const complex_d *h, int64_t n, const next_block &next);
    // acc[i] += s[i] h[i]
    void (*multiply_add)(complex_d *acc, const complex_d *s, const complex_d *h, int64_t n,
                         const next_block &next);
    // out[i] = y[i] v[i] (add: out[i] += y[i] v[i])
    void (*postmultiply)(complex_d *out, const complex_d *y, const complex_d *v, int64_t n,
                         bool add);
};

// Each set's kernels, defined in its own file (chzt_portable.cpp for the
// baseline, chzt_avx2.cpp on x86-64). The AVX2 set also comes without its
// prefetch of the next block, for the benchmark to time what it gains.
extern const chzt_kernels chzt_kernels_baseline;
extern const chzt_kernels chzt_kernels_avx2;
extern const chzt_kernels chzt_kernels_avx2_no_prefetch;

// The baseline's postmultiply and complex premultiply, which the AVX2 set
// uses too.
void chzt_postmultiply_baseline(complex_d *out, const complex_d *y, const complex_d *v, int64_t n,
                                bool add);
void chzt_premultiply_c_baseline(const complex_d *f, complex_d u, const complex_d *a, complex_d *x,
                                 int64_t n);

// The loops of a float run, one set per instruction set
// (chzt_single-inl.h compiled by chzt_portable.cpp and chzt_avx2.cpp).
struct chzt_kernels_s {
    void (*premultiply)(const float *f, float u, const complex_s *a, complex_s *x, int64_t n);
    void (*premultiply_c)(const complex_s *f, complex_s u, const complex_s *a, complex_s *x,
                          int64_t n);
    void (*multiply)(complex_s *acc, const complex_s *h, int64_t n);
    void (*multiply_add)(complex_s *acc, const complex_s *s, const complex_s *h, int64_t n);
    void (*postmultiply)(complex_s *out, const complex_s *y, const complex_s *v, int64_t n,
                         bool add);
};
extern const chzt_kernels_s chzt_kernels_single_baseline;
extern const chzt_kernels_s chzt_kernels_single_avx2;

// What differs between the precisions: a plan of values C runs loops
// chzt_kernels_of<C> and FFTs chzt_fft_of<C>.
template <class C>
using chzt_kernels_of =
    std::conditional_t<std::is_same_v<C, complex_d>, chzt_kernels, chzt_kernels_s>;
template <class C>
using chzt_fft_of = std::conditional_t<std::is_same_v<C, complex_d>, fftw_plan, fftwf_plan>;

// The kernels of set `id` for plans of values C, or null when they are not
// built in or the processor lacks the set.
template <class C = complex_d>
const chzt_kernels_of<C> *chzt_kernels_for(isa_id id);
// The set the public calls use: the widest that is built in and that the
// processor has.
isa_id chzt_best_isa();

// ---- Sizes (chzt_sizes.cpp) -------------------------------------------------

// The classic form's sizes, or false when its N cannot be planned.
// fft_length is the interface's option: 0 powers of two, 1 7-smooth sizes.
bool chzt_classic_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s);
// The partitioned form's sizes for FFT length Nb (group 0: the rule's).
bool chzt_partitioned_sizes(int64_t L, int64_t K, int64_t Nb, int64_t group, chzt_sizes *s);
// The form and sizes of least estimated work. False, errno EOVERFLOW, when
// neither form can be planned.
bool chzt_choose_sizes(int64_t L, int64_t K, int fft_length, chzt_sizes *s);
// The estimated time of a run on one real signal of a plan of values C, L
// samples and K outputs taking sizes s, in nanoseconds (to weigh the forms
// against a grid plan's fold).
template <class C>
double chzt_estimated_ns(const chzt_sizes &s, int64_t L, int64_t K);
// Bytes of the tables of values C, or -1 when they overflow.
template <class C>
int64_t chzt_table_bytes(const chzt_sizes &s, int64_t K);
// Bytes of a run's scratch: the padded block, the superblock's spectrum,
// and a block's spectrum or the superblock's correlation, three rows of
// values C (the direct form: its sums); -1 when they overflow.
template <class C>
int64_t chzt_run_bytes(const chzt_sizes &s);

// ---- The direct form (chzt_direct.cpp) --------------------------------------

// The most outputs a plan sums directly: one costs 0.4 to 0.8 times the FFT
// forms with AVX2, two up to 1.3 times at short signals (bench_chzt's
// BM_direct_vs_fft).
constexpr int64_t chzt_direct_max_outputs = 1;
// The direct form's sizes: blocks of B samples, J of them, K (B + J) table
// values in the other forms' layout (T as the premultiply values, K rows of
// B; E as the postmultiply rows, J superblocks of one block). False for K
// beyond chzt_direct_max_outputs.
bool chzt_direct_sizes(int64_t L, int64_t K, chzt_sizes *s);

}  // namespace zarnix

namespace zarnix {

// Tables for reals other than the plan's, kept in the plan for the next run
// with the same reals. Under the library's lock for them (chzt_other.h):
// users counts the runs reading them; tables the plan no longer keeps are
// freed by their last user.
template <class C>
struct chzt_other_tables {
    double d;
    double o;
    chzt_tables_of<C> tables;
    int64_t users;
};

struct grid_fold;

// A grid plan's start a / q and step b / q of a turn; q 0 in a plan of reals.
struct chzt_grid {
    int64_t q;
    int64_t a;
    int64_t b;
};

// A plan of values C (the public plan types are these two, named).
template <class C>
struct chzt_plan_fields {
    int64_t K;
    int64_t L;
    double d;  // the plan's reals: a grid plan's, the doubles nearest its
    double o;  // step and start (the only reals its runs take)
    chzt_grid grid;
    chzt_sizes sizes;  // N = 0 when L or K is 0: no FFT then
    chzt_tables_of<C> tables;
    const chzt_kernels_of<C> *kernels;
    chzt_fft_of<C> forward;   // out of place
    chzt_fft_of<C> backward;  // out of place, may overwrite its input
    // The double forward FFT the tables are computed with: a double plan's
    // forward one, a float plan's own.
    fftw_plan tables_fft;
    // The last other reals' tables, null before the first run with other
    // reals, and how many times such tables were built; both under the lock.
    chzt_other_tables<C> *other;
    int64_t other_builds;
    // A run's scratch, kept for the next run (chzt_scratch.h); null while a
    // run holds it, and in a plan of no FFT.
    void *scratch;
    // A folded grid plan's fold (grid_fold.h), in place of sizes and tables;
    // null otherwise.
    grid_fold *fold;
};

}  // namespace zarnix

struct zarnix_chzt_plan : zarnix::chzt_plan_fields<complex_d> {};
struct zarnix_chzt_plan_s : zarnix::chzt_plan_fields<complex_s> {};

namespace zarnix {

// The plan type of values C.
template <class C>
using chzt_plan =
    std::conditional_t<std::is_same_v<C, complex_d>, zarnix_chzt_plan, zarnix_chzt_plan_s>;

// ---- Phases (chzt_tables.cpp) -----------------------------------------------

// Where a plan's table phases come from. Each phase is an integer combination
// co o + cd2 d / 2 (n o + n^2 d / 2, m^2 d / 2, ...). Of reals, d and o are
// reduced modulo 2 pi exactly, the combination is formed and reduced again in
// double-double. Of a grid, o = 2 pi a / q and d = 2 pi b / q: the phase is
// pi r / q with r = 2 co a + cd2 b reduced modulo 2 q in integers (128-bit
// products), and its sine and cosine are those of that exact fraction of a
// turn.
struct chzt_phases {
    int64_t q;   // the grid's q; 0: reals
    dd d, o;     // reals: d and o reduced
    uint64_t a;  // grid: a mod q
    uint64_t b;  // grid: b mod 2 q (one integer b for every table, so the
                 // chirp's halves agree)
};
chzt_phases chzt_real_phases(double d, double o);
chzt_phases chzt_grid_phases(int64_t a, int64_t b, int64_t q);
// exp(i (co o + cd2 d / 2)), for 0 <= co, cd2 < 2^63.
complex_d chzt_unit_phase(const chzt_phases &p, int64_t co, int64_t cd2);
// exp(i m2 d / 2), for 0 <= m2 < 2^63: the chirp.
complex_d chzt_unit_chirp(const chzt_phases &p, int64_t m2);
// The level table's Q[k] for a superblock of S samples:
//   exp(i (d k^2 / 2 - (S - 1) w_k / 2)) sin(S w_k / 2) / sin(w_k / 2).
complex_d chzt_level_value(const chzt_phases &p, int64_t k, int64_t S);
// out[m] = exp(-i m step w_k) for m < count (the direct form's tables).
void chzt_output_multiples(const chzt_phases &p, int64_t k, int64_t step, int64_t count,
                           complex_d *out);
// exp(i pi r / q) for 0 <= r < 2 q, q > 0, from the exact fraction r / (2 q)
// of a turn, within about an ulp.
complex_d unit_half_turns(uint64_t r, int64_t q);
// The double nearest 2 pi r / q, for |r| <= q / 2 (a grid plan's reals).
double turns_to_radians(int64_t r, int64_t q);

// ---- Tables (chzt_tables.cpp) -----------------------------------------------

template <class C>
bool chzt_alloc_tables(const chzt_sizes &s, int64_t K, chzt_tables_of<C> *t);
template <class C>
void chzt_free_tables(const chzt_tables_of<C> *t);
// Fills the tables for the phases ph, each value computed in double (a float
// plan's rounded once), with the plan's tables_fft; work holds N double
// values, a float plan's two rows of fft_stride, 64-byte aligned.
template <class C>
void chzt_fill_tables(const chzt_plan<C> *p, const chzt_phases &ph, const chzt_tables_of<C> *t,
                      complex_d *work);

// The direct form's tables (chzt_fill_tables calls it).
void chzt_fill_direct_tables(const zarnix_chzt_plan *p, const chzt_phases &ph,
                             const chzt_tables *t);

// ---- A run (chzt_run.cpp) ---------------------------------------------------

// W signals of L samples T (real or complex, of the plan's precision) into W
// blocks of K values with tables t; scratch holds chzt_run_bytes, 64-byte
// aligned. The transform is linear in f, so complex signals differ only in
// the premultiply.
template <class C, class T>
void chzt_run_signals(const chzt_plan<C> *p, const chzt_tables_of<C> *t, const T *in, int64_t W,
                      C *out, C *scratch);
// The direct form's runs (chzt_run_signals calls them).
void chzt_run_direct(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in, int64_t W,
                     complex_d *out, complex_d *scratch);
void chzt_run_direct(const zarnix_chzt_plan *p, const chzt_tables *t, const complex_d *in,
                     int64_t W, complex_d *out, complex_d *scratch);
// The same sums compiled for AVX2 (chzt_direct_avx2.cpp), which those call.
void chzt_run_direct_avx2(const zarnix_chzt_plan *p, const chzt_tables *t, const double *in,
                          int64_t W, complex_d *out, complex_d *scratch);
void chzt_run_direct_avx2(const zarnix_chzt_plan *p, const chzt_tables *t, const complex_d *in,
                          int64_t W, complex_d *out, complex_d *scratch);

// ---- Plans of either precision (chzt.cpp) -----------------------------------

// A plan of values C; the arguments as zarnix_create_chzt_plan_sized's, the
// kernels of set `id` (a float plan takes no direct form: block_fft 0 is the
// estimate's choice, -2 is refused). Null with errno set when it cannot be
// made; EINVAL when the set's kernels are not available, as
// chzt_kernels_for.
template <class C>
chzt_plan<C> *chzt_create_plan(int64_t K, int64_t L, double d, double o, int effort, int fft_length,
                               int64_t block_fft, int64_t group, isa_id id);
// A grid plan of values C: the same, for start a / q and step b / q of a
// turn (q <= 0: EINVAL); block_fft -4 takes the folded form.
template <class C>
chzt_plan<C> *chzt_create_grid_plan(int64_t K, int64_t L, int64_t a, int64_t b, int64_t q,
                                    int effort, int fft_length, int64_t block_fft, int64_t group,
                                    isa_id id);
// A run on W signals of samples T: the public run's return value.
template <class C, class T>
int chzt_run_plan(chzt_plan<C> *plan, const T *in, int64_t W, double d, double o, C *out);
template <class C>
int chzt_destroy_plan(chzt_plan<C> *plan);
template <class C>
int chzt_describe_plan(chzt_plan<C> *plan, zarnix_chzt_shape *shape);

// ---- Hooks (chzt.cpp) -------------------------------------------------------

// zarnix_create_chzt_plan_sized with the instruction set given (tests and
// benchmarks); null with errno EINVAL when the set's kernels are not
// available, as chzt_kernels_for.
chzt_plan_d chzt_create_plan_isa(int64_t K, int64_t L, double d, double o, int effort,
                                 int fft_length, int64_t block_fft, int64_t group, isa_id id);

// The checks a run of either precision makes on its arguments, for a plan of
// L samples and K outputs whose outputs are value_bytes each: -1 for invalid
// ones (errno EINVAL, or EOVERFLOW for W signals or W K outputs beyond 64
// bits), 0 when there is nothing to transform (an empty signal's outputs
// zeroed), 1 to go on.
template <class In>
int chzt_run_arguments(int64_t L, int64_t K, const In *in, int64_t W, double d, double o, void *out,
                       size_t value_bytes) {
    if (W < 0 || !std::isfinite(d) || !std::isfinite(o)) return refuse(EINVAL);
    if (W == 0 || K == 0) return 0;
    if (out == nullptr || (L > 0 && in == nullptr)) return refuse(EINVAL);
    if (!runs_fit(W, L, sizeof(In)) || !runs_fit(W, K, int64_t(value_bytes)))
        return refuse(EOVERFLOW);
    if (L == 0) {
        memset(out, 0, size_t(W) * size_t(K) * value_bytes);
        return 0;
    }
    return 1;
}

}  // namespace zarnix
