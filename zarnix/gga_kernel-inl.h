// The Goertzel kernels, written once over a small set of vector operations
// and included once per instruction set and sample type, by the set's
// operations (gga_portable-inl.h, gga_avx2-inl.h, gga_avx512-inl.h), inside
// a namespace of the set: every name here is the set's own, so that code
// compiled for one set is never picked by the linker for another. The
// operations define
//   vd, VLEN (doubles per vector), vset, vload (aligned), vloadu,
//   vload_part (the first n >= 1 lanes from memory, not reading past them,
//   the others 0), vstore (aligned), vput (lane j set to x), vadd, vsub,
//   vmul, vmla (a b + c, fused or not: whichever the set does fastest),
//   vrint (nearest, ties to even, exact for every double),
//   vfrac (a - vrint(a)) and vfrac_half (a - vrint(2 a) / 2), both exact,
//   for finite a, vround_f (a rounded to float), vabs, vsel_gt (a > b ? x :
//   y), vtwo_prod (p + e = a b exactly: by the set's fused multiply-add
//   where it has one, else Dekker's splitting), vbits_in (bit i set when lo
//   <= lane i <= hi), vbcast (a sample to every lane), and for float
//   signals vf, VLENF (floats per vector: twice VLEN, or 1 on the plain
//   path), vset_f, vload_f (VLENF aligned doubles rounded to floats),
//   vstore (aligned), vloadu, vadd, vsub, vmul, vmla on vf, and vhalf
//   (lanes h VLEN .. h VLEN + VLEN - 1 of a vf as a vd), then
//   ZARNIX_GGA_ISA (its isa_id), whose row of gga_shapes gives the vectors
//   of a group, and BLOCK_SUMS_TWO_PARTS (whether few points' two-part
//   steps carry their blocks' sums in two parts up to the lanes' sums, see
//   gk_block_sum_two). Where vmla is fused the
//   values differ in their last bits from a set where it is not, but every
//   call on one set runs the same operations, so the planned and the direct
//   call agree bit for bit.
// No std:: templates or other inline functions of external linkage here: one
// compiled for AVX-512 must not be picked by the linker for code that runs
// on a processor without it.
//
// Phases are taken in turns: exp(-2 pi i t). A product p n is reduced exactly
// (vtwo_prod, then the nearest integer subtracted from the high part), so the
// phase of any sample index keeps full accuracy.
#if !defined(ZARNIX_GGA_ISA)
#error "gga_kernel-inl.h is included by an instruction set's file, after its vector operations"
#endif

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

// sin x and cos x from the Taylor terms k = 1 .. K, z = x^2, by Horner's
// rule: the polynomials end at x^(2 K + 1) and x^(2 K).
//   K = 10, |x| <= pi/2: the first term left out is below 1.3e-18 (sine) and
//   1.9e-17 (cosine); error at most 4e-16.
//   K = 8, |x| <= pi/4: the first term left out is below 1e-19 and 2.1e-18;
//   error at most 2e-16.
// (2e6 random arguments on the baseline and AVX2 sets: below 2.3e-16 and
// 1.5e-16, about one ulp of 1.)
template <int K>
static inline vd gk_sin_poly(vd x, vd z) {
    vd p = vset(gk_S.v[K]);
    for (int k = K - 1; k >= 1; --k) p = vmla(p, z, vset(gk_S.v[k]));
    return vmla(vmul(x, z), p, x);
}
template <int K>
static inline vd gk_cos_poly(vd z) {
    vd p = vset(gk_C.v[K]);
    for (int k = K - 1; k >= 1; --k) p = vmla(p, z, vset(gk_C.v[k]));
    return vmla(z, p, vset(1.0));
}

static inline vd gk_neg(vd a) { return vsub(vset(0.0), a); }

// hi + lo += t, the rounding error of hi + t kept in lo.
static inline void gk_add2(vd &hi, vd &lo, vd t) {
    const vd s = vadd(hi, t);
    const vd bb = vsub(s, hi);
    lo = vadd(lo, vadd(vsub(hi, vsub(s, bb)), vsub(t, bb)));
    hi = s;
}

// s + e = a + b exactly, whatever their sizes (Knuth's two-sum).
static inline void gk_two_sum(vd a, vd b, vd &s, vd &e) {
    s = vadd(a, b);
    const vd bb = vsub(s, a);
    e = vadd(vsub(a, vsub(s, bb)), vsub(b, bb));
}

// s + e = a + b exactly, when |a| >= |b|.
static inline void gk_quick_two_sum(vd a, vd b, vd &s, vd &e) {
    s = vadd(a, b);
    e = vsub(b, vsub(s, a));
}

