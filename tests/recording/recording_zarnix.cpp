// A stand-in zarnix library for the program tests: it answers every entry
// point, computes nothing, and writes each call with its values to the file
// named by ZARNIX_RECORD_LOG, one line a call. Pointers are logged as the
// names b1, b2, ... in the order the buffers were handed out, plans as p1, ...;
// doubles as the hex of their bits. Environment:
//   ZARNIX_RECORD_MAX_BYTES  allocations above this many bytes are refused (default 2^30)
//   ZARNIX_RECORD_REFUSE_NTH the n-th allocation (from 1) is refused
//   ZARNIX_RECORD_PLAN_SLEEP_MS, ZARNIX_RECORD_RUN_SLEEP_MS  sleep in plan builds / run calls
//   ZARNIX_RECORD_PLAN_ERRNO  ENOMEM or EOVERFLOW: plan builds give a null plan with that errno
// A chirp Z plan it describes has the reals recorded_step and recorded_start,
// which no program passes by itself: a run given them took the plan's own.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

#include "digest.h"
#include "zarnix.h"

// Fakes a transform library whose exported calls do no arithmetic: each one appends a text line to
// a log, and the calls that return an int return 0. Most exported functions are thin wrappers that
// pass their own name to a shared recorder in the unnamed namespace, while the chirp Z calls on
// reals build their lines themselves. Pointers become stable names through the table that
// zarnix_malloc fills and name_of searches, and plans carry a number given by new_plan. A plan
// must therefore come from a create call here before a run, describe or destroy call reads its id.
// The tables and counters are process-wide, so names follow the order of calls across the whole
// run.
struct zarnix_chzt_plan {
    int id;
};
// Same content as the double plan but a separate type, so that the single and double handles stay
// distinct and new_plan can be instantiated for either.
struct zarnix_chzt_plan_s {
    int id;
};
struct zarnix_gga_plan {
    int id;
};
struct zarnix_gga_plan_s {
    int id;
};

