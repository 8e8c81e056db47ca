// The direct form's sums (chzt_direct.cpp), compiled once for each
// instruction set: included inside an unnamed namespace of zarnix by
// chzt_direct.cpp (the baseline) and chzt_direct_avx2.cpp (AVX2 and FMA, where
// two_prod is one fused multiply-add).

// Independent partial sums of a block's inner sum, which overlap in the
// pipeline.
constexpr int lanes = 8;

// A sum s + e kept in about twice the precision: each product's and each
// addition's rounding error go into e (Ogita, Rump and Oishi's Dot2). The
// products' and additions' errors of a plain sum come to 1e-15 and more of
// one output whose value is small against the signal's norm.
struct dot2 {
    double s;
    double e;
};

// a += x y.
inline void dot2_add(dot2 &a, double x, double y) {
    const dd p = two_prod(x, y);
    const dd t = two_sum(a.s, p.hi);
    a = {t.hi, a.e + (p.lo + t.lo)};
}

// a += b.
inline void dot2_merge(dot2 &a, dot2 b) {
    const dd t = two_sum(a.s, b.s);
    a = {t.hi, a.e + (b.e + t.lo)};
}

struct complex_dot2 {
    dot2 re, im;
};

// sum_{m<n} f[m] t[m], for real and for complex samples; a file that
// defines ZARNIX_DIRECT_REAL_SUM has its own loop for real ones.
#if defined(ZARNIX_DIRECT_REAL_SUM)
complex_dot2 block_sum(const double *f, const complex_d *t, int64_t n);
#else
complex_dot2 block_sum(const double *f, const complex_d *t, int64_t n) {
    dot2 re[lanes] = {}, im[lanes] = {};
    int64_t m = 0;
    for (; m + lanes <= n; m += lanes)
        for (int l = 0; l < lanes; ++l) {
            dot2_add(re[l], f[m + l], t[m + l].re);
            dot2_add(im[l], f[m + l], t[m + l].im);
        }
    for (int l = 0; m < n; ++m, ++l) {
        dot2_add(re[l], f[m], t[m].re);
        dot2_add(im[l], f[m], t[m].im);
    }
    for (int l = 1; l < lanes; ++l) {
        dot2_merge(re[0], re[l]);
        dot2_merge(im[0], im[l]);
    }
    return {re[0], im[0]};
}
#endif

complex_dot2 block_sum(const complex_d *f, const complex_d *t, int64_t n) {
    dot2 re[lanes] = {}, im[lanes] = {};
    int64_t m = 0;
    auto add = [&](int l, complex_d x, complex_d y) {
        dot2_add(re[l], x.re, y.re);
        dot2_add(re[l], -x.im, y.im);
        dot2_add(im[l], x.re, y.im);
        dot2_add(im[l], x.im, y.re);
    };
    for (; m + lanes <= n; m += lanes)
        for (int l = 0; l < lanes; ++l) add(l, f[m + l], t[m + l]);
    for (int l = 0; m < n; ++m, ++l) add(l, f[m], t[m]);
    for (int l = 1; l < lanes; ++l) {
        dot2_merge(re[0], re[l]);
        dot2_merge(im[0], im[l]);
    }
    return {re[0], im[0]};
}

// c += b e, b a block's sum and e its phase.
void add_block(complex_dot2 &c, const complex_dot2 &b, complex_d e) {
    dot2_add(c.re, b.re.s, e.re);
    dot2_add(c.re, -b.im.s, e.im);
    dot2_add(c.im, b.re.s, e.im);
    dot2_add(c.im, b.im.s, e.re);
    c.re.e += b.re.e * e.re - b.im.e * e.im;
    c.im.e += b.re.e * e.im + b.im.e * e.re;
}

template <class T>
void run_direct_sums(const zarnix_chzt_plan *p, const chzt_tables *t, const T *in, int64_t W,
                     complex_d *out, complex_dot2 *sums) {
    const chzt_sizes &s = p->sizes;
    const int64_t L = p->L, K = p->K, B = s.B;
    for (int64_t w = 0; w < W; ++w) {
        const T *f = in + w * L;
        for (int64_t k = 0; k < K; ++k) sums[k] = {};
        // Block by block, so that the block's samples stay in cache for all K.
        for (int64_t j = 0; j < s.J; ++j) {
            const int64_t start = j * B;
            const int64_t len = L - start < B ? L - start : B;
            for (int64_t k = 0; k < K; ++k)
                add_block(sums[k], block_sum(f + start, t->premul + k * B, len),
                          t->post[k * s.J + j]);
        }
        for (int64_t k = 0; k < K; ++k)
            out[w * K + k] = {sums[k].re.s + sums[k].re.e, sums[k].im.s + sums[k].im.e};
    }
}
