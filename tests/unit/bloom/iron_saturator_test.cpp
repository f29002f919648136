#include "engine/bloom/IronSaturator.h"
#include "engine/bloom/IronSaturatorLanes.h"
#include "engine/bloom/LogCosh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
IronCoefficients makeCoefficients (double scale, double bias)
{
    IronCoefficients c;
    c.ironScale = scale;
    c.ironBias = bias;
    c.ironTanhBias = std::tanh (scale * bias);
    c.ironSlope = 1.0 - c.ironTanhBias * c.ironTanhBias;
    return c;
}

struct ShapeCase { double scale, bias; };
const ShapeCase shapeCases[] = { { 1.0, 0.0 }, { 1.0, 0.04 }, { 2.5, -0.2 }, { 0.4, 0.5 } };

class IronSaturatorShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P (IronSaturatorShape, ResidualHasNoValueOrSlopeAtZeroAndTheAntiderivativeMatchesIt)
{
    const auto c = makeCoefficients (GetParam().scale, GetParam().bias);

    EXPECT_EQ (ironResidual (c, 0.0), 0.0);
    EXPECT_NEAR ((ironResidual (c, 1e-5) - ironResidual (c, -1e-5)) / 2e-5, 0.0, 1e-6);

    // The difference quotient of F over a small step equals f at the midpoint, for inputs
    // from small to very large; F stays finite where cosh would overflow.
    for (double x : { -800.0, -40.0, -3.0, -0.7, -0.01, 0.0, 0.02, 0.3, 1.5, 9.0, 60.0, 900.0 })
    {
        const auto step = 1e-3 * std::max (1.0, std::abs (x));
        const auto quotient = (ironAntiderivative (c, x + step) - ironAntiderivative (c, x - step)) / (2.0 * step);
        EXPECT_TRUE (std::isfinite (ironAntiderivative (c, x)));
        EXPECT_NEAR (quotient, ironResidual (c, x), 1e-6 * std::max (1.0, std::abs (x))) << "at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P (Iron, IronSaturatorShape, ::testing::ValuesIn (shapeCases));

TEST (IronAdaa, FirstSampleUsesTheResidualEqualInputsTheMidpointARampTheQuotient)
{
    const auto c = makeCoefficients (1.3, 0.05);
    IronAdaaRecord r;

    // Unprimed: the residual itself.
    EXPECT_EQ (ironAdaaStep (c, r, 0.3), ironResidual (c, 0.3));
    EXPECT_TRUE (r.primed);

    // An equal input, and one within 1e-6: the residual at the midpoint.
    EXPECT_EQ (ironAdaaStep (c, r, 0.3), ironResidual (c, 0.3));
    EXPECT_EQ (ironAdaaStep (c, r, 0.3 + 0.5e-6), ironResidual (c, 0.5 * (0.3 + 0.3 + 0.5e-6)));

    // A step above 1e-6: the difference quotient of the antiderivative.
    const auto previous = r.lastInput;
    const auto expected = (ironAntiderivative (c, 0.3 + 3e-6) - ironAntiderivative (c, previous)) / (0.3 + 3e-6 - previous);
    EXPECT_EQ (ironAdaaStep (c, r, 0.3 + 3e-6), expected);
    // ... which at that step is still the residual at the midpoint to near double precision.
    EXPECT_NEAR (expected, ironResidual (c, 0.5 * (previous + 0.3 + 3e-6)), 1e-9);

    const auto ramp = (ironAntiderivative (c, 0.9) - ironAntiderivative (c, 0.3 + 3e-6)) / (0.9 - (0.3 + 3e-6));
    EXPECT_EQ (ironAdaaStep (c, r, 0.9), ramp);

    // Silence after a reset stays exactly silent.
    IronAdaaRecord quiet;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ironAdaaStep (c, quiet, 0.0), 0.0);
}

// The two-lane step between near-equal inputs (what silence and very quiet signals give at
// every step) is the residual at the midpoint, as the one-sample step computes it, for inputs
// from small to far beyond the table and steps from 0 to the threshold, in both lanes.
TEST_P (IronSaturatorShape, LaneStepBetweenNearEqualInputsIsTheResidualAtTheMidpoint)
{
    const auto c = makeCoefficients (GetParam().scale, GetParam().bias);
    const auto& logCosh = LogCoshTable::get();
    double worst = 0.0;

    for (double x : { -800.0, -40.0, -3.0, -0.7, -0.01, 0.0, 1.0e-9, 0.02, 0.3, 1.5, 9.0, 60.0, 900.0 })
        for (double step : { 0.0, 1.0e-12, 1.0e-9, -4.0e-7, 0.9e-6, -0.9e-6 })
        {
            // Lane 0 steps from x to x + step, lane 1 from -x to -x - step; no feedback.
            ironLanes::SaturatorLanes lanes (c, 0.5, 0.9);
            const auto lc = [&] (double u) { return logCosh (std::abs (c.ironScale * (u + c.ironBias))); };
            lanes.load (x, -x, true, true, lc (x), lc (-x), 0.0, 0.0, 0.0, 0.0);
            const double u[2] = { x + step, -x - step };
            lanes.begin (_mm_set_pd (u[1], u[0]));
            const auto y = lanes.step (_mm_setzero_pd());
            const double got[2] = { ironLanes::low (y), ironLanes::high (y) };

            for (int lane = 0; lane < 2; ++lane)
            {
                const auto last = lane == 0 ? x : -x;
                const auto expected = c.ironSlope * u[lane] + ironResidual (c, 0.5 * (last + u[lane]));
                const auto error = std::abs (got[lane] - expected) / std::max (1.0, std::abs (x));
                worst = std::max (worst, error);
                EXPECT_LT (error, 2.0e-14) << "from " << last << " by " << (u[lane] - last) << " in lane " << lane;
            }
        }

    RecordProperty ("worst", std::to_string (worst));
}

// A step finds its table row from a guess made a step early. However far off the guess is
// (a jump of the feedback, a wrong sign, a different row), a step gives what it gives with a
// good guess: a guess that misses by more than a little past the middle between two rows is
// thrown away. Close to the middle the neighbouring row may serve; its expansion agrees to
// rounding, which the quotient's division by the step raises (to 3e-11 where the drive turns).
TEST_P (IronSaturatorShape, LaneStepDoesNotDependOnTheRowGuess)
{
    auto c = makeCoefficients (GetParam().scale, GetParam().bias);
    c.ironFeedback = 0.2;

    const auto drive = [] (int i, int lane) { return (lane == 0 ? 1.7 : -0.9) * std::sin (0.021 * i + 0.4) + (i > 200 ? 3.0 : 0.0); };
    const auto signal = [&] (int i) { return _mm_set_pd (drive (i, 1), drive (i, 0)); };

    ironLanes::SaturatorLanes good (c, 0.999, 0.9997), upset (c, 0.999, 0.9997);
    good.load (0.0, 0.0, false, false, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    upset.load (0.0, 0.0, false, false, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    good.begin (signal (0));
    upset.begin (signal (0));

    const double offsets[] = { 0.0, 0.6, -0.6, 1.0, -3.0, 40.0, -700.0, 5000.0 };
    for (int i = 0; i < 400; ++i)
    {
        // Rows are 1 apart in `scaled`; move the guess by whole and fractional rows, or flip it.
        const auto offset = offsets[i % 8];
        upset.guess = i % 9 == 4 ? ironLanes::sub (_mm_setzero_pd(), upset.guess)
                                 : ironLanes::add (upset.guess, ironLanes::splat (offset));

        const auto expected = good.step (signal (i + 1));
        const auto got = upset.step (signal (i + 1));
        for (int lane = 0; lane < 2; ++lane)
        {
            const auto e = lane == 0 ? ironLanes::low (expected) : ironLanes::high (expected);
            const auto g = lane == 0 ? ironLanes::low (got) : ironLanes::high (got);
            ASSERT_NEAR (g, e, 1.0e-9 * std::max (1.0, std::abs (e))) << "step " << i << " lane " << lane;
        }
    }
}
} // namespace

TEST (IronLogCosh, MatchesLog1pOfExpToDoublePrecision)
{
    const auto& table = LogCoshTable::get();
    double worst = 0.0;

    for (double r = 0.0; r < 45.0; r += 0.000731)
    {
        // Reference in extended precision.
        const auto exact = (double) (std::log1p (std::exp (-2.0L * (long double) r)) + (long double) r
                                     - 0.693147180559945309417232121458176568L);
        worst = std::max (worst, std::abs (table (r) - exact) / std::max (1.0, exact));
    }

    EXPECT_LT (worst, 6.0e-16); // about three units in the last place
    EXPECT_NEAR (table (0.0), 0.0, 1e-16);
    EXPECT_TRUE (std::isnan (table (std::nan (""))));
    EXPECT_EQ (table (1.0e300), 1.0e300);
}
