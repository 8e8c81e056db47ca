// The millisecond clock and the random fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "bench_support.h"

namespace {

void sleep_ms(int ms) {
#if defined(_WIN32)
    Sleep(DWORD(ms));
#else
    // nanosecond part must stay below one second, so whole seconds are split off: 1500 ms becomes
    // 1 s and 500000000 ns.
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
#endif
}

// Runs `body` until it ran within one calendar second (the fills reseed from
// the second, so a test that straddles two seconds proves nothing).
template <class Body>
void within_one_second(Body body) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        body();
        // Equal readings before and after mean that every reseed inside the body saw the same
        // second; otherwise the whole body runs again.
        if (time(nullptr) == before) return;
    }
    FAIL() << "could not stay within one calendar second";
}

TEST(Fills, ValuesAreDrawsDividedExactlyBy32767) {
    // The fixture bites: a multiplication by the reciprocal differs for 257.
    ASSERT_NE(257.0 / 32767.0, 257.0 * (1.0 / 32767.0));

    std::vector<double> x(200000);
    fill_random_d(x.data(), int32_t(x.size()));
    int differ_from_reciprocal = 0;
    for (double v : x) {
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
        // Recovers the draw behind v: the product is off from a whole number by rounding error
        // only. Dividing that k again must then give v to the last bit.
        const double k = std::round(v * 32767.0);
        ASSERT_EQ(v, k / 32767.0);
        differ_from_reciprocal += v != k * (1.0 / 32767.0);
    }
    // Most draws may round alike under both formulas, so the equality above says something only if
    // at least one draw, such as 257, tells them apart.
    EXPECT_GT(differ_from_reciprocal, 0);

    std::vector<float> s(200000);
    fill_random_s(s.data(), int32_t(s.size()));
    for (float v : s) {
        const float k = std::round(v * 32767.0f);
        ASSERT_EQ(v, k / 32767.0f);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST(Fills, DrawsCoverZeroToExactly32767) {
    int lowest = 32767, highest = 0;
    // Two million draws over 32768 values come to about 61 for each, so evenly spread draws
    // practically cannot miss either end.
    for (int i = 0; i < 2000000; ++i) {
        const int k = draw_15bit();
        lowest = k < lowest ? k : lowest;
        highest = k > highest ? k : highest;
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

TEST(Fills, EmptyOrNegativeCountStillReseeds) {
    for (int32_t n : {0, -5}) {
        within_one_second([&] {
            double first = -1;
            fill_random_d(&first, 1);
            // Moves the generator on, so that the draw below can equal `first` only if the fill
            // with count n started the sequence again. A fill that returned early for n <= 0 would
            // leave the generator further along.
            for (int i = 0; i < 10; ++i) rand();
            double untouched = 42.0;
            fill_random_d(&untouched, n);
            EXPECT_EQ(untouched, 42.0) << n;
            EXPECT_EQ(double(draw_15bit()) / 32767.0, first) << n;
        });
    }
}

// Each fill restarts the sequence, and the count does not alter it, so the shorter fill must equal
// the first 3000 values of the longer one, bit for bit.
TEST(Fills, SameSecondSameValues) {
    within_one_second([] {
        std::vector<double> a(5000), b(3000);
        fill_random_d(a.data(), 5000);
        fill_random_d(b.data(), 3000);
        EXPECT_EQ(memcmp(a.data(), b.data(), 3000 * sizeof(double)), 0);
    });
}

TEST(Fills, ComplexFillsMatchRealFillsOfTwiceTheCount) {
    within_one_second([] {
        std::vector<complex_d> cd(1000);
        std::vector<double> d(2000);
        fill_random_cd(cd.data(), 1000);
        fill_random_d(d.data(), 2000);
        // One complex element takes two successive draws, real part first, so 1000 elements match
        // 2000 doubles in memory, 16000 bytes in all.
        EXPECT_EQ(memcmp(cd.data(), d.data(), d.size() * sizeof(double)), 0);

        std::vector<complex_s> cs(1000);
        std::vector<float> s(2000);
        fill_random_cs(cs.data(), 1000);
        fill_random_s(s.data(), 2000);
        EXPECT_EQ(memcmp(cs.data(), s.data(), s.size() * sizeof(float)), 0);
    });
}

TEST(Fills, WriteExactlyNElements) {
    // Fills give values from 0 to 1, so a -1 that survives proves the element was not written.
    std::vector<double> x(10, -1.0);
    fill_random_d(x.data(), 7);
    for (int i = 7; i < 10; ++i) EXPECT_EQ(x[size_t(i)], -1.0);
    std::vector<complex_s> c(4, complex_s{-1.0f, -1.0f});
    // The count is in complex elements, not floats: 3 writes six floats and leaves c[3] alone.
    fill_random_cs(c.data(), 3);
    EXPECT_EQ(c[3].re, -1.0f);
    EXPECT_EQ(c[3].im, -1.0f);
}

TEST(Clock, MeasuresMilliseconds) {
    const double t0 = clock_ms();
    sleep_ms(200);
    const double t1 = clock_ms();
    // The bounds are loose enough for a coarse clock or a busy machine, yet a clock in seconds
    // would show about 0.2 and one in microseconds about 200000.
    EXPECT_GT(t1 - t0, 190.0);
    EXPECT_LT(t1 - t0, 2000.0);
}

#if defined(_WIN32)
// On Windows the support module uses the platform's own operations: the
// performance counter for the clock, _time64 for the seed, and the C
// runtime's rand, whose draws are already 0..32767.

TEST(WindowsClock, IsThePerformanceCounterInMilliseconds) {
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    const double ms_per_tick = 1000.0 / double(frequency.QuadPart);
    for (int i = 0; i < 1000; ++i) {
        QueryPerformanceCounter(&before);
        const double t = clock_ms();
        QueryPerformanceCounter(&after);
        // The clock reading must lie between the two counter readings. There is no tolerance, so
        // the ticks are multiplied before the division; the already rounded ms_per_tick could
        // differ in the last bit when the readings fall on the same tick.
        ASSERT_LE(double(before.QuadPart) * 1000.0 / double(frequency.QuadPart), t) << i;
        ASSERT_GE(double(after.QuadPart) * 1000.0 / double(frequency.QuadPart), t) << i;
    }
    // A difference of readings is the ticks between them, in milliseconds.
    QueryPerformanceCounter(&before);
    const double t0 = clock_ms();
    sleep_ms(30);
    const double t1 = clock_ms();
    QueryPerformanceCounter(&after);
    // The counter readings enclose both clock readings, so their span is the upper limit; 1e-6 ms
    // absorbs the rounding of the subtracted doubles.
    EXPECT_LE(t1 - t0, double(after.QuadPart - before.QuadPart) * ms_per_tick + 1e-6);
    EXPECT_GT(t1 - t0, 0.0);
}

TEST(WindowsRand, DrawsAreTheRuntimesRandUnreduced) {
    static_assert(RAND_MAX == 32767, "the Windows runtime draws 15 bits");
    for (unsigned seed : {1u, 12345u, 4000000000u}) {
        srand(seed);
        std::vector<int> expected(5000);
        for (int &k : expected) k = rand();
        // The same seed replays the sequence, so each draw must use up exactly one rand() value
        // and pass it on unchanged.
        srand(seed);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(draw_15bit(), expected[i]) << seed << " " << i;
    }
}

TEST(WindowsRand, FillsReseedFromTime64) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<double> x(1000);
        const __time64_t second = _time64(nullptr);
        fill_random_d(x.data(), int32_t(x.size()));
        // If the second changed, the seed could be either value, so the attempt is dropped before
        // anything is compared.
        if (_time64(nullptr) != second) continue;
        srand(unsigned(second));
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], double(rand()) / 32767.0) << i;
        return;
    }
    FAIL() << "could not stay within one calendar second";
}
#endif

}  // namespace
