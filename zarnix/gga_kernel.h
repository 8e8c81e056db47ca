// The Goertzel kernels, written once over a small set of vector operations.
// Each instruction-set file defines, inside an anonymous namespace,
//   vd, W (doubles per vector), NV_MAX (vectors per group at most),
//   vset, vload (aligned), vloadu, vload_part (the first n >= 1 lanes from
//   memory, not reading past them, the others 0), vstore (aligned),
//   vput (lane j set to x), vadd, vsub, vmul,
//   vfma (a b + c), vrint (nearest, ties to even, exact for every double),
//   vfrac (a - vrint(a)) and vfrac_half (a - vrint(2 a) / 2), both exact,
//   for finite a,
//   vabs, vsel_gt (a > b ? x : y), vtwo_prod (p + e = a b exactly),
//   vbits_in (bit i set when lo <= lane i <= hi),
// and then includes this file, so every set gets its own copy of the code.
// No std:: templates here: an inline function compiled for AVX-512 must not
// be picked by the linker for code that runs on a processor without it.
//
// Phases are taken in turns: exp(-2 pi i t). A product p n is reduced exactly
// (vtwo_prod, then the nearest integer subtracted from the high part), so the
// phase of any sample index keeps full accuracy.

static_assert(NV_MAX <= gga_max_vectors,
              "the quotient table gga_quot holds counts up to gga_max_vectors");

constexpr double gk_factorial(int n) {
    double r = 1;
    for (int i = 2; i <= n; ++i) r *= i;
    return r;
}
constexpr double gk_sign(int k) { return k % 2 == 0 ? 1.0 : -1.0; }

// Taylor coefficients: sin x = x + x z sum_{k>=1} S[k] z^(k-1), z = x^2,
// cos x = 1 + z sum_{k>=1} C[k] z^(k-1); term k is (-1)^k / (2 k + first)!.
struct gk_terms {
    double v[11];
};
constexpr gk_terms gk_taylor(int first) {
    gk_terms t{};
    for (int k = 1; k <= 10; ++k) t.v[k] = gk_sign(k) / gk_factorial(2 * k + first);
    return t;
}
constexpr gk_terms gk_S = gk_taylor(1);
constexpr gk_terms gk_C = gk_taylor(0);

constexpr double gk_pi_hi = 3.141592653589793116;
constexpr double gk_pi_lo = 1.224646799147353207e-16;
constexpr double gk_2pi_hi = 6.283185307179586232;
constexpr double gk_2pi_lo = 2.449293598294706414e-16;

static inline int64_t gk_min(int64_t a, int64_t b) { return a < b ? a : b; }

// sin x and cos x from the Taylor terms up to x^(2 K + 1) and x^(2 K).
// K = 10 keeps them below 1e-17 off for |x| <= pi/2, K = 8 for |x| <= pi/4.
template <int K>
static inline vd gk_sin_poly(vd x, vd z) {
    vd p = vset(gk_S.v[K]);
    for (int k = K - 1; k >= 1; --k) p = vfma(p, z, vset(gk_S.v[k]));
    return vfma(vmul(x, z), p, x);
}

template <int K>
static inline vd gk_cos_poly(vd z) {
    vd p = vset(gk_C.v[K]);
    for (int k = K - 1; k >= 1; --k) p = vfma(p, z, vset(gk_C.v[k]));
    return vfma(z, p, vset(1.0));
}

// The same at K = 8 by Estrin's scheme: c[1] + c[2] z + ... + c[8] z^7 in
// three dependent steps instead of Horner's seven. The table's sine and
// cosine head the chain of dependent steps of a direct call at few points.
static inline vd gk_estrin8(const double *c, vd z) {
    const vd z2 = vmul(z, z), z4 = vmul(z2, z2);
    const vd a0 = vfma(vset(c[2]), z, vset(c[1])), a1 = vfma(vset(c[4]), z, vset(c[3]));
    const vd a2 = vfma(vset(c[6]), z, vset(c[5])), a3 = vfma(vset(c[8]), z, vset(c[7]));
    return vfma(vfma(a3, z2, a2), z4, vfma(a1, z2, a0));
}
static inline vd gk_sin_poly8e(vd x, vd z) { return vfma(vmul(x, z), gk_estrin8(gk_S.v, z), x); }
static inline vd gk_cos_poly8e(vd z) { return vfma(z, gk_estrin8(gk_C.v, z), vset(1.0)); }