namespace {

// Only the first 64 buffers get a slot. Later allocations still succeed, but name_of finds no
// entry of their own, so they are logged as "?" unless their address equals a recorded one.
constexpr int max_buffers = 64;
void *buffers[max_buffers];
int buffer_count = 0;
// Refused requests count too, so ZARNIX_RECORD_REFUSE_NTH refers to the n-th call, not the n-th
// success.
int allocation_calls = 0;
// One counter serves all four plan types, so a number names one plan across chirp Z and Goertzel,
// double and single. A build refused by plan_errno takes no number.
int plan_count = 0;

// The variable is read again at each call, so a change made while the program runs takes effect.
// Unset and empty both give the fallback, but text with no leading number parses as 0, not as the
// fallback.
int64_t env_int(const char *name, int64_t fallback) {
    const char *v = getenv(name);
    return v != nullptr && *v != '\0' ? strtoll(v, nullptr, 10) : fallback;
}

void sleep_ms(int64_t ms) {
    if (ms <= 0) return;
#if defined(_WIN32)
    Sleep(DWORD(ms));
#else
    // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and 500
    // * 1000000 = 500000000 ns.
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
#endif
}

// Declared apart from its definition because GCC does not accept the attribute there. With it the
// compiler checks each call's arguments against the format, which matters with so many PRId64 and
// PRIx64 fields.
void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Opens, appends and closes for each line, so lines already written stay in the file if the
// program later crashes or is killed. These library calls may change errno, which is why plan
// builders set it after logging.
void record(const char *format, ...) {
    const char *path = getenv("ZARNIX_RECORD_LOG");
    // Without a log path the library still allocates, sleeps and refuses as asked; it just leaves
    // no trace.
    if (path == nullptr || *path == '\0') return;
    // Binary mode: the same LF-ended lines on Windows as elsewhere.
    FILE *f = fopen(path, "ab");
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

// "b<n>" for a buffer handed out, "null", or "?" for a pointer never handed out.
const char *name_of(const void *p, char *text) {
    // Callers must use the returned pointer, not `text`: for null and unknown pointers it is a
    // literal and `text` stays unwritten. `text` must hold 16 characters.
    if (p == nullptr) return "null";
    // The newest first: a freed address that comes back is a new buffer.
    for (int i = buffer_count - 1; i >= 0; --i)
        if (buffers[i] == p) {
            // Slots count from 0 and names from 1, so buffers[0] is b1 and the last slot is b64.
            snprintf(text, 16, "b%d", i + 1);
            return text;
        }
    // Only start addresses are compared, so a pointer into the middle of a buffer also ends here.
    return "?";
}

// The errno that ZARNIX_RECORD_PLAN_ERRNO names, 0 when plans are to be made.
int plan_errno() {
    const char *v = getenv("ZARNIX_RECORD_PLAN_ERRNO");
    if (v == nullptr) return 0;
    if (strcmp(v, "ENOMEM") == 0) return ENOMEM;
    if (strcmp(v, "EOVERFLOW") == 0) return EOVERFLOW;
    // An unrecognised value acts like an unset one: plans are made.
    return 0;
}

// A new plan named "p<n>", or, as ZARNIX_RECORD_PLAN_ERRNO asks, null and
// the name "null" (the caller sets errno after it has logged the call).
template <class plan_type>
plan_type *new_plan(char *name) {
    // Checked before anything is allocated or counted, so a refused build leaves no plan to free.
    if (plan_errno() != 0) {
        snprintf(name, 16, "null");
        return nullptr;
    }
    // Paired with the free in the destroy functions; the two must change together.
    plan_type *plan = static_cast<plan_type *>(malloc(sizeof(plan_type)));
    plan->id = ++plan_count;
    snprintf(name, 16, "p%d", plan->id);
    return plan;
}

// Both are exact in binary (3/32 and -1/8), so they come back bit for bit: a run given them logs
// 3fb8000000000000 and bfc0000000000000.
constexpr double recorded_step = 0.09375, recorded_start = -0.125;

// Copying the bytes reads the representation without breaking aliasing rules. The hex form
// separates values that rounded decimals would merge, such as 0.0 and -0.0; 1.0 is logged as
// 3ff0000000000000.
uint64_t bits(double x) {
    uint64_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

// The Goertzel calls of every sample type, logged alike under their names.
template <class plan_type>
plan_type *record_gga_plan(const char *call, const double *points, int64_t M, int64_t L) {
    // The delay comes before the log line, so a build still sleeping has not yet appeared in the
    // log.
    sleep_ms(env_int("ZARNIX_RECORD_PLAN_SLEEP_MS", 0));
    char name[16], a[16];
    plan_type *plan = new_plan<plan_type>(name);
    // The digest reads M doubles, so `points` must hold that many. A null list or M of 0 reads
    // nothing and logs the hash's starting value.
    record("%s %s %" PRId64 " %" PRId64 " points=%016" PRIx64 " = %s", call, name_of(points, a), M,
           L, digest_doubles(points, M), name);
    // Set last, since logging may overwrite errno. The second lookup gives the same code that made
    // new_plan return null.
    if (plan == nullptr) errno = plan_errno();
    return plan;
}

// Like record_gga_plan, but the list holds 64-bit integers, so the digest covers integer bytes and
// is labelled numerators. The log order is M, q, L.
template <class plan_type>
plan_type *record_gga_grid_plan(const char *call, const int64_t *a, int64_t M, int64_t q,
                                int64_t L) {
    sleep_ms(env_int("ZARNIX_RECORD_PLAN_SLEEP_MS", 0));
    char name[16], b[16];
    plan_type *plan = new_plan<plan_type>(name);
    record("%s %s %" PRId64 " %" PRId64 " %" PRId64 " numerators=%016" PRIx64 " = %s", call,
           name_of(a, b), M, q, L, digest_int64s(a, M), name);
    if (plan == nullptr) errno = plan_errno();
    return plan;
}

// The grid is given by plain integers here, so they are logged in full and no buffer name or
// digest is needed.
template <class plan_type>
plan_type *record_chzt_grid_plan(const char *call, int64_t K, int64_t L, int64_t a, int64_t b,
                                 int64_t q, int effort, int fft_length) {
    sleep_ms(env_int("ZARNIX_RECORD_PLAN_SLEEP_MS", 0));
    char name[16];
    plan_type *plan = new_plan<plan_type>(name);
    record("%s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %d %d = %s", call, K, L,
           a, b, q, effort, fft_length, name);
    if (plan == nullptr) errno = plan_errno();
    return plan;
}

// `info` is written without a check and must not be null. It is cleared first, so every field
// other than step and start reads as zero.
int record_chzt_describe(const char *call, int id, zarnix_chzt_plan_info *info) {
    record("%s p%d", call, id);
    *info = zarnix_chzt_plan_info{};
    info->step = recorded_step;
    info->start = recorded_start;
    return 0;
}

// `out` is only named, never written through, so the caller finds its output buffer as it left it.
int record_gga_run(const char *call, int id, const void *in, const void *out, int64_t W) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16];
    record("%s p%d %s %s %" PRId64, call, id, name_of(in, a), name_of(out, b), W);
    return 0;
}

// The id is logged before the free, because the plan cannot be read afterwards.
template <class plan_type>
int record_gga_destroy(const char *call, plan_type *plan) {
    record("%s p%d", call, plan->id);
    free(plan);
    return 0;
}

// With no plan to refer to, the line itself carries the points' digest. The digest covers M
// entries, the number of points, not the signal length L.
int record_gga_direct(const char *call, const void *in, const double *points, int64_t L, int64_t W,
                      int64_t M, const void *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16], c[16];
    record("%s %s %s %" PRId64 " %" PRId64 " %" PRId64 " %s points=%016" PRIx64, call,
           name_of(in, a), name_of(points, b), L, W, M, name_of(out, c), digest_doubles(points, M));
    return 0;
}

