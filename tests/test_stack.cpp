// The stack a Goertzel call takes. Every direct call and planned run (and
// the plan's creation) runs on a thread whose stack is the bound zarnix.h
// gives plus what the thread itself takes, on every instruction set the
// processor has, over point counts from 1 to 1000, point lists of both
// recurrences and signals short and long (past a piece of a complex
// signal). A call that needs more faults in the guard below the stack.
//
// The thread's own take is what a thread that calls nothing touches: glibc
// puts the thread's descriptor and the static TLS of every loaded library at
// the top of a stack the caller gives it (about 4 KB with glibc 2.36 on
// x86-64), and the start routine's frames below them. It is measured here, so
// that the bound checked is the call's alone.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "gga_internal.h"
#include "zarnix.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZARNIX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZARNIX_TEST_SANITIZED 1
#endif
#endif

namespace {

// The stack a Goertzel call may take, as zarnix.h states it (its comments
// on gga_with_plan_d, gga_d and the complex calls): keep them equal.
// Measured here (x86-64, GCC 12, every count from 1 to 1000 points) at most
// 44 KB for gga_d and gga_s, 65 KB for gga_cd and gga_cs and 31 KB for a
// planned run, each on AVX-512, whose kernels' frames are the largest (on
// the baseline 32, 53 and 18 KB).
constexpr int64_t stack_bound_real = 56 << 10;     // gga_d, gga_s
constexpr int64_t stack_bound_complex = 80 << 10;  // gga_cd, gga_cs
constexpr int64_t stack_bound_planned = 40 << 10;  // every planned run, and making the plan

// Below each thread's stack, inaccessible: a call that goes past its stack
// faults there, even through frames larger than a page.
constexpr size_t guard_bytes = 1 << 20;
constexpr uint64_t paint = 0xa5a5a5a5a5a5a5a5u;

size_t whole_pages(size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Runs body() on a new thread whose stack is `bytes` (rounded up to whole
// pages) above a guard, painted first; returns the bytes of it the thread
// touched, or -1 when the thread could not be made.
template <class Body>
int64_t touched_on_thread(size_t bytes, Body &body) {
    // No smaller stack than the system's least (128 KB on aarch64, above
    // the bounds): the bytes touched are still counted from the paint.
    bytes = whole_pages(std::max(bytes, size_t(PTHREAD_STACK_MIN)));
    void *map = mmap(nullptr, guard_bytes + bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return -1;
    auto *low = reinterpret_cast<uint64_t *>(static_cast<char *>(map) + guard_bytes);
    const size_t words = bytes / sizeof(uint64_t);
    int64_t touched = -1;
    pthread_attr_t attr;
    pthread_t thread;
    if (mprotect(map, guard_bytes, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0) {
        std::fill(low, low + words, paint);
        auto start = +[](void *b) -> void * {
            (*static_cast<Body *>(b))();
            return nullptr;
        };
        if (pthread_attr_setstack(&attr, low, bytes) == 0 &&
            pthread_create(&thread, &attr, start, &body) == 0) {
            pthread_join(thread, nullptr);
            size_t untouched = 0;
            while (untouched < words && low[untouched] == paint) ++untouched;
            touched = int64_t((words - untouched) * sizeof(uint64_t));
        }
        pthread_attr_destroy(&attr);
    }
    munmap(map, guard_bytes + bytes);
    return touched;
}

// What a thread that calls nothing touches of its stack.
int64_t thread_overhead() {
    auto nothing = [] {};
    return touched_on_thread(256 << 10, nothing);
}

enum class call { direct_d, direct_s, direct_cd, direct_cs, plan_d, plan_s, plan_cd, plan_cs };
constexpr call all_calls[] = {call::direct_d, call::direct_s, call::direct_cd, call::direct_cs,
                              call::plan_d,   call::plan_s,   call::plan_cd,   call::plan_cs};
const char *call_name(call c) {
    static const char *const names[] = {
        "gga_d",           "gga_s",           "gga_cd",           "gga_cs",
        "gga_with_plan_d", "gga_with_plan_s", "gga_with_plan_cd", "gga_with_plan_cs"};
    return names[int(c)];
}

// Point lists: spread over [0, 1) (mostly the plain recurrence), near 0 and
// near 1/2 (Reinsch's, two-part steps with few points).
enum class spread { uniform, near0, near_half };
std::vector<double> point_list(spread s, int64_t M) {
    std::mt19937_64 gen(uint64_t(M) * 3 + uint64_t(s));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> p(static_cast<size_t>(M));
    for (double &x : p) {
        const double v = u(gen);
        x = s == spread::uniform ? v : s == spread::near0 ? 1e-3 * v : 0.5 - 1e-3 * v;
    }
    return p;
}

// Point counts: every count that fills up to a few vectors of the widest
// set, then the edges of the dealing's chunks of 512 and counts between.
std::vector<int64_t> point_counts() {
    std::vector<int64_t> m;
    for (int64_t i = 1; i <= 40; ++i) m.push_back(i);
    for (int64_t i : {48,  63,  64,  65,  100, 127, 128, 129, 200, 255, 256,
                      257, 300, 400, 511, 512, 513, 600, 700, 800, 900, 1000})
        m.push_back(i);
    return m;
}

// One call of the kind given on W signals of L samples at the points p,
// with the kernels of set id; 0 on success. Plans are made (and destroyed)
// by `make`, so that a planned case may run only the run on the thread.
struct goertzel_case {
    call kind;
    zarnix::isa_id id;
    const std::vector<double> *p;
    int64_t L, W;
    const std::vector<double> *x;       // real signals (double and float)
    const std::vector<float> *xs;       // the same, in float
    const std::vector<complex_d> *xc;   // complex signals
    const std::vector<complex_s> *xcs;  // the same, in float
    std::vector<complex_d> *out;
    std::vector<complex_s> *outs;
    gga_plan_d plan = nullptr;
    gga_plan_s plan_s = nullptr;

    int run() const {
        const int64_t M = int64_t(p->size());
        switch (kind) {
            case call::direct_d:
                return zarnix::gga_direct_isa(x->data(), p->data(), L, W, M, out->data(), id);
            case call::direct_s:
                return zarnix::gga_direct_isa_s(xs->data(), p->data(), L, W, M, outs->data(), id);
            case call::direct_cd:
                return zarnix::gga_direct_isa_cd(xc->data(), p->data(), L, W, M, out->data(), id);
            case call::direct_cs:
                return zarnix::gga_direct_isa_cs(xcs->data(), p->data(), L, W, M, outs->data(), id);
            case call::plan_d:
                return gga_with_plan_d(plan, x->data(), out->data(), W);
            case call::plan_s:
                return gga_with_plan_s(plan_s, xs->data(), outs->data(), W);
            case call::plan_cd:
                return gga_with_plan_cd(plan, xc->data(), out->data(), W);
            case call::plan_cs:
                return gga_with_plan_cs(plan_s, xcs->data(), outs->data(), W);
        }
        return -1;
    }
    bool planned() const { return int(kind) >= int(call::plan_d); }
    int64_t bound() const {
        if (planned()) return stack_bound_planned;
        return kind == call::direct_d || kind == call::direct_s ? stack_bound_real
                                                                : stack_bound_complex;
    }
    bool single() const {
        return kind == call::direct_s || kind == call::direct_cs || kind == call::plan_s ||
               kind == call::plan_cs;
    }
    void make() {
        const int64_t M = int64_t(p->size());
        if (single())
            plan_s = zarnix::gga_create_plan_isa_s(p->data(), M, L, id);
        else
            plan = zarnix::gga_create_plan_isa(p->data(), M, L, id);
    }
    void destroy() {
        destroy_gga_plan_d(plan);
        destroy_gga_plan_s(plan_s);
        plan = nullptr;
        plan_s = nullptr;
    }
};

// The most stack, less the thread's own, that each call took over every
// case, written by the child: "NAME BYTES" a line, after a line "overhead
// BYTES"; a case that failed writes "failed CASE" and the child ends with
// status 1. A case is named on standard error before it runs, so that a
// fault names it.
int run_cases(zarnix::isa_id id) {
    const int64_t overhead = thread_overhead();
    if (overhead < 0) {
        printf("failed: no thread of a stack of our own\n");
        return 1;
    }
    printf("overhead %lld\n", (long long)overhead);
    int64_t worst[std::size(all_calls)] = {}, worst_create = 0;
    const int64_t W = 2;
    for (const int64_t L : {int64_t(100), int64_t(3000), int64_t(20000)}) {
        std::vector<double> x(size_t(W * L));
        std::mt19937_64 gen(static_cast<uint64_t>(L));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double &v : x) v = u(gen);
        const std::vector<float> xs(x.begin(), x.end());
        std::vector<complex_d> xc(size_t(W * L));
        std::vector<complex_s> xcs(size_t(W * L));
        for (size_t i = 0; i < xc.size(); ++i) {
            xc[i] = {x[i], x[xc.size() - 1 - i]};
            xcs[i] = {float(xc[i].re), float(xc[i].im)};
        }
        for (const int64_t M : point_counts()) {
            // The long signals at fewer counts: each case costs L M.
            if (L > 3000 && M > 40 && M % 100 != 0 && M != 513) continue;
            std::vector<complex_d> out(size_t(W * M));
            std::vector<complex_s> outs(size_t(W * M));
            for (const spread s : {spread::uniform, spread::near0, spread::near_half}) {
                const std::vector<double> p = point_list(s, M);
                for (const call kind : all_calls) {
                    goertzel_case c{kind, id, &p, L, W, &x, &xs, &xc, &xcs, &out, &outs};
                    fprintf(stderr, "%s M = %lld L = %lld points %d\n", call_name(kind),
                            (long long)M, (long long)L, int(s));
                    int status = -1;
                    if (c.planned()) {
                        auto create = [&c] { c.make(); };
                        const int64_t t = touched_on_thread(size_t(overhead + c.bound()), create);
                        worst_create = std::max(worst_create, t - overhead);
                        if (c.plan == nullptr && c.plan_s == nullptr) {
                            printf("failed: no plan for %s M = %lld L = %lld\n", call_name(kind),
                                   (long long)M, (long long)L);
                            return 1;
                        }
                    }
                    auto body = [&c, &status] { status = c.run(); };
                    const int64_t t = touched_on_thread(size_t(overhead + c.bound()), body);
                    c.destroy();
                    if (t < 0 || status != 0) {
                        printf("failed: %s M = %lld L = %lld returned %d\n", call_name(kind),
                               (long long)M, (long long)L, status);
                        return 1;
                    }
                    if (t - overhead > c.bound()) {
                        printf("failed: %s M = %lld L = %lld took %lld bytes of stack\n",
                               call_name(kind), (long long)M, (long long)L,
                               (long long)(t - overhead));
                        return 1;
                    }
                    int64_t &w = worst[int(kind)];
                    w = std::max(w, t - overhead);
                }
            }
        }
    }
    for (const call kind : all_calls)
        printf("%s %lld\n", call_name(kind), (long long)worst[int(kind)]);
    printf("create_gga_plan %lld\n", (long long)worst_create);
    return 0;
}

class GoertzelStack : public testing::TestWithParam<zarnix::isa_id> {};

INSTANTIATE_TEST_SUITE_P(Sets, GoertzelStack, testing::ValuesIn(zarnix::isa_sets),
                         [](const testing::TestParamInfo<zarnix::isa_id> &info) {
                             return std::string(zarnix::isa_name(info.param));
                         });

// Every call within the bound: the child, whose threads fault past it, ends
// with status 0, and the stack each call touched is at most the bound.
TEST_P(GoertzelStack, EveryCallWithinTheBound) {
#if defined(ZARNIX_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's frames are larger than the library's own";
#elif !defined(__OPTIMIZE__)
    GTEST_SKIP() << "the bounds are those of an optimised library";
#endif
    const zarnix::isa_id id = GetParam();
    if (zarnix::gga_kernels(id) == nullptr)
        GTEST_SKIP() << "the " << zarnix::isa_name(id)
                     << " kernels are not built in or this processor lacks the set";
    const child_result r = run_child([id] {
        const int status = run_cases(id);
        fflush(nullptr);
        _exit(status);
    });
    const size_t last = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
    const std::string last_case = r.err.substr(last == std::string::npos ? 0 : last + 1);
    ASSERT_EQ(r.status, 0) << "a call took more stack than its bound and the thread's own; "
                              "last case: "
                           << last_case << r.out;
    // The child's figures, for the record.
    std::printf("%s", r.out.c_str());
    long long overhead = -1;
    ASSERT_EQ(sscanf(r.out.c_str(), "overhead %lld", &overhead), 1) << r.out;
    EXPECT_GT(overhead, 0);
}

}  // namespace
