// Goertzel transforms: c[w][m] = sum_{n<L} f[w][n] exp(-2 pi i p[m] n).
//
// Double and float signals have kernels of their own (the float ones run
// their recurrences in float, on the same double tables rounded once); a
// complex signal f = a + i b is two real ones, c = T(a) + i T(b), each run
// through the real kernels of its precision, a piece of the signal at a
// time: every group runs over both parts of a piece, which stays in the
// core's cache meanwhile, so that the signal is read from memory once
// whatever the number of groups (with many points the parts are read in
// place; few read whole vectors of one part, split into scratch).
//
// The points are dealt, a chunk at a time, into groups (see the terms in
// gga_internal.h); a group's table of constants is built by the kernels of
// the chosen instruction set. The plan keeps every group's table, so a
// planned run only runs the recurrences; gga_d deals and builds the same
// tables one group at a time on the stack, with the same code, and so gets
// the same values bit for bit.
#include <cerrno>
#include <cmath>

#include "alloc.h"
#include "checks.h"
#include "dd.h"
#include "fatal.h"
#include "gga_internal.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// How the points are dealt: stride R; a unit is Q vectors and
// slots_per_unit slots: a vector of lanes (many: Q = 1) or a point and its Q
// vectors (few: one slot). A group takes per_group units at most.
struct gga_layout {
    int64_t R;
    int64_t Q;
    int64_t slots_per_unit;
    int64_t per_group;
};

// A group: slots [s0, s0 + n) of the slot list, nv vectors, the first ns
// of them plain (ns counts vectors, as in the kernels' ns and nr); its
// kernel in the set's grid, found when it is dealt: many points, or few
// whose Reinsch steps keep their running sums in two parts
// (two_part_steps) or not.
struct gga_group {
    int64_t s0;
    int nv;
    int ns;
    int n;
    int kernel;
};

constexpr int64_t table_doubles = int64_t(gga_rows) * gga_max_lanes;
// Points dealt together; gga_d needs scratch for one chunk, on the stack.
constexpr int64_t chunk_points = 512;
// Slots of one chunk at most: its points and the padding of two part
// vectors. Groups of one chunk at most: with many points (512 + 2) / 6 + 1 =
// 86 (one lane and six vectors, the narrowest set); few points are fewer
// than nv_min vectors hold (at most 32), each at most a group.
constexpr int64_t chunk_slots = chunk_points + 2 * gga_max_lanes;
constexpr int64_t chunk_groups = 96;

// Runs of blocks in a piece of a complex signal (see the top of this file):
// 8 runs, 16384 samples, are 256 kB of complex doubles, which stay in a
// 1 MB L2 cache beside the tables.
constexpr int64_t piece_runs = 8;
// Lanes' sums of one group over a complex signal: 4 rows (see
// gga_run_d) for each part.
constexpr int64_t part_sums = 4 * gga_max_lanes;
constexpr int64_t complex_sums = 2 * part_sums;

// The nearest integer to a, ties to even, exactly (no library call: the
// result must not depend on the C runtime).
double nearest_integer(double a) {
    const double big = 4503599627370496.0;  // 2^52: from here on every double is whole
    const double m = std::fabs(a);
    return m < big ? std::copysign((m + big) - big, a) : a;
}

// Lane frequencies this close to 0 take a constant in the signal into the
// lane's sum at more than 1 / (2 sin(pi 0.01)), about 16, times its size a
// step: a point at such a lane frequency that is not near 0 itself gets
// lanes whose sums cancel.
constexpr double mean_alias_lo = 0.01;

// Whether point p at stride R > 1 runs near lane frequency 0 (|frac(p R)| <
// mean_alias_lo, a Reinsch point) without being near 0 itself (the integer
// nearest to f R, f = p less its nearest integer, is not 0): the signal's
// mean, at lane frequency 0 whatever the stride, then fills each of the
// point's R lanes with a sum of up to L / R times the mean, and those sums
// cancel when they are added up, taking the digits of the cancellation with
// them. With an even stride every point near 1/2 does.
bool mean_aliases_onto(double p, int64_t R) {
    const double y = (p - nearest_integer(p)) * double(R);
    const double k = nearest_integer(y);
    return k != 0 && std::fabs(y - k) < mean_alias_lo;
}

