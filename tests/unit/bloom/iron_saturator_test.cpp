#include "engine/bloom/IronSaturator.h"
#include "engine/bloom/IronSaturatorLanes.h"
#include "engine/bloom/LogCosh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

    // Unprimed: the residual itself. (To a unit in the last place of the tanh: the compiler
    // may evaluate the expected tanh of a constant itself, rounded unlike the library's.)
    constexpr double tanhDigit = 1.0e-16;
    EXPECT_NEAR (ironAdaaStep (c, r, 0.3), ironResidual (c, 0.3), tanhDigit);
    EXPECT_TRUE (r.primed);

    // An equal input, and one within 1e-6: the residual at the midpoint.
    EXPECT_NEAR (ironAdaaStep (c, r, 0.3), ironResidual (c, 0.3), tanhDigit);
    EXPECT_NEAR (ironAdaaStep (c, r, 0.3 + 0.5e-6), ironResidual (c, 0.5 * (0.3 + 0.3 + 0.5e-6)), tanhDigit);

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

// The anti-aliased residual between v and u as an exact series in the step about the midpoint
// m: f(m) + f''(m) d^2 / 24 + f''''(m) d^4 / 1920, in extended precision; with `midpoint` set,
// f(m) alone.
double exactStep (const IronCoefficients& c, double v, double u, bool midpoint)
{
    using Real = long double;
    const Real scale = c.ironScale, m = ((Real) u + (Real) v) / 2, d = (Real) u - (Real) v;
    const Real t = std::tanh (scale * (m + (Real) c.ironBias));
    const Real slope = 1 - t * t;
    const Real atMidpoint = (t - std::tanh (scale * (Real) c.ironBias)) / scale - (Real) c.ironSlope * m;
    if (midpoint)
        return (double) atMidpoint;

    const Real second = -2 * scale * t * slope;
    const Real fourth = 8 * scale * scale * scale * t * slope * (2 - 3 * t * t);
    return (double) (atMidpoint + second * d * d / 24 + fourth * d * d * d * d / 1920);
}

