#include "engine/bloom/DoublePair.h"

#include <gtest/gtest.h>

#include <cmath>

// The paired power against a long double reference over the range the odd normaliser meets
// (the floor squared up to far beyond full scale) and beyond; the library's exp (-x ln y) is
// itself off by about |x ln y| units in the last place.
TEST (DoublePair, PowNegativeMatchesExpOfLogToAFewUnitsInTheLastPlace)
{
    double worst = 0.0;

    for (double exponent : { 0.25, 0.85, 0.9, 1.0, 1.7 })
    {
        for (double y = 1e-12; y < 1e12; y *= 1.0137)
        {
            const double other = y * 1.3;
            const auto r = DoublePairMath::powNegative (DoublePair (y, other), DoublePair (exponent));
            const double expected0 = (double) std::pow ((long double) y, (long double) -exponent);
            const double expected1 = (double) std::pow ((long double) other, (long double) -exponent);
            // Relative error per unit of |x ln y|, the size of the rounding of the exponent.
            worst = std::max (worst, std::abs (r.lane (0) - expected0) / expected0 / (std::abs (exponent * std::log (y)) + 1.0));
            worst = std::max (worst, std::abs (r.lane (1) - expected1) / expected1 / (std::abs (exponent * std::log (other)) + 1.0));
        }
    }

    EXPECT_LT (worst, 4e-16); // the library's exp (-x ln y) reaches 1.9e-16

    // Exact at 1, and both lanes independent.
    const auto one = DoublePairMath::powNegative (DoublePair (1.0, 4.0), DoublePair (0.5));
    EXPECT_EQ (one.lane (0), 1.0);
    EXPECT_DOUBLE_EQ (one.lane (1), 0.5);

    // Results stay finite at the ends of the double range.
    const auto ends = DoublePairMath::powNegative (DoublePair (1e-300, 1e300), DoublePair (3.0));
    EXPECT_TRUE (std::isfinite (ends.lane (0)));
    EXPECT_TRUE (std::isfinite (ends.lane (1)));
    EXPECT_GT (ends.lane (1), 0.0);
}

TEST (DoublePair, LaneOperationsMatchScalarArithmetic)
{
    const DoublePair a (0.3, -2.5), b (-0.7, 1.25);
    EXPECT_EQ ((a * b + a).lane (0), 0.3 * -0.7 + 0.3);
    EXPECT_EQ ((a * b + a).lane (1), -2.5 * 1.25 + -2.5);
    EXPECT_EQ ((a / b).lane (1), -2.5 / 1.25);
    EXPECT_EQ (max (a, b).lane (0), 0.3);
    EXPECT_EQ (max (a, b).lane (1), 1.25);
    EXPECT_EQ (abs (a).lane (1), 2.5);
    EXPECT_EQ (abs (a).lane (0), 0.3);
}