// With many points a lane is a point (R = 1). Few points take Q vectors
// each, R = Q times the vector width lanes, or one lane fewer (an odd
// stride, the last lane's sum dropped) when that leaves fewer points whose
// lanes the signal's mean fills (mean_aliases_onto): the odd stride puts
// the points near 1/2 at lane frequency 1/2. Few points (fewer than 64, one
// chunk) are classified here, at the stride chosen, into plain[0] (as
// gga_code::classify), and only the Reinsch ones are looked at further, so
// that the usual case costs nothing more than the dealing did.
gga_layout layout_for(const double *points, int64_t M, const gga_isa &isa, uint64_t *plain) {
    const gga_shape shape = {isa.width, isa.nv_max, isa.nv_min};
    if (gga_many_points(M, shape)) return {1, 1, isa.width, isa.nv_max};
    // Few points: each takes Q = nv_max / M whole vectors, at least one.
    const gga_few_layout few = gga_few_even(M, shape);
    const gga_layout even = {few.R, few.Q, 1, few.per_group};
    if (M == 0) return even;
    isa.code->classify(points, M, even.R, plain);
    // A point the mean aliases onto runs Reinsch's recurrence.
    const uint64_t reinsch = ~plain[0] & (M == 64 ? ~uint64_t(0) : (uint64_t(1) << M) - 1);
    if (reinsch == 0 || even.R % 2 != 0) return even;
    int64_t at_even = 0;
    for (uint64_t bits = reinsch; bits != 0; bits &= bits - 1)
        at_even += mean_aliases_onto(points[__builtin_ctzll(bits)], even.R) ? 1 : 0;
    if (at_even == 0) return even;
    // The odd stride: Q w - 1, at least 3 (a stride of 1 is many points'),
    // over Qo = ceil(R / w) vectors, as the kernels find it.
    const gga_few_layout odd = gga_few_odd(few, shape);
    if (odd.per_group == 0) return even;
    int64_t at_odd = 0;
    for (int64_t m = 0; m < M; ++m) at_odd += mean_aliases_onto(points[m], odd.R) ? 1 : 0;
    if (at_odd >= at_even) return even;
    isa.code->classify(points, M, odd.R, plain);
    return {odd.R, odd.Q, 1, odd.per_group};
}

// Few points whose lanes run Reinsch's recurrence this close to lane
// frequency 0 or 1/2 keep its running sums in two parts (see gk_step): there
// they are nearly plain running sums of the samples (a constant's sum at
// lane frequency q reaches 1 / (2 sin(pi q)) times its size, 16 at 0.01),
// whose rounding a value small next to them cannot carry. The two-part
// steps cost several times the plain ones (docs/accuracy.md gives the
// figure), so from here to the class bound (gga_plain_lo) the plain steps
// are kept.
constexpr double two_part_lo = 0.01;

// Whether a group's Reinsch points, slots[0 .. n), take two-part steps: at
// stride R > 1 (few points, dealt without padding) one of them has a lane
// frequency within two_part_lo of 0 or 1/2, found from the reduced point as
// its class is. Many points (R = 1) never do.
bool two_part_steps(const double *points, const int64_t *slots, int64_t n, int64_t R) {
    if (R == 1) return false;
    for (int64_t i = 0; i < n; ++i) {
        const double p = points[slots[i]];
        const double y = (p - nearest_integer(p)) * double(R);
        const double phi = std::fabs(y - nearest_integer(y));
        if (phi < two_part_lo || phi > 0.5 - two_part_lo) return true;
    }
    return false;
}

// Deals points [m0, m1), m1 - m0 <= chunk_points. The slot list gets the
// plain points' indices, then Reinsch's, each class padded with -1 to whole
// units; the groups get the units, as evenly as per_group allows, their
// slot offsets counted from s_base. The class bits are `classified` when
// layout_for found them (few points, one chunk), else found here. Returns
// the slot count; *ngroups gets the group count. Each group gets its kernel.
int64_t deal_chunk(const double *points, int64_t m0, int64_t m1, const gga_layout &lay,
                   const gga_isa &isa, const uint64_t *classified, int64_t s_base, int64_t *slots,
                   gga_group *groups, int64_t *ngroups) {
    const int64_t u = lay.slots_per_unit;  // slots a unit
    uint64_t plain[chunk_points / 64];
    if (classified != nullptr)
        plain[0] = classified[0];
    else
        isa.code->classify(points + m0, m1 - m0, lay.R, plain);
    int64_t n = 0, n_plain = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t k = 0; k * 64 < m1 - m0; ++k) {
            const int64_t count = m1 - m0 - k * 64 < 64 ? m1 - m0 - k * 64 : 64;
            const uint64_t valid = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            // A run of set bits at a time: the points of a class mostly come
            // in runs, and a loop over single bits cost more than the rest of
            // the dealing.
            uint64_t bits = (pass == 0 ? plain[k] : ~plain[k]) & valid;
            while (bits != 0) {
                const int first = __builtin_ctzll(bits);
                const uint64_t from_first = ~(bits >> first);
                const int len = from_first == 0 ? 64 - first : __builtin_ctzll(from_first);
                const int64_t point = m0 + k * 64 + first;
                for (int i = 0; i < len; ++i) slots[n + i] = point + i;
                n += len;
                bits = first + len == 64 ? 0 : bits & (~uint64_t(0) << (first + len));
            }
        }
        for (int64_t pad = (u - n % u) % u; pad > 0; --pad) slots[n++] = -1;
        if (pass == 0) n_plain = n;
    }
    const int64_t units = n / u, plain_units = n_plain / u;
    const int64_t ng = (units + lay.per_group - 1) / lay.per_group;
    for (int64_t g = 0, u0 = 0; g < ng; ++g) {
        const int64_t nu = gga_group_units(units, ng, g);
        const int64_t np = plain_units - u0 < 0 ? 0 : plain_units - u0 > nu ? nu : plain_units - u0;
        const int64_t *reinsch = slots + (u0 + np) * u;
        const int kind = lay.R == 1                                              ? gga_many
                         : two_part_steps(points, reinsch, (nu - np) * u, lay.R) ? gga_few_two
                                                                                 : gga_few;
        const int nv = int(nu * lay.Q), ns = int(np * lay.Q);
        groups[g] = {s_base + u0 * u, nv, ns, int(nu * u), gga_kernel_for(isa, kind, ns, nv - ns)};
        u0 += nu;
    }
    *ngroups = ng;
    return n;
}

