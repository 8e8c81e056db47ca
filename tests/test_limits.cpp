// The real library and the programs at the sizes where memory runs out or
// the FFT length does not fit. The library gives a null plan with errno
// ENOMEM or EOVERFLOW, prints nothing and lets its caller go on; a program
// then writes its one line and ends with status 3. Never a crash, a wrong
// timing or huge memory touched.
//
// Every case runs in a child process with its address space capped (under
// AddressSanitizer: its largest allocation), so that a request for more than
// the cap fails whatever memory the machine has, and no case can fill memory
// even on a large machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "address_space.h"
#include "child_process.h"
#include "zarnix.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZARNIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARNIX_TEST_ASAN 1
#endif
#endif

#if defined(ZARNIX_TEST_ASAN)
// Under AddressSanitizer, whose reservations rule out an address space cap,
// requests above 4 GiB fail instead, and a failed request returns null to
// the library as it would without the sanitizer.
// Visible, so that the sanitizer's runtime finds it.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=4096";
}
#endif

namespace {

constexpr int64_t largest = 2147483647;  // 2^31 - 1
constexpr int64_t gib = int64_t(1) << 30;
constexpr double prog_d = 0.06283185307179587;
constexpr double prog_o = 0.1;

bool under_asan() {
#if defined(ZARNIX_TEST_ASAN)
    return true;
#else
    return false;
#endif
}

// What a plan request did in a child process.
struct plan_request_result {
    bool went_on = false;  // the child reported after the call and ended with status 0
    bool null_plan = false;
    int error = 0;  // errno after the call
    std::string out, err;
};

// Runs `request` in a child process whose address space is capped at what
// is mapped plus `cap` bytes, its standard output and error kept apart. The
// child writes what came back and errno on a pipe after the call, and then
// ends with status 0: a library that ended the process leaves no report.
template <class request_type>
plan_request_result in_child(int64_t cap, request_type request) {
    int report[2];
    if (pipe(report) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const child_process c = start_child([&] {
        close(report[0]);
        if (!under_asan()) cap_address_space(cap);
        errno = 0;
        const bool null_plan = request();
        const int error = errno;
        fflush(nullptr);
        char text[32];
        const int n = snprintf(text, sizeof text, "%d %d", null_plan ? 1 : 0, error);
        if (write(report[1], text, size_t(n)) != n) _exit(101);
        _exit(0);
    });
    close(report[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(report[0]);
    const child_result child = finish_child(c);
    plan_request_result r;
    int null_plan = 0;
    r.went_on = child.status == 0 && sscanf(text.c_str(), "%d %d", &null_plan, &r.error) == 2;
    r.null_plan = null_plan == 1;
    r.out = child.out;
    r.err = child.err;
    return r;
}

int64_t physical_memory() { return int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE); }

// A list of 2^31 - 1 points: zero pages, mapped but taking no memory unless
// written (16 GiB of address space).
const double *zero_points() {
    static void *points = mmap(nullptr, size_t(largest) * sizeof(double), PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return points == MAP_FAILED ? nullptr : static_cast<const double *>(points);
}

// A plan request that the library cannot meet.
struct limit_case {
    const char *name;
    bool chzt;
    int64_t points;  // K or M
    int64_t L;
    int fft_length;  // chirp Z only
    int error;       // the errno it must come back with
    // The child's address space beyond what it has mapped; a missed refusal
    // then fails instead of filling memory.
    int64_t cap = gib;
    // The case means something only on machines with less physical memory.
    int64_t below_physical = 0;
};

void PrintTo(const limit_case &c, std::ostream *os) { *os << c.name; }

const limit_case limit_cases[] = {
    // L + K - 1 fits; its FFT length is beyond FFTW's int length.
    {"chirp_Z_K_half_of_int64", true, INT64_MAX / 2, 16, 1, EOVERFLOW},
    // L + K - 1 = 2^32 - 3, whichever length rule.
    {"chirp_Z_largest_L_and_K_smooth_length", true, largest, largest, 1, EOVERFLOW},
    {"chirp_Z_largest_L_and_K_power_of_two", true, largest, largest, 0, EOVERFLOW},
    // L + K - 1 = 2^31 - 1 itself: its power of two, 2^31, does not fit.
    {"chirp_Z_power_of_two_just_beyond_int", true, largest, 1, 0, EOVERFLOW},
    // L + K - 1 beyond 64 bits.
    {"chirp_Z_L_plus_K_beyond_64_bits", true, INT64_MAX, INT64_MAX, 1, EOVERFLOW},
    // N = 2^30 and 48 GiB of tables, each small enough that an untouched
    // allocation could succeed: refused before any is written.
    {"chirp_Z_tables_beyond_physical_memory", true, gib, 1, 0, ENOMEM, gib, 48 * gib},
    // About 400 MiB of tables against 64 MiB of address space.
    {"chirp_Z_address_space_cap", true, int64_t(1) << 22, int64_t(1) << 22, 1, ENOMEM, 64 << 20},
    // Byte counts of the tables beyond 64 bits.
    {"Goertzel_M_of_int64", false, INT64_MAX, 1024, 0, EOVERFLOW},
    {"Goertzel_M_of_2_59", false, int64_t(1) << 59, 1024, 0, EOVERFLOW},
    // At least 24 bytes a point: 48 GiB and more.
    {"Goertzel_tables_beyond_physical_memory", false, largest, largest, 0, ENOMEM, gib, 48 * gib},
    // About 1 GiB of tables against 64 MiB of address space.
    {"Goertzel_address_space_cap", false, int64_t(1) << 24, 1024, 0, ENOMEM, 64 << 20},
};

class PlanRefused : public ::testing::TestWithParam<limit_case> {};

// A null plan with its errno, nothing printed, and the caller goes on.
TEST_P(PlanRefused, NullPlanWithErrnoAndTheCallerGoesOn) {
    const limit_case &c = GetParam();
    if (c.below_physical > 0 && physical_memory() >= c.below_physical)
        GTEST_SKIP() << "the machine has " << (c.below_physical >> 30) << " GiB of memory or more";
    if (c.cap < gib && under_asan())
        GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
    const double *points = c.chzt ? nullptr : zero_points();
    if (!c.chzt) {
        ASSERT_NE(points, nullptr) << "cannot map the point list";
    }
    const plan_request_result r = in_child(c.cap, [&c, points] {
        if (c.chzt) {
            const chzt_plan_d plan =
                create_chzt_plan_fact_d(c.points, c.L, prog_d, prog_o, 1, c.fft_length);
            return plan == nullptr;
        }
        const gga_plan_d plan = create_gga_plan_d(points, c.points, c.L);
        return plan == nullptr;
    });
    EXPECT_TRUE(r.went_on) << "the process did not go on after the call; it wrote: " << r.err;
    EXPECT_TRUE(r.null_plan);
    EXPECT_EQ(r.error, c.error) << "errno " << r.error << " (" << strerror(r.error)
                                << "), expected " << strerror(c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Limits, PlanRefused, ::testing::ValuesIn(limit_cases),
                         [](const ::testing::TestParamInfo<limit_case> &info) {
                             return std::string(info.param.name);
                         });

// A call the library must refuse, returning -1 (or null) with errno set,
// before it reads a sample or writes an output: `refused` makes the call in
// a child process (a call that reads or writes past its buffers ends the
// child there) and is true when it came back refused with its outputs
// untouched.
struct refusal_case {
    const char *name;
    int error;  // the errno it must come back with
    bool (*refused)();
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

const double one_point[] = {0.1};
const double three_points[] = {0.1, 0.2, 0.3};
const double nan_points[] = {0.1, NAN, 0.3};
const double inf_points[] = {0.1, 0.2, -INFINITY};

// Buffers of `n` elements of T, their values marked, and whether they are
// still as marked.
template <class T>
struct marked {
    std::vector<T> v;
    explicit marked(size_t n) : v(n) {
        if (n > 0) memset(v.data(), 0x5a, n * sizeof(T));
    }
    T *data() { return v.data(); }
    bool untouched() const {
        const auto *b = reinterpret_cast<const unsigned char *>(v.data());
        for (size_t i = 0; i < v.size() * sizeof(T); ++i)
            if (b[i] != 0x5a) return false;
        return true;
    }
};

// A chirp Z run of the sample type In on a plan of `K` outputs and `L`
// samples, W signals; refused with its outputs untouched.
template <class In, class Out, class Plan>
bool chzt_refused(Plan (*create)(int64_t, int64_t, double, double, int, int),
                  int (*run)(Plan, const In *, int64_t, double, double, Out *),
                  int (*destroy)(Plan), int64_t K, int64_t L, int64_t W, bool null_in,
                  bool null_out) {
    const Plan plan = create(K, L, prog_d, prog_o, 1, 1);
    if (plan == nullptr) return false;
    marked<In> in(static_cast<size_t>(L));
    marked<Out> out(static_cast<size_t>(K));
    errno = 0;
    const int r = run(plan, null_in ? nullptr : in.data(), W, prog_d, prog_o,
                      null_out ? nullptr : out.data());
    const int error = errno;
    destroy(plan);
    errno = error;
    return r == -1 && out.untouched();
}

// A planned Goertzel run of the sample type In on a plan of M points and L
// samples, W signals.
template <class In, class Out, class Plan>
bool gga_plan_refused(Plan (*create)(const double *, int64_t, int64_t),
                      int (*run)(Plan, const In *, Out *, int64_t), int (*destroy)(Plan), int64_t M,
                      int64_t L, int64_t W, bool null_out) {
    std::vector<double> points(size_t(M), 0.1);
    const Plan plan = create(points.data(), M, L);
    if (plan == nullptr) return false;
    marked<In> in(static_cast<size_t>(L));
    marked<Out> out(static_cast<size_t>(M));
    errno = 0;
    const int r = run(plan, in.data(), null_out ? nullptr : out.data(), W);
    const int error = errno;
    destroy(plan);
    errno = error;
    return r == -1 && out.untouched();
}

// A direct Goertzel call of the sample type In.
template <class In, class Out>
bool gga_direct_refused(int (*call)(const In *, const double *, int64_t, int64_t, int64_t, Out *),
                        const double *points, int64_t M, int64_t L, int64_t W, bool null_in) {
    marked<In> in(static_cast<size_t>(L));
    marked<Out> out(static_cast<size_t>(M));
    errno = 0;
    return call(null_in ? nullptr : in.data(), points, L, W, M, out.data()) == -1 &&
           out.untouched();
}

const refusal_case refusal_cases[] = {
    // Invalid arguments.
    {"chirp_Z_null_out", EINVAL,
     [] {
         return chzt_refused(create_chzt_plan_fact_d, chzt_with_plan_fact_d, destroy_chzt_plan_d, 4,
                             16, 1, false, true);
     }},
    {"chirp_Z_null_in", EINVAL,
     [] {
         return chzt_refused(create_chzt_plan_fact_s, chzt_with_plan_fact_cs, destroy_chzt_plan_s,
                             4, 16, 1, true, false);
     }},
    {"chirp_Z_negative_W", EINVAL,
     [] {
         return chzt_refused(create_chzt_plan_fact_d, chzt_with_plan_fact_cd, destroy_chzt_plan_d,
                             4, 16, -1, false, false);
     }},
    {"chirp_Z_null_plan", EINVAL,
     [] {
         double in[4] = {};
         complex_s out[4];
         return chzt_with_plan_fact_s(nullptr, reinterpret_cast<const float *>(in), 1, prog_d,
                                      prog_o, out) == -1;
     }},
    {"destroy_null_chirp_Z_plan", EINVAL, [] { return destroy_chzt_plan_d(nullptr) == -1; }},
    {"Goertzel_null_out", EINVAL,
     [] {
         return gga_plan_refused(create_gga_plan_d, gga_with_plan_d, destroy_gga_plan_d, 3, 16, 1,
                                 true);
     }},
    {"Goertzel_negative_W", EINVAL,
     [] {
         return gga_plan_refused(create_gga_plan_s, gga_with_plan_cs, destroy_gga_plan_s, 3, 16, -1,
                                 false);
     }},
    {"Goertzel_direct_null_in", EINVAL,
     [] { return gga_direct_refused(gga_cd, one_point, 1, 16, 1, true); }},
    {"Goertzel_direct_negative_W", EINVAL,
     [] { return gga_direct_refused(gga_s, one_point, 1, 16, -1, false); }},
    {"destroy_null_Goertzel_plan", EINVAL, [] { return destroy_gga_plan_s(nullptr) == -1; }},
    {"malloc_negative", EINVAL, [] { return zarnix_malloc(-1) == nullptr; }},
    {"malloc_of_int64", ENOMEM, [] { return zarnix_malloc(INT64_MAX) == nullptr; }},
    // Points that are not finite, for plans and direct calls of each type,
    // signals of samples or of none.
    {"Goertzel_plan_NaN_point", EINVAL,
     [] { return create_gga_plan_d(nan_points, 3, 100) == nullptr; }},
    {"Goertzel_plan_infinite_point", EINVAL,
     [] { return create_gga_plan_s(inf_points, 3, 100) == nullptr; }},
    {"Goertzel_plan_NaN_point_no_samples", EINVAL,
     [] { return create_gga_plan_d(nan_points, 3, 0) == nullptr; }},
    {"gga_d_NaN_point", EINVAL,
     [] { return gga_direct_refused(gga_d, nan_points, 3, 100, 1, false); }},
    {"gga_s_infinite_point", EINVAL,
     [] { return gga_direct_refused(gga_s, inf_points, 3, 100, 2, false); }},
    {"gga_cd_NaN_point", EINVAL,
     [] { return gga_direct_refused(gga_cd, nan_points, 3, 100, 1, false); }},
    {"gga_cs_infinite_point_no_samples", EINVAL,
     [] { return gga_direct_refused(gga_cs, inf_points, 3, 0, 1, false); }},
    // Runs whose W L samples (W = 2^63 - 1, or the bytes of W L), or W K or
    // W M outputs, are beyond 64 bits, on buffers of one signal.
    {"chirp_Z_W_of_int64", EOVERFLOW,
     [] {
         return chzt_refused(create_chzt_plan_fact_d, chzt_with_plan_fact_d, destroy_chzt_plan_d, 4,
                             16, INT64_MAX, false, false);
     }},
    {"chirp_Z_sample_bytes_beyond_64_bits", EOVERFLOW,
     [] {
         return chzt_refused(create_chzt_plan_fact_d, chzt_with_plan_fact_cd, destroy_chzt_plan_d,
                             1, 16, INT64_MAX / 64, false, false);
     }},
    {"chirp_Z_float_W_of_int64", EOVERFLOW,
     [] {
         return chzt_refused(create_chzt_plan_fact_s, chzt_with_plan_fact_s, destroy_chzt_plan_s, 4,
                             16, INT64_MAX, false, false);
     }},
    {"chirp_Z_output_bytes_beyond_64_bits", EOVERFLOW,
     [] {
         return chzt_refused(create_chzt_plan_fact_s, chzt_with_plan_fact_cs, destroy_chzt_plan_s,
                             64, 1, INT64_MAX / 64, false, false);
     }},
    {"gga_with_plan_d_W_of_int64", EOVERFLOW,
     [] {
         return gga_plan_refused(create_gga_plan_d, gga_with_plan_d, destroy_gga_plan_d, 3, 16,
                                 INT64_MAX, false);
     }},
    {"gga_with_plan_s_sample_bytes_beyond_64_bits", EOVERFLOW,
     [] {
         return gga_plan_refused(create_gga_plan_s, gga_with_plan_s, destroy_gga_plan_s, 3, 16,
                                 INT64_MAX / 32, false);
     }},
    {"gga_with_plan_cd_output_bytes_beyond_64_bits", EOVERFLOW,
     [] {
         return gga_plan_refused(create_gga_plan_d, gga_with_plan_cd, destroy_gga_plan_d, 100, 1,
                                 INT64_MAX / 1000, false);
     }},
    {"gga_with_plan_cs_W_of_int64", EOVERFLOW,
     [] {
         return gga_plan_refused(create_gga_plan_s, gga_with_plan_cs, destroy_gga_plan_s, 3, 16,
                                 INT64_MAX, false);
     }},
    {"gga_d_W_of_int64", EOVERFLOW,
     [] { return gga_direct_refused(gga_d, one_point, 1, 16, INT64_MAX, false); }},
    {"gga_s_sample_bytes_beyond_64_bits", EOVERFLOW,
     [] { return gga_direct_refused(gga_s, one_point, 1, 16, INT64_MAX / 32, false); }},
    {"gga_cd_output_bytes_beyond_64_bits", EOVERFLOW,
     [] { return gga_direct_refused(gga_cd, three_points, 3, 1, INT64_MAX / 32, false); }},
    {"gga_cs_W_of_int64", EOVERFLOW,
     [] { return gga_direct_refused(gga_cs, one_point, 1, 16, INT64_MAX, false); }},
};

class CallRefused : public ::testing::TestWithParam<refusal_case> {};

// -1 or null with its errno, nothing written, nothing printed, and the
// caller goes on.
TEST_P(CallRefused, WithErrnoAndTheCallerGoesOn) {
    const refusal_case &c = GetParam();
    const plan_request_result r = in_child(gib, c.refused);
    EXPECT_TRUE(r.went_on) << "the process did not go on after the call; it wrote: " << r.err;
    EXPECT_TRUE(r.null_plan) << "not refused, or its outputs written";
    EXPECT_EQ(r.error, c.error) << "errno " << r.error << " (" << strerror(r.error)
                                << "), expected " << strerror(c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Limits, CallRefused, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<refusal_case> &info) {
                             return std::string(info.param.name);
                         });

// A float plan's tables are computed in double a row at a time, not as a
// double copy of the whole tables: at L = 2^30, K = 10 its tables take
// 11.4 MB and a double copy 22.8 MB more, so the plan is made in 24 MiB of
// address space, where tables and copy together do not fit.
TEST(Limits, FloatPlanIsMadeWhereADoubleCopyOfItsTablesDoesNotFit) {
    if (under_asan()) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
    const plan_request_result r = in_child(24 << 20, [] {
        const chzt_plan_s plan = create_chzt_plan_fact_s(10, gib, prog_d, prog_o, 1, 1);
        destroy_chzt_plan_s(plan);
        return plan == nullptr;
    });
    EXPECT_TRUE(r.went_on) << "the process did not go on after the call; it wrote: " << r.err;
    EXPECT_FALSE(r.null_plan) << "errno " << r.error << " (" << strerror(r.error) << ")";
}

// Runs a program with the real library (the loader's path cleared) and its
// address space capped at `cap` bytes.
child_result run_capped(const std::string &program, const std::vector<std::string> &args,
                        int64_t cap) {
    const std::string path = std::string(ZARNIX_TEST_DEFAULT_BIN_DIR) + "/" + program;
    std::vector<std::string> text = {path};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_child([&] {
        unsetenv("LD_LIBRARY_PATH");
        limit_address_space(cap);
        execv(path.c_str(), argv.data());
        _exit(127);
    });
}

// L = K (or M) = 2^31 - 1 through the real library: the signal (16 GiB) is
// mapped, never written, and the output (32 GiB) is refused, so the program
// ends with status 2 before any fill, plan or timing. The 24 GiB cap makes
// the output's refusal hold on any machine.
TEST(Limits, ProgramsWithLargestSizesStopAtTheOutputBuffer) {
    if (under_asan()) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
    std::ifstream mode_file("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    mode_file >> mode;
    if (mode == 2) GTEST_SKIP() << "strict overcommit refuses the 16 GiB signal already";
    const char *programs[] = {"bench_chzt_fact_opt1", "bench_chzt_fact_opt0",
                              "bench_gga_plan",       "bench_gga",
                              "bench_chzt_grid",      "bench_gga_grid"};
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        const child_result r = run_capped(program, {"2147483647", "2147483647", "1"}, 24 * gib);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "cannot allocate the output buffer: 34359738352 bytes\n");
    }
}

// A program's request that the real library cannot plan, its buffers small
// enough or left untouched.
struct program_limit_case {
    const char *program;
    std::vector<std::string> args;
    int64_t cap;  // the program's whole address space
    const char *line;
};

void PrintTo(const program_limit_case &c, std::ostream *os) { *os << c.program; }

const program_limit_case program_limit_cases[] = {
    // N = 2^31: beyond FFTW's int length. The output (16 GiB) is mapped and
    // never written.
    {"bench_chzt_fact_opt0",
     {"1", "1073741825", "1"},
     24 * gib,
     "cannot make the chirp Z plan for L = 1, K = 1073741825: sizes beyond what the library can "
     "plan\n"},
    // Buffers of 256 MiB, about 1.3 GiB of tables, 768 MiB of address space.
    {"bench_chzt_fact_opt1",
     {"1", "16777216", "1"},
     768 << 20,
     "cannot make the chirp Z plan for L = 1, K = 16777216: not enough memory\n"},
    // Buffers of 384 MiB, about 1 GiB of tables, 768 MiB of address space.
    {"bench_gga_plan",
     {"1", "16777216", "1"},
     768 << 20,
     "cannot make the Goertzel plan for L = 1, M = 16777216: not enough memory\n"},
};

class ProgramPlanRefused : public ::testing::TestWithParam<program_limit_case> {};

// The library's null plan: the program's own line, nothing on standard
// output, status 3.
TEST_P(ProgramPlanRefused, OneLineAndStatus3) {
    const program_limit_case &c = GetParam();
    if (under_asan()) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
    std::ifstream mode_file("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    mode_file >> mode;
    if (mode == 2 && c.cap > 4 * gib) GTEST_SKIP() << "strict overcommit refuses the output buffer";
    const child_result r = run_capped(c.program, c.args, c.cap);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line);
}

INSTANTIATE_TEST_SUITE_P(Limits, ProgramPlanRefused, ::testing::ValuesIn(program_limit_cases),
                         [](const ::testing::TestParamInfo<program_limit_case> &info) {
                             return std::string(info.param.program);
                         });

}  // namespace
