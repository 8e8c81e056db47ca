// Goertzel transforms: c[w][m] = sum_{n<L} f[w][n] exp(-2 pi i p[m] n).
//
// The points are dealt into groups of lanes (see gga_internal.h); a group's
// table of constants is built by the kernels of the chosen instruction set.
// The plan keeps every group's table, so a planned run only runs the
// recurrences; gga_d builds one group's table at a time on the stack, with
// the same code, and so gets the same values bit for bit.
#include "alloc.h"
#include "dd.h"
#include "gga_internal.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// How the points are dealt: stride R, and Q vectors per point when R > 1.
// A unit is what a group takes whole: a vector of 2^wshift slots (R = 1) or
// a point (R > 1, one slot); a group takes per_group units at most. Kept as
// shifts and counts so that dealing a few points needs no division.
struct gga_layout {
    int64_t R;
    int64_t Q;   // 0 when R == 1 (then a vector holds `width` points)
    int wshift;  // log2 of the slots per unit
    int64_t per_group;
};

// A group: slots [s0, s0 + n) of the slot list, a slot being a lane (R = 1)
// or a point (R > 1); nv vectors, the first ns plain.
struct gga_group {
    int64_t s0;
    int nv;
    int ns;
    int n;
};

constexpr int64_t table_doubles = int64_t(gga_rows) * gga_max_lanes;
// Points are dealt a chunk at a time, so that gga_d needs only a bounded
// scratch on the stack; the plan deals them the same way.
constexpr int64_t chunk_points = 512;
// Slots of one chunk at most (padding of two part vectors), and groups: with
// R = 1 at most (512 + 2) / 6 + 1 = 86 (one lane and six vectors, the
// narrowest set); R > 1 only for fewer points than nv_min vectors hold (40).
constexpr int64_t chunk_slots = chunk_points + 2 * gga_max_lanes;
constexpr int64_t chunk_groups = 96;

gga_layout layout_for(int64_t M, const gga_isa &isa) {
    const int shift = __builtin_ctz(unsigned(isa.width));  // widths are powers of 2
    const int64_t nvec = (M >> shift) + ((M & (isa.width - 1)) != 0 ? 1 : 0);
    if (nvec >= isa.nv_min) return {1, 0, shift, isa.nv_max};
    // Few points: each takes Q = nv_max / M whole vectors of consecutive
    // samples, at least one.
    const int64_t Q = M > 0 && M <= isa.nv_max ? gga_quot.v[isa.nv_max][M] : 1;
    return {Q * isa.width, Q, 0, gga_quot.v[isa.nv_max][Q]};
}

// The nearest integer to a, ties to even, as the kernels' vrint: below 2^52
// adding and taking away 2^52 rounds, from there on every double is one.
inline double round_even(double a) {
    const double big = 4503599627370496.0;
    const double m = std::fabs(a);
    return m < big ? std::copysign((m + big) - big, a) : a;
}

// The slot list of many points (R = 1), [m0, m1): the plain points'
// indices, then Reinsch's, each padded to whole vectors (index -1). Returns
// the slot count; *n_plain gets the plain part's, padding included.
int64_t many_slots(const double *points, int64_t m0, int64_t m1, const gga_layout &lay,
                   const gga_isa &isa, int64_t *slots, int64_t *n_plain) {
    const int64_t w = int64_t(1) << lay.wshift;
    constexpr int64_t words = chunk_points / 64;
    uint64_t plain[words];
    isa.classify(points + m0, m1 - m0, lay.R, plain);
    int64_t n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int64_t k = 0; k * 64 < m1 - m0; ++k) {
            const int64_t count = m1 - m0 - k * 64 < 64 ? m1 - m0 - k * 64 : 64;
            const uint64_t valid = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            for (uint64_t bits = (pass == 0 ? plain[k] : ~plain[k]) & valid; bits != 0;
                 bits &= bits - 1)
                slots[n++] = m0 + k * 64 + __builtin_ctzll(bits);
        }
        for (const int64_t whole = (n + w - 1) & -w; n < whole;) slots[n++] = -1;
        if (pass == 0) *n_plain = n;
    }
    return n;
}