// sin(a + al) as sh + sl, for |a| <= pi/4 and |al| <= 2^-52 |a|, within
// about 1e-18 |a|: a - a^3 / 6 in two parts (the product by 1/6 taken
// exactly from a^3 in two parts), the terms from a^5 on (below 0.0025 |a|)
// by the polynomial in one.
static inline void gk_sin_two_parts(vd a, vd al, vd &sh, vd &sl) {
    constexpr double sixth_hi = 1.0 / 6.0;
    constexpr double sixth_lo = 9.2518585385429707e-18;  // 1/6 - sixth_hi
    vd z, ze, c, ce;
    vtwo_prod(a, a, z, ze);
    vtwo_prod(a, z, c, ce);
    // a^3 = c + cl, al taken in to first order.
    const vd cl = vadd(ce, vmla(a, ze, vmul(vmul(z, al), vset(3.0))));
    vd u, ue;
    vtwo_prod(c, vset(sixth_hi), u, ue);
    const vd ul = vadd(ue, vmla(c, vset(sixth_lo), vmul(cl, vset(sixth_hi))));
    // From a^5 on: a z^2 (1/120 - z / 5040 + ...).
    vd p = vset(gk_S.v[8]);
    for (int k = 7; k >= 2; --k) p = vmla(p, z, vset(gk_S.v[k]));
    const vd tail = vmul(vmul(a, vmul(z, z)), p);
    vd h, e;
    gk_quick_two_sum(a, gk_neg(u), h, e);
    gk_quick_two_sum(h, vadd(e, vadd(vsub(al, ul), tail)), sh, sl);
}

// cos and sin of 2 pi (th + tl), for |th| <= 1/2 and |tl| <= 2^-52 (the low
// part of an exact product, or 0). th + tl is split into t = u + k / 2, k
// in {-1, 0, 1} and |u| <= 1/4 exact, and 2 pi u taken in two parts. Each
// result is within 4e-16 of the true value (measured as above: below
// 2.4e-16).
static inline void gk_sincos_turns(vd th, vd tl, vd &c, vd &s) {
    const vd t = vadd(th, tl);
    const vd bb = vsub(t, th);
    const vd e = vadd(vsub(th, vsub(t, bb)), vsub(tl, bb));  // th + tl - t, exactly
    const vd u = vfrac_half(t);
    vd x, xl;
    vtwo_prod(u, vset(gk_2pi_hi), x, xl);
    xl = vadd(xl, vmla(u, vset(gk_2pi_lo), vmul(e, vset(gk_2pi_hi))));
    const vd z = vmul(x, x);
    const vd sx = gk_sin_poly<10>(x, z);
    const vd cx = gk_cos_poly<10>(z);
    // Half a turn (k = +-1, when |t| > 1/4) changes both signs.
    const vd sign = vsel_gt(vabs(t), vset(0.25), vset(-1.0), vset(1.0));
    s = vmul(vmla(xl, cx, sx), sign);
    c = vmul(vmla(gk_neg(xl), sx, cx), sign);
}

