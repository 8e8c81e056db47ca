// zarnix_describe_chzt_plan_d and _s through the shared library: the form a
// plan of each kind of sizes takes, its FFT length against the rule the
// header states, its bytes against what the heap gave the plan, and the
// refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "zarnix.h"

namespace {

constexpr double step = 0.06283185307179587;  // what the timing programs use
constexpr double start = 0.1;

// Whether n is an FFT length the option allows: a power of two (0), or a
// number with no prime factor above 7 (1).
bool allowed_length(int64_t n, int option) {
    for (int64_t p : {2, 3, 5, 7}) {
        if (option == 0 && p > 2) break;
        while (n % p == 0) n /= p;
    }
    return n == 1;
}

// The smallest allowed length >= n, by search.
int64_t smallest_allowed(int64_t n, int option) {
    while (!allowed_length(n, option)) ++n;
    return n;
}

// A plan of either precision through the calls of its precision.
struct precision {
    const char *name;
    bool single;
};
const precision precisions[] = {{"d", false}, {"s", true}};

struct any_plan {
    chzt_plan_d d = nullptr;
    chzt_plan_s s = nullptr;
    bool null() const { return d == nullptr && s == nullptr; }
};

any_plan create(const precision &p, int64_t K, int64_t L, int option) {
    any_plan plan;
    if (p.single)
        plan.s = create_chzt_plan_fact_s(K, L, step, start, 1, option);
    else
        plan.d = create_chzt_plan_fact_d(K, L, step, start, 1, option);
    return plan;
}

int describe(const any_plan &plan, zarnix_chzt_plan_info *info) {
    return plan.s != nullptr ? zarnix_describe_chzt_plan_s(plan.s, info)
                             : zarnix_describe_chzt_plan_d(plan.d, info);
}

// One run with reals other than the plan's, which makes the plan keep
// tables for them.
void run_other_reals(const any_plan &plan, int64_t K, int64_t L) {
    if (plan.s != nullptr) {
        std::vector<float> in(L, 1.0f);
        std::vector<complex_s> out(K);
        ASSERT_EQ(chzt_with_plan_fact_s(plan.s, in.data(), 1, 0.03, 0.2, out.data()), 0);
    } else {
        std::vector<double> in(L, 1.0);
        std::vector<complex_d> out(K);
        ASSERT_EQ(chzt_with_plan_fact_d(plan.d, in.data(), 1, 0.03, 0.2, out.data()), 0);
    }
}

void destroy(const any_plan &plan) {
    if (plan.s != nullptr) {
        EXPECT_EQ(destroy_chzt_plan_s(plan.s), 0);
    }
    if (plan.d != nullptr) {
        EXPECT_EQ(destroy_chzt_plan_d(plan.d), 0);
    }
}

// Sizes that take each form. One output of a double plan is summed
// directly; a float plan sums it through the FFT forms.
struct form_case {
    int64_t L, K;
    int option;
    int form_d, form_s;
};
const form_case form_cases[] = {
    {1000, 1000, 1, ZARNIX_CHZT_CLASSIC, ZARNIX_CHZT_CLASSIC},
    {1000, 1000, 0, ZARNIX_CHZT_CLASSIC, ZARNIX_CHZT_CLASSIC},
    {1 << 14, 1 << 14, 0, ZARNIX_CHZT_CLASSIC, ZARNIX_CHZT_CLASSIC},
    {1 << 20, 10, 1, ZARNIX_CHZT_PARTITIONED, ZARNIX_CHZT_PARTITIONED},
    {1 << 20, 1000, 0, ZARNIX_CHZT_PARTITIONED, ZARNIX_CHZT_PARTITIONED},
    {1 << 20, 1, 1, ZARNIX_CHZT_DIRECT, ZARNIX_CHZT_PARTITIONED},
};

std::string name_of(const precision &p, const form_case &c) {
    return std::string(p.name) + " L " + std::to_string(c.L) + " K " + std::to_string(c.K) +
           " option " + std::to_string(c.option);
}

TEST(DescribeChztPlan, FormAndLengthsOfEachForm) {
    for (const precision &p : precisions)
        for (const form_case &c : form_cases) {
            SCOPED_TRACE(name_of(p, c));
            const any_plan plan = create(p, c.K, c.L, c.option);
            ASSERT_FALSE(plan.null());
            zarnix_chzt_plan_info info{};
            ASSERT_EQ(describe(plan, &info), 0);
            EXPECT_EQ(info.form, p.single ? c.form_s : c.form_d);
            switch (info.form) {
                case ZARNIX_CHZT_CLASSIC:
                    EXPECT_EQ(info.fft_points, smallest_allowed(c.L + c.K - 1, c.option));
                    EXPECT_EQ(info.block, 0);
                    break;
                case ZARNIX_CHZT_PARTITIONED:
                    // Each block of B samples and its K - 1 neighbours fill one FFT.
                    EXPECT_TRUE(allowed_length(info.fft_points, c.option)) << info.fft_points;
                    EXPECT_EQ(info.block, info.fft_points - c.K + 1);
                    EXPECT_GT(info.block, 0);
                    EXPECT_LT(info.block, c.L);
                    break;
                case ZARNIX_CHZT_DIRECT:
                    EXPECT_EQ(info.fft_points, 0);
                    EXPECT_EQ(info.block, 0);
                    break;
                default:
                    ADD_FAILURE() << "form " << info.form;
            }
            EXPECT_GT(info.run_bytes, 0);
            EXPECT_GT(info.plan_bytes, info.run_bytes);
            destroy(plan);
        }
}

#if defined(__GLIBC__)
// Bytes the heap has handed out and not taken back.
int64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

// Whether heap_in_use sees this process's allocations: glibc's counters do
// not see those of a sanitizer's allocator or Valgrind's.
bool heap_is_measured() {
    const int64_t before = heap_in_use();
    void *volatile block = std::malloc(1 << 20);
    const bool seen = heap_in_use() - before >= (1 << 20);
    std::free(block);
    return seen;
}
#endif

// plan_bytes is what the heap gave the plan, less FFTW's own plans (a few
// KB, under 4 bytes per FFT point at these sizes); after a run with other
// reals it grows by what the heap gave their tables.
TEST(DescribeChztPlan, PlanBytesAreWhatThePlanHolds) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs glibc's mallinfo2";
#else
    if (!heap_is_measured()) GTEST_SKIP() << "glibc's heap counters do not see this allocator";
    for (const precision &p : precisions)
        for (const form_case &c : form_cases) {
            SCOPED_TRACE(name_of(p, c));
            // FFTW's planner keeps what it learns of a size: learnt before.
            destroy(create(p, c.K, c.L, c.option));
            const int64_t before = heap_in_use();
            const any_plan plan = create(p, c.K, c.L, c.option);
            ASSERT_FALSE(plan.null());
            const int64_t held = heap_in_use() - before;
            zarnix_chzt_plan_info info{};
            ASSERT_EQ(describe(plan, &info), 0);
            const int64_t slack = 16384 + 4 * info.fft_points;
            EXPECT_GE(held, info.plan_bytes);
            EXPECT_LE(held, info.plan_bytes + slack);

            run_other_reals(plan, c.K, c.L);
            const int64_t held_after = heap_in_use() - before;
            zarnix_chzt_plan_info after{};
            ASSERT_EQ(describe(plan, &after), 0);
            EXPECT_GT(after.plan_bytes, info.plan_bytes);
            EXPECT_EQ(after.run_bytes, info.run_bytes);
            EXPECT_GE(held_after, after.plan_bytes);
            EXPECT_LE(held_after, after.plan_bytes + slack);
            destroy(plan);
        }
#endif
}

