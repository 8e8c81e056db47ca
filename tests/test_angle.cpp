// The exact reduction of angles modulo 2 pi against libquadmath's sine and
// cosine, whose own reduction of __float128 arguments is exact at every
// exponent: the reduced angle must have the same sine and cosine as the
// angle, to far below double precision.
#include <gtest/gtest.h>
#include "quad_float.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "angle.h"

namespace {

// The largest difference between the sine and cosine of x and of r.
double trig_difference(double x, zarnix::dd r) {
    const quad a = x, b = (quad)r.hi + (quad)r.lo;
    return double(fmaxq(fabsq(sinq(a) - sinq(b)), fabsq(cosq(a) - cosq(b))));
}

bool within_half_turn(zarnix::dd r) {
    return std::fabs(r.hi) <= 3.1415926535897936 && std::fabs(r.lo) <= 0x1p-52 * std::fabs(r.hi);
}

// Every binade of the doubles from 2^-1074 to 2^1023, either sign, a few
// significands each (the first, the last and random ones): each reads its own
// window of the bits of 1/(2 pi).
TEST(Angle, ReducedAngleHasTheSameSineAndCosineAtEveryExponent) {
    std::mt19937_64 gen(20261220);
    double worst = 0.0, worst_x = 0.0;
    for (int e = -1074; e <= 1023; ++e) {
        for (int k = 0; k < 6; ++k) {
            const double unit = std::ldexp(1.0, e);
            double x = k == 0                ? unit
                       : k == 1 && e > -1074 ? std::nextafter(2 * unit, 0.0)
                                             : std::ldexp(1.0 + double(gen() >> 12) * 0x1p-52, e);
            if (!std::isfinite(x)) continue;
            if (k % 2 == 1) x = -x;
            const zarnix::dd r = zarnix::reduce_angle(x);
            ASSERT_TRUE(within_half_turn(r)) << x << " -> " << r.hi << " + " << r.lo;
            const double diff = trig_difference(x, r);
            if (!(diff <= worst)) worst = diff, worst_x = x;
        }
    }
    EXPECT_LE(worst, 0x1p-100) << "at x = " << worst_x;
}

// Angles next to a multiple of 2 pi, the reduction's hardest case for the
// bits it keeps (the fraction's leading bits cancel), and the boundaries of
// the two methods.
TEST(Angle, ReductionNearMultiplesOfTwoPiAndAtTheMethodsBoundary) {
    const double cases[] = {
        6.283185307179586,             // 2 pi rounded: reduces to about -2.4e-16
        3.141592653589793,             // pi rounded
        -3.141592653589793,            //
        6381956970095103.0 * 0x1p799,  // the double nearest a multiple of 2 pi above 1
        0x1p40,                        // the first argument of the large method
        std::nextafter(0x1p40, 0.0),
        1e17,
        1e18,
        1e20,
        1e50,
        1e300,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        0x1p-1074,
        0.0,
        -0.0};
    for (const double x : cases) {
        const zarnix::dd r = zarnix::reduce_angle(x);
        EXPECT_TRUE(within_half_turn(r)) << x;
        EXPECT_LE(trig_difference(x, r), 0x1p-100) << x;
    }
    // Their reduced values, from a reference with 3000 bits of pi.
    EXPECT_LT(std::fabs(zarnix::reduce_angle(6.283185307179586).hi + 2.4492935982947064e-16),
              1e-31);
    const zarnix::dd near = zarnix::reduce_angle(6381956970095103.0 * 0x1p799);
    EXPECT_LT(std::fabs((near.hi - 0x1.14ae72e6ba22fp-59) + (near.lo + 0x1.73eef1477d90ep-116)),
              1e-40);
}

// Angles within [-pi, pi] come back as they are.
TEST(Angle, SmallAnglesAreUnchanged) {
    for (const double x : {0.0, 1e-300, 0.1, -1.0, 2 * 3.14159 / 100, 3.14159265358979}) {
        const zarnix::dd r = zarnix::reduce_angle(x);
        EXPECT_EQ(r.hi, x);
        EXPECT_EQ(r.lo, 0.0);
    }
}

TEST(Angle, NotFiniteIsNaN) {
    for (const double x : {NAN, INFINITY, -INFINITY}) {
        EXPECT_TRUE(std::isnan(zarnix::reduce_angle(x).hi)) << x;
    }
}

}  // namespace