// exp(-2 pi i f n) for |f| <= 1/2 and integers 0 <= n < 2^53 held in
// doubles: f n is split exactly into h + l and the whole turns of h dropped,
// so each part is within 4e-16 of the true value whatever n is (measured as
// above, n up to 2^53: below 2.3e-16).
static inline void gk_phase(vd f, vd n, vd &pr, vd &pi) {
    vd h, l;
    vtwo_prod(f, n, h, l);
    vd c, s;
    gk_sincos_turns(vfrac(h), l, c, s);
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

// frac(f R) for |f| <= 1/2 and R >= 1, in [-1/2, 1/2]: the lane frequency
// off by the rounding of f R (at most 2^-54 R), which is what decides the
// class (exact for R = 1).
static inline vd gk_lane_frequency(vd f, int64_t R) { return vfrac(vmul(f, vset(double(R)))); }

// Bit i of bits[i / 64] set when point i is plain at stride R: its lane
// frequency frac(p R) lies in [LO, 1/2 - LO], the class bound of double
// or (SINGLE) float signals. n <= 512.
template <bool SINGLE>
static void gk_classify(const double *points, int64_t n, int64_t R, uint64_t *bits) {
    constexpr double LO = SINGLE ? gga_plain_lo_s : gga_plain_lo;
    for (int64_t k = 0; k * 64 < n; ++k) {
        const int64_t count = n - k * 64 < 64 ? n - k * 64 : 64;
        uint64_t word = 0;
        for (int64_t i = 0; i < count; i += VLEN) {
            const vd p = vload_part(points + k * 64 + i, count - i);
            const vd lane_f = gk_lane_frequency(vsub(p, vrint(p)), R);
            word |= uint64_t(vbits_in(vabs(lane_f), LO, 0.5 - LO)) << i;
        }
        bits[k] = count == 64 ? word : word & ((uint64_t(1) << count) - 1);
    }
}

// The points of slots i0 .. i0 + VLEN - 1 of n, 0 for padding slots (-1)
// and past n; put together in registers (a vector load of a buffer just
// written by scalar stores would wait for them), even and odd lanes apart
// to halve the chain, padding without branches (it comes in no pattern).
// Slots of consecutive points, the usual case with many points, are one
// load.
static inline vd gk_slot_points(const double *points, const int64_t *slots, int i0, int n) {
    if (i0 + VLEN <= n && slots[i0] >= 0) {
        bool run = true;
        for (int j = 1; j < VLEN; ++j) run &= slots[i0 + j] == slots[i0] + j;
        if (run) return vloadu(points + slots[i0]);
    }
    vd even = vset(0.0), odd = vset(0.0);
    for (int j = 0; j < VLEN && i0 + j < n; ++j) {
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

// The table of n slots for stride R (see gga_code::point_consts), a vector
// of slots at a time: each slot gets the constants of its class, by the
// same test as gk_classify; padding slots and slots past n, up to a whole
// vector, get a point at frequency 0. The class bound and the block length
// are those of double or (SINGLE) float signals. Three passes over the
// vectors: the recurrence's constants, the cycle of coefficients, the block
// phase (only when block_phase is set).
template <bool SINGLE>
static void gk_point_consts(const double *points, const int64_t *slots, int n, int64_t R,
                            bool block_phase, double *table) {
    constexpr double LO = SINGLE ? gga_plain_lo_s : gga_plain_lo;
    constexpr int64_t BLOCK = SINGLE ? gga_block_s : gga_block;
    double *row[gga_rows];
    for (int r = 0; r < gga_rows; ++r) row[r] = table + r * gga_max_lanes;
    // The coefficients' rounding errors, for the cycle's pass.
    alignas(64) double coef_err[gga_max_lanes];
    for (int i = 0; i < n; i += VLEN) {
        const vd p = gk_slot_points(points, slots, i, n);
        // Whole turns do not change exp(-2 pi i p n): p - rint(p) is exact.
        const vd f = vsub(p, vrint(p));
        // Lane frequency phi = frac(f R) in two parts, then folded into
        // [-1/4, 1/4]: frequencies near 1/2 run as frequencies near 0 on
        // the input negated at odd steps.
        vd h, l;
        vtwo_prod(f, vset(double(R)), h, l);
        const vd hr = vfrac(h);  // gk_lane_frequency, the class's test
        const vd phi = vadd(hr, l);
        // q = phi - rint(2 phi) / 2, folded when |phi| > 1/4 (a quarter
        // exactly is not: ties go to even).
        const vd q = vfrac_half(phi);
        const vd sg = vsel_gt(vabs(phi), vset(0.25), vset(-1.0), vset(1.0));
        // Plain: 2 cos t = sg (2 - 4 sa^2) at the unfolded angle t = 2 pi q
        // (+ pi if folded), sa = sin(pi q). Reinsch: lam = 2 cos(2 pi q) - 2
        // = -4 sa^2, so that it keeps its relative accuracy as q goes to 0.
        vd sa, ca, two_cos_t, two_cos_t_l, lam, lam_l;
        if constexpr (SINGLE) {
            // The float kernels round these constants to float: sin and cos
            // of a = pi q, |a| <= pi/4, in doubles are ample.
            const vd a = vmul(q, vset(gk_pi_hi));
            const vd z = vmul(a, a);
            sa = gk_sin_poly<8>(a, z);
            ca = gk_cos_poly<8>(z);
            const vd s2 = vmul(sa, sa);
            two_cos_t = vmul(vmla(s2, vset(-4.0), vset(2.0)), sg);
            lam = vmul(s2, vset(-4.0));
        } else {
            // sin and cos of a = pi q with pi q in two parts; the sine in two
            // parts too (gk_sin_two_parts). The coefficients from sa^2 in two
            // parts, kept in two parts (coefficient and its rounding error).
            // The recurrence runs at the angle its coefficient stands for: an
            // error e in it shifts that angle by e / (2 sin t), which grows
            // over a block's steps into the result (about gga_block / sqrt(3)
            // times the shift, relative), so the steps cycle through
            // coefficients whose mean is the exact one (gga_row_coef_more).
            vd a, al;
            vtwo_prod(q, vset(gk_pi_hi), a, al);
            al = vmla(q, vset(gk_pi_lo), al);
            vd sal;
            gk_sin_two_parts(a, al, sa, sal);
            const vd z = vmul(a, a);
            ca = vmla(gk_neg(al), sa, gk_cos_poly<8>(z));
            vd s2, s2l;
            vtwo_prod(sa, sa, s2, s2l);
            s2l = vadd(s2l, vmul(vadd(sa, sa), sal));
            vd two_less, two_less_l;  // 2 - 4 s2 exactly: |4 s2| <= 2
            gk_quick_two_sum(vset(2.0), vmul(s2, vset(-4.0)), two_less, two_less_l);
            gk_quick_two_sum(two_less, vsub(two_less_l, vmul(s2l, vset(4.0))), two_cos_t,
                             two_cos_t_l);
            two_cos_t = vmul(two_cos_t, sg);
            two_cos_t_l = vmul(two_cos_t_l, sg);
            gk_quick_two_sum(vmul(s2, vset(-4.0)), vmul(s2l, vset(-4.0)), lam, lam_l);
        }
        const vd sn = vmul(vmul(sa, ca), vset(2.0));  // sin(2 pi q)
        // Reinsch's constants outside [lo, hi], the plain ones inside.
        const vd ahr = vabs(hr), lo = vset(LO), hi = vset(0.5 - LO);
        auto pick = [&](vd plain_v, vd reinsch_v) {
            return vsel_gt(lo, ahr, reinsch_v, vsel_gt(ahr, hi, reinsch_v, plain_v));
        };
        vstore(row[gga_row_f] + i, f);
        vstore(row[gga_row_coef] + i, pick(two_cos_t, lam));
        if constexpr (!SINGLE) vstore(coef_err + i, pick(two_cos_t_l, lam_l));
        vstore(row[gga_row_sn] + i, pick(vmul(sg, sn), sn));
        vstore(row[gga_row_aux] + i, pick(vmul(two_cos_t, vset(0.5)), sg));
    }
    // Step j's coefficient: coef plus the error carried so far, rounded.
    // Float signals: base, coef rounded to float, then base + R(base +
    // (j + 1) low) - R(base + j low), R rounding to float and low = coef -
    // base (exact; coef is within a few double ulps of the exact
    // coefficient, far below a float ulp): the float differences are exact,
    // their sum telescopes, so the mean is within 1/16 float ulp of the
    // exact coefficient as with the carried error, with no chain of
    // dependent roundings from one step to the next.
    for (int i = 0; i < n; i += VLEN) {
        const vd coef = vload(row[gga_row_coef] + i);
        if constexpr (SINGLE) {
            const vd base = vround_f(coef);
            const vd low = vsub(coef, base);
            vd r_prev = vround_f(vadd(base, low));
            for (int j = 1; j < gga_coef_period; ++j) {
                const vd r = vround_f(vmla(vset(double(j + 1)), low, base));
                vstore(row[gga_row_coef_more + j - 1] + i, vadd(base, vsub(r, r_prev)));
                r_prev = r;
            }
            vstore(row[gga_row_coef] + i, base);
        } else {
            const vd coef_l = vload(coef_err + i);
            vd carried = coef_l;  // what step 0 (coef) left out
            for (int j = 1; j < gga_coef_period; ++j) {
                const vd want = vadd(coef_l, carried);
                const vd cj = vadd(coef, want);
                carried = vsub(want, vsub(cj, coef));
                vstore(row[gga_row_coef_more + j - 1] + i, cj);
            }
        }
    }
    if (!block_phase) return;
    // The block phase exp(2 pi i f B R), the turn of Horner's rule in
    // gk_gather.
    for (int i = 0; i < n; i += VLEN) {
        vd h, l, bc, bs;
        vtwo_prod(vload(row[gga_row_f] + i), vset(double(BLOCK * R)), h, l);
        gk_sincos_turns(vfrac(h), l, bc, bs);
        vstore(row[gga_row_qr] + i, bc);
        vstore(row[gga_row_qi] + i, bs);
    }
}

// One recurrence step on every vector, t the step's index in its block, on
// vectors of doubles or of floats (V) over samples of the same type (T).
// Vectors below NS, plain: s_t = x + c s_(t-1) - s_(t-2), kept in a (even t
// writes b, odd t writes a). The others, Reinsch: d += lam s + x, s += d with
// s in a and d in b; at odd steps the input is multiplied by aux = sg. Many
// points: every lane reads the sample at xp; few: vector v reads the
// samples at xp + off[v], its residues.
//
// Few points' Reinsch steps can keep d in two parts, d = b + e, and s sum
// both. d is a running sum of the samples (turned by little), and each
// step's two additions lose about an ulp of d each, so where a point's
// value is small next to those sums the plain steps' error is many times
// the value's rounding: 3 points 0.5 - 1e-6 i of 4093 samples, whose lanes'
// block sums reach 10 and whose values are 1.65, were 1.1e-14 to 1.3e-14
// off (5e-15 on AVX-512). Both additions, x into d and lam s into that,
// keep their rounding errors in e (Fast2Sum: exact while |d| is the larger,
// else off by about an ulp of the smaller term, an error of the size the
// sample's own rounding would make); that case is then 1.0e-15 to 1.3e-15,
// what is left being one rounding of each block's sum and of its phase. The
// steps (TWO) take four times the operations of the plain Reinsch ones (2.7
// to 3.9 times the time of few points near 1/2 on AVX-512), so a group runs
// them only when it has lanes near lane frequency 0 or 1/2 (two_part_lo in
// gga.cpp); many points (R = 1) never do. The programs' 100 points put 0.5
// and 1.0 in a Reinsch vector, so any such test picks their groups: run
// there, the steps took 100 points near 1/2 of 2048 samples from 6.9e-15 to
// 1.6e-15 (float 5.9e-6 to 3.7e-7) but made the programs' planned run 1.9 to
// 2.0 times as long (float 2.3 to 2.6).
template <bool ODD, int NS, int NV, bool MANY, bool TWO, class V, class T>
static inline __attribute__((always_inline)) void gk_step(V (&a)[NV], V (&b)[NV], V (&e)[NV],
                                                          const V *cf, const V (&aux)[NV],
                                                          const T *xp, const int64_t (&off)[NV]) {
    V xb{};
    if constexpr (MANY) xb = vbcast(xp);
    for (int v = 0; v < NV; ++v) {
        V xv;
        if constexpr (MANY)
            xv = xb;
        else
            xv = vloadu(xp + off[v]);
        if (v < NS) {
            if constexpr (ODD)
                a[v] = vmla(cf[v], b[v], vsub(xv, a[v]));
            else
                b[v] = vmla(cf[v], a[v], vsub(xv, b[v]));
            continue;
        }
        if constexpr (TWO) {
            const V y = ODD ? vmul(aux[v], xv) : xv;
            const V t = vadd(b[v], y);
            const V w = vmul(cf[v], a[v]);
            const V d = vadd(t, w);
            e[v] = vadd(e[v], vadd(vsub(y, vsub(t, b[v])), vsub(w, vsub(d, t))));
            b[v] = d;
            a[v] = vadd(a[v], vadd(d, e[v]));
            continue;
        }
        V t;
        if constexpr (ODD)
            t = vmla(aux[v], xv, b[v]);
        else
            t = vadd(b[v], xv);
        b[v] = vmla(cf[v], a[v], t);
        a[v] = vadd(a[v], b[v]);
    }
}

// The steps of one block, k0 to k1 (the steps from kf on read the tail),
// step k taking the coefficients cf[(k - k0) % P] and reading the samples
// from x + k D on: D is the stride R with few points, and with many the
// distance between two samples (2 for one part of a complex signal, read
// in place). Two steps a turn, the coefficients found at run time: steps
// unrolled over the whole cycle took twice the code for no time that
// BM_plan_isa could show. Few points' last step reads the tail on its own:
// choosing the samples' pointer in every step cost up to 5% (3 points of
// a complex signal on AVX-512).
template <int NS, int NV, bool MANY, bool TWO, int P, class V, class T>
static inline __attribute__((always_inline)) void gk_block(
    V (&a)[NV], V (&b)[NV], V (&e)[NV], const V *const (&cf)[P], const V (&aux)[NV], const T *x,
    const T *tail, int64_t D, int64_t k0, int64_t kf, int64_t k1, const int64_t (&off)[NV]) {
    static_assert(P % 2 == 0, "a cycle of coefficients is whole pairs of steps");
    int64_t k = k0;
    // Blocks start at step 0 of the cycle, so the cycle's step is k - k0.
    for (; k + 2 <= kf; k += 2) {
        gk_step<false, NS, NV, MANY, TWO>(a, b, e, cf[(k - k0) % P], aux, x + k * D, off);
        gk_step<true, NS, NV, MANY, TWO>(a, b, e, cf[(k - k0 + 1) % P], aux, x + (k + 1) * D, off);
    }
    if (k < kf) {
        gk_step<false, NS, NV, MANY, TWO>(a, b, e, cf[(k - k0) % P], aux, x + k * D, off);
        ++k;
    }
    if (!MANY && k < k1) {  // parity, as the cycle's step, is k - k0
        if ((k - k0) & 1)
            gk_step<true, NS, NV, MANY, TWO>(a, b, e, cf[(k - k0) % P], aux, tail, off);
        else
            gk_step<false, NS, NV, MANY, TWO>(a, b, e, cf[(k - k0) % P], aux, tail, off);
    }
}

// The blocks of a run of gga_exact_every at most are gathered by Horner's
// rule into A = sum_b U_b exp(2 pi i f (n - n_b)), n_b the first sample
// after block b and n that of the run's last block: a block's sum U (ur +
// i ui, in doubles) is added to A turned by the block phase (qr, qi from
// block_phase(); a run's first block only sets A, so that a signal of one
// or two blocks reads no block phase). A run is closed after
// gga_exact_every blocks and before a last, partial block (gk_close_run).
// One complex product a block, and the exact phase and the compensated
// sums once a run, keep the closing of a block cheap, so blocks can be
// short.
template <class BlockPhase>
static inline __attribute__((always_inline)) void gk_gather(vd ur, vd ui, bool first,
                                                            BlockPhase block_phase, vd &ar,
                                                            vd &ai) {
    if (first) {
        ar = ur;
        ai = ui;
        return;
    }
    vd qr, qi;
    block_phase(qr, qi);
    const vd nr = vmla(ar, qr, vsub(ur, vmul(ai, qi)));
    ai = vmla(ar, qi, vmla(ai, qr, ui));
    ar = nr;
}

// h + l = x y + u v + (c + cl) for x = xh + xl, u = uh + ul, the rounding
// errors of both products and both sums kept, the products of the low parts
// rounded (terms of 2^-53 times those kept).
static inline void gk_dot_two(vd xh, vd xl, vd y, vd uh, vd ul, vd v, vd c, vd cl, vd &h, vd &l) {
    vd p, pe, q, qe, s, se, t, te;
    vtwo_prod(xh, y, p, pe);
    vtwo_prod(uh, v, q, qe);
    gk_two_sum(p, q, s, se);
    gk_two_sum(s, c, t, te);
    const vd lo = vadd(vadd(vadd(se, te), vadd(pe, qe)), vmla(xl, y, vmla(ul, v, cl)));
    gk_quick_two_sum(t, lo, h, l);
}

// A block's sum U, gathered into A as gk_gather does, each in two parts
// (ar + arl, ...), for few points' two-part steps (SUMS_TWO in
// gk_run_lanes): their lanes' sums are many times the points' values (3
// points just below 1/2 of 4093 samples with a mean: block sums near 10,
// values 1.65), so that each rounding of a block's sum, of its gathering
// and of its turn is a rounding at the size of the lanes' sums. With one
// part that case was 2.28e-15 off on NEON, with two 0.51e-15 (1 to 6 points
// just below 1/2 of 1021 to 8191 samples, 252 cases: root mean square
// 6.5e-16 to 3.2e-16, largest 4.8e-15 to 2.6e-15). What is left is mostly
// the rounding of the block phase (qr, qi) and of the run's phase, kept in
// one part. Timed with AVX2 and AVX-512 (the same code, medians of 9
// interleaved pairs on one core, 1 and 3 points of 4093 to 2^20 samples):
// 3 to 4% of such a run on AVX2, 1 to 2% on AVX-512 from 2^16 samples on
// and 3 to 4% at 4093. From the states s (a), d (b + e) of a Reinsch
// vector, or the last two (a, b) of a plain one, whose sums are as large as
// its values: no low parts there.
static inline __attribute__((always_inline)) void gk_block_sum_two(vd a, vd b, vd e, vd cf0, vd aux,
                                                                   vd sn, bool plain, bool odd,
                                                                   bool first, vd qr, vd qi, vd &ar,
                                                                   vd &arl, vd &ai, vd &ail) {
    vd ur, url = vset(0.0), ui, uil = vset(0.0);
    if (plain) {
        const vd s1 = odd ? b : a, s2 = odd ? a : b;
        ur = vmla(aux, s1, gk_neg(s2));
        ui = vmul(sn, s1);
    } else {
        vd d, de, p, pe;
        gk_two_sum(b, e, d, de);
        vtwo_prod(vmul(cf0, vset(0.5)), a, p, pe);
        gk_two_sum(d, p, ur, url);
        url = vadd(url, vadd(de, pe));
        vtwo_prod(sn, a, ui, uil);
        if (odd) {  // aux is +-1: exact
            ur = vmul(ur, aux);
            url = vmul(url, aux);
            ui = vmul(ui, aux);
            uil = vmul(uil, aux);
        }
    }
    if (first) {
        ar = ur;
        arl = url;
        ai = ui;
        ail = uil;
        return;
    }
    vd nr, nrl;
    gk_dot_two(ar, arl, qr, ai, ail, gk_neg(qi), ur, url, nr, nrl);
    gk_dot_two(ar, arl, qi, ai, ail, qr, ui, uil, ai, ail);
    ar = nr;
    arl = nrl;
}

// The closing of a run: vector d's A (ar, ai) turned by exp(-2 pi i f n),
// n = nb + rr[d] its lanes' sample after the run, computed exactly, into
// the lanes' sums in acc (rows of gga_max_lanes, see gga_run_d), for d <
// count. TWO_PARTS: A in two parts, the low parts at ar[count + d] and
// ai[count + d] (see gk_block_sum_two), the products and sums with their
// rounding errors kept. Out of line: it runs once a run, and inlined it was
// most of each kernel's code.
template <bool TWO_PARTS>
static __attribute__((noinline)) void gk_close_run(const vd *ar, const vd *ai, const vd *f,
                                                   const vd *rr, double nb, int count,
                                                   double *acc) {
    for (int d = 0; d < count; ++d) {
        vd pr, pi;
        gk_phase(f[d], vadd(vset(nb), rr[d]), pr, pi);
        double *re = acc + d * VLEN, *im = re + gga_max_lanes, *re_l = re + 2 * gga_max_lanes,
               *im_l = re + 3 * gga_max_lanes;
        vd are = vload(re), aim = vload(im), ale = vload(re_l), alm = vload(im_l);
        if constexpr (TWO_PARTS) {
            const vd arl = ar[count + d], ail = ai[count + d];
            gk_dot_two(ar[d], arl, pr, ai[d], ail, gk_neg(pi), are, ale, are, ale);
            gk_dot_two(ai[d], ail, pr, ar[d], arl, pi, aim, alm, aim, alm);
        } else {
            gk_add2(are, ale, vmla(pr, ar[d], vmul(gk_neg(pi), ai[d])));
            gk_add2(aim, alm, vmla(pr, ai[d], vmul(pi, ar[d])));
        }
        vstore(re, are);
        vstore(im, aim);
        vstore(re_l, ale);
        vstore(im_l, alm);
    }
}

// The last, partial step's samples of few points: the rest samples at x,
// then zeros, `lanes` in all. Out of line, as gk_zero_sums: once a call,
// not worth a copy in every kernel.
template <class T>
static __attribute__((noinline)) void gk_fill_tail(T *tail, const T *x, int64_t rest,
                                                   int64_t lanes) {
    for (int64_t i = 0; i < lanes; ++i) tail[i] = i < rest ? x[i] : T(0);
}

// The lanes' sums of a run from a signal's first sample: zeros in the
// first `lanes` of each of acc's four rows.
static __attribute__((noinline)) void gk_zero_sums(double *acc, int lanes) {
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < lanes; ++i) acc[r * gga_max_lanes + i] = 0.0;
}

// The lanes of a sample type: double signals run their recurrences in
// vectors of VLEN doubles (H = 1), float signals in vectors of VLENF floats
// on the table's constants rounded once to float (the cycle of
// coefficients is of floats whose mean is the exact one), each block's sum
// then going to doubles (H vectors of VLEN lanes) for its phase and the
// lanes' sums. Blocks are gga_block or gga_block_s steps: the recurrence's
// error in float grows with the block length.
template <class T>
struct gk_lanes;
template <>
struct gk_lanes<double> {
    using V = vd;
    static constexpr int W = VLEN;
    static constexpr int64_t block = gga_block;
    static V load(const double *p) { return vload(p); }
    static V set(double a) { return vset(a); }
    static vd half(V a, int) { return a; }
};
template <>
struct gk_lanes<float> {
    using V = vf;
    static constexpr int W = VLENF;
    static constexpr int64_t block = gga_block_s;
    static V load(const double *p) { return vload_f(p); }
    static V set(double a) { return vset_f(float(a)); }
    static vd half(V a, int h) { return vhalf(a, h); }
};

// NS + NR vectors of lanes over one signal of samples T, the first NS
// plain, the others Reinsch's; many points (R = 1, samples `stride` apart)
// or few (R > 1, Q = ceil(R / W) vectors a point: R = Q W, or Q W - 1 when
// the last lane reads the samples of residue 0 a step later and its sum is
// dropped; contiguous samples). x holds samples n0 .. n0 + L - 1 of the
// signal (see gga_run_d). TWO: few points whose Reinsch steps keep d in two
// parts.
template <int NS, int NR, bool MANY, bool TWO, class T>
static void gk_run_lanes(const double *tab, int64_t R_in, const T *x, int64_t stride, int64_t n0,
                         int64_t L, double *acc) {
    static_assert(!TWO || !MANY, "only few points' Reinsch steps take two parts");
    static_assert(!TWO || NR > 0, "two-part steps are Reinsch's");
    using lanes_t = gk_lanes<T>;
    using V = typename lanes_t::V;
    constexpr int W = lanes_t::W, NV = NS + NR;
    constexpr int H = W / VLEN;  // double vectors of one lane vector
    constexpr int64_t BLOCK = lanes_t::block;
    const int64_t R = MANY ? 1 : R_in;
    const int64_t Q = MANY ? 1 : (R + W - 1) / W;
    const int64_t lanes = Q * W;  // lanes of a point (many: 1 sample a step)
    // Vector v holds lanes v W .. v W + W - 1 (many), or residues off[v] ..
    // off[v] + W - 1 of the point of slot v / Q (few).
    int64_t slot[NV], off[NV];
    for (int v = 0; v < NV; ++v) {
        slot[v] = MANY ? v : v / Q;
        off[v] = MANY ? 0 : W * (v - Q * slot[v]);
    }
    // Table row `row` for lane vector v: its lanes' entries (many), or its
    // point's entry in every lane (few); entry() is part h in doubles.
    auto entry_v = [&](int row, int v) {
        const double *e = tab + row * gga_max_lanes;
        return MANY ? lanes_t::load(e + v * W) : lanes_t::set(e[slot[v]]);
    };
    auto entry = [&](int row, int v, int h) {
        const double *e = tab + row * gga_max_lanes;
        return MANY ? vload(e + v * W + h * VLEN) : vset(e[slot[v]]);
    };
    // cf[c][v]: vector v's coefficients of the steps c, c + gga_coef_period,
    // ... of a block, read from memory by the steps' operations: with many
    // points the table's rows in place (double) or copied once into floats,
    // with few each point's entry put in every lane of its vectors.
    constexpr int P = gga_coef_period;
    auto coef_row = [](int c) { return c == 0 ? int(gga_row_coef) : gga_row_coef_more + c - 1; };
    constexpr bool COPY = MANY && sizeof(T) == sizeof(float);
    alignas(64) float cf_many[COPY ? P : 1][COPY ? NV * W : 1];
    V cf_few[MANY ? 1 : P][NV];
    const V *cf[P];
    for (int c = 0; c < P; ++c) {
        if constexpr (COPY) {
            for (int v = 0; v < NV; ++v) vstore(cf_many[c] + v * W, entry_v(coef_row(c), v));
            cf[c] = reinterpret_cast<const V *>(cf_many[c]);
        } else if constexpr (MANY) {
            cf[c] = reinterpret_cast<const V *>(tab + coef_row(c) * gga_max_lanes);
        } else {
            for (int v = 0; v < NV; ++v) cf_few[c][v] = entry_v(coef_row(c), v);
            cf[c] = cf_few[c];
        }
    }
    V aux[NV];
    vd f[NV * H], rr[NV * H];
    for (int v = 0; v < NV; ++v) {
        aux[v] = entry_v(gga_row_aux, v);
        for (int h = 0; h < H; ++h) {
            f[v * H + h] = entry(gga_row_f, v, h);
            rr[v * H + h] =
                MANY ? vset(0.0) : vadd(vset(double(off[v] + h * VLEN)), vload(gk_iota.v));
        }
    }
    const int64_t nsteps = (L + R - 1) / R;
    // Steps whose samples all exist: step k reads samples k R .. k R + lanes - 1.
    const int64_t full = MANY ? L : L >= lanes ? (L - lanes) / R + 1 : 0;
    // The last, partial step (at most one: nsteps - full <= 1) reads the
    // remaining samples padded with zeros.
    alignas(64) T tail[MANY ? 1 : gga_max_lanes];
    if (!MANY && full < nsteps) gk_fill_tail(tail, x + full * R, L - full * R, lanes);
    // The lane sums in two parts (compensated), in acc: with few points the
    // lanes of a point can hold large sums that cancel when they are added
    // up. From n0 > 0 on they go on from those there.
    if (n0 == 0) gk_zero_sums(acc, NV * W);
    // Where blocks' sums are carried in two parts, A's low parts follow its
    // high parts: vector v's at NV + v.
    constexpr bool SUMS_TWO = TWO && BLOCK_SUMS_TWO_PARTS && sizeof(T) == sizeof(double);
    constexpr int NA = SUMS_TWO ? 2 * NV : NV * H;
    vd ar[NA], ai[NA];
    for (int d = 0; d < NA; ++d) ar[d] = ai[d] = vset(0.0);
    const int64_t D = MANY ? stride : R;  // samples from one step to the next
    int64_t j = 0;                        // blocks of the current run of blocks (see gk_gather)
    for (int64_t k0 = 0; k0 < nsteps; k0 += BLOCK) {
        const int64_t k1 = gk_min(k0 + BLOCK, nsteps);
        V a[NV], b[NV], e[NV];
        for (int v = 0; v < NV; ++v) a[v] = b[v] = e[v] = lanes_t::set(0.0);
        gk_block<NS, NV, MANY, TWO>(a, b, e, cf, aux, x, tail, D, k0, gk_min(k1, full), k1, off);
        // The block's sum is exp(-2 pi i p n) U, n = k1 R + r the first sample
        // after it. Plain: U = (cos t s1 - s2) + i sin t s1, s1 the last state.
        // Reinsch: U = (d + lam s / 2) + i sin(2 pi q) s, negated for a folded
        // lane over an odd number of steps (few points: d = b + e).
        const bool odd = ((k1 - k0) & 1) != 0;
        const bool first = j == 0;
        const bool close = ++j == gga_exact_every || k1 + BLOCK > nsteps;
        if (close) j = 0;
        for (int v = 0; v < NV; ++v) {
            if constexpr (SUMS_TWO) {
                gk_block_sum_two(a[v], b[v], e[v], cf[0][v], aux[v], entry_v(gga_row_sn, v), v < NS,
                                 odd, first, entry(gga_row_qr, v, 0), entry(gga_row_qi, v, 0),
                                 ar[v], ar[NV + v], ai[v], ai[NV + v]);
                continue;
            }
            V ur, ui;
            if (NS > 0 && v < NS) {
                const V s1 = odd ? b[v] : a[v], s2 = odd ? a[v] : b[v];
                ur = vmla(aux[v], s1, vsub(lanes_t::set(0.0), s2));
                ui = vmul(entry_v(gga_row_sn, v), s1);
            } else {
                ur = vmla(vmul(cf[0][v], lanes_t::set(0.5)), a[v], TWO ? vadd(b[v], e[v]) : b[v]);
                ui = vmul(entry_v(gga_row_sn, v), a[v]);
                if (odd) {
                    ur = vmul(ur, aux[v]);
                    ui = vmul(ui, aux[v]);
                }
            }
            for (int h = 0; h < H; ++h) {
                auto block_phase = [&](vd &qr, vd &qi) {
                    qr = entry(gga_row_qr, v, h);
                    qi = entry(gga_row_qi, v, h);
                };
                gk_gather(lanes_t::half(ur, h), lanes_t::half(ui, h), first, block_phase,
                          ar[v * H + h], ai[v * H + h]);
            }
        }
        if (close) gk_close_run<SUMS_TWO>(ar, ai, f, rr, double(n0 + k1 * R), NV * H, acc);
    }
}

// The kernels of this file's set for samples T, in the order of the grid
// of its shape: only the splits the dealing makes are instantiated.
template <class T>
constexpr int gk_type = sizeof(T) == sizeof(float) ? 1 : 0;
template <class T>
constexpr gga_grid gk_grid = gga_grid_of(gga_shapes[int(ZARNIX_GGA_ISA)][gk_type<T>]);
static_assert(gga_shapes[int(ZARNIX_GGA_ISA)][0].width == VLEN, "the double lanes' width");
static_assert(gga_shapes[int(ZARNIX_GGA_ISA)][1].width == VLENF, "the float lanes' width");
static_assert(gga_shapes[int(ZARNIX_GGA_ISA)][0].nv_max <= gga_max_vectors &&
                  gga_shapes[int(ZARNIX_GGA_ISA)][1].nv_max * VLENF <= gga_max_lanes,
              "a group's lanes fit its table");
static_assert((gga_shapes[int(ZARNIX_GGA_ISA)][1].nv_min - 1) * VLENF < 64,
              "few float points fit one word of class bits");

struct gk_split {
    int kind, ns, nr;
};
// Kernel i of grid g.
constexpr gk_split gk_split_at(const gga_grid &g, int i) {
    for (int kind = 0; kind < gga_kinds; ++kind)
        for (int nv = 0; nv <= gga_max_vectors; ++nv)
            for (int ns = 0; ns <= nv; ++ns)
                if ((g.ns[kind][nv] >> ns & 1u) != 0 && i-- == 0) return {kind, ns, nv - ns};
    return {-1, 0, 0};
}

template <class T>
using gk_run_fn = void (*)(const double *, int64_t, const T *, int64_t, int64_t, int64_t, double *);
template <class T>
struct gk_table_t {
    gk_run_fn<T> fn[gk_grid<T>.count];
};
template <class T, int I>
constexpr gk_run_fn<T> gk_kernel_at() {
    constexpr gk_split s = gk_split_at(gk_grid<T>, I);
    static_assert(s.kind >= 0 && s.ns + s.nr >= 1, "a kernel of the grid");
    return &gk_run_lanes<s.ns, s.nr, s.kind == gga_many, s.kind == gga_few_two, T>;
}
template <class T, int... I>
constexpr gk_table_t<T> gk_make_table(std::integer_sequence<int, I...>) {
    return {{gk_kernel_at<T, I>()...}};
}
template <class T>
constexpr gk_table_t<T> gk_table =
    gk_make_table<T>(std::make_integer_sequence<int, gk_grid<T>.count>{});

// This file's code for samples T (see gga_code).
template <class T>
constexpr gga_code gk_code() {
    constexpr bool single = gk_type<T> == 1;
    if constexpr (single)
        return {&gk_classify<true>, &gk_point_consts<true>, nullptr, gk_table<T>.fn,
                gk_grid<T>.count};
    else
        return {&gk_classify<false>, &gk_point_consts<false>, gk_table<T>.fn, nullptr,
                gk_grid<T>.count};
}
