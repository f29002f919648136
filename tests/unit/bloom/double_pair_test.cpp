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

// The paired log and exp the level weight uses, against long double: ln to about one unit in
// the last place of the result (absolute near 1, where ln y is near 0), exp to a few units per
// unit of |z| (the rounding of z itself), with z held to +-700 and a NaN kept.
TEST (DoublePair, LogAndExpMatchLongDoubleAndBatchesMatchSingleEvaluations)
{
    double worstLog = 0.0, worstExp = 0.0;

    for (double y = 1e-300; y < 1e300; y *= 1.0091)
    {
        const double other = y * 0.77;
        const auto r = DoublePairMath::log (DoublePair (y, other));
        for (int lane = 0; lane < 2; ++lane)
        {
            const double v = lane == 0 ? y : other;
            const double expected = (double) std::log ((long double) v);
            worstLog = std::max (worstLog, std::abs (r.lane (lane) - expected) / std::max (1.0, std::abs (expected)));
        }
    }

    for (double z = -700.0; z <= 700.0; z += 0.0173)
    {
        const auto r = DoublePairMath::exp (DoublePair (z, -0.5 * z));
        for (int lane = 0; lane < 2; ++lane)
        {
            const double v = lane == 0 ? z : -0.5 * z;
            const double expected = (double) std::exp ((long double) v);
            worstExp = std::max (worstExp, std::abs (r.lane (lane) - expected) / expected / (std::abs (v) + 1.0));
        }
    }

    EXPECT_LT (worstLog, 2.5e-16);
    EXPECT_LT (worstExp, 3e-16);

    // Out of range and NaN.
    const auto ends = DoublePairMath::exp (DoublePair (-1000.0, 1000.0));
    EXPECT_EQ (ends.lane (0), DoublePairMath::exp (DoublePair (-700.0)).lane (0));
    EXPECT_TRUE (std::isfinite (ends.lane (1)));
    EXPECT_TRUE (std::isnan (DoublePairMath::exp (DoublePair (std::nan (""), 0.0)).lane (0)));

    // Four evaluations stepped together give each single evaluation exactly.
    const DoublePair ys[4] = { DoublePair (1e-9, 3.0), DoublePair (0.25, 1.0), DoublePair (7e5, 2e-30), DoublePair (1.5, 0.999) };
    const DoublePair zs[4] = { DoublePair (-20.0, 3.0), DoublePair (0.0, 1e-12), DoublePair (650.0, -650.0), DoublePair (0.3, -0.3) };
    DoublePair hi[4], lo[4], e[4];
    DoublePairMath::logParts<4> (ys, hi, lo);
    DoublePairMath::exp<4> (zs, e);

    for (int i = 0; i < 4; ++i)
    {
        DoublePair h, l;
        DoublePairMath::logParts (ys[i], h, l);
        const auto single = DoublePairMath::exp (zs[i]);
        for (int lane = 0; lane < 2; ++lane)
        {
            EXPECT_EQ (hi[i].lane (lane), h.lane (lane));
            EXPECT_EQ (lo[i].lane (lane), l.lane (lane));
            EXPECT_EQ (e[i].lane (lane), single.lane (lane));
        }
    }
}