int record_gga_grid_direct(const char *call, const void *in, const int64_t *a, int64_t q, int64_t L,
                           int64_t W, int64_t M, const void *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    // These are scratch space for three names, not the logged names b1 to b3; `in` may well be
    // logged as b7.
    char b1[16], b2[16], b3[16];
    record("%s %s %s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %s numerators=%016" PRIx64,
           call, name_of(in, b1), name_of(a, b2), q, L, W, M, name_of(out, b3),
           digest_int64s(a, M));
    return 0;
}

}  // namespace

extern "C" {

ZARNIX_API void *zarnix_malloc(int64_t bytes) {
    ++allocation_calls;
    // The limit itself is allowed: by default 1073741824 bytes pass and 1073741825 are refused.
    // The count is at least 1 here, so the fallback 0 refuses no call. Negative sizes must be
    // caught before the conversion to size_t.
    const bool refused = bytes < 0 ||
                         bytes > env_int("ZARNIX_RECORD_MAX_BYTES", int64_t(1) << 30) ||
                         allocation_calls == env_int("ZARNIX_RECORD_REFUSE_NTH", 0);
    // The extra byte keeps a request for 0 bytes from reaching malloc(0), which may return null
    // and would then be logged as a refusal.
    void *p = refused ? nullptr : malloc(size_t(bytes) + 1);
    // A genuine malloc failure is logged just like a deliberate refusal.
    if (p == nullptr) {
        record("zarnix_malloc %" PRId64 " = null", bytes);
        return nullptr;
    }
    // Stored before name_of is called below, so that the search finds the new buffer's own name.
    if (buffer_count < max_buffers) buffers[buffer_count++] = p;
    char text[16];
    record("zarnix_malloc %" PRId64 " = %s", bytes, name_of(p, text));
    return p;
}

ZARNIX_API void zarnix_free(void *p) {
    char text[16];
    // Named before the free, while the pointer's value is still valid to compare. Null is logged
    // as "null", and freeing it does nothing.
    record("zarnix_free %s", name_of(p, text));
    // The name stays taken, so that a second free of the same buffer shows in the log.
    free(p);
}

ZARNIX_API chzt_plan_d create_chzt_plan_fact_d(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    sleep_ms(env_int("ZARNIX_RECORD_PLAN_SLEEP_MS", 0));
    char name[16];
    chzt_plan_d plan = new_plan<zarnix_chzt_plan>(name);
    // The step and start go in as bit patterns, so a test can tell whether the program passed
    // exactly the expected doubles.
    record("create_chzt_plan_fact_d %" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64
           " %d %d = %s",
           K, L, bits(d), bits(o), effort, fft_length, name);
    if (plan == nullptr) errno = plan_errno();
    return plan;
}

// Reads plan->id, so a null plan from a refused build must not be passed. `d` and `o` are logged
// as given, which shows whether the caller used the values from the describe call.
ZARNIX_API int chzt_with_plan_fact_d(chzt_plan_d plan, const double *in, int64_t W, double d,
                                     double o, complex_d *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16];
    record("chzt_with_plan_fact_d p%d %s %" PRId64 " %016" PRIx64 " %016" PRIx64 " %s", plan->id,
           name_of(in, a), W, bits(d), bits(o), name_of(out, b));
    return 0;
}

