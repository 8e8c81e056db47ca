// Goertzel transforms inside the library: what the kernels of each
// instruction set share with the driver in gga.cpp, and hooks for tests.
//
// The transform of a signal x of L samples at a point p (a frequency in
// cycles per sample) is c = sum_{n<L} x[n] exp(-2 pi i p n); W signals and M
// points give W M values. How the work is cut up, in the terms used here:
//
//   lane      one element of a vector register. A lane runs a Goertzel
//             recurrence of its own and keeps its own sum.
//   stride R  a lane reads every R-th sample: samples k R + r, k = 0, 1, ...
//             Over them exp(-2 pi i p n) turns by frac(p R) a step, the lane
//             frequency its recurrence runs at.
//   residue   r in [0, R), the first sample a lane reads.
//   many      points enough to fill nv_min vectors: R = 1, a lane is a point
//             and reads every sample. "Many" is the one name for R = 1.
//   few       fewer points: R > 1, each point takes Q whole vectors, so
//             R = Q times the vector width lanes of residues 0 .. R - 1, and
//             the point's value is the sum of its R lanes' sums. Or R = Q
//             times the width less one (odd stride): the last lane reads
//             residue 0 a step late and its sum is dropped. Chosen when
//             fewer points then run near lane frequency 0 from an alias
//             (as every point near 1/2 does at an even stride): there the
//             signal's mean fills every lane, and the lanes' large sums
//             cancel when added up, losing digits.
//   class     the recurrence a point runs at stride R: the plain one
//             (s = x + 2 cos t s1 - s2, t = 2 pi frac(p R), two operations a
//             step) where |frac(p R)| lies in [gga_plain_lo, 1/2 -
//             gga_plain_lo], else Reinsch's (three operations a step), which
//             stays accurate near 0 and 1/2, where the plain one loses
//             accuracy as sin t goes to 0. With few points, a group with
//             Reinsch lanes near lane frequency 0 or 1/2 keeps their
//             running sums in two parts (two_part_lo in gga.cpp, gk_step
//             in gga_kernel-inl.h).
//   slot      an entry of a group's table: a lane (many) or a point whose R
//             lanes all read it (few). It holds a point's index, or -1 for
//             padding (run at frequency 0, its result dropped).
//   unit      what a group takes whole: a vector of slots (many) or a point
//             and its Q vectors (few).
//   chunk     up to 512 consecutive points, dealt together; the direct call
//             then needs scratch for one chunk only, on the stack.
//   dealing   a chunk's points put into slots, the plain ones first, then
//             Reinsch's (with many points each class padded to whole
//             vectors), and the units spread over as few groups as nv_max
//             allows, as evenly as possible.
//   group     up to nv_max vectors that one kernel call runs together over a
//             signal, the first ns plain, the other nr Reinsch's (ns and
//             nr always count vectors, never slots). Its table
//             (gga_row) holds the constants of its slots.
//   block     gga_block recurrence steps, restarted from zero; a block's
//             result U is worth exp(-2 pi i p n) U, n the first sample
//             after it.
//   run       up to gga_exact_every blocks whose results are gathered by
//             Horner's rule, A = A exp(2 pi i p B R) + U (B = gga_block),
//             and turned once by the exact phase of the run's last block
//             into the lane's sum. A last, partial block is a run of its own.
//   block phase  exp(2 pi i p B R): the turn from one block to the next.
//   piece     consecutive samples of a complex signal, whole runs of
//             blocks, that every group runs over (both parts) before the
//             next piece: the lanes' sums go on from one piece to the next
//             (see gga_isa::run), and the piece stays in the core's cache
//             meanwhile, so that the signal is read from memory once.
//
// Example, AVX2 (width 4, nv_max = 6, nv_min = 3), L = 1024:
//   3 points 0.1, 0.2, 0.5: one vector's worth, fewer than 3: few. Q = 6 / 3
//   = 2 vectors a point, R = 8, 3 points a group. frac(8 p) is -0.2, -0.4, 0:
//   two plain, one Reinsch's. One chunk, one group: slots (0, 1, 2), ns = 4,
//   nr = 2; vectors 2 i and 2 i + 1 hold slot i's 8 lanes, lane r reading
//   samples 8 k + r, 128 steps in all (one block, so no block phase).
//   100 points i / 100 + 0.1 (the programs'): 25 vectors, many, R = 1. 86
//   are plain, 14 (0.47 .. 0.53, 0.97 .. 1.03) Reinsch's: 88 + 16 slots with
//   padding, 26 vectors, dealt as 6, 5, 5, 5, 5 vectors into 5 groups. The
//   first four hold plain points only; the last holds points 1.08 and 1.09,
//   two padding slots, then the 14 Reinsch points and two padding slots: ns =
//   1, nr = 4. A lane runs 1024 steps, in 4 blocks.
#pragma once