static inline vd gk_neg(vd a) { return vsub(vset(0.0), a); }

// hi + lo += t, the rounding error of hi + t kept in lo.
static inline void gk_add2(vd &hi, vd &lo, vd t) {
    const vd s = vadd(hi, t);
    const vd bb = vsub(s, hi);
    lo = vadd(lo, vadd(vsub(hi, vsub(s, bb)), vsub(t, bb)));
    hi = s;
}

// cos and sin of 2 pi (th + tl), |th| <= 1/2 and |tl| small; TL false
// when tl is 0.
template <bool TL = true>
static inline void gk_sincos_turns(vd th, vd tl, vd &c, vd &s) {
    vd t = th, e = vset(0.0);
    if constexpr (TL) {
        t = vadd(th, tl);
        const vd bb = vsub(t, th);
        e = vadd(vsub(th, vsub(t, bb)), vsub(tl, bb));
    }
    // t = u + q / 2 with q in {-1, 0, 1}, |u| <= 1/4; u is exact.
    const vd u = vfrac_half(t);
    vd x, xl;
    vtwo_prod(u, vset(gk_2pi_hi), x, xl);
    if constexpr (TL)
        xl = vadd(xl, vfma(u, vset(gk_2pi_lo), vmul(e, vset(gk_2pi_hi))));
    else
        xl = vfma(u, vset(gk_2pi_lo), xl);
    const vd z = vmul(x, x);
    const vd sx = gk_sin_poly<10>(x, z);
    const vd cx = gk_cos_poly<10>(z);
    // Half a turn (q = +-1, when |t| > 1/4) changes both signs.
    const vd sign = vsel_gt(vabs(t), vset(0.25), vset(-1.0), vset(1.0));
    s = vmul(vfma(xl, cx, sx), sign);
    c = vmul(vfma(gk_neg(xl), sx, cx), sign);
}

// exp(-2 pi i f n) for integers n < 2^53 held in doubles.
static inline void gk_phase(vd f, vd n, vd &pr, vd &pi) {
    vd h, l;
    vtwo_prod(f, n, h, l);
    h = vfrac(h);
    vd c, s;
    gk_sincos_turns(h, l, c, s);
    pr = c;
    pi = gk_neg(s);
}

struct gk_iota_t {
    alignas(64) double v[gga_max_lanes];
};
constexpr gk_iota_t gk_make_iota() {
    gk_iota_t t{};
    for (int i = 0; i < gga_max_lanes; ++i) t.v[i] = i;
    return t;
}
constexpr gk_iota_t gk_iota = gk_make_iota();

// Bit i of bits[i / 64] set when point i is to run the plain recurrence:
// its lane frequency frac(p R) lies in [gga_plain_lo, 1/2 - gga_plain_lo].
// n <= 512.
static void gk_classify(const double *points, int64_t n, int64_t R, uint64_t *bits) {
    for (int64_t k = 0; k * 64 < n; ++k) {
        const int64_t count = n - k * 64 < 64 ? n - k * 64 : 64;
        uint64_t word = 0;
        for (int64_t i = 0; i < count; i += W) {
            // Straight from the caller's points: a copy to a padded buffer
            // would make the vector load wait for the scalar stores.
            const vd p = vload_part(points + k * 64 + i, count - i);
            vd phi = vsub(p, vrint(p));
            if (R > 1) {
                const vd t = vmul(phi, vset(double(R)));
                phi = vfrac(t);
            }
            word |= uint64_t(vbits_in(vabs(phi), gga_plain_lo, 0.5 - gga_plain_lo)) << i;
        }
        bits[k] = count == 64 ? word : word & ((uint64_t(1) << count) - 1);
    }
}