// Bit i set when point i of n < 64 at stride R > 1 (few points) is to run
// the plain recurrence, found in scalar code as the kernels' classify finds
// it, lane for lane the same operations (for a handful of points the call
// into the kernels costs more).
inline uint64_t few_classes(const double *points, int64_t n, int64_t R) {
    uint64_t plain = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double phi = points[i] - round_even(points[i]);
        const double t = phi * double(R);
        const double a = std::fabs(t - round_even(t));
        plain |= uint64_t(a >= gga_plain_lo && a <= 0.5 - gga_plain_lo) << i;
    }
    return plain;
}

// Bits 0 .. n - 1 set, 0 < n < 64: the classes' word when all n are plain.
inline uint64_t all_points(int64_t n) { return (uint64_t(2) << (n - 1)) - 1; }

// The slot list of n < 64 points at stride R > 1, a slot a point, from
// their classes (bit i set when point i is plain): the plain points, then
// Reinsch's, no padding. Returns the slot count (n); *n_plain gets the
// plain ones'. The slots are the points in order when all are of one class.
int64_t slots_of_classes(uint64_t plain, int64_t n, int64_t *slots, int64_t *n_plain) {
    int64_t k = 0;
    for (uint64_t bits = plain; bits != 0; bits &= bits - 1) slots[k++] = __builtin_ctzll(bits);
    *n_plain = k;
    for (uint64_t bits = ~plain & all_points(n); bits != 0; bits &= bits - 1)
        slots[k++] = __builtin_ctzll(bits);
    return k;
}

// Whether n < 64 points of these classes are all of one class.
inline bool one_class(uint64_t plain, int64_t n) { return plain == 0 || plain == all_points(n); }

// Deals n slots, the first n_plain plain, into groups: consecutive vectors
// (R = 1) or points (R > 1), as evenly as nv_max allows, slot offsets from
// s_base. Returns the group count.
inline int64_t deal_groups(int64_t n, int64_t n_plain, const gga_layout &lay, int64_t s_base,
                           gga_group *groups) {
    const int64_t w = int64_t(1) << lay.wshift;  // slots per unit (vector or point)
    const int64_t units = n >> lay.wshift, plain_units = n_plain >> lay.wshift;
    const int64_t per_group = lay.per_group;
    const int64_t vec_per_unit = lay.Q == 0 ? 1 : lay.Q;
    // One group, the usual case for few points, without dividing.
    if (units <= per_group) {
        if (units == 0) return 0;
        groups[0] = {s_base, int(units * vec_per_unit), int(plain_units * vec_per_unit), int(n)};
        return 1;
    }
    const int64_t ng = (units + per_group - 1) / per_group;
    const int64_t base = units / ng, extra = units % ng;
    for (int64_t g = 0, u0 = 0; g < ng; ++g) {
        const int64_t nu = base + (g < extra ? 1 : 0);
        int64_t np = plain_units - u0;
        np = np < 0 ? 0 : (np > nu ? nu : np);
        groups[g] = {s_base + u0 * w, int(nu * vec_per_unit), int(np * vec_per_unit), int(nu * w)};
        u0 += nu;
    }
    return ng;
}

// Deals points [m0, m1), m1 - m0 <= chunk_points: the slot list (point
// index, -1 for padding) holds the plain points, then Reinsch's; then the
// groups. Slot offsets start at s_base.
void deal_chunk(const double *points, int64_t m0, int64_t m1, const gga_layout &lay,
                const gga_isa &isa, int64_t s_base, int64_t *slots, int64_t *nslots,
                gga_group *groups, int64_t *ngroups) {
    int64_t n_plain = 0;
    // Few points are fewer than nv_min vectors hold: below 64, one chunk.
    const int64_t n = lay.Q > 0
                          ? slots_of_classes(few_classes(points, m1, lay.R), m1, slots, &n_plain)
                          : many_slots(points, m0, m1, lay, isa, slots, &n_plain);
    *nslots = n;
    *ngroups = deal_groups(n, n_plain, lay, s_base, groups);
}

// The table of a group of n slots (table_doubles, 64-byte aligned), for
// signals of L samples; slots null when they are the points in order.
// Returns the slots' classes (bit i set when slot i is plain).
uint64_t build_table(const gga_isa &isa, const gga_layout &lay, int n, const int64_t *slots,
                     const double *points, int64_t L, double *tab) {
    return isa.point_consts(points, slots, n, lay.R, L > 0 && gga_uses_block_phase(L, lay.R), tab);
}

