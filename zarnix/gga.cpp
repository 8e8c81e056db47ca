// Goertzel transforms: c[w][m] = sum_{n<L} f[w][n] exp(-2 pi i p[m] n).
//
// The points are dealt into groups of lanes (see gga_internal.h); a group's
// table of constants is built by the kernels of the chosen instruction set. The plan keeps every group's table, so a planned run only runs the
// recurrences; gga_d builds one group's table at a time on the stack, with the
// same code, and so gets the same values bit for bit.
#include "alloc.h"
#include "dd.h"
#include "gga_internal.h"
#include "zarnix.h"

namespace zarnix {
namespace {

// How the points are dealt: stride R, and Q vectors per point when R > 1.
struct gga_layout {
    int64_t R;
    int64_t Q;  // 0 when R == 1 (then a vector holds `width` points)
    int64_t ngroups;
};

struct gga_group {
    int64_t m0;  // first point
    int64_t np;  // points
    int nv;      // vectors
};

constexpr int64_t table_doubles = int64_t(gga_rows) * gga_max_lanes;

gga_layout layout_for(int64_t M, const gga_isa &isa) {
    const int64_t w = isa.width;
    const int64_t nvec = M / w + (M % w != 0 ? 1 : 0);
    if (M == 0) return {1, 0, 0};
    if (nvec >= isa.nv_min) return {1, 0, (nvec + isa.nv_max - 1) / isa.nv_max};
    // Few points: each takes Q whole vectors of consecutive samples.
    int64_t Q = isa.nv_max / M;
    if (Q < 1) Q = 1;
    const int64_t per_group = isa.nv_max / Q;
    return {Q * w, Q, (M + per_group - 1) / per_group};
}

// Group g of the layout; groups differ in size by one vector (or point) at most.
gga_group group_at(const gga_layout &lay, int64_t M, const gga_isa &isa, int64_t g) {
    if (lay.Q == 0) {
        const int64_t w = isa.width;
        const int64_t nvec = M / w + (M % w != 0 ? 1 : 0);
        const int64_t base = nvec / lay.ngroups, extra = nvec % lay.ngroups;
        const int64_t nv = base + (g < extra ? 1 : 0);
        const int64_t m0 = (g * base + (g < extra ? g : extra)) * w;
        const int64_t np = M - m0 < nv * w ? M - m0 : nv * w;
        return {m0, np, int(nv)};
    }
    const int64_t base = M / lay.ngroups, extra = M % lay.ngroups;
    const int64_t np = base + (g < extra ? 1 : 0);
    const int64_t m0 = g * base + (g < extra ? g : extra);
    return {m0, np, int(np * lay.Q)};
}

// The table of one group (table_doubles, 64-byte aligned).
void build_table(const gga_isa &isa, const gga_layout &lay, const gga_group &grp, const double *points,
                 double *tab) {
    isa.point_consts(points + grp.m0, int(grp.np), lay.R, tab);
}

// One group over one signal, into out[grp.m0 ..].
void run_group(const gga_isa &isa, const gga_layout &lay, const gga_group &grp, const double *tab,
               const double *x, int64_t L, complex_d *out) {
    alignas(64) double acc[4 * gga_max_lanes];
    isa.run(tab, grp.nv, lay.R, x, L, acc);
    const double *hr = acc, *hi = acc + gga_max_lanes, *lr = acc + 2 * gga_max_lanes, *li = acc + 3 * gga_max_lanes;
    for (int64_t i = 0; i < grp.np; ++i) {
        if (lay.Q == 0) {
            out[grp.m0 + i] = {hr[i] + lr[i], hi[i] + li[i]};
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
        out[grp.m0 + i] = {sr + er, si + ei};
    }
}

void write_zeros(complex_d *out, int64_t W, int64_t M) {
    for (int64_t i = 0; i < W * M; ++i) out[i] = {0.0, 0.0};
}

}  // namespace

const gga_isa *gga_isa_get(int id) {
#if defined(ZARNIX_GGA_X86)
    __builtin_cpu_init();
    if (id == 2)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") ? &gga_isa_avx512 : nullptr;
    if (id == 1) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &gga_isa_avx2 : nullptr;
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
    zarnix::gga_group *groups;
    double *tables;  // table_doubles per group
};

namespace zarnix {

gga_plan_d gga_create_plan_isa(const double *points, int64_t M, int64_t L, int id) {
    const gga_isa *isa = gga_isa_get(id);
    if (M < 0 || L < 0 || isa == nullptr || (M > 0 && points == nullptr)) return nullptr;
    const gga_layout lay = layout_for(M, *isa);
    const int64_t ng = lay.ngroups;
    // The tables first: with a point count whose byte count overflows, that
    // is the request that says so, before any memory is asked for.
    double *tables = static_cast<double *>(
        alloc_or_die(checked_bytes(ng, table_doubles * int64_t(sizeof(double))), "Goertzel plan's lane tables"));
    auto *groups = static_cast<gga_group *>(
        alloc_or_die(checked_bytes(ng, sizeof(gga_group)), "Goertzel plan's point groups"));
    auto *plan = static_cast<zarnix_gga_plan *>(alloc_or_die(sizeof(zarnix_gga_plan), "Goertzel plan"));
    plan->M = M;
    plan->L = L;
    plan->isa = isa;
    plan->layout = lay;
    plan->groups = groups;
    plan->tables = tables;
    for (int64_t g = 0; g < ng; ++g) {
        plan->groups[g] = group_at(plan->layout, M, *isa, g);
        build_table(*isa, plan->layout, plan->groups[g], points, plan->tables + g * table_doubles);
    }
    return plan;
}

int gga_direct_isa(const double *in, const double *points, int64_t L, int64_t W, int64_t M, complex_d *out,
                   int id) {
    const gga_isa *isa = gga_isa_get(id);
    if (L < 0 || M < 0 || isa == nullptr) return -1;
    if (W <= 0 || M == 0) return 0;
    if (out == nullptr || points == nullptr || (L > 0 && in == nullptr)) return -1;
    if (L == 0) {
        write_zeros(out, W, M);
        return 0;
    }
    const gga_layout lay = layout_for(M, *isa);
    alignas(64) double tab[table_doubles];
    for (int64_t g = 0; g < lay.ngroups; ++g) {
        const gga_group grp = group_at(lay, M, *isa, g);
        build_table(*isa, lay, grp, points, tab);
        for (int64_t w = 0; w < W; ++w) run_group(*isa, lay, grp, tab, in + w * L, L, out + w * M);
    }
    return 0;
}

}  // namespace zarnix

extern "C" {

ZARNIX_API gga_plan_d create_gga_plan_d(const double *points, int64_t M, int64_t L) {
    return zarnix::gga_create_plan_isa(points, M, L, zarnix::gga_isa_best());
}

ZARNIX_API int gga_with_plan_d(gga_plan_d plan, const double *in, complex_d *out, int64_t W) {
    if (plan == nullptr) return -1;
    if (W <= 0 || plan->M == 0) return 0;
    if (out == nullptr || (plan->L > 0 && in == nullptr)) return -1;
    const int64_t M = plan->M, L = plan->L;
    if (L == 0) {
        zarnix::write_zeros(out, W, M);
        return 0;
    }
    for (int64_t w = 0; w < W; ++w)
        for (int64_t g = 0; g < plan->layout.ngroups; ++g)
            zarnix::run_group(*plan->isa, plan->layout, plan->groups[g], plan->tables + g * zarnix::table_doubles,
                              in + w * L, L, out + w * M);
    return 0;
}

ZARNIX_API int destroy_gga_plan_d(gga_plan_d plan) {
    if (plan == nullptr) return -1;
    zarnix_free(plan->tables);
    zarnix_free(plan->groups);
    zarnix_free(plan);
    return 0;
}

ZARNIX_API int gga_d(const double *in, const double *points, int64_t L, int64_t W, int64_t M, complex_d *out) {
    return zarnix::gga_direct_isa(in, points, L, W, M, out, zarnix::gga_isa_best());
}

}  // extern "C"