// The table of a group of n slots (table_doubles, 64-byte aligned), for
// signals of L samples.
void build_table(const gga_isa &isa, const gga_layout &lay, int n, const int64_t *slots,
                 const double *points, int64_t L, double *tab) {
    isa.code->point_consts(points, slots, n, lay.R, gga_uses_block_phase(L, lay.R, isa.block), tab);
}

// Groups of `lay` that n points, one chunk, are dealt into at most: units
// of at most one part vector more than the points fill.
int64_t groups_at_most(const gga_layout &lay, int64_t n) {
    const int64_t u = lay.slots_per_unit;  // slots a unit
    const int64_t units = lay.R == 1 ? (n + u - 1) / u + 1 : n;
    return (units + lay.per_group - 1) / lay.per_group;
}

// The group's kernel for the sample type of x, over samples n0 .. n0 + L
// - 1 of a signal, `stride` apart (see gga_run_d).
void run_kernel(const gga_isa &isa, const gga_layout &lay, const gga_group &grp, const double *tab,
                const double *x, int stride, int64_t n0, int64_t L, double *acc) {
    isa.code->run[grp.kernel](tab, lay.R, x, stride, n0, L, acc);
}
void run_kernel(const gga_isa &isa, const gga_layout &lay, const gga_group &grp, const double *tab,
                const float *x, int stride, int64_t n0, int64_t L, double *acc) {
    isa.code->run_s[grp.kernel](tab, lay.R, x, stride, n0, L, acc);
}

// An output value, rounded once to the output's type.
void store(complex_d *out, double re, double im) { *out = {re, im}; }
void store(complex_s *out, double re, double im) { *out = {float(re), float(im)}; }
// c = T(a) + i T(b) of a complex signal a + i b, from the transforms of its
// parts tr = T(a) and ti = T(b).
template <class Out>
void store_joined(Out *out, complex_d tr, complex_d ti) {
    store(out, tr.re - ti.im, tr.im + ti.re);
}

// The values of a group's slots from its lanes' sums acc: put(i, re, im)
// gets the value of slot i (padding slots get none).
template <class Put>
void group_values(const gga_isa &isa, const gga_layout &lay, const gga_group &grp,
                  const int64_t *slots, const double *acc, Put put) {
    const double *hr = acc, *hi = acc + gga_max_lanes, *lr = acc + 2 * gga_max_lanes,
                 *li = acc + 3 * gga_max_lanes;
    for (int64_t i = 0; i < grp.n; ++i) {
        if (slots[i] < 0) continue;
        if (lay.R == 1) {
            put(i, hr[i] + lr[i], hi[i] + li[i]);
            continue;
        }
        // The lanes of one point can hold large sums that cancel: the high
        // parts are added with their rounding errors kept, as in twice the
        // precision, and the errors and low parts added at the end.
        double sr = 0, er = 0, si = 0, ei = 0;
        // The point's Q vectors hold lanes i Q w .. i Q w + R - 1 that count
        // (with an odd stride one more follows, its sum dropped).
        const int64_t first = i * lay.Q * isa.width;
        for (int64_t l = first; l < first + lay.R; ++l) {
            const dd a = two_sum(sr, hr[l]), b = two_sum(si, hi[l]);
            sr = a.hi;
            er += a.lo + lr[l];
            si = b.hi;
            ei += b.lo + li[l];
        }
        put(i, sr + er, si + ei);
    }
}

