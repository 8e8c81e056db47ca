// libFuzzer target over the zarnix entry points: chirp Z plans, Goertzel
// plans and the direct Goertzel call of every sample type (real and complex,
// double and float), with sizes up to 4096, W up to 4, any
// reals, points and samples (NaN, infinities, huge and subnormal values too),
// both FFT length rules and both planning efforts, plans run zero or more
// times and destroyed once.
//
// An input is read byte by byte as a short script; a missing byte reads 0,
// so every input, however short, is a valid one. After every call:
// - the return value is the one the arguments call for;
// - guard words on both sides of the output are intact, and an output
//   refused with -1 is not touched at all;
// - the samples and the points are unchanged;
// - the outputs are finite where the arguments guarantee it, and exactly 0
//   for an empty signal;
// - a chirp Z call repeated gives the same bits; a Goertzel plan gives the
//   same bits as the direct call.
// A failed check prints what failed and aborts, which libFuzzer records.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "zarnix.h"

namespace {

struct reader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// The next `bytes` bytes, little-endian; past the end they read 0.
uint64_t take(reader *r, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t b = r->pos < r->size ? r->data[r->pos] : 0;
        ++r->pos;
        v |= b << (8 * i);
    }
    return v;
}

const double special_reals[16] = {0.0,      -0.0,      1.0,    -1.0, 0.1,   0.06283185307179587,
                                  M_PI,     1e-300,    5e-324, 1e10, 1e300, DBL_MAX,
                                  INFINITY, -INFINITY, NAN,    -NAN};

// A real: one of the specials, a moderate value k / 1024 (|k| < 2^15), or
// any 64-bit pattern.
double take_real(reader *r) {
    const uint64_t s = take(r, 1);
    if (s < 16) return special_reals[s];
    if (s < 160) return double(int16_t(take(r, 2))) / 1024.0;
    const uint64_t bits = take(r, 8);
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

// A size: mostly 0..63 or 0..4096, sometimes negative.
int64_t take_size(reader *r) {
    const uint64_t v = take(r, 2);
    if (v == 0xFFFF) return INT64_MIN;
    if (v >= 0xFFF0) return int64_t(v) - 0x10000;  // -15 .. -1
    if (v & 0x8000) return int64_t(v & 0x3F);
    return int64_t(v % 4097);
}

// A signal count: -1 .. 4.
int64_t take_count(reader *r) { return int64_t(take(r, 1) % 6) - 1; }

// An option: 0 and 1 are valid, 2 and -1 are not.
int take_option(reader *r) {
    static const int options[4] = {0, 1, 2, -1};
    return options[take(r, 1) % 4];
}

void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "zarnix_fuzz: %s\n", what);
    abort();
}

// n samples: a pseudo-random base in [-scale, scale] from a chosen seed,
// then up to seven chosen values at chosen places.
void fill_samples(reader *r, double *x, int64_t n) {
    uint32_t state = uint32_t(take(r, 4));
    const double scale = take_real(r);
    for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        x[i] = scale * (double(state >> 8) / double(1 << 23) - 1.0);
    }
    const int specials = int(take(r, 1) % 8);
    for (int j = 0; j < specials; ++j) {
        const int64_t at = int64_t(take(r, 2));
        const double v = take_real(r);
        if (n > 0) x[at % n] = v;
    }
}

// True when every sample is finite and no larger than `bound`.
bool finite_within(const double *x, int64_t n, double bound) {
    for (int64_t i = 0; i < n; ++i)
        if (!(std::fabs(x[i]) <= bound)) return false;
    return true;
}

double *new_doubles(int64_t n) {
    // Exactly n doubles (malloc(0) for none): AddressSanitizer flags any
    // read past them.
    return static_cast<double *>(malloc(size_t(n) * sizeof(double)));
}

// An output of n values (complex_d or complex_s) between two guards of
// `guard` values each. Every part starts as the same pattern, a NaN no
// computation produces from finite input.
constexpr int64_t guard = 8;
constexpr uint64_t pattern_bits = 0x7ff4dead5a5a5a5aULL;
constexpr uint32_t pattern_bits_s = 0x7fa5a5a5u;

template <class V>
struct guarded {
    V *all;  // guard + n + guard values
    V *out;  // all + guard
    int64_t n;
};
using guarded_output = guarded<complex_d>;

void set_pattern(double *x) { memcpy(x, &pattern_bits, sizeof *x); }
void set_pattern(float *x) { memcpy(x, &pattern_bits_s, sizeof *x); }
bool has_pattern(const double &x) { return memcmp(&x, &pattern_bits, sizeof x) == 0; }
bool has_pattern(const float &x) { return memcmp(&x, &pattern_bits_s, sizeof x) == 0; }