// One group over one signal, into out[point].
void run_group(const gga_isa &isa, const gga_layout &lay, const gga_group &grp,
               const int64_t *slots, const double *tab, const double *x, int64_t L,
               complex_d *out) {
    alignas(64) double acc[4 * gga_max_lanes];
    isa.run(tab, grp.ns, grp.nv - grp.ns, lay.R, x, L, acc);
    const double *hr = acc, *hi = acc + gga_max_lanes, *lr = acc + 2 * gga_max_lanes,
                 *li = acc + 3 * gga_max_lanes;
    for (int64_t i = 0; i < grp.n; ++i) {
        if (slots[i] < 0) continue;
        if (lay.Q == 0) {
            out[slots[i]] = {hr[i] + lr[i], hi[i] + li[i]};
            continue;
        }
        // The lanes of one point can hold large sums that cancel: the high
        // parts are added with their rounding errors kept, as in twice the
        // precision, and the errors and low parts added at the end.
        double sr = 0, er = 0, si = 0, ei = 0;
        for (int64_t l = i * lay.R; l < (i + 1) * lay.R; ++l) {
            const dd a = two_sum(sr, hr[l]), b = two_sum(si, hi[l]);
            sr = a.hi;
            er += a.lo + lr[l];
            si = b.hi;
            ei += b.lo + li[l];
        }
        out[slots[i]] = {sr + er, si + ei};
    }
}

void write_zeros(complex_d *out, int64_t W, int64_t M) {
    for (int64_t i = 0; i < W * M; ++i) out[i] = {0.0, 0.0};
}

}  // namespace

const gga_isa *gga_isa_get(int id) {
#if defined(ZARNIX_GGA_X86)
    __builtin_cpu_init();
    // The AVX-512 set builds the tables of few points with the AVX2 code.
    if (id == 2)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                   ? &gga_isa_avx512
                   : nullptr;
    if (id == 1)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &gga_isa_avx2
                                                                               : nullptr;
#endif
    return id == 0 ? &gga_isa_sse2 : nullptr;
}

int gga_isa_best() {
    for (int id = gga_isa_count - 1; id > 0; --id)
        if (gga_isa_get(id) != nullptr) return id;
    return 0;
}

}  // namespace zarnix

struct zarnix_gga_plan {
    int64_t M;
    int64_t L;
    const zarnix::gga_isa *isa;
    zarnix::gga_layout layout;
    int64_t ngroups;
    zarnix::gga_group *groups;
    int64_t *slots;  // point of each slot, -1 for padding
    double *tables;  // table_doubles per group
};