// The points of slots i0 .. i0 + W - 1 of n, 0 for padding slots (-1) and
// past n; put together in registers (a vector load of a buffer just written
// by scalar stores would wait for them), even and odd lanes apart to halve
// the chain, padding without branches (it comes in no pattern). With no
// slot list the slots are the points in order, read with one load.
static inline vd gk_slot_points(const double *points, const int64_t *slots, int i0, int n) {
    if (slots == nullptr) return vload_part(points + i0, n - i0);
    vd even = vset(0.0), odd = vset(0.0);
    for (int j = 0; j < W && i0 + j < n; ++j) {
        const int64_t slot = slots[i0 + j];
        const double x = points[slot < 0 ? 0 : slot];
        if (j % 2 == 0)
            even = vput(even, j, slot < 0 ? 0.0 : x);
        else
            odd = vput(odd, j, slot < 0 ? 0.0 : x);
    }
    // The other lanes are +0, so the sum is exact (-0 becomes +0, which
    // p - rint(p) makes of it anyway).
    return vadd(even, odd);
}

// The table of n slots for stride R (see gga_isa::point_consts): each slot
// gets the constants of its point's recurrence, the plain one or Reinsch's,
// by the same test as gk_classify (so the table needs no class counts, and
// a direct call can build it before the classes are found); padding slots
// (-1) and slots past n, up to a whole vector, get a point at frequency 0.
// With R = 1 the products by R and by B R = 2^8 are exact: no low parts.
// One vector of it, slots i .. i + W - 1.
template <bool ONE>
static inline __attribute__((always_inline)) unsigned gk_consts_vector(const double *points,
                                                                       const int64_t *slots, int i,
                                                                       int n, int64_t R,
                                                                       bool block_phase,
                                                                       double *out) {
    double *const rows[gga_rows] = {out,
                                    out + gga_max_lanes,
                                    out + 2 * gga_max_lanes,
                                    out + 3 * gga_max_lanes,
                                    out + 4 * gga_max_lanes,
                                    out + 5 * gga_max_lanes};
    const vd p = gk_slot_points(points, slots, i, n);
    // Whole turns do not change exp(-2 pi i p n): p - rint(p) is exact.
    const vd f = vsub(p, vrint(p));
    // Lane frequency frac(f R), folded into [-1/4, 1/4]: frequencies near
    // 1/2 run as frequencies near 0 on the input negated at odd steps.
    vd h, l, phi = f, hr = f;
    if constexpr (!ONE) {
        vtwo_prod(f, vset(double(R)), h, l);
        hr = vfrac(h);
        phi = vadd(hr, l);
    }
    // The class, as gk_classify finds it (from frac of the rounded f R);
    // bit j of the result for slot i + j < n.
    const vd ahr = vabs(hr);
    const unsigned lanes = n - i >= W ? (1u << W) - 1 : (1u << (n - i)) - 1;
    const unsigned plain = vbits_in(ahr, gga_plain_lo, 0.5 - gga_plain_lo) & lanes;
    // q = phi - rint(2 phi) / 2, folded when |phi| > 1/4 (a quarter exactly
    // is not: ties go to even).
    const vd q = vfrac_half(phi);
    const vd sg = vsel_gt(vabs(phi), vset(0.25), vset(-1.0), vset(1.0));
    // sin and cos of a = pi q, |a| <= pi/4, with pi q in two parts.
    vd a, al;
    vtwo_prod(q, vset(gk_pi_hi), a, al);
    al = vfma(q, vset(gk_pi_lo), al);
    const vd z = vmul(a, a);
    const vd sa0 = gk_sin_poly8e(a, z);
    const vd ca0 = gk_cos_poly8e(z);
    const vd sa = vfma(al, ca0, sa0);
    const vd ca = vfma(gk_neg(al), sa0, ca0);
    const vd sn = vmul(vmul(sa, ca), vset(2.0));  // sin(2 pi q)
    // Reinsch: lam = 2 cos(2 pi q) - 2 from sin^2, so it keeps its
    // relative accuracy as q goes to 0, where 2 cos loses it.
    auto reinsch_coef = [&] { return vmul(vmul(sa, sa), vset(-4.0)); };
    // Plain recurrence at the unfolded angle t = 2 pi q (+ pi if folded):
    // 2 cos t = sg (2 - 4 sa^2).
    auto plain_coef = [&] { return vfma(vmul(sa, vmul(sg, vset(-4.0))), sa, vadd(sg, sg)); };
    vstore(rows[gga_row_f] + i, f);
    // A vector mostly holds one class (slots are dealt by class): then only
    // that class's constants are worked out. Lanes past n do not count.
    if (plain == lanes) {
        const vd two_cos_t = plain_coef();
        vstore(rows[gga_row_coef] + i, two_cos_t);
        vstore(rows[gga_row_sn] + i, vmul(sg, sn));
        vstore(rows[gga_row_aux] + i, vmul(two_cos_t, vset(0.5)));
    } else if (plain == 0) {
        vstore(rows[gga_row_coef] + i, reinsch_coef());
        vstore(rows[gga_row_sn] + i, sn);
        vstore(rows[gga_row_aux] + i, sg);
    } else {
        // Reinsch's constants outside [lo, hi], the plain ones inside.
        const vd lo = vset(gga_plain_lo), hi = vset(0.5 - gga_plain_lo);
        auto pick = [&](vd plain_v, vd reinsch_v) {
            return vsel_gt(lo, ahr, reinsch_v, vsel_gt(ahr, hi, reinsch_v, plain_v));
        };
        const vd two_cos_t = plain_coef();
        vstore(rows[gga_row_coef] + i, pick(two_cos_t, reinsch_coef()));
        vstore(rows[gga_row_sn] + i, pick(vmul(sg, sn), sn));
        vstore(rows[gga_row_aux] + i, pick(vmul(two_cos_t, vset(0.5)), sg));
    }
    if (!block_phase) return plain;
    // Phase of one block: exp(-2 pi i f B R).
    vd bc, bs;
    if constexpr (ONE) {
        h = vmul(f, vset(double(gga_block)));
        gk_sincos_turns<false>(vfrac(h), vset(0.0), bc, bs);
    } else {
        vtwo_prod(f, vset(double(gga_block * R)), h, l);
        gk_sincos_turns(vfrac(h), l, bc, bs);
    }
    vstore(rows[gga_row_qr] + i, bc);
    vstore(rows[gga_row_qi] + i, gk_neg(bs));
    return plain;
}