#include <cstdint>

#include "cpu_features.h"
#include "zarnix.h"

namespace zarnix {

// Recurrence steps per block: the error of the recurrence grows with the
// block length, the cost of closing a block shrinks with it. (Blocks of 128
// steps took the error of 100 points on zero-mean signals from 1.6e-15 to
// 1.1e-15 at L = 1024, for 4 to 6% more time a run.)
constexpr int64_t gga_block = 256;
// Blocks of a run (see run above): one phase computed exactly a run, one
// complex product with the block phase a block.
constexpr int64_t gga_exact_every = 8;
// Lanes of one group at most, and the stride of its table rows: seven
// AVX-512 vectors of floats (112 lanes), whose chains of dependent
// operations a group of four (64 lanes) left too few to hide (float 1.27
// times as fast as double at L = 2^14 and 100 points, against 1.73).
constexpr int gga_max_lanes = 128;
// Vectors in one group at most, over every instruction set.
constexpr int gga_max_vectors = 8;

// Rows of a group's table, each gga_max_lanes doubles, 64-byte aligned.
// Many points: entry i belongs to slot i, lane i. Few: to slot i, the point
// whose R lanes share it. In the tables of float signals the coefficient
// rows (gga_row_coef and gga_row_coef_more on) hold floats, rounded once.
// Steps of a block take their coefficient from a cycle of this many values
// (see gga_row_coef_more).
constexpr int gga_coef_period = 8;
enum gga_row {
    gga_row_f,     // the point reduced to [-1/2, 1/2]
    gga_row_coef,  // plain: 2 cos t; Reinsch: lam = -4 sin^2(pi q), each rounded once
    gga_row_sn,    // plain: sin t; Reinsch: sin(2 pi q)
    gga_row_aux,   // plain: cos t; Reinsch: -1 when the input is negated at odd steps, else 1
    gga_row_qr,    // the block phase exp(2 pi i p B R), real and imaginary part
    gga_row_qi,
    // The coefficients of the steps j = 1 .. gga_coef_period - 1 of every
    // gga_coef_period of a block (step 0 takes gga_row_coef): the exact
    // coefficient's rounding error carried from one to the next, so that
    // their mean is within 1/16 ulp of it (ulps of float for float signals). The recurrence's angle
    // then follows the mean, which one rounded coefficient misses by up to 1/2 ulp, an error that
    // grows over a block's steps (see gk_point_consts).
    gga_row_coef_more,
    gga_rows = gga_row_coef_more + gga_coef_period - 1
};
// t = 2 pi frac(p R) is the lane angle and q = frac(p R) folded into
// [-1/4, 1/4] by adding 1/2 when needed (then the input is negated at odd
// steps instead). The plain recurrence is used only for |frac(p R)| in
// [gga_plain_lo, 1/2 - gga_plain_lo].
constexpr double gga_plain_lo = 0.04;

// Float signals run their recurrences in float, on a cycle of float
// coefficients whose mean is the exact one (one rounded coefficient shifts
// a lane's frequency by about 2^-24 cot t (plain) or 2^-24 tan(pi q)
// (Reinsch's) radians a step, an error that grows with the block length:
// 4.0e-6 at 100 points and L = 2^14 on a signal of mean 0, against 9e-7
// with the cycle). Shorter blocks cut what is left, the states' rounding
// (blocks of 128 steps: 5.2e-7), but cost 10 to 18% of a float run. On
// signals with a mean, as the programs', the error is near 1e-8.
constexpr int64_t gga_block_s = 256;
constexpr double gga_plain_lo_s = 0.04;

// Whether a run of L > 0 samples at stride R reads the rows of the block
// phase: only full blocks that are not exact do, the first of them being
// block 1, so runs of fewer than two blocks of steps need none (their
// tables then skip that sine and cosine).
static_assert(gga_exact_every >= 2, "block 1 is the first that is not exact");
inline bool gga_uses_block_phase(int64_t L, int64_t R, int64_t block) {
    return L > (2 * block - 1) * R;
}

// One instruction set's kernels for one sample type: double signals (run)
// or float signals (run_s); the tables are doubles either way.
struct gga_isa {
    const char *name;
    int width;      // samples per vector
    int nv_max;     // vectors in one group at most
    int nv_min;     // with fewer vectors of points than this, points are few
    int64_t block;  // recurrence steps per block
    // Bit i of bits[i / 64] set when point i of n <= 512 runs the plain
    // recurrence at stride R (see class above).
    void (*classify)(const double *points, int64_t n, int64_t R, uint64_t *bits);
    // The table of n <= gga_max_lanes slots for stride R, slot i taking the
    // point points[slots[i]] (padding when -1), and up to a whole vector of
    // padding past n: each slot gets the constants of its class, found as
    // classify finds it. The rows of the block phase are filled only when
    // block_phase is set (see gga_uses_block_phase).
    void (*point_consts)(const double *points, const int64_t *slots, int n, int64_t R,
                         bool block_phase, double *table);
    // Runs ns plain and nr Reinsch vectors of lanes of `table` over L > 0
    // samples x, `stride` apart: 1, or 2 for one part of a complex signal
    // read in place (many points only, R = 1). They are samples n0 .. n0 +
    // L - 1 of a signal; acc gets the lanes' sums in rows of gga_max_lanes:
    // real and imaginary high parts, then the low parts. With n0 > 0 the
    // sums go on from those in acc, of samples 0 .. n0 - 1, n0 a multiple
    // of gga_exact_every * block * R (a run's first sample): the blocks and
    // runs, and so the sums' bits, are those of one call over all the
    // samples. `two` (few points only): Reinsch's steps keep their running
    // sums in two parts (see gk_step).
    void (*run)(const double *table, int ns, int nr, int64_t R, const double *x, int stride,
                int64_t n0, int64_t L, bool two, double *acc);
    void (*run_s)(const double *table, int ns, int nr, int64_t R, const float *x, int stride,
                  int64_t n0, int64_t L, bool two, double *acc);
};

// Each set's kernels, defined in its own file (gga_portable.cpp for the
// baseline, gga_avx2.cpp, gga_avx512.cpp on x86-64).
extern const gga_isa gga_kernels_baseline;
extern const gga_isa gga_kernels_avx2;
extern const gga_isa gga_kernels_avx512;
extern const gga_isa gga_kernels_baseline_s;
extern const gga_isa gga_kernels_avx2_s;
extern const gga_isa gga_kernels_avx512_s;

// The kernels of set `id` for double signals (gga_kernels) and float ones
// (gga_kernels_s), or null when they are not built in or the processor
// lacks the set.
const gga_isa *gga_kernels(isa_id id);
const gga_isa *gga_kernels_s(isa_id id);
// The set the public calls use: the widest that is built in and that the
// processor has.
isa_id gga_best_isa();

// The kernels found no kernel for a group of ns plain and nr Reinsch
// vectors: an internal error, the process ends (zarnix::fatal_error). Out
// of line in gga.cpp, compiled for the baseline.
[[noreturn]] void gga_no_kernel(const char *set, int ns, int nr);

// The public calls with the instruction set given (tests and benchmarks);
// null or -1 when the set's kernels are not available, as gga_kernels.
gga_plan_d gga_create_plan_isa(const double *points, int64_t M, int64_t L, isa_id id);
int gga_direct_isa(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                   complex_d *out, isa_id id);
gga_plan_s gga_create_plan_isa_s(const double *points, int64_t M, int64_t L, isa_id id);
int gga_direct_isa_s(const float *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_s *out, isa_id id);
int gga_direct_isa_cd(const complex_d *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_d *out, isa_id id);
int gga_direct_isa_cs(const complex_s *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_s *out, isa_id id);

}  // namespace zarnix