namespace zarnix {

gga_plan_d gga_create_plan_isa(const double *points, int64_t M, int64_t L, int id) {
    const gga_isa *isa = gga_isa_get(id);
    if (M < 0 || L < 0 || isa == nullptr || (M > 0 && points == nullptr)) return nullptr;
    const gga_layout lay = layout_for(M, *isa);
    // A point count whose byte count overflows is reported as such, before
    // any memory is asked for (fewer than chunk_slots groups per chunk).
    const int64_t chunks = M / chunk_points + 1;
    const int64_t bound = checked_bytes(chunks, chunk_slots);
    if (checked_bytes(bound < 0 ? -1 : bound, table_doubles * int64_t(sizeof(double))) < 0)
        alloc_or_die(-1, "Goertzel plan's tables");
    // Slots and groups that the dealing can take at most, from the sizes
    // alone, so that memory is asked for before any point is read: a chunk
    // of n points has at most n + 2 (w - 1) slots, and units (vectors or
    // points) of at most one part vector more than its points fill.
    const int64_t w = int64_t(1) << lay.wshift, per_group = lay.per_group;
    int64_t total_slots = 0, total_groups = 0;
    for (int64_t m0 = 0; m0 < M; m0 += chunk_points) {
        const int64_t n = M - m0 < chunk_points ? M - m0 : chunk_points;
        const int64_t units = lay.Q == 0 ? (n + w - 1) / w + 1 : n;
        total_slots += n + 2 * (w - 1);
        total_groups += (units + per_group - 1) / per_group;
    }
    const int64_t table_bytes =
        checked_bytes(total_groups, table_doubles * int64_t(sizeof(double)));
    const int64_t group_bytes = checked_bytes(total_groups, sizeof(gga_group));
    const int64_t slot_bytes = checked_bytes(total_slots, sizeof(int64_t));
    reserve_or_die(table_bytes < 0 || group_bytes < 0 || slot_bytes < 0
                       ? -1
                       : table_bytes + group_bytes + slot_bytes,
                   "Goertzel plan");
    double *tables = static_cast<double *>(alloc_or_die(table_bytes, "Goertzel plan's tables"));
    auto *groups =
        static_cast<gga_group *>(alloc_or_die(group_bytes, "Goertzel plan's point groups"));
    auto *slots = static_cast<int64_t *>(alloc_or_die(slot_bytes, "Goertzel plan's slots"));
    auto *plan =
        static_cast<zarnix_gga_plan *>(alloc_or_die(sizeof(zarnix_gga_plan), "Goertzel plan"));
    int64_t ns = 0, ng = 0;
    for (int64_t m0 = 0; m0 < M; m0 += chunk_points) {
        const int64_t m1 = M - m0 < chunk_points ? M : m0 + chunk_points;
        int64_t cs = 0, cg = 0;
        deal_chunk(points, m0, m1, lay, *isa, ns, slots + ns, &cs, groups + ng, &cg);
        for (int64_t g = ng; g < ng + cg; ++g)
            build_table(*isa, lay, groups[g].n, slots + groups[g].s0, points, L,
                        tables + g * table_doubles);
        ns += cs;
        ng += cg;
    }
    *plan = {M, L, isa, lay, ng, groups, slots, tables};
    return plan;
}

namespace {

struct slot_list {
    int64_t v[64];
};
constexpr slot_list make_identity() {
    slot_list t{};
    for (int i = 0; i < 64; ++i) t.v[i] = i;
    return t;
}
// The slots of points in order.
constexpr slot_list identity_slots = make_identity();

// The first `rows` rows of a table of n slots built with its slots in the
// points' order, into `to` in the order of the slot list: slot i takes the
// entry of point slots[i] (R > 1: an entry a point).
void move_to_slots(const double *from, const int64_t *slots, int64_t n, int rows, double *to) {
    for (int r = 0; r < rows; ++r)
        for (int64_t i = 0; i < n; ++i)
            to[r * gga_max_lanes + i] = from[r * gga_max_lanes + slots[i]];
}

// The direct call for M points of both classes that fit one group, with
// their table built in the points' order and their classes: the table is
// put in the order of the slots (an entry depends on its point alone). Apart,
// so that its scratch is not part of the usual case's frame.
__attribute__((noinline)) int one_group_both_classes(const gga_isa &isa, const gga_layout &lay,
                                                     const double *tab, uint64_t plain,
                                                     const double *in, int64_t L, int64_t W,
                                                     int64_t M, complex_d *out) {
    int64_t slots[64], n_plain = 0;
    const int64_t n = slots_of_classes(plain, M, slots, &n_plain);
    gga_group grp;
    deal_groups(n, n_plain, lay, 0, &grp);
    alignas(64) double dealt[table_doubles];
    move_to_slots(tab, slots, n, gga_uses_block_phase(L, lay.R) ? gga_rows : gga_row_qr, dealt);
    for (int64_t w = 0; w < W; ++w)
        run_group(isa, lay, grp, slots, dealt, in + w * L, L, out + w * M);
    return 0;
}

// The direct call for few points (below 64, R > 1): one chunk, dealt with
// scratch of its own size, since at a handful of points the set-up is a
// visible part of the call.
__attribute__((noinline)) int direct_few(const gga_isa &isa, const gga_layout &lay,
                                         const double *in, const double *points, int64_t L,
                                         int64_t W, int64_t M, complex_d *out) {
    alignas(64) double tab[table_doubles];
    // Points that fit one group, the usual case: the table is built first,
    // in the points' order, and gives their classes. All of one class
    // (always so for one point), the slots are the points in order and the
    // group is known without dealing.
    if (M <= lay.per_group) {
        const uint64_t plain = build_table(isa, lay, int(M), nullptr, points, L, tab);
        if (one_class(plain, M)) {
            gga_group grp;
            deal_groups(M, plain == 0 ? 0 : M, lay, 0, &grp);
            for (int64_t w = 0; w < W; ++w)
                run_group(isa, lay, grp, identity_slots.v, tab, in + w * L, L, out + w * M);
            return 0;
        }
        return one_group_both_classes(isa, lay, tab, plain, in, L, W, M, out);
    }
    int64_t slots[64], n_plain = 0;
    const uint64_t plain = few_classes(points, M, lay.R);
    const bool in_order = one_class(plain, M);
    const int64_t n = slots_of_classes(plain, M, slots, &n_plain);
    gga_group groups[64];
    const int64_t ng = deal_groups(n, n_plain, lay, 0, groups);
    for (int64_t g = 0; g < ng; ++g) {
        const int64_t s0 = groups[g].s0;
        if (in_order)
            build_table(isa, lay, groups[g].n, nullptr, points + s0, L, tab);
        else
            build_table(isa, lay, groups[g].n, slots + s0, points, L, tab);
        for (int64_t w = 0; w < W; ++w)
            run_group(isa, lay, groups[g], slots + s0, tab, in + w * L, L, out + w * M);
    }
    return 0;
}

// The direct call for many points: a chunk at a time, with scratch for the
// largest chunk.
__attribute__((noinline)) int direct_many(const gga_isa &isa, const gga_layout &lay,
                                          const double *in, const double *points, int64_t L,
                                          int64_t W, int64_t M, complex_d *out) {
    int64_t slots[chunk_slots];
    gga_group groups[chunk_groups];
    alignas(64) double tab[table_doubles];
    for (int64_t m0 = 0; m0 < M; m0 += chunk_points) {
        const int64_t m1 = M - m0 < chunk_points ? M : m0 + chunk_points;
        int64_t cs = 0, cg = 0;
        deal_chunk(points, m0, m1, lay, isa, 0, slots, &cs, groups, &cg);
        for (int64_t g = 0; g < cg; ++g) {
            build_table(isa, lay, groups[g].n, slots + groups[g].s0, points, L, tab);
            for (int64_t w = 0; w < W; ++w)
                run_group(isa, lay, groups[g], slots + groups[g].s0, tab, in + w * L, L,
                          out + w * M);
        }
    }
    return 0;
}

int direct_with(const gga_isa *isa, const double *in, const double *points, int64_t L, int64_t W,
                int64_t M, complex_d *out) {
    if (L < 0 || M < 0 || W < 0 || isa == nullptr) return -1;
    if (W == 0 || M == 0) return 0;
    if (out == nullptr || points == nullptr || (L > 0 && in == nullptr)) return -1;
    if (L == 0) {
        write_zeros(out, W, M);
        return 0;
    }
    const gga_layout lay = layout_for(M, *isa);
    return lay.Q > 0 ? direct_few(*isa, lay, in, points, L, W, M, out)
                     : direct_many(*isa, lay, in, points, L, W, M, out);
}

}  // namespace

int gga_direct_isa(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                   complex_d *out, int id) {
    return direct_with(gga_isa_get(id), in, points, L, W, M, out);
}

}  // namespace zarnix