// Differs from the real-input call only in the logged name; the sample type appears nowhere else
// in the line.
ZARNIX_API int chzt_with_plan_fact_cd(chzt_plan_d plan, const complex_d *in, int64_t W, double d,
                                      double o, complex_d *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16];
    record("chzt_with_plan_fact_cd p%d %s %" PRId64 " %016" PRIx64 " %016" PRIx64 " %s", plan->id,
           name_of(in, a), W, bits(d), bits(o), name_of(out, b));
    return 0;
}

// The step and start remain doubles for the single-precision plan, so they are logged with all 64
// bits.
ZARNIX_API chzt_plan_s create_chzt_plan_fact_s(int64_t K, int64_t L, double d, double o, int effort,
                                               int fft_length) {
    sleep_ms(env_int("ZARNIX_RECORD_PLAN_SLEEP_MS", 0));
    char name[16];
    chzt_plan_s plan = new_plan<zarnix_chzt_plan_s>(name);
    record("create_chzt_plan_fact_s %" PRId64 " %" PRId64 " %016" PRIx64 " %016" PRIx64
           " %d %d = %s",
           K, L, bits(d), bits(o), effort, fft_length, name);
    if (plan == nullptr) errno = plan_errno();
    return plan;
}

ZARNIX_API int chzt_with_plan_fact_s(chzt_plan_s plan, const float *in, int64_t W, double d,
                                     double o, complex_s *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16];
    record("chzt_with_plan_fact_s p%d %s %" PRId64 " %016" PRIx64 " %016" PRIx64 " %s", plan->id,
           name_of(in, a), W, bits(d), bits(o), name_of(out, b));
    return 0;
}

ZARNIX_API int chzt_with_plan_fact_cs(chzt_plan_s plan, const complex_s *in, int64_t W, double d,
                                      double o, complex_s *out) {
    sleep_ms(env_int("ZARNIX_RECORD_RUN_SLEEP_MS", 0));
    char a[16], b[16];
    record("chzt_with_plan_fact_cs p%d %s %" PRId64 " %016" PRIx64 " %016" PRIx64 " %s", plan->id,
           name_of(in, a), W, bits(d), bits(o), name_of(out, b));
    return 0;
}

ZARNIX_API chzt_plan_d create_chzt_plan_grid_d(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length) {
    // The template argument must be the type behind the returned handle, as must the name string,
    // which the compiler cannot check.
    return record_chzt_grid_plan<zarnix_chzt_plan>("create_chzt_plan_grid_d", K, L, a, b, q, effort,
                                                   fft_length);
}
ZARNIX_API chzt_plan_s create_chzt_plan_grid_s(int64_t K, int64_t L, int64_t a, int64_t b,
                                               int64_t q, int effort, int fft_length) {
    return record_chzt_grid_plan<zarnix_chzt_plan_s>("create_chzt_plan_grid_s", K, L, a, b, q,
                                                     effort, fft_length);
}

// The id is taken out here so that one helper can serve both plan types.
ZARNIX_API int zarnix_describe_chzt_plan_d(chzt_plan_d plan, struct zarnix_chzt_plan_info *info) {
    return record_chzt_describe("zarnix_describe_chzt_plan_d", plan->id, info);
}
ZARNIX_API int zarnix_describe_chzt_plan_s(chzt_plan_s plan, struct zarnix_chzt_plan_info *info) {
    return record_chzt_describe("zarnix_describe_chzt_plan_s", plan->id, info);
}

