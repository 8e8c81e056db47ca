// The real library and the programs at the sizes where memory runs out or
// the FFT length does not fit: a message on standard error and a non-zero
// status, never a crash, a wrong timing or huge memory touched.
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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Bytes of address space the process has mapped now.
int64_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// Caps the address space at what is mapped now plus `extra` bytes.
void cap_address_space(int64_t extra) {
    if (under_asan()) return;
    const rlim_t cap = rlim_t(mapped_bytes() + extra);
    const rlimit lim = {cap, cap};
    if (setrlimit(RLIMIT_AS, &lim) != 0) {
        perror("setrlimit");
        _exit(100);
    }
}

// A child's own end: a plan that came back where none can be had.
[[noreturn]] void plan_came_back() {
    fprintf(stderr, "a plan came back\n");
    _exit(0);
}

struct chzt_limit_case {
    int64_t K, L;
    int fft_length;
    const char *message;  // regular expression for standard error
};

TEST(LimitsDeathTest, ChirpZPlanWhoseFftLengthDoesNotFit) {
    const chzt_limit_case cases[] = {
        // L + K - 1 = 2^32 - 3: beyond FFTW's int length, whichever rule.
        {largest, largest, 0,
         "zarnix: chirp Z plan for L = 2147483647, K = 2147483647: .*FFT length"},
        {largest, largest, 1,
         "zarnix: chirp Z plan for L = 2147483647, K = 2147483647: .*FFT length"},
        // L + K - 1 = 2^31 - 1 itself: its power of two, 2^31, does not fit.
        {largest, 1, 0, "zarnix: chirp Z plan for L = 1, K = 2147483647: .*FFT length"},
        // L + K - 1 beyond 64 bits.
        {INT64_MAX, INT64_MAX, 1, "zarnix: chirp Z plan for L = 9223372036854775807, .*FFT length"},
    };
    for (const chzt_limit_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.K) + " " + std::to_string(c.L) + " " +
                     std::to_string(c.fft_length));
        EXPECT_EXIT(
            {
                cap_address_space(gib);
                create_chzt_plan_fact_d(c.K, c.L, prog_d, prog_o, 1, c.fft_length);
                plan_came_back();
            },
            ::testing::ExitedWithCode(3), c.message);
    }
}

// K = 2^30, L = 1, power-of-two length: N = 2^30 and 48 GiB of tables, each
// of them small enough that an untouched allocation could succeed. The plan
// must refuse before it writes them. The cap turns a missed refusal into a
// different message instead of a process killed for want of memory.
TEST(LimitsDeathTest, ChirpZPlanLargerThanPhysicalMemory) {
    const int64_t physical = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    if (physical >= 48 * gib) GTEST_SKIP() << "the machine has 48 GiB of memory or more";
    EXPECT_EXIT(
        {
            cap_address_space(gib);
            create_chzt_plan_fact_d(gib, 1, prog_d, prog_o, 1, 0);
            plan_came_back();
        },
        ::testing::ExitedWithCode(3),
        "zarnix: the chirp Z plan needs [0-9]+ bytes, more than the machine's");
}

// M = L = 2^31 - 1 with a point list of that length: 16 GiB of zero pages
// that are mapped but take no memory unless written.
TEST(LimitsDeathTest, GoertzelPlanOfLargestSizes) {
    EXPECT_EXIT(
        {
            void *points = mmap(nullptr, size_t(largest) * sizeof(double), PROT_READ,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (points == MAP_FAILED) {
                perror("mmap");
                _exit(100);
            }
            cap_address_space(gib);
            create_gga_plan_d(static_cast<const double *>(points), largest, largest);
            plan_came_back();
        },
        ::testing::ExitedWithCode(3),
        "zarnix: (cannot allocate [0-9]+ bytes for the Goertzel|the Goertzel plan needs [0-9]+ "
        "bytes, more than)");
}

struct run_result {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out, err;
};

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a program with the real library (the loader's path cleared) and its
// address space capped at `cap` bytes.
run_result run_capped(const std::string &program, const std::vector<std::string> &args,
                      int64_t cap) {
    char dir_template[] = "/tmp/zarnix-limits-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string out_path = dir + "/out", err_path = dir + "/err";
    const std::string path = std::string(ZARNIX_TEST_DEFAULT_BIN_DIR) + "/" + program;
    std::vector<std::string> text = {path};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("LD_LIBRARY_PATH");
        const rlimit lim = {rlim_t(cap), rlim_t(cap)};
        setrlimit(RLIMIT_AS, &lim);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    run_result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return r;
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
    const char *programs[] = {"bench_chzt_fact_opt1", "bench_chzt_fact_opt0", "bench_gga_plan",
                              "bench_gga"};
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        const run_result r = run_capped(program, {"2147483647", "2147483647", "1"}, 24 * gib);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "cannot allocate the output buffer: 34359738352 bytes\n");
    }
}

}  // namespace