// A plan of no samples or no outputs computes nothing.
TEST(DescribeChztPlan, EmptyPlanIsClassicWithNothing) {
    for (const precision &p : precisions)
        for (const auto &[L, K] : {std::pair<int64_t, int64_t>{0, 5}, {5, 0}}) {
            SCOPED_TRACE(std::string(p.name) + " L " + std::to_string(L) + " K " +
                         std::to_string(K));
            const any_plan plan = create(p, K, L, 1);
            ASSERT_FALSE(plan.null());
            zarnix_chzt_plan_info info{-1, -1, -1, -1, -1, -1, -1, -1};
            ASSERT_EQ(describe(plan, &info), 0);
            EXPECT_EQ(info.form, ZARNIX_CHZT_CLASSIC);
            EXPECT_EQ(info.fft_points, 0);
            EXPECT_EQ(info.block, 0);
            EXPECT_EQ(info.plan_bytes, 0);
            EXPECT_EQ(info.run_bytes, 0);
            EXPECT_EQ(info.grid, 0);
            destroy(plan);
        }
}

// A null plan or a null struct: -1, errno EINVAL, the struct untouched.
TEST(DescribeChztPlan, NullPlanOrStructIsRefused) {
    const chzt_plan_d plan_d = create_chzt_plan_fact_d(10, 1000, step, start, 1, 1);
    const chzt_plan_s plan_s = create_chzt_plan_fact_s(10, 1000, step, start, 1, 1);
    ASSERT_NE(plan_d, nullptr);
    ASSERT_NE(plan_s, nullptr);
    zarnix_chzt_plan_info info;
    std::memset(&info, 0x5a, sizeof info);
    const zarnix_chzt_plan_info untouched = info;
    const struct {
        const char *what;
        int (*call)(chzt_plan_d, chzt_plan_s, zarnix_chzt_plan_info *);
    } cases[] = {
        {"d, null plan",
         [](chzt_plan_d, chzt_plan_s, zarnix_chzt_plan_info *i) {
             return zarnix_describe_chzt_plan_d(nullptr, i);
         }},
        {"s, null plan",
         [](chzt_plan_d, chzt_plan_s, zarnix_chzt_plan_info *i) {
             return zarnix_describe_chzt_plan_s(nullptr, i);
         }},
        {"d, null struct",
         [](chzt_plan_d d, chzt_plan_s, zarnix_chzt_plan_info *) {
             return zarnix_describe_chzt_plan_d(d, nullptr);
         }},
        {"s, null struct",
         [](chzt_plan_d, chzt_plan_s s, zarnix_chzt_plan_info *) {
             return zarnix_describe_chzt_plan_s(s, nullptr);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(c.call(plan_d, plan_s, &info), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    }
    EXPECT_EQ(destroy_chzt_plan_d(plan_d), 0);
    EXPECT_EQ(destroy_chzt_plan_s(plan_s), 0);
}

}  // namespace