// One group over one real signal, into out[point].
template <class T, class Out>
void run_group(const gga_isa &isa, const gga_layout &lay, const gga_group &grp,
               const int64_t *slots, const double *tab, const T *x, int64_t L, Out *out) {
    alignas(64) double acc[part_sums];
    run_kernel(isa, lay, grp, tab, x, 1, 0, L, acc);
    group_values(isa, lay, grp, slots, acc,
                 [&](int64_t i, double re, double im) { store(out + slots[i], re, im); });
}

template <class Out>
void write_zeros(Out *out, int64_t W, int64_t M) {
    for (int64_t i = 0; i < W * M; ++i) store(out + i, 0.0, 0.0);
}

// Samples of a piece of a complex signal of L samples at stride R: whole
// runs of blocks, so that the kernels go on from one piece to the next.
int64_t piece_samples(const gga_isa &isa, int64_t R, int64_t L) {
    const int64_t piece = piece_runs * gga_exact_every * isa.block * R;
    return L < piece ? L : piece;
}

// Scratch of a complex run, one allocation (none when all its sizes are 0):
// the lanes' sums of up to `groups` groups (complex_sums each), the tables
// of up to `tables` groups (the direct call's, built a chunk at a time) and
// the two parts of one piece of `piece` samples T (few points).
template <class T>
struct complex_scratch {
    double *sums;
    double *tables;
    T *parts;
};
template <class T>
bool take_scratch(int64_t piece, int64_t groups, int64_t tables, complex_scratch<T> *s) {
    const int64_t sum_doubles = groups * complex_sums, table_count = tables * table_doubles;
    const int64_t bytes =
        int64_t(sizeof(double)) * (sum_doubles + table_count) + 2 * piece * int64_t(sizeof(T));
    void *p = bytes == 0 ? nullptr : alloc_table(bytes);
    if (p == nullptr && bytes > 0) return false;
    s->sums = static_cast<double *>(p);
    s->tables = s->sums + sum_doubles;
    s->parts = reinterpret_cast<T *>(s->tables + table_count);
    return true;
}

// W complex signals of L samples C (parts T) through the ng groups given
// (their slots at slots + s0, their tables table_doubles apart), a piece of
// `piece` samples at a time: every group run over both parts of the piece
// (in place at stride 2 with many points, else split into s.parts), the
// lanes' sums going on from piece to piece (in s.sums, with more than one
// piece); after the last, c = T(a) + i T(b) into out[point].
template <class T, class C, class Out>
void run_complex_groups(const gga_isa &isa, const gga_layout &lay, const gga_group *groups,
                        int64_t ng, const int64_t *slots, const double *tables, const C *in,
                        int64_t L, int64_t W, int64_t M, Out *out, int64_t piece,
                        const complex_scratch<T> &s) {
    const int stride = lay.R == 1 ? 2 : 1;
    // A signal of one piece keeps one group's sums at a time, on the stack.
    const bool one_piece = L <= piece;
    alignas(64) double local[complex_sums];
    for (int64_t w = 0; w < W; ++w) {
        const C *x = in + w * L;
        for (int64_t n0 = 0; n0 < L; n0 += piece) {
            const int64_t len = L - n0 < piece ? L - n0 : piece;
            const T *re = reinterpret_cast<const T *>(x + n0), *im = re + 1;
            if (stride == 1) {
                for (int64_t n = 0; n < len; ++n) {
                    s.parts[n] = x[n0 + n].re;
                    s.parts[piece + n] = x[n0 + n].im;
                }
                re = s.parts;
                im = s.parts + piece;
            }
            for (int64_t g = 0; g < ng; ++g) {
                double *sums = one_piece ? local : s.sums + g * complex_sums;
                const double *tab = tables + g * table_doubles;
                run_kernel(isa, lay, groups[g], tab, re, stride, n0, len, sums);
                run_kernel(isa, lay, groups[g], tab, im, stride, n0, len, sums + part_sums);
                if (n0 + len < L) continue;
                const int64_t *sl = slots + groups[g].s0;
                complex_d tr[gga_max_lanes], ti[gga_max_lanes];
                group_values(isa, lay, groups[g], sl, sums, [&](int64_t i, double a, double b) {
                    tr[i] = {a, b};
                });
                group_values(isa, lay, groups[g], sl, sums + part_sums,
                             [&](int64_t i, double a, double b) {
                                 ti[i] = {a, b};
                             });
                for (int64_t i = 0; i < groups[g].n; ++i)
                    if (sl[i] >= 0) store_joined(out + w * M + sl[i], tr[i], ti[i]);
            }
        }
    }
}

