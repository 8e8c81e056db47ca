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
//             (see gga_run_d), and the piece stays in the core's cache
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

// The grid of kernels: a split is the ns plain and nr Reinsch vectors of
// a group and the kind of its steps. Many points (R = 1) read one sample a
// step, the distance between samples given at run time (1, or 2 for one
// part of a complex signal read in place); few points (R > 1) read R
// contiguous samples a step, their Reinsch steps in one part or (few_two)
// in two (see gk_step).
enum gga_kind { gga_many, gga_few, gga_few_two, gga_kinds };

// The shape of one set's kernels for one sample type: samples a vector,
// vectors a group at most, and the vectors of points from which points are
// many (see the terms above).
struct gga_shape {
    int width;
    int nv_max;
    int nv_min;
};

// Every set and sample type, in one table: [isa_id][0 double, 1 float].
// The baseline is SSE2 on x86-64, else one plain double a vector.
//   AVX2: fewer vectors of double points than 3 are few points: from 9
//   points on, each is a lane (BM_plan_isa at L = 2^16: 16 and 20 points
//   take 0.41 to 0.50 of the time they take as few, 12 points the same, 8
//   points 1.03 as lanes).
//   AVX-512: seven vectors keep d, s, lam and sg in 28 of the 32 registers.
//   Fewer vectors of double points than 2 are few: few points beyond a
//   vector's worth take one vector each at stride 8 and run slower than the
//   same points as lanes (BM_plan_isa at L = 2^16: 16 to 32 points 0.38 to
//   0.64 of the time taken as few; 12 points 1.2). Float points: fewer than
//   4 vectors (at most 48 points: few points are classified in one word).
//   Elsewhere points are many from a full group of vectors on.
#if defined(__SSE2__) || defined(_M_X64)
constexpr int gga_baseline_width = 2;
#else
constexpr int gga_baseline_width = 1;
#endif
constexpr gga_shape gga_shapes[isa_count][2] = {
    {{gga_baseline_width, 6, 6}, {gga_baseline_width == 2 ? 4 : 1, 6, 6}},
    {{4, 6, 3}, {8, 6, 6}},
    {{8, 7, 2}, {16, 7, 4}},
};

// Few points (see layout_for in gga.cpp): Q vectors a point at stride R,
// per_group points a group. Points fewer than nv_max take nv_max / M
// vectors each, R = Q times the width; `odd` gives the odd stride one lane
// shorter that layout_for may take instead (at least 3), over the vectors
// it needs; q_max 0 when it needs more than a group.
struct gga_few_layout {
    int64_t R;
    int64_t Q;
    int64_t per_group;
};
constexpr gga_few_layout gga_few_even(int64_t M, const gga_shape &s) {
    const int64_t Q = M > 0 && M <= s.nv_max ? s.nv_max / M : 1;
    return {Q * s.width, Q, s.nv_max / Q};
}
constexpr gga_few_layout gga_few_odd(const gga_few_layout &even, const gga_shape &s) {
    const int64_t R = even.R - 1 < 3 ? 3 : even.R - 1;
    const int64_t Q = (R + s.width - 1) / s.width;
    return {R, Q, Q > s.nv_max ? 0 : s.nv_max / Q};
}
// Whether M points are many: they fill nv_min vectors.
constexpr bool gga_many_points(int64_t M, const gga_shape &s) {
    return M / s.width + (M % s.width != 0 ? 1 : 0) >= s.nv_min;
}
// Units of group g when `units` are dealt into ng groups, as evenly as can be.
constexpr int64_t gga_group_units(int64_t units, int64_t ng, int64_t g) {
    return units / ng + (g < units % ng ? 1 : 0);
}

// The splits the dealing makes, for a set's shape: bit ns of ns[kind][nv]
// is set when a group of nv vectors, ns plain, takes kind; first[kind][nv]
// is the index of its first kernel, count the kernels in all. Many points:
// every split of 1 to nv_max vectors (the last chunk of points can be any
// size). Few: the groups of every count of few points, at each stride
// layout_for can take, with any count of plain points (ns a multiple of
// Q), as few_two too when a Reinsch point is in the group.
struct gga_grid {
    uint16_t ns[gga_kinds][gga_max_vectors + 1];
    int16_t first[gga_kinds][gga_max_vectors + 1];
    int count;
};
constexpr gga_grid gga_grid_of(const gga_shape &s) {
    gga_grid g{};
    for (int nv = 1; nv <= s.nv_max; ++nv) g.ns[gga_many][nv] = uint16_t((1u << (nv + 1)) - 1);
    for (int64_t M = 1; !gga_many_points(M, s); ++M) {
        const gga_few_layout even = gga_few_even(M, s);
        const gga_few_layout layouts[2] = {even, gga_few_odd(even, s)};
        for (int which = 0; which < 2; ++which) {
            const gga_few_layout &lay = layouts[which];
            if (lay.per_group == 0 || (which == 1 && even.R % 2 != 0)) continue;
            const int64_t ng = (M + lay.per_group - 1) / lay.per_group;
            for (int64_t k = 0; k < ng; ++k) {
                const int64_t nu = gga_group_units(M, ng, k), nv = nu * lay.Q;
                for (int64_t np = 0; np <= nu; ++np) {
                    const uint16_t bit = uint16_t(1u << (np * lay.Q));
                    g.ns[lay.R == 1 ? gga_many : gga_few][nv] |= bit;
                    if (lay.R > 1 && np < nu) g.ns[gga_few_two][nv] |= bit;
                }
            }
        }
    }
    for (int kind = 0; kind < gga_kinds; ++kind)
        for (int nv = 0; nv <= gga_max_vectors; ++nv) {
            g.first[kind][nv] = int16_t(g.count);
            g.count += __builtin_popcount(g.ns[kind][nv]);
        }
    return g;
}

