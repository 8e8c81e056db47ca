// The Goertzel programs' point list: i / 100.0 + 0.1, with its last bits.
#include <gtest/gtest.h>

#include <cmath>

#include "gga_points.h"

TEST(GgaPoints, LastBitsOfADivisionThenAnAddition) {
    double p[100];
    fill_gga_points_d(p, 100);
    EXPECT_EQ(p[0], 0.1);
    EXPECT_EQ(p[1], 0.11);
    EXPECT_EQ(p[2], std::nextafter(0.12, 1.0));   // (i + 10) / 100.0 gives 0.12 itself
    EXPECT_EQ(p[35], std::nextafter(0.45, 0.0));  // i * 0.01 + 0.1 gives one above
    EXPECT_EQ(p[99], 1.09);
}

TEST(GgaPoints, WritesExactlyMElements) {
    double p[4] = {-1, -1, -1, -1};
    fill_gga_points_d(p, 0);
    EXPECT_EQ(p[0], -1);
    fill_gga_points_d(p, 3);
    EXPECT_EQ(p[3], -1);
}

// The grid programs' numerators over 100 are the fractions the doubles round.
TEST(GgaPoints, GridNumeratorsAreTheFractionsTheDoublesRound) {
    int64_t a[101];
    a[100] = -1;
    fill_gga_grid_points(a, 100);
    double p[100];
    fill_gga_points_d(p, 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a[i], i + 10);
        // Within an ulp of the double the division a / 100 rounds to.
        const double q = double(a[i]) / double(gga_grid_denominator);
        EXPECT_LE(std::fabs(p[i] - q), std::nextafter(q, 2.0) - q) << i;
    }
    EXPECT_EQ(a[100], -1);
}