// Every set's kernels for both sample types, the sets built in from the
// baseline up: [isa_id][0 double, 1 float].
constexpr gga_isa set_of(const char *name, isa_id id, int type, const gga_code *code) {
    const gga_shape &s = gga_shapes[int(id)][type];
    return {name,           s.width, s.nv_max, s.nv_min, type == 0 ? gga_block : gga_block_s,
            gga_grid_of(s), code};
}
const gga_isa gga_sets[][2] = {
    {set_of("baseline", isa_id::baseline, 0, &gga_code_baseline_d),
     set_of("baseline", isa_id::baseline, 1, &gga_code_baseline_s)},
#if defined(ZARNIX_X86_KERNELS)
    {set_of("avx2", isa_id::avx2, 0, &gga_code_avx2_d),
     set_of("avx2", isa_id::avx2, 1, &gga_code_avx2_s)},
    {set_of("avx512", isa_id::avx512, 0, &gga_code_avx512_d),
     set_of("avx512", isa_id::avx512, 1, &gga_code_avx512_s)},
#endif
};
constexpr int sets_built_in = int(sizeof(gga_sets) / sizeof(gga_sets[0]));

const gga_isa *kernels_of(isa_id id, int type) {
    if (int(id) < 0 || int(id) >= sets_built_in || !cpu_has(id)) return nullptr;
    return &gga_sets[int(id)][type];
}

}  // namespace

const gga_isa *gga_kernels(isa_id id) { return kernels_of(id, 0); }
const gga_isa *gga_kernels_s(isa_id id) { return kernels_of(id, 1); }

isa_id gga_best_isa() { return best_isa(isa_id(sets_built_in - 1)); }

int gga_kernel_for(const gga_isa &isa, int kind, int ns, int nr) {
    const int k = gga_kernel_index(isa.grid, kind, ns, nr);
    if (k < 0)
        fatal_error("no Goertzel kernel of set %s for %d plain and %d Reinsch vectors (kind %d)",
                    isa.name, ns, nr, kind);
    return k;
}

}  // namespace zarnix

struct zarnix_gga_plan {
    int64_t M;
    int64_t L;
    const zarnix::gga_isa *isa;
    zarnix::gga_layout layout;
    int64_t ngroups;
    zarnix::gga_group *groups;
    int64_t *slots;               // point of each slot, -1 for padding
    double *tables;               // table_doubles per group
    zarnix::gga_grid_part *grid;  // a grid plan's own part (gga_grid.cpp), else null
};
// A plan for float signals: the same, with float kernels.
struct zarnix_gga_plan_s : zarnix_gga_plan {};