// The index of the kernel of split (kind, ns, nr) in the grid, or -1.
constexpr int gga_kernel_index(const gga_grid &g, int kind, int ns, int nr) {
    const int nv = ns + nr;
    if (kind < 0 || kind >= gga_kinds || ns < 0 || nr < 0 || nv > gga_max_vectors ||
        (g.ns[kind][nv] >> ns & 1u) == 0)
        return -1;
    return g.first[kind][nv] + __builtin_popcount(g.ns[kind][nv] & ((1u << ns) - 1));
}

// A kernel: the group's vectors of lanes of `table` over L > 0 samples x.
// Many points (R = 1) read one sample a step, `stride` apart: 1, or 2 for
// one part of a complex signal read in place; few points (R > 1) read
// contiguous samples (stride 1). They are samples n0 .. n0 + L - 1 of a
// signal; acc gets the lanes' sums in rows of gga_max_lanes: real and
// imaginary high parts, then the low parts. With n0 > 0 the sums go on from
// those in acc, of samples 0 .. n0 - 1, n0 a multiple of gga_exact_every *
// block * R (a run's first sample): the blocks and runs, and so the sums'
// bits, are those of one call over all the samples.
using gga_run_d = void (*)(const double *table, int64_t R, const double *x, int64_t stride,
                           int64_t n0, int64_t L, double *acc);
using gga_run_s = void (*)(const double *table, int64_t R, const float *x, int64_t stride,
                           int64_t n0, int64_t L, double *acc);

// What one set's kernel file gives for one sample type: the classes, the
// tables and the kernels in the order of the grid of its shape.
struct gga_code {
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
    const gga_run_d *run;    // double signals, or null
    const gga_run_s *run_s;  // float signals, or null
    int count;               // kernels in run or run_s
};

// Each set's code for each sample type, defined in its kernel files
// (gga_portable_d.cpp, gga_portable_s.cpp; gga_avx2_*.cpp and
// gga_avx512_*.cpp on x86-64).
extern const gga_code gga_code_baseline_d, gga_code_baseline_s;
extern const gga_code gga_code_avx2_d, gga_code_avx2_s;
extern const gga_code gga_code_avx512_d, gga_code_avx512_s;

// One instruction set's kernels for one sample type: its shape, the grid
// of its splits, the block length of the sample type and its code.
struct gga_isa {
    const char *name;
    int width;
    int nv_max;
    int nv_min;
    int64_t block;
    gga_grid grid;
    const gga_code *code;
};

// The kernels of set `id` for double signals (gga_kernels) and float ones
// (gga_kernels_s), or null when they are not built in or the processor
// lacks the set.
const gga_isa *gga_kernels(isa_id id);
const gga_isa *gga_kernels_s(isa_id id);
// The set the public calls use: the widest that is built in and that the
// processor has.
isa_id gga_best_isa();

// The kernel of a group of ns plain and nr Reinsch vectors of kind `kind`
// in the set's grid. None is an internal error: the process ends
// (zarnix::fatal_error).
int gga_kernel_for(const gga_isa &isa, int kind, int ns, int nr);

// The kernel index of each group of a plan, in order, into kernels (up to
// n); returns the plan's group count (tests).
int64_t gga_plan_kernels(gga_plan_d plan, int *kernels, int64_t n);
int64_t gga_plan_kernels_s(gga_plan_s plan, int *kernels, int64_t n);

// Grid plans (gga_grid.cpp): a plan whose points are fractions of a turn
// keeps its own part, which its runs (once the arguments passed the checks
// every run makes) and its destruction go to.
struct gga_grid_part;
int gga_grid_run(const gga_grid_part *part, const double *in, complex_d *out, int64_t W);
int gga_grid_run(const gga_grid_part *part, const float *in, complex_s *out, int64_t W);
int gga_grid_run(const gga_grid_part *part, const complex_d *in, complex_d *out, int64_t W);
int gga_grid_run(const gga_grid_part *part, const complex_s *in, complex_s *out, int64_t W);
void gga_grid_destroy(gga_grid_part *part);
// A plan of M points for signals of L samples whose runs go to `part`
// (gga.cpp), or null with errno ENOMEM (part then left to the caller).
gga_plan_d gga_grid_plan_d(gga_grid_part *part, int64_t M, int64_t L);
gga_plan_s gga_grid_plan_s(gga_grid_part *part, int64_t M, int64_t L);

// The grid plans in a form of their own choosing (tests and benchmarks):
// gga_grid_chosen is the cost estimate's choice, as the public calls make;
// gga_grid_folded fails with EOVERFLOW where no fold can be made.
enum gga_grid_form { gga_grid_chosen, gga_grid_folded, gga_grid_tables };
gga_plan_d gga_create_plan_grid_form(const int64_t *a, int64_t M, int64_t q, int64_t L, int form);
gga_plan_s gga_create_plan_grid_form_s(const int64_t *a, int64_t M, int64_t q, int64_t L, int form);
// The form a grid plan took (gga_grid_folded or gga_grid_tables; a plan of
// no points or samples has neither: gga_grid_chosen), -1 for a plan of
// double points.
int gga_grid_plan_form(gga_plan_d plan);
// A plan's grid part, null for a plan of double points (gga.cpp).
gga_grid_part *gga_plan_grid_part(gga_plan_d plan);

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