// The table for many points (R = 1) and for few (R > 1, a vector or two),
// apart: each loop then sets up only the constants that its own vectors use.
// (The AVX-512 set takes the tables of few points from the AVX2 code, so it
// uses neither gk_point_consts_few nor gk_point_consts.)
[[maybe_unused]] static __attribute__((noinline)) uint64_t gk_point_consts_few(
    const double *points, const int64_t *slots, int n, int64_t R, bool block_phase, double *out) {
    uint64_t plain = 0;
    for (int i = 0; i < n; i += W)
        plain |= uint64_t(gk_consts_vector<false>(points, slots, i, n, R, block_phase, out)) << i;
    return plain;
}

static __attribute__((noinline)) uint64_t gk_point_consts_many(const double *points,
                                                               const int64_t *slots, int n,
                                                               bool block_phase, double *out) {
    uint64_t plain = 0;
    for (int i = 0; i < n; i += W)
        plain |= uint64_t(gk_consts_vector<true>(points, slots, i, n, 1, block_phase, out)) << i;
    return plain;
}

[[maybe_unused]] static uint64_t gk_point_consts(const double *points, const int64_t *slots, int n,
                                                 int64_t R, bool block_phase, double *out) {
    static_assert((gga_block & (gga_block - 1)) == 0,
                  "the block phase with R = 1 needs B a power of 2");
    if (R == 1) return gk_point_consts_many(points, slots, n, block_phase, out);
    return gk_point_consts_few(points, slots, n, R, block_phase, out);
}