namespace zarnix {
namespace {

template <class Plan>
Plan *create_plan(const double *points, int64_t M, int64_t L, const gga_isa *isa) {
    if (M < 0 || L < 0 || isa == nullptr || (M > 0 && points == nullptr)) {
        errno = EINVAL;
        return nullptr;
    }
    uint64_t few_plain[1];
    const gga_layout lay = layout_for(points, M, *isa, few_plain);
    const uint64_t *classified = lay.R == 1 ? nullptr : few_plain;
    // Slots and groups that the dealing takes at most, from the sizes and
    // the layout alone, so that memory is asked for before the points are
    // dealt (only few points were read, for their stride): a chunk of n
    // points has at most n + 2 (u - 1) slots (u slots a unit), and
    // groups_at_most groups. -1 where a count overflows.
    const int64_t u = lay.slots_per_unit;  // slots a unit
    auto sum = [](int64_t a, int64_t b) {
        return a < 0 || b < 0 || a > INT64_MAX - b ? -1 : a + b;
    };
    const int64_t full = M / chunk_points, rest = M % chunk_points;
    const int64_t chunks = full + (rest > 0 ? 1 : 0);
    const int64_t total_slots = sum(M, u == 1 ? 0 : checked_bytes(chunks, 2 * (u - 1)));
    const int64_t total_groups = sum(checked_bytes(full, groups_at_most(lay, chunk_points)),
                                     rest > 0 ? groups_at_most(lay, rest) : 0);
    const int64_t table_bytes = checked_bytes(total_groups, table_doubles * sizeof(double));
    const int64_t group_bytes = checked_bytes(total_groups, sizeof(gga_group));
    const int64_t slot_bytes = checked_bytes(total_slots, sizeof(int64_t));
    if (!fits_memory(sum(table_bytes, sum(group_bytes, slot_bytes)))) return nullptr;
    // The points are read whole only once their sizes are known to fit.
    if (!all_finite(points, M)) {
        errno = EINVAL;
        return nullptr;
    }
    auto *tables = static_cast<double *>(alloc_table(table_bytes));
    auto *groups = static_cast<gga_group *>(alloc_table(group_bytes));
    auto *slots = static_cast<int64_t *>(alloc_table(slot_bytes));
    auto *plan = static_cast<Plan *>(alloc_table(sizeof(Plan)));
    if (tables == nullptr || groups == nullptr || slots == nullptr || plan == nullptr) {
        zarnix_free(tables);
        zarnix_free(groups);
        zarnix_free(slots);
        zarnix_free(plan);
        errno = ENOMEM;
        return nullptr;
    }
    // Slots and groups dealt so far, over the chunks.
    int64_t slots_dealt = 0, ng = 0;
    for (int64_t m0 = 0; m0 < M; m0 += chunk_points) {
        const int64_t m1 = M - m0 < chunk_points ? M : m0 + chunk_points;
        int64_t cg = 0;
        const int64_t chunk_slot_count =
            deal_chunk(points, m0, m1, lay, *isa, classified, slots_dealt, slots + slots_dealt,
                       groups + ng, &cg);
        for (int64_t g = ng; g < ng + cg; ++g)
            build_table(*isa, lay, groups[g].n, slots + groups[g].s0, points, L,
                        tables + g * table_doubles);
        slots_dealt += chunk_slot_count;
        ng += cg;
    }
    const zarnix_gga_plan made = {M, L, isa, lay, ng, groups, slots, tables, nullptr};
    *static_cast<zarnix_gga_plan *>(plan) = made;
    return plan;
}

// The checks every run makes before it reads a sample: 1 when the run is to
// go on, else its return value (-1 with errno set for invalid arguments, 0
// when it is done: no signals or points, or signals of no samples, whose
// outputs are zeros).
// `needed` is the point list of a direct call or the plan; `points` the
// direct call's points, read only when there are points and signals, to
// refuse any that is not finite (null for a planned run, whose plan did).
template <class In, class Out>
int checks(const void *needed, const double *points, const In *in, int64_t L, int64_t W, int64_t M,
           Out *out) {
    if (L < 0 || M < 0 || W < 0) return refuse(EINVAL);
    if (W == 0 || M == 0) return 0;
    if (out == nullptr || needed == nullptr || (L > 0 && in == nullptr)) return refuse(EINVAL);
    if (!runs_fit(W, L, sizeof(In)) || !runs_fit(W, M, sizeof(Out))) return refuse(EOVERFLOW);
    if (points != nullptr && !all_finite(points, M)) return refuse(EINVAL);
    if (L == 0) {
        write_zeros(out, W, M);
        return 0;
    }
    return 1;
}

// The direct call's chunks of points, in the layout lay (its class bits
// `classified` with few points, else null): each chunk dealt on the stack
// and handed to run(groups, ng, slots), the groups' slots at slots + s0.
template <class Run>
void direct_chunks(const gga_isa &isa, const double *points, int64_t M, const gga_layout &lay,
                   const uint64_t *classified, Run run) {
    int64_t slots[chunk_slots];
    gga_group groups[chunk_groups];
    for (int64_t m0 = 0; m0 < M; m0 += chunk_points) {
        const int64_t m1 = M - m0 < chunk_points ? M : m0 + chunk_points;
        int64_t ng = 0;
        deal_chunk(points, m0, m1, lay, isa, classified, 0, slots, groups, &ng);
        run(groups, ng, slots);
    }
}

// The direct call on W real signals: each group's table built on the stack
// (scratch for one group).
template <class T, class Out>
int direct_with(const gga_isa *isa, const T *in, const double *points, int64_t L, int64_t W,
                int64_t M, Out *out) {
    const int go = isa == nullptr ? refuse(EINVAL) : checks(points, points, in, L, W, M, out);
    if (go != 1) return go;
    uint64_t few_plain[1];
    const gga_layout lay = layout_for(points, M, *isa, few_plain);
    direct_chunks(*isa, points, M, lay, lay.R == 1 ? nullptr : few_plain,
                  [&](const gga_group *groups, int64_t ng, const int64_t *slots) {
                      alignas(64) double tab[table_doubles];
                      for (int64_t g = 0; g < ng; ++g) {
                          const int64_t *sl = slots + groups[g].s0;
                          build_table(*isa, lay, groups[g].n, sl, points, L, tab);
                          for (int64_t w = 0; w < W; ++w)
                              run_group(*isa, lay, groups[g], sl, tab, in + w * L, L, out + w * M);
                      }
                  });
    return 0;
}

// The direct call on W complex signals: the tables of a chunk's groups
// built into scratch, then run as a plan's are. With many points and a
// signal of one piece, one group at a time, its table on the stack (few
// points would split the parts once a group).
template <class T, class C, class Out>
int direct_complex(const gga_isa *isa, const C *in, const double *points, int64_t L, int64_t W,
                   int64_t M, Out *out) {
    const int go = isa == nullptr ? refuse(EINVAL) : checks(points, points, in, L, W, M, out);
    if (go != 1) return go;
    uint64_t few_plain[1];
    const gga_layout lay = layout_for(points, M, *isa, few_plain);
    const int64_t piece = piece_samples(*isa, lay.R, L);
    const int64_t groups_max = groups_at_most(lay, M < chunk_points ? M : chunk_points);
    const bool table_on_stack = L <= piece && lay.R == 1;
    complex_scratch<T> s;
    if (!take_scratch(lay.R == 1 ? 0 : piece, L <= piece ? 0 : groups_max,
                      table_on_stack ? 0 : groups_max, &s))
        return -1;
    direct_chunks(
        *isa, points, M, lay, lay.R == 1 ? nullptr : few_plain,
        [&](const gga_group *groups, int64_t ng, const int64_t *slots) {
            if (table_on_stack) {
                alignas(64) double tab[table_doubles];
                for (int64_t g = 0; g < ng; ++g) {
                    build_table(*isa, lay, groups[g].n, slots + groups[g].s0, points, L, tab);
                    run_complex_groups(*isa, lay, groups + g, 1, slots, tab, in, L, W, M, out,
                                       piece, s);
                }
                return;
            }
            for (int64_t g = 0; g < ng; ++g)
                build_table(*isa, lay, groups[g].n, slots + groups[g].s0, points, L,
                            s.tables + g * table_doubles);
            run_complex_groups(*isa, lay, groups, ng, slots, s.tables, in, L, W, M, out, piece, s);
        });
    zarnix_free(s.sums);
    return 0;
}

// Every group of the plan over one signal.
template <class T, class Out>
void run_plan(const zarnix_gga_plan *plan, const T *x, Out *out) {
    for (int64_t g = 0; g < plan->ngroups; ++g)
        run_group(*plan->isa, plan->layout, plan->groups[g], plan->slots + plan->groups[g].s0,
                  plan->tables + g * table_doubles, x, plan->L, out);
}

// A planned run on W real signals.
template <class T, class Out>
int run_with_plan(const zarnix_gga_plan *plan, const T *in, Out *out, int64_t W) {
    const int go =
        plan == nullptr ? refuse(EINVAL) : checks(plan, nullptr, in, plan->L, W, plan->M, out);
    if (go != 1) return go;
    if (plan->grid != nullptr) return gga_grid_run(plan->grid, in, out, W);
    for (int64_t w = 0; w < W; ++w) run_plan(plan, in + w * plan->L, out + w * plan->M);
    return 0;
}

// A planned run on W complex signals: the plan's groups chunk_groups at a
// time, run as the direct call runs a chunk's.
template <class T, class C, class Out>
int run_complex_with_plan(const zarnix_gga_plan *plan, const C *in, Out *out, int64_t W) {
    const int go =
        plan == nullptr ? refuse(EINVAL) : checks(plan, nullptr, in, plan->L, W, plan->M, out);
    if (go != 1) return go;
    if (plan->grid != nullptr) return gga_grid_run(plan->grid, in, out, W);
    const int64_t L = plan->L;
    const int64_t piece = piece_samples(*plan->isa, plan->layout.R, L);
    const int64_t batch = plan->ngroups < chunk_groups ? plan->ngroups : chunk_groups;
    complex_scratch<T> s;
    if (!take_scratch(plan->layout.R == 1 ? 0 : piece, L <= piece ? 0 : batch, 0, &s)) return -1;
    for (int64_t g0 = 0; g0 < plan->ngroups; g0 += batch) {
        const int64_t ng = plan->ngroups - g0 < batch ? plan->ngroups - g0 : batch;
        run_complex_groups(*plan->isa, plan->layout, plan->groups + g0, ng, plan->slots,
                           plan->tables + g0 * table_doubles, in, L, W, plan->M, out, piece, s);
    }
    zarnix_free(s.sums);
    return 0;
}

// A grid plan: no groups, its runs and destruction going to its part.
template <class Plan>
Plan *grid_plan(gga_grid_part *part, int64_t M, int64_t L) {
    auto *plan = static_cast<Plan *>(alloc_table(sizeof(Plan)));
    if (plan == nullptr) return nullptr;
    const zarnix_gga_plan made = {M, L, nullptr, {}, 0, nullptr, nullptr, nullptr, part};
    *static_cast<zarnix_gga_plan *>(plan) = made;
    return plan;
}

}  // namespace

gga_plan_d gga_grid_plan_d(gga_grid_part *part, int64_t M, int64_t L) {
    return grid_plan<zarnix_gga_plan>(part, M, L);
}
gga_plan_s gga_grid_plan_s(gga_grid_part *part, int64_t M, int64_t L) {
    return grid_plan<zarnix_gga_plan_s>(part, M, L);
}
gga_grid_part *gga_plan_grid_part(gga_plan_d plan) { return plan->grid; }

namespace {

int64_t plan_kernels(const zarnix_gga_plan *plan, int *kernels, int64_t n) {
    for (int64_t g = 0; g < plan->ngroups && g < n; ++g) kernels[g] = plan->groups[g].kernel;
    return plan->ngroups;
}

int destroy_plan(zarnix_gga_plan *plan) {
    if (plan == nullptr) return refuse(EINVAL);
    gga_grid_destroy(plan->grid);
    zarnix_free(plan->tables);
    zarnix_free(plan->groups);
    zarnix_free(plan->slots);
    zarnix_free(plan);
    return 0;
}

}  // namespace

gga_plan_d gga_create_plan_isa(const double *points, int64_t M, int64_t L, isa_id id) {
    return create_plan<zarnix_gga_plan>(points, M, L, gga_kernels(id));
}
gga_plan_s gga_create_plan_isa_s(const double *points, int64_t M, int64_t L, isa_id id) {
    return create_plan<zarnix_gga_plan_s>(points, M, L, gga_kernels_s(id));
}
int gga_direct_isa(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                   complex_d *out, isa_id id) {
    return direct_with(gga_kernels(id), in, points, L, W, M, out);
}
int gga_direct_isa_s(const float *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_s *out, isa_id id) {
    return direct_with(gga_kernels_s(id), in, points, L, W, M, out);
}
int gga_direct_isa_cd(const complex_d *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_d *out, isa_id id) {
    return direct_complex<double>(gga_kernels(id), in, points, L, W, M, out);
}
int gga_direct_isa_cs(const complex_s *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_s *out, isa_id id) {
    return direct_complex<float>(gga_kernels_s(id), in, points, L, W, M, out);
}

int64_t gga_plan_kernels(gga_plan_d plan, int *kernels, int64_t n) {
    return plan_kernels(plan, kernels, n);
}
int64_t gga_plan_kernels_s(gga_plan_s plan, int *kernels, int64_t n) {
    return plan_kernels(plan, kernels, n);
}

// The processor's kernels, looked up once (thread-safe: function-local
// statics); nothing else is shared between calls.
const gga_isa *best_kernels() {
    static const gga_isa *const isa = gga_kernels(gga_best_isa());
    return isa;
}
const gga_isa *best_kernels_s() {
    static const gga_isa *const isa = gga_kernels_s(gga_best_isa());
    return isa;
}

}  // namespace zarnix

