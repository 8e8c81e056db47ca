// Goertzel transforms inside the library: what the kernels of each
// instruction set share with the driver in gga.cpp, and hooks for tests.
//
// Every point is split into lanes. A lane runs a Goertzel recurrence on the
// samples k R + r (k = 0, 1, ...) of one signal at the lane frequency
// frac(p R): the plain one (two operations a step) where it is accurate, the
// one of Reinsch (three) near 0 and 1/2. It runs in blocks of gga_block steps
// that restart from zero; each block's result is turned by the exact phase
// exp(-2 pi i p n), n the first sample after the block, and added to the
// lane's sum. The sum over the lanes of a point is its transform. With R = 1
// a lane is a point (many points); with R a multiple of the vector width a
// point fills whole vectors (few points). Points are dealt into groups of at
// most nv_max vectors that the kernels run together.
#pragma once

#include <cstdint>

#include "zarnix.h"

namespace zarnix {

// Recurrence steps per block: the error of the recurrence grows with the
// block length, the cost of closing a block shrinks with it.
constexpr int64_t gga_block = 256;
// Blocks between phases computed exactly; the others take one complex
// product with the phase of one block.
constexpr int64_t gga_exact_every = 8;
// Lanes of one group at most, and the stride of its table rows.
constexpr int gga_max_lanes = 64;
// Vectors in one group at most, over every instruction set.
constexpr int gga_max_vectors = 8;

// a / b for 0 <= a, b <= gga_max_vectors (b > 0), looked up: vectors per
// point and points per group are such quotients, and a division would sit
// at the head of a call's chain of dependent steps.
struct gga_quot_table {
    int8_t v[gga_max_vectors + 1][gga_max_vectors + 1];
};
constexpr gga_quot_table gga_make_quot() {
    gga_quot_table t{};
    for (int a = 0; a <= gga_max_vectors; ++a)
        for (int b = 1; b <= gga_max_vectors; ++b) t.v[a][b] = int8_t(a / b);
    return t;
}
constexpr gga_quot_table gga_quot = gga_make_quot();

// Rows of a group's table, each gga_max_lanes doubles, 64-byte aligned.
// With R = 1 entry i belongs to lane i (a point per lane); with R > 1 to
// point i of the group, whose R lanes share it (lane r reads samples k R + r).
// A group's first vectors run the plain recurrence, at points where it is
// accurate (fewer operations), the others the recurrence of Reinsch.
enum gga_row {
    gga_row_f,     // the point reduced to [-1/2, 1/2]
    gga_row_coef,  // plain: 2 cos t; Reinsch: lam = -4 sin^2(pi q)
    gga_row_sn,    // plain: sin t; Reinsch: sin(2 pi q)
    gga_row_aux,   // plain: cos t; Reinsch: -1 when the input is negated at odd steps, else 1
    gga_row_qr,    // exp(-2 pi i p B R), B = gga_block: the phase of one block
    gga_row_qi,
    gga_rows
};
// t = 2 pi frac(p R) is the lane angle and q = frac(p R) folded into
// [-1/4, 1/4] by adding 1/2 when needed (then the input is negated at odd
// steps instead). The plain recurrence loses accuracy as sin t goes to 0; it
// is used only for |frac(p R)| in [gga_plain_lo, 1/2 - gga_plain_lo].
constexpr double gga_plain_lo = 0.04;

// Whether a run of L > 0 samples at stride R reads the rows of the block
// phase: only full blocks that are not exact do, the first of them being
// block 1, so runs of fewer than two blocks of steps need none (the tables
// of few points then skip that sine and cosine).
static_assert(gga_exact_every >= 2, "block 1 is the first that is not exact");
inline bool gga_uses_block_phase(int64_t L, int64_t R) { return L > (2 * gga_block - 1) * R; }

// One instruction set's kernels.
struct gga_isa {
    const char *name;
    int width;   // doubles per vector
    int nv_max;  // vectors in one group at most
    int nv_min;  // with fewer vectors of points than this, points take R > 1
    // Bit i of bits[i / 64] set when point i of n <= 512 is to run the
    // plain recurrence (its frac(p R) away from 0 and 1/2).
    void (*classify)(const double *points, int64_t n, int64_t R, uint64_t *bits);
    // The table of n <= gga_max_lanes slots for stride R, slot i taking the
    // point points[slots[i]] (none when -1), or points[i] when slots is
    // null; each slot gets the constants of the recurrence that its point's
    // class runs. The rows of the block phase are filled only when
    // block_phase is set (see gga_uses_block_phase); else they are not written.
    // Returns the classes: bit i set when slot i runs the plain recurrence
    // (as classify finds it; padding slots run Reinsch's).
    uint64_t (*point_consts)(const double *points, const int64_t *slots, int n, int64_t R,
                             bool block_phase, double *table);
    // Runs ns plain and nr Reinsch vectors of lanes of `table` over the
    // signal x of L > 0 samples; acc gets the lanes' sums in rows of
    // gga_max_lanes: real and imaginary high parts, then the low parts.
    void (*run)(const double *table, int ns, int nr, int64_t R, const double *x, int64_t L,
                double *acc);
};

extern const gga_isa gga_isa_avx512;
extern const gga_isa gga_isa_avx2;
extern const gga_isa gga_isa_sse2;

// Kernels: 0 portable (SSE2 or scalar), 1 AVX2+FMA, 2 AVX-512.
constexpr int gga_isa_count = 3;
// The kernels of set `id`, or null when they are not built in or the
// processor lacks them.
const gga_isa *gga_isa_get(int id);
// The set the public calls use: the widest one that the processor has.
int gga_isa_best();

// The public calls with the instruction set given (tests).
gga_plan_d gga_create_plan_isa(const double *points, int64_t M, int64_t L, int id);
int gga_direct_isa(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                   complex_d *out, int id);

}  // namespace zarnix