ZARNIX_API int destroy_chzt_plan_s(chzt_plan_s plan) {
    record("destroy_chzt_plan_s p%d", plan->id);
    free(plan);
    return 0;
}

ZARNIX_API int destroy_chzt_plan_d(chzt_plan_d plan) {
    record("destroy_chzt_plan_d p%d", plan->id);
    free(plan);
    return 0;
}

ZARNIX_API gga_plan_d create_gga_plan_d(const double *points, int64_t M, int64_t L) {
    return record_gga_plan<zarnix_gga_plan>("create_gga_plan_d", points, M, L);
}
// The points are doubles for single-precision plans too, so equal lists give equal digests in both
// precisions.
ZARNIX_API gga_plan_s create_gga_plan_s(const double *points, int64_t M, int64_t L) {
    return record_gga_plan<zarnix_gga_plan_s>("create_gga_plan_s", points, M, L);
}

ZARNIX_API gga_plan_d create_gga_plan_grid_d(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return record_gga_grid_plan<zarnix_gga_plan>("create_gga_plan_grid_d", a, M, q, L);
}
ZARNIX_API gga_plan_s create_gga_plan_grid_s(const int64_t *a, int64_t M, int64_t q, int64_t L) {
    return record_gga_grid_plan<zarnix_gga_plan_s>("create_gga_plan_grid_s", a, M, q, L);
}

// `out` comes before W here and in the log, whereas the direct calls take it last.
ZARNIX_API int gga_with_plan_d(gga_plan_d plan, const double *in, complex_d *out, int64_t W) {
    return record_gga_run("gga_with_plan_d", plan->id, in, out, W);
}
ZARNIX_API int gga_with_plan_s(gga_plan_s plan, const float *in, complex_s *out, int64_t W) {
    return record_gga_run("gga_with_plan_s", plan->id, in, out, W);
}
ZARNIX_API int gga_with_plan_cd(gga_plan_d plan, const complex_d *in, complex_d *out, int64_t W) {
    return record_gga_run("gga_with_plan_cd", plan->id, in, out, W);
}
ZARNIX_API int gga_with_plan_cs(gga_plan_s plan, const complex_s *in, complex_s *out, int64_t W) {
    return record_gga_run("gga_with_plan_cs", plan->id, in, out, W);
}

ZARNIX_API int destroy_gga_plan_d(gga_plan_d plan) {
    return record_gga_destroy("destroy_gga_plan_d", plan);
}
ZARNIX_API int destroy_gga_plan_s(gga_plan_s plan) {
    return record_gga_destroy("destroy_gga_plan_s", plan);
}

// The log keeps L, W, M in parameter order but places the name of `out` after them, followed by
// the digest.
ZARNIX_API int gga_d(const double *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_d *out) {
    return record_gga_direct("gga_d", in, points, L, W, M, out);
}
ZARNIX_API int gga_s(const float *in, const double *points, int64_t L, int64_t W, int64_t M,
                     complex_s *out) {
    return record_gga_direct("gga_s", in, points, L, W, M, out);
}
ZARNIX_API int gga_cd(const complex_d *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_d *out) {
    return record_gga_direct("gga_cd", in, points, L, W, M, out);
}
ZARNIX_API int gga_cs(const complex_s *in, const double *points, int64_t L, int64_t W, int64_t M,
                      complex_s *out) {
    return record_gga_direct("gga_cs", in, points, L, W, M, out);
}

// q comes straight after the numerators here, while the grid plan builder takes M between them;
// mixing up the two orders would compile, as all are int64_t.
ZARNIX_API int gga_grid_d(const double *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_d *out) {
    return record_gga_grid_direct("gga_grid_d", in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_s(const float *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                          int64_t M, complex_s *out) {
    return record_gga_grid_direct("gga_grid_s", in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_cd(const complex_d *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_d *out) {
    return record_gga_grid_direct("gga_grid_cd", in, a, q, L, W, M, out);
}
ZARNIX_API int gga_grid_cs(const complex_s *in, const int64_t *a, int64_t q, int64_t L, int64_t W,
                           int64_t M, complex_s *out) {
    return record_gga_grid_direct("gga_grid_cs", in, a, q, L, W, M, out);
}
}