extern "C" {

ZARNIX_API gga_plan_d create_gga_plan_d(const double *points, int64_t M, int64_t L) {
    return zarnix::gga_create_plan_isa(points, M, L, zarnix::gga_isa_best());
}

ZARNIX_API int gga_with_plan_d(gga_plan_d plan, const double *in, complex_d *out, int64_t W) {
    if (plan == nullptr || W < 0) return -1;
    if (W == 0 || plan->M == 0) return 0;
    if (out == nullptr || (plan->L > 0 && in == nullptr)) return -1;
    const int64_t M = plan->M, L = plan->L;
    if (L == 0) {
        zarnix::write_zeros(out, W, M);
        return 0;
    }
    for (int64_t w = 0; w < W; ++w)
        for (int64_t g = 0; g < plan->ngroups; ++g)
            zarnix::run_group(*plan->isa, plan->layout, plan->groups[g],
                              plan->slots + plan->groups[g].s0,
                              plan->tables + g * zarnix::table_doubles, in + w * L, L, out + w * M);
    return 0;
}

ZARNIX_API int destroy_gga_plan_d(gga_plan_d plan) {
    if (plan == nullptr) return -1;
    zarnix_free(plan->tables);
    zarnix_free(plan->groups);
    zarnix_free(plan->slots);
    zarnix_free(plan);
    return 0;
}

ZARNIX_API int gga_d(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_d *out) {
    // The processor's kernels looked up once: a call at few points is short.
    static const zarnix::gga_isa *const isa = zarnix::gga_isa_get(zarnix::gga_isa_best());
    return zarnix::direct_with(isa, in, points, L, W, M, out);
}

}  // extern "C"