// One recurrence step on every vector, t the step's index in its block.
// Vectors below NS, plain: s_t = x + c s_(t-1) - s_(t-2), kept in a (even t
// writes b, odd t writes a). The others, Reinsch: d += lam s + x, s += d with
// s in a and d in b; at odd steps the input is multiplied by aux = sg.
template <bool ODD, int NS, int NV, bool BC>
static inline __attribute__((always_inline)) void gk_step(vd (&a)[NV], vd (&b)[NV],
                                                          const vd (&cf)[NV], const vd (&aux)[NV],
                                                          const double *xp,
                                                          const int64_t (&off)[NV]) {
    vd xb = vset(0.0);
    if constexpr (BC) xb = vset(*xp);
    for (int v = 0; v < NV; ++v) {
        vd xv;
        if constexpr (BC)
            xv = xb;
        else
            xv = vloadu(xp + off[v]);
        if (v < NS) {
            if constexpr (ODD)
                a[v] = vfma(cf[v], b[v], vsub(xv, a[v]));
            else
                b[v] = vfma(cf[v], a[v], vsub(xv, b[v]));
            continue;
        }
        vd t;
        if constexpr (ODD)
            t = vfma(aux[v], xv, b[v]);
        else
            t = vadd(b[v], xv);
        b[v] = vfma(cf[v], a[v], t);
        a[v] = vadd(a[v], b[v]);
    }
}