// Small inputs (silence, quiet signals, the ends of tails) take the series form of the step:
// within 1e-6 it is the residual at the midpoint, beyond it the difference quotient, to
// double precision in both lanes, also beside a lane that is not small (a silent channel next
// to a playing one), whose step stays the scalar quotient.
TEST_P (IronSaturatorShape, LaneStepBetweenSmallInputsIsTheExactStep)
{
    const auto c = makeCoefficients (GetParam().scale, GetParam().bias);
    const auto& logCosh = LogCoshTable::get();
    const auto lc = [&] (double u) { return logCosh (std::abs (c.ironScale * (u + c.ironBias))); };
    // The sizes of the antiderivative's three terms, which its last digits are lost to.
    const auto pieces = [&] (double u)
    { return lc (u) / (c.ironScale * c.ironScale) + std::abs (u * c.ironTanhBias / c.ironScale) + 0.5 * c.ironSlope * u * u; };
    const auto small = 0.9e-3 / c.ironScale;
    constexpr double eps = std::numeric_limits<double>::epsilon();

    for (double x : { 0.0, 1.0e-9, -3.0e-6, 0.4 * small, -small })
        for (double step : { 0.0, 0.5e-6, -0.9e-6, 1.2e-6, -7.0e-6, 4.0e-5, 0.1 * small })
            for (double other : { -x, 0.3 })
            {
                // Lane 0 steps from x by `step`; lane 1 from `other` by -step, or from 0.3 by
                // 0.01 (not small, far).
                const bool otherSmall = other != 0.3;
                const double last[2] = { x, other };
                const double u[2] = { x + step, otherSmall ? other - step : other + 0.01 };
                // A first step onto the previous inputs from far away, which takes the table.
                ironLanes::SaturatorLanes lanes (c, 0.5, 0.9);
                lanes.load (last[0] - 0.5, last[1] - 0.5, true, true, lc (last[0] - 0.5), lc (last[1] - 0.5), 0.0, 0.0, 0.0, 0.0);
                lanes.begin (_mm_set_pd (last[1], last[0]));
                lanes.step (_mm_set_pd (u[1], u[0]));
                const auto y = lanes.stepQuiet (_mm_setzero_pd()); // as a quiet stretch steps
                const double got[2] = { ironLanes::low (y), ironLanes::high (y) };

                for (int lane = 0; lane < (otherSmall ? 2 : 1); ++lane)
                {
                    const auto near = std::abs (u[lane] - last[lane]) <= 1.0e-6;
                    // Beside a lane that is not small, a far step is the table's quotient,
                    // which loses the antiderivative's last digits over the step.
                    const auto expected = c.ironSlope * u[lane] + exactStep (c, last[lane], u[lane], near);
                    const auto lost = 8.0 * eps * pieces (last[lane]) / std::abs (step);
                    const auto tolerance = 2.0e-16 + (otherSmall || near ? 0.0 : lost);
                    EXPECT_NEAR (got[lane], expected, tolerance) << "from " << last[lane] << " by " << (u[lane] - last[lane]) << " in lane " << lane;
                }

                if (! otherSmall)
                {
                    IronAdaaRecord r;
                    r.primed = true;
                    r.lastInput = last[1];
                    r.lastAntiderivative = ironAntiderivative (c, last[1]);
                    const auto expected = c.ironSlope * u[1] + ironAdaaStep (c, r, u[1]);
                    // The lane's input comes back from its scaled copy, rounded there; over the
                    // step of 0.01 that moves the quotient by a few 1e-15.
                    EXPECT_NEAR (got[1], expected, 5.0e-14) << "beside a small lane from " << x << " by " << step;
                }

                // The antiderivative kept for the next step is the table's, as a step onto
                // the same input from far away leaves it.
                ironLanes::SaturatorLanes far (c, 0.5, 0.9);
                far.load (u[0] + 0.5, u[0] + 0.5, true, true, lc (u[0] + 0.5), lc (u[0] + 0.5), 0.0, 0.0, 0.0, 0.0);
                far.begin (_mm_set1_pd (u[0]));
                far.step (_mm_setzero_pd());
                EXPECT_NEAR (lanes.lastAntiderivative (0), far.lastAntiderivative (0), 8.0 * eps * pieces (u[0])) << "at " << u[0];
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

// The two-lane table's rows, log cosh and tanh alike, hold out to their reach from the centre
// (rows found ahead of an input serve it up to there), on both sides of every row up to 20.
TEST (IronLogCosh, LaneTableRowsHoldOutToTheirReach)
{
    const auto& table = LogCoshLaneTable::get();
    const auto ln2 = 0.693147180559945309417232121458176568L;
    double worstLogCosh = 0.0, worstTanh = 0.0;

    for (int k = 0; k <= LogCoshLaneTable::lastRow; ++k)
        for (double x = -LogCoshLaneTable::reach; x <= LogCoshLaneTable::reach; x += LogCoshLaneTable::reach / 8.0)
        {
            const auto* c = table.row ((uint32_t) k);
            double logCosh = 0.0, tanh = 0.0;
            for (int n = LogCoshLaneTable::degree; n >= 0; --n)
                logCosh = logCosh * x + c[n];
            for (int n = LogCoshLaneTable::tanhDegree; n >= 0; --n)
                tanh = tanh * x + c[LogCoshLaneTable::tanhOffset + n];

            const auto r = ((long double) k + (long double) x) / LogCoshLaneTable::perUnit;
            const auto a = std::abs (r);
            const auto exactLogCosh = (double) (std::log1p (std::exp (-2.0L * a)) + a - ln2);
            worstLogCosh = std::max (worstLogCosh, std::abs (logCosh - exactLogCosh) / std::max (1.0, exactLogCosh));
            worstTanh = std::max (worstTanh, std::abs (tanh - (double) std::tanh (r)));
        }

    EXPECT_LT (worstLogCosh, 1.0e-15);
    EXPECT_LT (worstTanh, 4.0e-14);
}