template <class V = complex_d>
guarded<V> new_output(int64_t n) {
    guarded<V> g;
    g.n = n;
    g.all = static_cast<V *>(malloc(size_t(n + 2 * guard) * sizeof(V)));
    for (int64_t i = 0; i < n + 2 * guard; ++i) {
        set_pattern(&g.all[i].re);
        set_pattern(&g.all[i].im);
    }
    g.out = g.all + guard;
    return g;
}

template <class V>
bool is_pattern(const V &z) {
    return has_pattern(z.re) && has_pattern(z.im);
}

template <class V>
void check_guards(const guarded<V> &g) {
    for (int64_t i = 0; i < guard; ++i) {
        check(is_pattern(g.all[i]), "write before the output");
        check(is_pattern(g.all[guard + g.n + i]), "write after the output");
    }
}

template <class V>
void check_untouched(const guarded<V> &g) {
    for (int64_t i = 0; i < g.n; ++i)
        check(is_pattern(g.out[i]), "output written by a refused call");
}

template <class V>
void check_all_finite(const guarded<V> &g, const char *what) {
    for (int64_t i = 0; i < g.n; ++i)
        check(std::isfinite(g.out[i].re) && std::isfinite(g.out[i].im), what);
}

template <class V>
void check_all_zero(const guarded<V> &g) {
    for (int64_t i = 0; i < g.n; ++i)
        check(g.out[i].re == 0 && g.out[i].im == 0, "empty signal gave no zero");
}

// Same bits, or NaN in both.
template <class T>
bool same_value(T a, T b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return memcmp(&a, &b, sizeof a) == 0;
}

template <class V>
void check_same(const guarded<V> &a, const guarded<V> &b, const char *what) {
    for (int64_t i = 0; i < a.n; ++i)
        check(same_value(a.out[i].re, b.out[i].re) && same_value(a.out[i].im, b.out[i].im), what);
}

// The signals of one run: W blocks of L samples, and a copy to show that the
// call left them alone.
struct signals {
    double *x;
    double *copy;
    int64_t n;
};

signals new_signals(reader *r, int64_t W, int64_t L) {
    signals s;
    s.n = W > 0 ? W * L : 0;
    s.x = new_doubles(s.n);
    s.copy = new_doubles(s.n);
    fill_samples(r, s.x, s.n);
    if (s.n > 0) memcpy(s.copy, s.x, size_t(s.n) * sizeof(double));
    return s;
}

void check_unchanged(const signals &s) {
    check(s.n == 0 || memcmp(s.x, s.copy, size_t(s.n) * sizeof(double)) == 0,
          "the call changed its input");
}

void free_signals(const signals &s) {
    free(s.x);
    free(s.copy);
}

// Whether a sample type's parts are floats.
template <class Sample>
constexpr bool float_parts = std::is_same_v<Sample, float> || std::is_same_v<Sample, complex_s>;

// The bytes of a run's samples as the type's parts, one a double drawn.
template <class Sample>
size_t typed_bytes(const signals &s) {
    return size_t(s.n) * (float_parts<Sample> ? sizeof(float) : sizeof(double));
}

// The samples of a run as the type's elements, from the doubles drawn.
template <class Sample>
Sample *typed_samples(const signals &s) {
    Sample *t = static_cast<Sample *>(malloc(typed_bytes<Sample>(s)));
    if constexpr (float_parts<Sample>) {
        float *parts = reinterpret_cast<float *>(t);
        for (int64_t i = 0; i < s.n; ++i) parts[i] = float(s.x[i]);
    } else {
        memcpy(t, s.x, size_t(s.n) * sizeof(double));
    }
    return t;
}

// The chirp Z calls of one sample type: its plan (of its precision), run
// and destroy.
template <class Sample, class Value, class Plan>
struct chzt_calls {
    Plan (*create)(int64_t, int64_t, double, double, int, int);
    int (*run)(Plan, const Sample *, int64_t, double, double, Value *);
    int (*destroy)(Plan);
};