// NS + NR vectors of lanes over one signal, the first NS plain, the others
// Reinsch's. BC: every lane reads sample k at step k (R = 1, a point per
// lane); otherwise vector v reads sample k R + r, r its lanes' residues.
template <int NS, int NR, bool BC>
static void gk_run_lanes(const double *tab, int64_t R_in, const double *x, int64_t L, double *acc) {
    constexpr int NV = NS + NR;
    const int64_t R = BC ? 1 : R_in;
    const int64_t Q = BC ? 1 : R / W;  // vectors per point
    // Table row `row` for vector v: its lanes' entries (R = 1), or its
    // point's entry in every lane (R > 1): point v / Q, from the quotient
    // table (Q is known only at run time, and the divisions would delay the
    // first loads).
    auto entry = [&](int row, int v) {
        const double *e = tab + row * gga_max_lanes;
        return BC ? vload(e + v * W) : vset(e[gga_quot.v[v][Q]]);
    };
    vd cf[NV], aux[NV], f[NV], rr[NV];
    int64_t off[NV];
    for (int v = 0; v < NV; ++v) {
        cf[v] = entry(gga_row_coef, v);
        aux[v] = entry(gga_row_aux, v);
        f[v] = entry(gga_row_f, v);
        off[v] = BC ? 0 : W * (v - Q * gga_quot.v[v][Q]);
        rr[v] = BC ? vset(0.0) : vadd(vset(double(off[v])), vload(gk_iota.v));
    }
    const int64_t nsteps = (L + R - 1) / R;
    const int64_t full = L / R;  // steps whose samples all exist
    // The last, partial step reads the remaining samples padded with zeros.
    alignas(64) double tail[gga_max_lanes] = {};
    if (full < nsteps) {
        const int64_t rest = L - full * R;
        for (int64_t i = 0; i < R; ++i) tail[i] = i < rest ? x[full * R + i] : 0.0;
    }
    // The lane sums in two parts (compensated): with R > 1 the lanes of a
    // point can hold large sums that cancel when they are added up.
    vd are[NV], aim[NV], ale[NV], alm[NV], pr[NV], pi[NV];
    for (int v = 0; v < NV; ++v) are[v] = aim[v] = ale[v] = alm[v] = pr[v] = pi[v] = vset(0.0);
    int64_t j = 0;
    for (int64_t k0 = 0; k0 < nsteps; k0 += gga_block, ++j) {
        const int64_t k1 = gk_min(k0 + gga_block, nsteps);
        const int64_t kf = gk_min(k1, full);
        vd a[NV], b[NV];
        for (int v = 0; v < NV; ++v) a[v] = b[v] = vset(0.0);
        int64_t k = k0;
        for (; k + 2 <= kf; k += 2) {
            gk_step<false, NS, NV, BC>(a, b, cf, aux, x + k * R, off);
            gk_step<true, NS, NV, BC>(a, b, cf, aux, x + (k + 1) * R, off);
        }
        if (k < kf) {
            gk_step<false, NS, NV, BC>(a, b, cf, aux, x + k * R, off);
            ++k;
        }
        if (!BC && k < k1) {  // blocks start at even steps, so parity is k - k0
            if ((k - k0) & 1)
                gk_step<true, NS, NV, BC>(a, b, cf, aux, tail, off);
            else
                gk_step<false, NS, NV, BC>(a, b, cf, aux, tail, off);
        }
        // The block's sum is exp(-2 pi i p n) U, n = k1 R + r the first sample
        // after it. Plain: U = (cos t s1 - s2) + i sin t s1, s1 the last state.
        // Reinsch: U = (d + lam s / 2) + i sin(2 pi q) s, negated for a folded
        // lane over an odd number of steps.
        const bool odd = ((k1 - k0) & 1) != 0;
        const bool exact = k1 - k0 != gga_block || j % gga_exact_every == 0;
        const vd nb = vset(double(k1 * R));
        for (int v = 0; v < NV; ++v) {
            vd ur, ui;
            if (v < NS) {
                const vd s1 = odd ? b[v] : a[v], s2 = odd ? a[v] : b[v];
                ur = vfma(aux[v], s1, gk_neg(s2));
                ui = vmul(entry(gga_row_sn, v), s1);
            } else {
                ur = vfma(vmul(cf[v], vset(0.5)), a[v], b[v]);
                ui = vmul(entry(gga_row_sn, v), a[v]);
                if (odd) {
                    ur = vmul(ur, aux[v]);
                    ui = vmul(ui, aux[v]);
                }
            }
            if (exact) {
                gk_phase(f[v], vadd(nb, rr[v]), pr[v], pi[v]);
            } else {
                const vd qr = entry(gga_row_qr, v);
                const vd qi = entry(gga_row_qi, v);
                const vd nr = vfma(pr[v], qr, vmul(gk_neg(pi[v]), qi));
                pi[v] = vfma(pr[v], qi, vmul(pi[v], qr));
                pr[v] = nr;
            }
            gk_add2(are[v], ale[v], vfma(pr[v], ur, vmul(gk_neg(pi[v]), ui)));
            gk_add2(aim[v], alm[v], vfma(pr[v], ui, vmul(pi[v], ur)));
        }
    }
    for (int v = 0; v < NV; ++v) {
        vstore(acc + v * W, are[v]);
        vstore(acc + gga_max_lanes + v * W, aim[v]);
        vstore(acc + 2 * gga_max_lanes + v * W, ale[v]);
        vstore(acc + 3 * gga_max_lanes + v * W, alm[v]);
    }
}

using gk_run_fn = void (*)(const double *, int64_t, const double *, int64_t, double *);

// The kernel for ns plain and nr Reinsch vectors, ns + nr <= NV_MAX.
template <int NS, int NR>
static gk_run_fn gk_pick_nr(int nr, bool bc) {
    if constexpr (NS + NR > NV_MAX) {
        return nullptr;
    } else {
        if (nr == NR) {
            if constexpr (NS + NR == 0)
                return nullptr;
            else
                return bc ? &gk_run_lanes<NS, NR, true> : &gk_run_lanes<NS, NR, false>;
        }
        return gk_pick_nr<NS, NR + 1>(nr, bc);
    }
}

template <int NS>
static gk_run_fn gk_pick(int ns, int nr, bool bc) {
    if constexpr (NS > NV_MAX) {
        return nullptr;
    } else {
        if (ns == NS) return gk_pick_nr<NS, 0>(nr, bc);
        return gk_pick<NS + 1>(ns, nr, bc);
    }
}

static void gk_run(const double *table, int ns, int nr, int64_t R, const double *x, int64_t L,
                   double *acc) {
    const gk_run_fn fn = gk_pick<0>(ns, nr, R == 1);
    if (fn != nullptr) fn(table, R, x, L, acc);
}