extern "C" {

ZARNIX_API gga_plan_d create_gga_plan_d(const double *points, int64_t M, int64_t L) {
    return zarnix::create_plan<zarnix_gga_plan>(points, M, L, zarnix::best_kernels());
}
ZARNIX_API gga_plan_s create_gga_plan_s(const double *points, int64_t M, int64_t L) {
    return zarnix::create_plan<zarnix_gga_plan_s>(points, M, L, zarnix::best_kernels_s());
}

ZARNIX_API int gga_with_plan_d(gga_plan_d plan, const double *in, complex_d *out, int64_t W) {
    return zarnix::run_with_plan(plan, in, out, W);
}
ZARNIX_API int gga_with_plan_s(gga_plan_s plan, const float *in, complex_s *out, int64_t W) {
    return zarnix::run_with_plan(plan, in, out, W);
}
ZARNIX_API int gga_with_plan_cd(gga_plan_d plan, const complex_d *in, complex_d *out, int64_t W) {
    return zarnix::run_complex_with_plan<double>(plan, in, out, W);
}
ZARNIX_API int gga_with_plan_cs(gga_plan_s plan, const complex_s *in, complex_s *out, int64_t W) {
    return zarnix::run_complex_with_plan<float>(plan, in, out, W);
}

ZARNIX_API int destroy_gga_plan_d(gga_plan_d plan) { return zarnix::destroy_plan(plan); }
ZARNIX_API int destroy_gga_plan_s(gga_plan_s plan) { return zarnix::destroy_plan(plan); }

ZARNIX_API int gga_d(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_d *out) {
    return zarnix::direct_with(zarnix::best_kernels(), in, points, L, W, M, out);
}
ZARNIX_API int gga_s(const float *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_s *out) {
    return zarnix::direct_with(zarnix::best_kernels_s(), in, points, L, W, M, out);
}
ZARNIX_API int gga_cd(const complex_d *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_d *out) {
    return zarnix::direct_complex<double>(zarnix::best_kernels(), in, points, L, W, M, out);
}
ZARNIX_API int gga_cs(const complex_s *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_s *out) {
    return zarnix::direct_complex<float>(zarnix::best_kernels_s(), in, points, L, W, M, out);
}

}  // extern "C"