template <class Sample, class Value, class Plan>
void fuzz_chzt_of(reader *r, const chzt_calls<Sample, Value, Plan> &call) {
    constexpr int64_t parts = std::is_same_v<Sample, Value> ? 2 : 1;
    constexpr double finite_samples = std::is_same_v<Value, complex_s> ? 1e28 : 1e250;
    const int64_t L = take_size(r), K = take_size(r);
    const double d = take_real(r), o = take_real(r);
    const int effort = take_option(r), fft_length = take_option(r);
    const bool valid = L >= 0 && K >= 0 && effort >= 0 && effort <= 1 && fft_length >= 0 &&
                       fft_length <= 1 && std::isfinite(d) && std::isfinite(o);

    const Plan plan = call.create(K, L, d, o, effort, fft_length);
    if (!valid) {
        check(plan == nullptr, "invalid chirp Z arguments gave a plan");
        return;
    }
    check(plan != nullptr, "valid chirp Z arguments gave no plan");

    const int runs = int(take(r, 1) % 4);
    for (int run = 0; run < runs; ++run) {
        const int64_t W = take_count(r);
        const uint64_t how = take(r, 1);
        double rd = d, ro = o;
        if (how & 1) {  // reals other than the plan's
            rd = take_real(r);
            ro = take_real(r);
        }
        const signals s = new_signals(r, W, L * parts);
        Sample *x = typed_samples<Sample>(s), *x_copy = typed_samples<Sample>(s);
        const size_t x_bytes = typed_bytes<Sample>(s);
        const guarded<Value> g = new_output<Value>(W > 0 ? W * K : 0);
        const int status = call.run(plan, x, W, rd, ro, g.out);
        check_guards(g);
        check(x_bytes == 0 || memcmp(x, x_copy, x_bytes) == 0, "the call changed its input");
        if (W < 0 || !std::isfinite(rd) || !std::isfinite(ro)) {
            check(status == -1, "a negative signal count or a non-finite real was not refused");
            check_untouched(g);
        } else {
            check(status == 0, "a valid chirp Z run failed");
            if (L == 0) check_all_zero(g);
            // Any finite reals, reduced modulo 2 pi; with samples up to
            // finite_samples no sum of L products comes near overflow.
            if (finite_within(s.x, s.n, finite_samples))
                check_all_finite(g, "finite chirp Z arguments gave a non-finite output");
            if (how & 2) {  // the same call again
                const guarded<Value> again = new_output<Value>(g.n);
                check(call.run(plan, x, W, rd, ro, again.out) == 0, "a repeated run failed");
                check_guards(again);
                check_same(g, again, "a repeated chirp Z run gave other bits");
                free(again.all);
            }
        }
        free(g.all);
        free(x);
        free(x_copy);
        free_signals(s);
    }
    check(call.destroy(plan) == 0, "destroying a chirp Z plan failed");
}

void fuzz_chzt(reader *r, int type) {
    static const chzt_calls<double, complex_d, chzt_plan_d> d = {
        create_chzt_plan_fact_d, chzt_with_plan_fact_d, destroy_chzt_plan_d};
    static const chzt_calls<float, complex_s, chzt_plan_s> s = {
        create_chzt_plan_fact_s, chzt_with_plan_fact_s, destroy_chzt_plan_s};
    static const chzt_calls<complex_d, complex_d, chzt_plan_d> cd = {
        create_chzt_plan_fact_d, chzt_with_plan_fact_cd, destroy_chzt_plan_d};
    static const chzt_calls<complex_s, complex_s, chzt_plan_s> cs = {
        create_chzt_plan_fact_s, chzt_with_plan_fact_cs, destroy_chzt_plan_s};
    switch (type) {
        case 1:
            return fuzz_chzt_of(r, s);
        case 2:
            return fuzz_chzt_of(r, cd);
        case 3:
            return fuzz_chzt_of(r, cs);
        default:
            return fuzz_chzt_of(r, d);
    }
}

// The Goertzel calls of one sample type: its plan (of its precision), run,
// destroy and direct call, and the samples as its parts: doubles or floats,
// one or two a sample.
template <class Sample, class Value, class Plan>
struct gga_calls {
    Plan (*create)(const double *, int64_t, int64_t);
    int (*run)(Plan, const Sample *, Value *, int64_t);
    int (*destroy)(Plan);
    int (*direct)(const Sample *, const double *, int64_t, int64_t, int64_t, Value *);
};

