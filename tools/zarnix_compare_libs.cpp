// zarnix_compare_libs LIB_A LIB_B [--quick]: loads two builds of the zarnix
// library into one process and runs the same inputs through both: chirp Z
// plans and runs of every sample type, both FFT length options, with the
// plan's own reals and with others, and the planned and direct Goertzel
// calls of every sample type. Outputs (and the guard past them) are compared
// byte for byte, and so are the calls' statuses; every call of the table
// succeeds, so a case whose call fails in both libraries compared nothing and
// counts as differing. One line per differing case, then "compared N cases:
// N same, N differ"; status 1 when any differs, 2 when a library cannot be
// loaded or the arguments are wrong.
//
// The chirp Z plans estimate their FFTs (effort 1): measured FFTs (effort 0)
// may take a different FFTW algorithm on every plan, and so other bits, even
// within one library.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chzt_reals.h"
#include "zarnix.h"

namespace {

// The entry points of zarnix.h the comparison calls, looked up by name.
struct zarnix_api {
    decltype(&create_chzt_plan_fact_d) create_chzt_d;
    decltype(&chzt_with_plan_fact_d) chzt_d;
    decltype(&chzt_with_plan_fact_cd) chzt_cd;
    decltype(&destroy_chzt_plan_d) destroy_chzt_d;
    decltype(&create_chzt_plan_fact_s) create_chzt_s;
    decltype(&chzt_with_plan_fact_s) chzt_s;
    decltype(&chzt_with_plan_fact_cs) chzt_cs;
    decltype(&destroy_chzt_plan_s) destroy_chzt_s;
    decltype(&create_gga_plan_d) create_gga_d;
    decltype(&gga_with_plan_d) gga_plan_d_run;
    decltype(&gga_with_plan_cd) gga_plan_cd_run;
    decltype(&destroy_gga_plan_d) destroy_gga_d;
    decltype(&create_gga_plan_s) create_gga_s;
    decltype(&gga_with_plan_s) gga_plan_s_run;
    decltype(&gga_with_plan_cs) gga_plan_cs_run;
    decltype(&destroy_gga_plan_s) destroy_gga_s;
    decltype(&gga_d) direct_d;
    decltype(&gga_s) direct_s;
    decltype(&gga_cd) direct_cd;
    decltype(&gga_cs) direct_cs;
    decltype(&zarnix_build_info) build_info;
    void *handle;
};

// Looks up `name` into *fn; false (with a line on stderr) when it is missing.
template <typename F>
bool look_up(void *handle, const char *path, const char *name, F *fn) {
    void *sym = dlsym(handle, name);
    if (sym == nullptr) {
        std::fprintf(stderr, "%s: no symbol %s\n", path, name);
        return false;
    }
    std::memcpy(fn, &sym, sizeof sym);
    return true;
}

bool look_up_all(void *h, const char *path, zarnix_api *api) {
    bool ok = look_up(h, path, "create_chzt_plan_fact_d", &api->create_chzt_d);
    ok = look_up(h, path, "chzt_with_plan_fact_d", &api->chzt_d) && ok;
    ok = look_up(h, path, "chzt_with_plan_fact_cd", &api->chzt_cd) && ok;
    ok = look_up(h, path, "destroy_chzt_plan_d", &api->destroy_chzt_d) && ok;
    ok = look_up(h, path, "create_chzt_plan_fact_s", &api->create_chzt_s) && ok;
    ok = look_up(h, path, "chzt_with_plan_fact_s", &api->chzt_s) && ok;
    ok = look_up(h, path, "chzt_with_plan_fact_cs", &api->chzt_cs) && ok;
    ok = look_up(h, path, "destroy_chzt_plan_s", &api->destroy_chzt_s) && ok;
    ok = look_up(h, path, "create_gga_plan_d", &api->create_gga_d) && ok;
    ok = look_up(h, path, "gga_with_plan_d", &api->gga_plan_d_run) && ok;
    ok = look_up(h, path, "gga_with_plan_cd", &api->gga_plan_cd_run) && ok;
    ok = look_up(h, path, "destroy_gga_plan_d", &api->destroy_gga_d) && ok;
    ok = look_up(h, path, "create_gga_plan_s", &api->create_gga_s) && ok;
    ok = look_up(h, path, "gga_with_plan_s", &api->gga_plan_s_run) && ok;
    ok = look_up(h, path, "gga_with_plan_cs", &api->gga_plan_cs_run) && ok;
    ok = look_up(h, path, "destroy_gga_plan_s", &api->destroy_gga_s) && ok;
    ok = look_up(h, path, "gga_d", &api->direct_d) && ok;
    ok = look_up(h, path, "gga_s", &api->direct_s) && ok;
    ok = look_up(h, path, "gga_cd", &api->direct_cd) && ok;
    ok = look_up(h, path, "gga_cs", &api->direct_cs) && ok;
    ok = look_up(h, path, "zarnix_build_info", &api->build_info) && ok;
    return ok;
}

// A copy of the file at `path` under a fresh name in the temporary folder;
// empty on failure. The loader takes a second copy of one file for the
// first, so the second library is loaded from the copy.
std::string copy_to_temp(const char *path) {
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zarnix_compare_libs_XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) return "";
    FILE *out = fdopen(fd, "wb");
    FILE *in = std::fopen(path, "rb");
    bool ok = out != nullptr && in != nullptr;
    char chunk[1 << 16];
    for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        ok = std::fwrite(chunk, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        unlink(buf.data());
        return "";
    }
    return buf.data();
}

// Opens the library at `path` on its own (RTLD_LOCAL: its symbols serve only
// lookups through its handle, so each build's calls stay within it) and
// looks up its entry points. When the loader hands back the handle of
// `other` (the same file twice), loads a copy instead.
bool load_library(const char *path, const zarnix_api *other, zarnix_api *api) {
    void *h = dlopen(path, RTLD_LOCAL | RTLD_NOW);
    if (h == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    if (other != nullptr && h == other->handle) {
        dlclose(h);
        const std::string copy = copy_to_temp(path);
        if (copy.empty()) {
            std::fprintf(stderr, "cannot copy %s to a temporary file\n", path);
            return false;
        }
        h = dlopen(copy.c_str(), RTLD_LOCAL | RTLD_NOW);
        unlink(copy.c_str());
        if (h == nullptr) {
            std::fprintf(stderr, "cannot load a copy of %s: %s\n", path, dlerror());
            return false;
        }
    }
    api->handle = h;
    if (!look_up_all(h, path, api)) return false;
    // One copy of the code for both sides would compare a build with itself.
    if (other != nullptr && api->direct_d == other->direct_d) {
        std::fprintf(stderr, "%s: loaded as the same code as the first library\n", path);
        return false;
    }
    return true;
}

// Sample types, in the order of zarnix.h's suffixes.
enum sample_type { type_d, type_s, type_cd, type_cs, type_count };
const char *const type_names[] = {"d", "s", "cd", "cs"};
bool is_float(int t) { return t == type_s || t == type_cs; }
bool is_complex(int t) { return t == type_cd || t == type_cs; }
int64_t sample_bytes(int t) { return (is_float(t) ? 4 : 8) * (is_complex(t) ? 2 : 1); }
int64_t value_bytes(int t) { return is_float(t) ? 8 : 16; }

enum case_kind { kind_chzt, kind_gga_plan, kind_gga_direct };
const char *const kind_names[] = {"chzt", "gga_plan", "gga"};

// The reals of a chirp Z case. own: a plan with the programs' d and o run
// with them; other: that plan run with other reals, then its own, then the
// other ones again (through the tables it kept for them); large: a plan
// with reals far past 2 pi, run with them.
enum reals_mode { reals_own, reals_other, reals_large, reals_count };
const char *const reals_names[] = {"own", "other", "large"};
struct reals {
    double d, o;
};
constexpr reals program_reals = {chzt_reals::angular_step, chzt_reals::start_angle};
constexpr reals other_reals = {0.0123456789, -2.5};
constexpr reals large_reals = {1.0e6 + 0.3, -4.0e9 + 1.0 / 3.0};

// The Goertzel point lists of M points, point i of each.
enum point_set {
    points_programs,   // the programs' i / 100 + 0.1
    points_spread,     // i / M over [0, 1)
    points_golden,     // frac(0.1 + i g), g the golden ratio's fraction
    points_near_zero,  // 1e-7 i
    points_near_half,  // 0.5 - 1e-6 i
    points_mixed,      // near 0, near 1/2, golden, near 1, negative, in turn
    // A given split: M - r points at 0.2 and just above (plain at R = 1 and
    // at every few-point stride, 2^a times 1, 3 or 7), then r that take Reinsch's
    // recurrence: from 0 up by 1e-7 (split0) or from 1/2 down by 1e-6
    // (split_half), or at 0.02 2^-k (split_near, k = near) and just above,
    // which for some k puts them at lane frequencies of Reinsch's
    // recurrence without its two-part steps at every stride up to 128.
    points_split0,
    points_split_half,
    points_split_near,
    point_set_count
};
const char *const point_names[] = {"programs", "spread", "golden",     "near0",     "near_half",
                                   "mixed",    "split0", "split_half", "split_near"};

double golden_point(int64_t i) {
    const double x = 0.1 + double(i) * 0.6180339887498949;
    return x - std::floor(x);
}

double point_of(int set, int64_t i, int64_t M, int64_t r, int near) {
    if (set >= points_split0) {
        if (i < M - r) return 0.2 + 1e-7 * double(i);
        const double j = double(i - (M - r));
        return set == points_split0       ? 1e-7 * j
               : set == points_split_half ? 0.5 - 1e-6 * j
                                          : std::ldexp(0.02, -near) * (1.0 + 0.01 * j);
    }
    switch (set) {
        case points_programs:
            return double(i) / 100.0 + 0.1;
        case points_spread:
            return double(i) / double(M);
        case points_golden:
            return golden_point(i);
        case points_near_zero:
            return 1e-7 * double(i);
        case points_near_half:
            return 0.5 - 1e-6 * double(i);
        default:
            switch (i % 5) {
                case 0:
                    return 1e-7 * double(i);
                case 1:
                    return 0.5 - 1e-6 * double(i);
                case 2:
                    return golden_point(i);
                case 3:
                    return 1.0 - 1e-7 * double(i);
                default:
                    return -golden_point(i);
            }
    }
}

// Signals: uniform in [-1, 1); the programs' range [0, 1]; large (2^600,
// for float 2^90, times uniform); spikes of 2^40 and dips of 2^-40 among
// uniform values; tiny (2^-1000, for float 2^-120, times uniform), whose
// products reach the subnormals.
enum signal_kind {
    signal_uniform,
    signal_offset,
    signal_large,
    signal_spiky,
    signal_tiny,
    signal_count
};
const char *const signal_names[] = {"uniform", "offset", "large", "spiky", "tiny"};

struct test_case {
    int kind;         // case_kind
    int type;         // sample_type
    int fft_length;   // chirp Z: the plan's FFT length option
    int reals;        // chirp Z: reals_mode
    int points;       // Goertzel: point_set
    int64_t n_out;    // K or M
    int64_t reinsch;  // Goertzel: a split set's points of Reinsch's recurrence
    int near;         // Goertzel: split_near's k
    int64_t L, W;
    int signal;  // signal_kind
    int offset;  // samples the signal starts past a 64-byte boundary
};

// A split set's Reinsch count (and k), as ":r" or ":r:k"; empty for the
// other sets.
std::string split_text(const test_case &c) {
    if (c.points < points_split0) return "";
    std::string text(1, ':');
    text += std::to_string(c.reinsch);
    if (c.points == points_split_near) {
        text += ':';
        text += std::to_string(c.near);
    }
    return text;
}

std::string case_name(const test_case &c) {
    char text[200];
    if (c.kind == kind_chzt)
        std::snprintf(text, sizeof text, "chzt_%s opt%d K=%lld L=%lld W=%lld reals=%s signal=%s%s",
                      type_names[c.type], c.fft_length, (long long)c.n_out, (long long)c.L,
                      (long long)c.W, reals_names[c.reals], signal_names[c.signal],
                      c.offset != 0 ? " unaligned" : "");
    else
        std::snprintf(text, sizeof text, "%s_%s M=%lld L=%lld W=%lld points=%s%s signal=%s%s",
                      kind_names[c.kind], type_names[c.type], (long long)c.n_out, (long long)c.L,
                      (long long)c.W, point_names[c.points], split_text(c).c_str(),
                      signal_names[c.signal], c.offset != 0 ? " unaligned" : "");
    return text;
}

// splitmix64: the signals' generator, seeded from the case's own fields so
// that a case has the same signal in the full and the quick table.
uint64_t next_random(uint64_t *state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

uint64_t case_seed(const test_case &c) {
    uint64_t s = 0x7a61726e6978u;  // fixed
    for (int64_t v : {int64_t(c.type), c.L, c.W, int64_t(c.signal), c.n_out}) {
        s ^= uint64_t(v) + 0x9e3779b97f4a7c15u + (s << 6) + (s >> 2);
    }
    return s;
}

// The n-th real of a signal of `kind`, u uniform in [-1, 1).
double signal_value(int kind, bool single, int64_t n, double u) {
    switch (kind) {
        case signal_offset:
            return 0.5 * (u + 1.0);
        case signal_large:
            return std::ldexp(u, single ? 90 : 600);
        case signal_spiky:
            return n % 13 == 0 ? std::ldexp(u, 40) : n % 7 == 0 ? std::ldexp(u, -40) : u;
        case signal_tiny:
            return std::ldexp(u, single ? -120 : -1000);
        default:
            return u;
    }
}

// 64-byte aligned memory, freed by its owner.
struct aligned_block {
    unsigned char *bytes = nullptr;
    int64_t size = 0;
};

aligned_block take_block(int64_t size) {
    const int64_t rounded = (size + 63) / 64 * 64 + 64;
    aligned_block b;
    b.bytes = static_cast<unsigned char *>(std::aligned_alloc(64, size_t(rounded)));
    if (b.bytes == nullptr) {
        std::fprintf(stderr, "cannot obtain %lld bytes\n", (long long)rounded);
        std::exit(2);
    }
    b.size = size;
    return b;
}

// The case's W signals of L samples, `offset` samples into an aligned block.
aligned_block make_signal(const test_case &c) {
    const int64_t reals = c.W * c.L * (is_complex(c.type) ? 2 : 1);
    const int64_t skip = c.offset * sample_bytes(c.type);
    aligned_block b = take_block(skip + c.W * c.L * sample_bytes(c.type));
    std::memset(b.bytes, 0, size_t(skip));
    uint64_t state = case_seed(c);
    const bool single = is_float(c.type);
    for (int64_t n = 0; n < reals; ++n) {
        const double u = double(int64_t(next_random(&state) >> 11)) * 0x1p-52 - 1.0;
        const double v = signal_value(c.signal, single, n, u);
        if (single) {
            const float f = float(v);
            std::memcpy(b.bytes + skip + 4 * n, &f, 4);
        } else {
            std::memcpy(b.bytes + skip + 8 * n, &v, 8);
        }
    }
    return b;
}

// Runs a case writes one after the other: a chirp Z case with other reals
// runs three times; every other case once.
int runs_of(const test_case &c) { return c.kind == kind_chzt && c.reals == reals_other ? 3 : 1; }

// Bytes of a case's outputs, and the guard after them that no call may
// write.
int64_t output_bytes(const test_case &c) {
    return runs_of(c) * c.W * c.n_out * value_bytes(c.type);
}
constexpr int64_t guard_bytes = 256;
constexpr unsigned char fill_byte = 0x5a;

// What the calls of a case returned: each create (0, or errno for a null
// plan) and each run (its status), in order.
struct call_statuses {
    int value[8];
    int count = 0;
};

void record(call_statuses *s, int v) { s->value[s->count++] = v; }

// A chirp Z case through one plan type: create, the runs of the case's
// reals, destroy.
template <typename Plan, typename Real, typename Complex, typename Value>
void chzt_case(Plan (*create)(int64_t, int64_t, double, double, int, int),
               int (*run_real)(Plan, const Real *, int64_t, double, double, Value *),
               int (*run_complex)(Plan, const Complex *, int64_t, double, double, Value *),
               int (*destroy)(Plan), const test_case &c, const void *in, unsigned char *out,
               call_statuses *s) {
    const reals plan_reals = c.reals == reals_large ? large_reals : program_reals;
    reals run_reals[3] = {plan_reals, plan_reals, plan_reals};
    if (c.reals == reals_other) run_reals[0] = run_reals[2] = other_reals;
    errno = 0;
    // Effort 1: FFTW's estimate, the same FFT algorithm on every plan.
    const Plan plan = create(c.n_out, c.L, plan_reals.d, plan_reals.o, 1, c.fft_length);
    record(s, plan != nullptr ? 0 : errno);
    const int64_t run_bytes = c.W * c.n_out * value_bytes(c.type);
    for (int r = 0; r < runs_of(c); ++r) {
        Value *o = reinterpret_cast<Value *>(out + r * run_bytes);
        const reals x = run_reals[r];
        record(s, is_complex(c.type)
                      ? run_complex(plan, static_cast<const Complex *>(in), c.W, x.d, x.o, o)
                      : run_real(plan, static_cast<const Real *>(in), c.W, x.d, x.o, o));
    }
    record(s, destroy(plan));
}

// A Goertzel case of one precision: a plan, its run and its destruction, or
// the direct call.
template <typename Plan, typename Real, typename Complex, typename Value>
void gga_case(Plan (*create)(const double *, int64_t, int64_t),
              int (*run_real)(Plan, const Real *, Value *, int64_t),
              int (*run_complex)(Plan, const Complex *, Value *, int64_t), int (*destroy)(Plan),
              int (*direct_real)(const Real *, const double *, int64_t, int64_t, int64_t, Value *),
              int (*direct_complex)(const Complex *, const double *, int64_t, int64_t, int64_t,
                                    Value *),
              const test_case &c, const double *points, const void *in, unsigned char *out,
              call_statuses *s) {
    Value *o = reinterpret_cast<Value *>(out);
    const bool cx = is_complex(c.type);
    if (c.kind == kind_gga_direct) {
        record(s,
               cx ? direct_complex(static_cast<const Complex *>(in), points, c.L, c.W, c.n_out, o)
                  : direct_real(static_cast<const Real *>(in), points, c.L, c.W, c.n_out, o));
        return;
    }
    errno = 0;
    const Plan plan = create(points, c.n_out, c.L);
    record(s, plan != nullptr ? 0 : errno);
    record(s, cx ? run_complex(plan, static_cast<const Complex *>(in), o, c.W)
                 : run_real(plan, static_cast<const Real *>(in), o, c.W));
    record(s, destroy(plan));
}

void run_case(const zarnix_api &a, const test_case &c, const double *points, const void *in,
              unsigned char *out, call_statuses *s) {
    if (c.kind == kind_chzt) {
        if (is_float(c.type))
            chzt_case(a.create_chzt_s, a.chzt_s, a.chzt_cs, a.destroy_chzt_s, c, in, out, s);
        else
            chzt_case(a.create_chzt_d, a.chzt_d, a.chzt_cd, a.destroy_chzt_d, c, in, out, s);
    } else if (is_float(c.type)) {
        gga_case(a.create_gga_s, a.gga_plan_s_run, a.gga_plan_cs_run, a.destroy_gga_s, a.direct_s,
                 a.direct_cs, c, points, in, out, s);
    } else {
        gga_case(a.create_gga_d, a.gga_plan_d_run, a.gga_plan_cd_run, a.destroy_gga_d, a.direct_d,
                 a.direct_cd, c, points, in, out, s);
    }
}

// The output value of type t at `bytes`, as "(re, im)" in %a.
std::string value_text(int t, const unsigned char *bytes) {
    char text[120];
    if (is_float(t)) {
        float v[2];
        std::memcpy(v, bytes, sizeof v);
        std::snprintf(text, sizeof text, "(%a, %a)", double(v[0]), double(v[1]));
    } else {
        double v[2];
        std::memcpy(v, bytes, sizeof v);
        std::snprintf(text, sizeof text, "(%a, %a)", v[0], v[1]);
    }
    return text;
}

// Runs case c through both libraries; true when every status and every
// output byte (and the guard) is the same. Prints the line of a difference.
bool compare_case(const zarnix_api &a, const zarnix_api &b, const test_case &c) {
    std::vector<double> points(size_t(c.kind == kind_chzt ? 0 : c.n_out));
    for (int64_t i = 0; i < int64_t(points.size()); ++i)
        points[i] = point_of(c.points, i, c.n_out, c.reinsch, c.near);
    aligned_block signal = make_signal(c);
    const void *in = signal.bytes + c.offset * sample_bytes(c.type);
    const int64_t bytes = output_bytes(c) + guard_bytes;
    aligned_block out[2] = {take_block(bytes), take_block(bytes)};
    call_statuses status[2];
    const zarnix_api *libs[2] = {&a, &b};
    for (int side = 0; side < 2; ++side) {
        std::memset(out[side].bytes, fill_byte, size_t(bytes));
        run_case(*libs[side], c, points.data(), in, out[side].bytes, &status[side]);
    }
    bool same = status[0].count == status[1].count &&
                std::memcmp(status[0].value, status[1].value, sizeof(int) * status[0].count) == 0;
    if (!same) {
        std::string text[2];
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < status[side].count; ++i) {
                if (i > 0) text[side] += ' ';
                text[side] += std::to_string(status[side].value[i]);
            }
        std::printf("%s: statuses differ: A [%s] B [%s]\n", case_name(c).c_str(), text[0].c_str(),
                    text[1].c_str());
    } else if (std::count(status[0].value, status[0].value + status[0].count, 0) !=
               status[0].count) {
        // Every case's calls succeed: a refusal on both sides compared nothing.
        same = false;
        std::printf("%s: a call failed in both libraries\n", case_name(c).c_str());
    } else if (std::memcmp(out[0].bytes, out[1].bytes, size_t(bytes)) != 0) {
        same = false;
        int64_t at = 0;
        while (out[0].bytes[at] == out[1].bytes[at]) ++at;
        const int64_t vb = value_bytes(c.type);
        if (at < output_bytes(c)) {
            const int64_t index = at / vb;
            std::printf("%s: first difference at value %lld: A %s B %s\n", case_name(c).c_str(),
                        (long long)index, value_text(c.type, out[0].bytes + index * vb).c_str(),
                        value_text(c.type, out[1].bytes + index * vb).c_str());
        } else {
            std::printf("%s: first difference past the outputs, at byte %lld\n",
                        case_name(c).c_str(), (long long)(at - output_bytes(c)));
        }
    }
    std::free(signal.bytes);
    std::free(out[0].bytes);
    std::free(out[1].bytes);
    return same;
}

// The case tables. Every signal kind meets every size: a case's signal is
// its position in the loops modulo the kinds, in place of one more factor.
int signal_for(int64_t a, int64_t b, int64_t c) { return int((a + b + c) % signal_count); }

// Chirp Z: outputs K from 1 to past L, for each L; every sample type, both
// FFT length options and every reals mode; W = 2 with the plan's own reals.
// The sizes take each form of plan: one output the direct form (double),
// few outputs of long signals the partitioned one, the rest the classic one.
void add_chzt_cases(bool quick, std::vector<test_case> *cases) {
    const std::vector<int64_t> full_L = {1, 2, 7, 100, 1000, 1024, 4093, 65536, int64_t(1) << 20};
    const std::vector<int64_t> quick_L = {1, 7, 100, 1024, 4093, 65536};
    const std::vector<int64_t> &Ls = quick ? quick_L : full_L;
    for (size_t iL = 0; iL < Ls.size(); ++iL) {
        const int64_t L = Ls[iL];
        // The quick table's classic plans stop at L = 4093 (a classic plan of
        // L = 65536 costs what all its other cases do).
        std::vector<int64_t> Ks = !quick      ? std::vector<int64_t>{1, 2, 7, 100, 1000, L, L + 1}
                                  : L < 65536 ? std::vector<int64_t>{1, 2, 100, L + 1}
                                              : std::vector<int64_t>{1, 2, 100};
        std::sort(Ks.begin(), Ks.end());
        Ks.erase(std::unique(Ks.begin(), Ks.end()), Ks.end());
        for (size_t iK = 0; iK < Ks.size(); ++iK)
            for (int t = 0; t < type_count; ++t)
                for (int opt = 0; opt <= 1; ++opt)
                    for (int r = 0; r < reals_count; ++r)
                        for (int64_t W = 1; W <= (r == reals_own ? 2 : 1); ++W) {
                            test_case c{};
                            c.kind = kind_chzt;
                            c.type = t;
                            c.fft_length = opt;
                            c.reals = r;
                            c.n_out = Ks[iK];
                            c.L = L;
                            c.W = W;
                            c.signal = signal_for(iL, iK, t + r);
                            cases->push_back(c);
                        }
    }
    // Signals that start off a vector boundary.
    for (int64_t L : {int64_t(100), int64_t(4093), int64_t(65536)})
        for (int64_t K : {int64_t(1), int64_t(100)})
            for (int t = 0; t < type_count; ++t) {
                test_case c{};
                c.kind = kind_chzt;
                c.type = t;
                c.fft_length = 1;
                c.reals = reals_own;
                c.n_out = K;
                c.L = L;
                c.W = 2;
                c.signal = signal_uniform;
                c.offset = 1;
                cases->push_back(c);
            }
}

// One block of Goertzel cases: the product of the lists given, for every
// sample type, planned and direct.
void add_gga_block(const std::vector<int64_t> &Ls, const std::vector<int64_t> &Ms,
                   const std::vector<int> &sets, const std::vector<int64_t> &Ws, int offset,
                   std::vector<test_case> *cases) {
    for (size_t iL = 0; iL < Ls.size(); ++iL)
        for (size_t iM = 0; iM < Ms.size(); ++iM)
            for (size_t is = 0; is < sets.size(); ++is)
                for (int64_t W : Ws)
                    for (int t = 0; t < type_count; ++t)
                        for (int kind : {kind_gga_plan, kind_gga_direct}) {
                            test_case c{};
                            c.kind = kind;
                            c.type = t;
                            c.points = sets[is];
                            c.n_out = Ms[iM];
                            c.L = Ls[iL];
                            c.W = W;
                            c.signal = signal_for(iL, iM, int64_t(is) + t);
                            c.offset = offset;
                            cases->push_back(c);
                        }
}

// Goertzel: 1 to 1,000 points (counts that reach every split of the
// kernels into plain and Reinsch vectors on each instruction set), every
// point list, L from 1 to 2^20 (blocks, one piece of a complex signal of
// 16384 samples and more than one), W = 1 and 2. Long signals take fewer
// point lists and counts.
void add_gga_cases(bool quick, std::vector<test_case> *cases) {
    const std::vector<int64_t> Ms = {1, 2, 3, 5, 8, 9, 16, 17, 24, 31, 40, 64, 100, 257, 1000};
    std::vector<int> all_sets;
    for (int s = 0; s < points_split0; ++s) all_sets.push_back(s);
    const std::vector<int> two_sets = {points_spread, points_mixed};
    if (quick) {
        add_gga_block({1, 100, 512, 4093}, Ms, {points_programs, points_near_half, points_mixed},
                      {1, 2}, 0, cases);
        add_gga_block({16385}, Ms, {points_mixed}, {2}, 0, cases);
        add_gga_block({70001}, {9, 100}, {points_mixed}, {1}, 0, cases);
        add_gga_block({1000}, {5, 17, 100}, {points_mixed}, {1}, 1, cases);
        return;
    }
    add_gga_block({1, 3, 100, 511, 512, 1000, 4093}, Ms, all_sets, {1, 2}, 0, cases);
    add_gga_block({16384, 70001}, Ms, two_sets, {1}, 0, cases);
    add_gga_block({16385}, Ms, two_sets, {1, 2}, 0, cases);
    add_gga_block({int64_t(1) << 20}, {1, 3, 9, 17, 100, 1000}, {points_mixed}, {1}, 0, cases);
    add_gga_block({int64_t(1) << 20}, {100}, {points_programs}, {1}, 0, cases);
    add_gga_block({int64_t(1) << 20}, {9}, {points_mixed}, {2}, 0, cases);
    add_gga_block({100, 4093, 16385}, Ms, {points_mixed}, {1}, 1, cases);
}

// One Goertzel case of a split set for each sample type, planned and
// direct: M = plain + reinsch points, L = 50.
void add_split_case(int set, int64_t plain, int64_t reinsch, int near, int64_t at,
                    std::vector<test_case> *cases) {
    for (int t = 0; t < type_count; ++t)
        for (int kind : {kind_gga_plan, kind_gga_direct}) {
            test_case c{};
            c.kind = kind;
            c.type = t;
            c.points = set;
            c.n_out = plain + reinsch;
            c.reinsch = reinsch;
            c.near = near;
            c.L = 50;
            c.W = 1;
            c.signal = signal_for(at, set + near, t);
            cases->push_back(c);
        }
}

// Goertzel splits into plain and Reinsch vectors. Few points (a group's
// vectors are its points' times a whole number): every split of up to 64
// points near 0 and 1/2, and of up to 16 at each split_near k. Many points:
// p = ns w plain and r = nr w Reinsch points with ns + nr up to 7 vectors,
// w = 2, 4, 8 and 16 lanes, as one group, and past a chunk of 512 points
// as the last chunk's group. The quick table stops at 24 and 12 points and
// 8 lanes.
void add_gga_split_cases(bool quick, std::vector<test_case> *cases) {
    const int64_t few = quick ? 24 : 64, few_near = quick ? 12 : 16;
    int64_t at = 0;
    for (int64_t m = 1; m <= few; ++m)
        for (int64_t r = 0; r <= m; ++r, ++at) {
            for (int set : {points_split0, points_split_half})
                add_split_case(set, m - r, r, 0, at, cases);
            if (m <= few_near && r > 0)
                for (int k = 0; k <= 6; ++k)
                    add_split_case(points_split_near, m - r, r, k, at, cases);
        }
    std::vector<std::pair<int64_t, int64_t>> many;
    for (int64_t w = 2; w <= (quick ? 8 : 16); w *= 2)
        for (int64_t ns = 0; ns <= 7; ++ns)
            for (int64_t nr = 0; ns + nr <= 7; ++nr)
                if (ns + nr > 0) many.push_back({ns * w, nr * w});
    std::sort(many.begin(), many.end());
    many.erase(std::unique(many.begin(), many.end()), many.end());
    for (const auto &[p, r] : many) {
        if (p + r > few) add_split_case(points_split0, p, r, 0, at++, cases);
        add_split_case(points_split0, 512 + p, r, 0, at++, cases);
    }
}

// The instruction-set lines of a library's build information.
std::string chosen_sets(const zarnix_api &a) {
    std::string out, info = a.build_info();
    size_t at = 0;
    while (at < info.size()) {
        size_t end = info.find('\n', at);
        if (end == std::string::npos) end = info.size();
        const std::string line = info.substr(at, end - at);
        if (line.find("_isa ") != std::string::npos) {
            if (!out.empty()) out += ", ";
            out += line;
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc == 4 && std::strcmp(argv[3], "--quick") == 0;
    if (argc != 3 && !quick) {
        std::fprintf(stderr, "usage: zarnix_compare_libs LIB_A LIB_B [--quick]\n");
        return 2;
    }
    zarnix_api a{}, b{};
    if (!load_library(argv[1], nullptr, &a) || !load_library(argv[2], &a, &b)) return 2;
    std::printf("A %s: %s\nB %s: %s\n", argv[1], chosen_sets(a).c_str(), argv[2],
                chosen_sets(b).c_str());
    std::fflush(stdout);

    std::vector<test_case> cases;
    add_chzt_cases(quick, &cases);
    add_gga_cases(quick, &cases);
    add_gga_split_cases(quick, &cases);
    int64_t same = 0;
    for (const test_case &c : cases) {
        if (compare_case(a, b, c)) ++same;
        std::fflush(stdout);
    }
    const int64_t differ = int64_t(cases.size()) - same;
    std::printf("compared %lld cases: %lld same, %lld differ\n", (long long)cases.size(),
                (long long)same, (long long)differ);
    return differ == 0 ? 0 : 1;
}