template <class Sample, class Value, class Plan>
void fuzz_gga_of(reader *r, const gga_calls<Sample, Value, Plan> &call) {
    // Doubles drawn per sample: two for complex samples.
    constexpr int64_t parts = std::is_same_v<Sample, Value> ? 2 : 1;
    // Float sums of samples this large stay finite at these sizes.
    constexpr double finite_samples = std::is_same_v<Value, complex_s> ? 1e28 : 1e250;
    int64_t M = take_size(r);
    const int64_t L = take_size(r);
    // At most 2^20 point-sample pairs, so that an input stays fast.
    while (M > 0 && L > 0 && M * L > (int64_t(1) << 20)) M /= 2;
    const bool valid = M >= 0 && L >= 0;

    // The points handed to the plan are freed once it is built: a plan that
    // kept the pointer reads freed memory. The direct call takes a copy.
    const int64_t np = M > 0 ? M : 0;
    double *points = new_doubles(np);
    double *points_copy = new_doubles(np);
    fill_samples(r, points, np);
    if (np > 0) memcpy(points_copy, points, size_t(np) * sizeof(double));
    const bool finite_points = finite_within(points, np, DBL_MAX);

    errno = 0;
    const Plan plan = call.create(points, M, L);
    const int plan_errno = errno;
    check(np == 0 || memcmp(points, points_copy, size_t(np) * sizeof(double)) == 0,
          "the plan changed its points");
    free(points);
    if (!valid) {
        check(plan == nullptr, "invalid Goertzel sizes gave a plan");
        Value out[1];
        check(call.direct(nullptr, points_copy, L, 1, M, out) == -1,
              "invalid Goertzel sizes were not refused");
        free(points_copy);
        return;
    }
    if (!finite_points) {
        // A NaN or infinite point is refused with EINVAL: no plan, and a
        // direct call with signals returns -1 and writes nothing.
        check(plan == nullptr && plan_errno == EINVAL, "non-finite Goertzel points gave a plan");
        const int64_t W = take_count(r);
        const signals s = new_signals(r, W, L * parts);
        Sample *x = typed_samples<Sample>(s);
        const guarded<Value> direct = new_output<Value>(W > 0 ? W * M : 0);
        errno = 0;
        const int status = call.direct(x, points_copy, L, W, M, direct.out);
        check_guards(direct);
        check(W == 0 ? status == 0 : status == -1 && errno == EINVAL,
              "non-finite Goertzel points were not refused by the direct call");
        check_untouched(direct);
        free(direct.all);
        free(x);
        free_signals(s);
        free(points_copy);
        return;
    }
    check(plan != nullptr, "valid Goertzel sizes gave no plan");

    const int runs = int(take(r, 1) % 4);
    for (int run = 0; run < runs; ++run) {
        const int64_t W = take_count(r);
        const signals s = new_signals(r, W, L * parts);
        Sample *x = typed_samples<Sample>(s), *x_copy = typed_samples<Sample>(s);
        const size_t x_bytes = typed_bytes<Sample>(s);
        const guarded<Value> planned = new_output<Value>(W > 0 ? W * M : 0);
        const guarded<Value> direct = new_output<Value>(W > 0 ? W * M : 0);
        const int planned_status = call.run(plan, x, planned.out, W);
        check_guards(planned);
        check(x_bytes == 0 || memcmp(x, x_copy, x_bytes) == 0, "the call changed its input");
        const int direct_status = call.direct(x, points_copy, L, W, M, direct.out);
        check_guards(direct);
        check(x_bytes == 0 || memcmp(x, x_copy, x_bytes) == 0, "the call changed its input");
        if (W < 0) {
            // Nothing is written and both calls refuse the count.
            check(planned_status == -1 && direct_status == -1,
                  "a negative signal count was not refused by the Goertzel calls");
            check_untouched(planned);
            check_untouched(direct);
        } else {
            check(planned_status == 0 && direct_status == 0, "a valid Goertzel call failed");
            check_same(planned, direct, "the planned and the direct Goertzel call differ");
            if (L == 0) check_all_zero(planned);
            if (finite_points && finite_within(s.x, s.n, finite_samples))
                check_all_finite(planned, "finite Goertzel arguments gave a non-finite output");
        }
        free(planned.all);
        free(direct.all);
        free(x);
        free(x_copy);
        free_signals(s);
    }
    check(call.destroy(plan) == 0, "destroying a Goertzel plan failed");
    free(points_copy);
}

void fuzz_gga(reader *r, int type) {
    static const gga_calls<double, complex_d, gga_plan_d> d = {create_gga_plan_d, gga_with_plan_d,
                                                               destroy_gga_plan_d, gga_d};
    static const gga_calls<float, complex_s, gga_plan_s> s = {create_gga_plan_s, gga_with_plan_s,
                                                              destroy_gga_plan_s, gga_s};
    static const gga_calls<complex_d, complex_d, gga_plan_d> cd = {
        create_gga_plan_d, gga_with_plan_cd, destroy_gga_plan_d, gga_cd};
    static const gga_calls<complex_s, complex_s, gga_plan_s> cs = {
        create_gga_plan_s, gga_with_plan_cs, destroy_gga_plan_s, gga_cs};
    switch (type) {
        case 1:
            return fuzz_gga_of(r, s);
        case 2:
            return fuzz_gga_of(r, cd);
        case 3:
            return fuzz_gga_of(r, cs);
        default:
            return fuzz_gga_of(r, d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reader r{data, size, 0};
    // The first byte: the transform (its low bit) and the sample type (the
    // next two: real double, float, complex double, complex float).
    const uint64_t first = take(&r, 1);
    if (first % 2 == 0)
        fuzz_chzt(&r, int(first / 2 % 4));
    else
        fuzz_gga(&r, int(first / 2 % 4));
    return 0;
}
