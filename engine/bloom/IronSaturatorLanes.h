#pragma once

// The Iron saturator's anti-aliased step with its smoothed feedback and DC tracker, for both
// channels at once (two lanes). The loop-carried path of one step (input, log cosh, difference
// quotient, feedback, next input) is kept short:
//   - the antiderivative's difference quotient is written as
//       (L(u) - L(u')) / (c^2 d) - tanh (c b) / c - s (u + u') / 2,   L = log cosh |c (x + b)|,
//     so the polynomial parts cancel exactly and the reciprocal 1 / (c^2 d) is computed while
//     the log cosh is (it depends on the input only);
//   - log cosh comes from LogCoshLaneTable: the row is found by adding 1.5 x 2^52 (rounding to
//     the nearest integer), the polynomial is evaluated with Estrin's scheme and the reciprocal
//     is folded into its last terms;
//   - the next input's scaled copy 32 c (fb x (q F + (1 - q) (s u + Y)) + t + b) is summed with
//     everything but the quotient Y ahead of time, so that Y reaches it through one product and
//     one sum; the input is derived from it;
//   - the table row comes from a guess made a step ahead (see `guess`).
// Small inputs (|c u| and |c u'| up to 1e-3 in both lanes: silence, quiet signals, the end of
// every tail) can leave all of this aside: the anti-aliased step of the residual's Taylor
// series is exact in closed form for any step (a near-equal one takes the midpoint value
// through the same coefficients), so stepSmall reaches the next input through three operations
// on the input, with no table and no division, and carries log cosh by its series too. The
// kernel's loops take it through stepQuiet for stretches that start small, so that programme
// pays nothing for the check.
// The rare steps (the first after a reset, two inputs 1e-6 apart or closer, |c (u + b)| of 20
// and more) are found with one compare per step. Near-equal inputs that are not small (held or
// slowly moving values; a small lane beside them takes the series form) and large inputs are
// finished in both lanes at once: the residual at the midpoint m = u - d / 2 is expanded about
// u, whose tanh the table row already found gives,
//   f(m) = (t - tanh (c b)) / c - s m - (1 - t^2) (d / 2) (1 + c t d / 2),   t = tanh (c (u + b)),
// exact to 2e-20 c^2 for |d| <= 1e-6; written as a cubic in t whose coefficients depend on the
// inputs alone and with the feedback's factors folded in, the next input follows t within three
// operations. A step with one near-equal lane computes both forms and picks per lane. Only the
// first step after a reset goes per lane.

#include "engine/bloom/IronLanes.h"
#include "engine/bloom/IronSaturator.h"
#include "engine/bloom/LogCosh.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ironLanes
{
inline namespace MERIDAN_SIMD_NAMESPACE
{
struct SaturatorLanes
{
    // Constants.
    const IronCoefficients& k;
    const double* table;
    Lanes bias, scale32, magic, lastRow, inverseScale2, tanhOverScale, halfSlope, slope, inverseScale, halfScale;
    Lanes tableTanhBias, one, logTwo, inversePerUnit;
    Lanes q, oneMinusQ, e, oneMinusE, feedbackGain, feedbackQ, feedbackSlope, feedbackStep, scaledStep, threshold, absMask;
    Lanes rowReach, inverseScale32;
    Lanes smallInput, series2, series3, series4, series5, midpoint2, midpoint3;
    Lanes scale, logCoshSeries[7];
    __m128i rowMask;

    // State: the step's input (already summed), the previous input (NaN before the first step
    // after a reset) and its log cosh, the smoothed feedback and the DC track.
    Lanes u, lastInput, lastLogCosh, feedback, dcTrack;

    // 32 c (u + b), carried beside u and summed the same way, so that the table row of the
    // next step does not wait for the bias and the scale.
    Lanes scaled;

    // The step's table row is chosen from a guess of `scaled` made a step early: the previous
    // step's value moved by the change of the driving signal. The input differs from that by
    // the change of the smoothed feedback, a small fraction of a row, so the guess lands on
    // the nearest row or, close to the middle between two rows, on its neighbour, and a row's
    // expansions hold to LogCoshLaneTable::reach from its centre. Finding and loading the row
    // then runs beside the previous step instead of after it. A guess that misses by more
    // (after a jump of the feedback) is thrown away and the row is found from `scaled`.
    Lanes guess, drive;

    SaturatorLanes (const IronCoefficients& coefficients, double smoothing, double dcCoefficient) noexcept
        : k (coefficients), table (LogCoshLaneTable::get().row (0))
    {
        const auto c = k.ironScale;
        bias = splat (k.ironBias);
        scale32 = splat (32.0 * c);
        magic = splat (6755399441055744.0); // 1.5 x 2^52
        lastRow = splat ((double) LogCoshLaneTable::lastRow);
        inverseScale2 = splat (1.0 / (c * c));
        tanhOverScale = splat (k.ironTanhBias / c);
        halfSlope = splat (0.5 * k.ironSlope);
        slope = splat (k.ironSlope);
        q = splat (smoothing);
        oneMinusQ = splat (1.0 - smoothing);
        e = splat (dcCoefficient);
        oneMinusE = splat (1.0 - dcCoefficient);
        feedbackGain = splat (k.ironFeedback);
        feedbackQ = splat (k.ironFeedback * smoothing);
        feedbackSlope = splat (k.ironFeedback * (1.0 - smoothing) * k.ironSlope);
        feedbackStep = splat (k.ironFeedback * (1.0 - smoothing));
        scaledStep = splat (32.0 * c * k.ironFeedback * (1.0 - smoothing));
        threshold = splat (1.0e-6);
        rowReach = splat (LogCoshLaneTable::reach);
        inverseScale32 = splat (1.0 / (32.0 * c));

        // log cosh about c b: tanh and its derivatives there over n!, l_n = tanh^(n-1)(c b) / n!.
        const auto tb = k.ironTanhBias, s = k.ironSlope;
        const double l[7] = { 0.0, tb, 0.5 * s, -tb * s / 3.0, -s * (1.0 - 3.0 * tb * tb) / 12.0,
                              tb * s * (2.0 - 3.0 * tb * tb) / 15.0, s * (2.0 - 15.0 * tb * tb + 15.0 * tb * tb * tb * tb) / 90.0 };
        scale = splat (c);
        for (int n = 1; n < 7; ++n)
            logCoshSeries[n] = splat (l[n]);

        // Inputs with |c x| up to 1e-3 count as small (SmallSteps): the residual's series
        // coefficients over n + 1, f_n / (n + 1) = c^(n-1) tanh^(n)(c b) / (n + 1)! = c^(n-1) l_(n+1);
        // and f2 / 12, f3 / 8 for the midpoint.
        smallInput = splat (1.0e-3 / std::abs (c));
        series2 = splat (c * l[3]);
        series3 = splat (c * c * l[4]);
        series4 = splat (c * c * c * l[5]);
        series5 = splat (c * c * c * c * l[6]);
        midpoint2 = splat (0.25 * c * l[3]);
        midpoint3 = splat (0.5 * c * c * l[4]);

        absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        rowMask = _mm_set1_epi64x ((LogCoshLaneTable::rows - 1) * LogCoshLaneTable::stride * (int64_t) sizeof (double));
        inverseScale = splat (1.0 / c);
        halfScale = splat (0.5 * c);
        one = splat (1.0);
        logTwo = splat (0.69314718055994530942);
        inversePerUnit = splat (1.0 / LogCoshLaneTable::perUnit);

        // tanh (c b) as the table gives it at u = 0, so that an input of exactly 0 has a
        // residual of exactly 0.
        const auto row = locate (mul (add (splat (0.0), bias), scale32));
        tableTanhBias = tanhAt (row, mul (add (splat (0.0), bias), scale32));

        // log cosh (c b) as the table gives it, from one step onto u = 0 (from 1, so not a
        // near-equal one), so that the series about it meets the table where inputs stop being
        // small. The series need c b well inside the table; past it nothing counts as small.
        lastLogCosh = feedback = dcTrack = splat (0.0);
        lastInput = one;
        begin (splat (0.0));
        step (splat (0.0));
        logCoshSeries[0] = lastLogCosh;
        if (! (std::abs (c * k.ironBias) < 16.0))
            smallInput = splat (-1.0);
    }

    // A lane pair's place in the table: |32 c (u + b)|, its distance from the centre of its row
    // (the nearest, or one found from a guess) and both rows.
    struct Row
    {
        Lanes r32, x;
        const double* p0;
        const double* p1;
    };

    Row locate (Lanes scaledInput) const noexcept { return locateAround (scaledInput, scaledInput); }

    // The row nearest to the guess, with the distance of `scaledInput` from it.
    Row locateAround (Lanes guessed, Lanes scaledInput) const noexcept
    {
        const auto rounded = add (_mm_and_pd (guessed, absMask), magic);
        const auto r32 = _mm_and_pd (scaledInput, absMask);
        const auto x = sub (r32, sub (rounded, magic));

        // The row's byte offset, straight from the rounded value's low mantissa bits.
        const auto offsets = _mm_and_si128 (_mm_slli_epi64 (_mm_castpd_si128 (rounded), 7), rowMask);
        const auto* base = reinterpret_cast<const char*> (table);
        return { r32, x, reinterpret_cast<const double*> (base + (uint32_t) _mm_cvtsi128_si32 (offsets)),
                 reinterpret_cast<const double*> (base + (uint32_t) _mm_cvtsi128_si32 (_mm_unpackhi_epi64 (offsets, offsets))) };
    }

    // tanh (c (u + b)) from the rows (1 from 20 on), with the sign of `scaledInput`.
    Lanes tanhAt (const Row& row, Lanes scaledInput) const noexcept
    {
        const auto big = _mm_cmpge_pd (row.r32, lastRow);
        const auto t = _mm_or_pd (_mm_and_pd (big, one), _mm_andnot_pd (big, tanhMagnitude (row)));
        return _mm_or_pd (t, _mm_andnot_pd (absMask, scaledInput));
    }

    // The same inside the table.
    Lanes tanhInside (const Row& row, Lanes scaledInput) const noexcept
    {
        return _mm_or_pd (tanhMagnitude (row), _mm_andnot_pd (absMask, scaledInput));
    }

    // |tanh (c (u + b))| from the rows.
    Lanes tanhMagnitude (const Row& row) const noexcept
    {
        constexpr int o = LogCoshLaneTable::tanhOffset;
        const auto a12 = _mm_load_pd (row.p0 + o + 1), b12 = _mm_load_pd (row.p1 + o + 1);
        const auto a34 = _mm_load_pd (row.p0 + o + 3), b34 = _mm_load_pd (row.p1 + o + 3);
        const auto a56 = _mm_load_pd (row.p0 + o + 5), b56 = _mm_load_pd (row.p1 + o + 5);
        const auto t0 = _mm_unpacklo_pd (_mm_load_sd (row.p0 + o), _mm_load_sd (row.p1 + o));

        const auto x = row.x;
        const auto x2 = mul (x, x);
        const auto x4 = mul (x2, x2);
        const auto p01 = add (t0, mul (_mm_unpacklo_pd (a12, b12), x));
        const auto p23 = add (_mm_unpackhi_pd (a12, b12), mul (_mm_unpacklo_pd (a34, b34), x));
        const auto p45 = add (_mm_unpackhi_pd (a34, b34), mul (_mm_unpacklo_pd (a56, b56), x));
        const auto p46 = add (p45, mul (_mm_unpackhi_pd (a56, b56), x2));
        return add (add (p01, mul (p23, x2)), mul (p46, x4));
    }

    void load (double lastInput0, double lastInput1, bool primed0, bool primed1, double logCosh0, double logCosh1,
               double feedback0, double feedback1, double dcTrack0, double dcTrack1) noexcept
    {
        constexpr auto unprimed = std::numeric_limits<double>::quiet_NaN();
        lastInput = _mm_set_pd (primed1 ? lastInput1 : unprimed, primed0 ? lastInput0 : unprimed);
        lastLogCosh = _mm_set_pd (logCosh1, logCosh0);
        feedback = _mm_set_pd (feedback1, feedback0);
        dcTrack = _mm_set_pd (dcTrack1, dcTrack0);
    }

    // The antiderivative F(x) of lane `lane`'s previous input, from its log cosh.
    double lastAntiderivative (int lane) const noexcept
    {
        const auto x = lane == 0 ? low (lastInput) : high (lastInput);
        const auto logCosh = lane == 0 ? low (lastLogCosh) : high (lastLogCosh);
        const auto c = k.ironScale;
        return logCosh / (c * c) - x * k.ironTanhBias / c - 0.5 * k.ironSlope * x * x;
    }

    bool primed (int lane) const noexcept
    {
        return ! std::isnan (lane == 0 ? low (lastInput) : high (lastInput));
    }

    // The first input of a run: the driving signal plus the fed-back output.
    void begin (Lanes t) noexcept
    {
        u = add (mul (feedbackGain, feedback), t);
        scaled = mul (add (u, bias), scale32);
        guess = scaled;
        drive = t;
    }

    // One step on the current input; `next` is the driving signal of the step after it.
    // Returns the saturator output s u + Y.
    Lanes step (Lanes next) noexcept
    {
        const auto d = sub (u, lastInput);
        const auto reciprocal = _mm_div_pd (inverseScale2, d);
        const auto sum = add (u, lastInput);

        auto row = locateAround (guess, scaled);
        if (_mm_movemask_pd (_mm_cmpgt_pd (_mm_and_pd (row.x, absMask), rowReach)) != 0)
            row = locate (scaled);

        const auto r32 = row.r32;
        const auto x = row.x;
        const auto* p0 = row.p0;
        const auto* p1 = row.p1;

        const auto a01 = _mm_load_pd (p0), b01 = _mm_load_pd (p1);
        const auto a23 = _mm_load_pd (p0 + 2), b23 = _mm_load_pd (p1 + 2);
        const auto a45 = _mm_load_pd (p0 + 4), b45 = _mm_load_pd (p1 + 4);
        const auto a67 = _mm_load_pd (p0 + 6), b67 = _mm_load_pd (p1 + 6);
        const auto c8 = _mm_unpacklo_pd (_mm_load_sd (p0 + 8), _mm_load_sd (p1 + 8));

        const auto x2 = mul (x, x);
        const auto x4 = mul (x2, x2);
        const auto p01 = add (_mm_unpacklo_pd (a01, b01), mul (_mm_unpackhi_pd (a01, b01), x));
        const auto p23 = add (_mm_unpacklo_pd (a23, b23), mul (_mm_unpackhi_pd (a23, b23), x));
        const auto p45 = add (_mm_unpacklo_pd (a45, b45), mul (_mm_unpackhi_pd (a45, b45), x));
        const auto p67 = add (_mm_unpacklo_pd (a67, b67), mul (_mm_unpackhi_pd (a67, b67), x));
        const auto p03 = add (p01, mul (p23, x2));
        const auto p48 = add (add (p45, mul (p67, x2)), mul (c8, x4));

        auto logCosh = add (p03, mul (p48, x4));
        const auto x4r = mul (x4, reciprocal);
        const auto constantPart = add (mul (lastLogCosh, reciprocal), add (tanhOverScale, mul (halfSlope, sum)));
        auto quotient = add (sub (mul (p03, reciprocal), constantPart), mul (p48, x4r));

        // The next input, fb (q F + (1 - q) (s u + Y)) + t, scaled, with Y = quotient written
        // out so that its last product is the last operation before the sum; the input itself
        // is derived from its scaled copy, so that the step's d and the table's x never
        // disagree.
        const auto ahead = add (next, add (mul (feedbackQ, feedback), mul (feedbackSlope, u)));
        const auto nextGuess = add (scaled, mul (scale32, sub (next, drive)));
        auto nextScaled = add (add (mul (p03, mul (scaledStep, reciprocal)),
                                    mul (scale32, sub (add (ahead, bias), mul (feedbackStep, constantPart)))),
                               mul (p48, mul (scaledStep, x4r)));
        auto nextInput = sub (mul (nextScaled, inverseScale32), bias);

        const auto near = _mm_cmpngt_pd (_mm_and_pd (d, absMask), threshold);
        const auto big = _mm_cmpge_pd (r32, lastRow);
        if (_mm_movemask_pd (_mm_or_pd (near, big)) != 0)
            finishOffPath (row, d, near, big, reciprocal, constantPart, ahead, logCosh, quotient, nextInput, nextScaled);

        const auto y = add (mul (slope, u), quotient);
        feedback = add (mul (q, feedback), mul (oneMinusQ, y));
        dcTrack = add (mul (e, dcTrack), mul (oneMinusE, y));
        lastInput = u;
        lastLogCosh = logCosh;
        u = nextInput;
        scaled = nextScaled;
        guess = nextGuess;
        drive = next;
        return y;
    }

    // The steps off the common path: near-equal inputs, inputs beyond the table and the first
    // step after a reset. Kept out of line, so that the common path keeps its values in
    // registers.
    [[gnu::noinline]] void finishOffPath (const Row& row, Lanes d, Lanes near, Lanes big, Lanes reciprocal, Lanes constantPart,
                                          Lanes ahead, Lanes& logCosh, Lanes& quotient, Lanes& nextInput, Lanes& nextScaled) const noexcept
    {
        const auto unprimed = _mm_cmpunord_pd (lastInput, lastInput);
        if (_mm_movemask_pd (_mm_or_pd (big, unprimed)) == 0)
        {
            // Near-equal inputs in one lane or both, primed and inside the table: the
            // midpoint form, its next input and scaled copy summed side by side as above, or
            // for a small lane the series form (a silent channel beside a playing one, or a
            // quiet stretch that step() runs); a far lane keeps the quotient.
            const auto small = isSmall();
            const auto midpointLanes = _mm_andnot_pd (small, near);
            if (_mm_movemask_pd (midpointLanes) != 0)
            {
                const Midpoint m (*this, row, d);
                quotient = select (midpointLanes, m.combine (one, splat (0.0)), quotient);
                nextInput = select (midpointLanes, m.combine (feedbackStep, ahead), nextInput);
                nextScaled = select (midpointLanes, m.combine (scaledStep, mul (scale32, add (ahead, bias))), nextScaled);
            }

            if (_mm_movemask_pd (small) != 0)
            {
                const SmallSteps series (*this, near);
                const auto seriesInput = series.combine (feedbackStep, ahead);
                quotient = select (small, series.combine (one, splat (0.0)), quotient);
                nextInput = select (small, seriesInput, nextInput);
                nextScaled = select (small, mul (add (seriesInput, bias), scale32), nextScaled);
            }
        }
        else
        {
            if (_mm_movemask_pd (unprimed) != 0)
                finishRareStep (row.r32, reciprocal, constantPart, logCosh, quotient);
            else
                finishRareLanes (row, near, big, d, reciprocal, constantPart, logCosh, quotient);

            nextInput = add (ahead, mul (feedbackStep, quotient));
            nextScaled = mul (add (nextInput, bias), scale32);
        }
    }

    // A step for quiet stretches (silence, near-silence, the end of a tail): the small-input
    // form when both lanes are small, the table's otherwise. The kernel's loops take it for a
    // stretch that starts small, and step() for the rest, so that the check costs programme
    // nothing.
    Lanes stepQuiet (Lanes next) noexcept
    {
        if (bothSmall())
            return stepSmall (next);
        return step (next);
    }

    bool bothSmall() const noexcept { return _mm_movemask_pd (isSmall()) == 3; }

    // Whether a stretch whose driving signals peak at `peak` may take stepQuiet: it starts
    // small, and its driving signals stay well inside the small range.
    bool quietStretch (Lanes peak) const noexcept
    {
        return bothSmall() && _mm_movemask_pd (_mm_cmplt_pd (add (peak, peak), smallInput)) == 3;
    }

    // Lanes whose input and previous input are both small (false before the first step, and
    // for a NaN).
    Lanes isSmall() const noexcept
    {
        return _mm_and_pd (_mm_cmple_pd (_mm_and_pd (u, absMask), smallInput), _mm_cmple_pd (_mm_and_pd (lastInput, absMask), smallInput));
    }

    // A step with small inputs in both lanes (silence, quiet signals, the end of every tail):
    // the series forms of the residual's quotient (SmallSteps) and of log cosh, without the
    // table or a division; the next input follows the input through three operations.
    Lanes stepSmall (Lanes next) noexcept
    {
        const auto near = _mm_cmpngt_pd (_mm_and_pd (sub (u, lastInput), absMask), threshold);
        const SmallSteps series (*this, near);
        const auto ahead = add (next, add (mul (feedbackQ, feedback), mul (feedbackSlope, u)));
        const auto nextInput = series.combine (feedbackStep, ahead);
        const auto y = add (mul (slope, u), series.combine (one, splat (0.0)));

        // log cosh (c b + x), x = c u, from its series about c b, truncated below 0.011 |x|^7.
        const auto x = mul (scale, u);
        const auto x2 = mul (x, x);
        const auto* l = logCoshSeries;
        const auto upper = add (add (l[2], mul (l[3], x)), mul (x2, add (add (l[4], mul (l[5], x)), mul (l[6], x2))));
        lastLogCosh = add (add (l[0], mul (l[1], x)), mul (x2, upper));

        feedback = add (mul (q, feedback), mul (oneMinusQ, y));
        dcTrack = add (mul (e, dcTrack), mul (oneMinusE, y));
        lastInput = u;
        u = nextInput;
        scaled = mul (add (nextInput, bias), scale32);
        guess = scaled;
        drive = next;
        return y;
    }

    // The difference quotient of the antiderivative between two small inputs u and v from
    // the residual's series about 0, f(x) = f2 x^2 + .. + f5 x^5 (truncated below
    // 0.08 c^5 |x|^6, 1e-19 / c for |c x| <= 1e-3): with F(x) = f2 x^3 / 3 + .. + f5 x^6 / 6,
    //   (F(u) - F(v)) / (u - v) = sum over n of (f_n / (n + 1)) (u^n + u^(n-1) v + .. + v^n),
    // exact for any step, v = u included (where it is f(u)), with no division. Written as
    // a quintic in u whose coefficients depend on v alone; combine (k, offset) gives
    // offset + k Y with k folded into every coefficient, three operations after u.
    // Inputs of exactly 0 give exactly 0.
    struct SmallSteps
    {
        Lanes a0, a1, a2, a3, a4, a5, u;

        SmallSteps (const SaturatorLanes& lanes, Lanes near) noexcept : u (lanes.u)
        {
            const auto v = lanes.lastInput;
            a5 = lanes.series5;
            a4 = add (lanes.series4, mul (a5, v));
            a3 = add (lanes.series3, mul (a4, v));
            a2 = add (lanes.series2, mul (a3, v));
            a1 = mul (a2, v);
            a0 = mul (a1, v);

            // Near-equal lanes take f at the midpoint instead, which is the quotient minus
            // f''(m) (u - v)^2 / 24 = (f2 / 12) (u - v)^2 + (f3 / 8) (u + v) (u - v)^2 (the
            // parts from f4 on are below 1e-19 c there).
            const auto m3 = lanes.midpoint3;
            const auto m2 = sub (lanes.midpoint2, mul (m3, v));
            const auto m1 = mul (add (add (lanes.midpoint2, lanes.midpoint2), mul (m3, v)), v);
            const auto m0 = mul (mul (add (lanes.midpoint2, mul (m3, v)), v), v);
            a3 = sub (a3, _mm_and_pd (near, m3));
            a2 = sub (a2, _mm_and_pd (near, m2));
            a1 = add (a1, _mm_and_pd (near, m1));
            a0 = sub (a0, _mm_and_pd (near, m0));
        }

        Lanes combine (Lanes k, Lanes offset) const noexcept
        {
            const auto u2 = mul (u, u);
            const auto low = add (mul (mul (k, a1), u), add (mul (k, a0), offset));
            const auto middle = add (mul (mul (k, a3), u), mul (k, a2));
            const auto high = add (mul (mul (k, a5), u), mul (k, a4));
            return add (mul (add (mul (high, u2), middle), u2), low);
        }
    };

    static Lanes select (Lanes mask, Lanes a, Lanes b) noexcept { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }

    // The residual at the midpoint of the previous and the current input, d apart, expanded
    // about the current input u with t = tanh (c (u + b)) and h = d / 2:
    //   f(u - h) = (t - tanh (c b)) / c - s (u - h) - h + t (-c h^2 + h t + c h^2 t^2).
    // combine (k, offset) gives offset + k f(u - h) with k folded into every term, so that the
    // sum is at most three operations after t. t - tanh (c b) keeps an input of exactly 0 (h = 0)
    // at a residual of exactly 0.
    struct Midpoint
    {
        Lanes t, w, constant, h, ch2, inverseScale;

        Midpoint (const SaturatorLanes& lanes, const Row& row, Lanes d) noexcept
            : t (lanes.tanhInside (row, lanes.scaled)), w (sub (t, lanes.tableTanhBias)), h (mul (splat (0.5), d)),
              inverseScale (lanes.inverseScale)
        {
            ch2 = mul (mul (splat (lanes.k.ironScale), h), h);
            constant = sub (sub (mul (lanes.slope, h), mul (lanes.slope, lanes.u)), h);
        }

        Lanes combine (Lanes k, Lanes offset) const noexcept
        {
            const auto kch2 = mul (k, ch2);
            const auto inner = sub (mul (add (mul (kch2, t), mul (k, h)), t), kch2);
            const auto base = add (mul (mul (k, inverseScale), w), add (offset, mul (k, constant)));
            return add (mul (t, inner), base);
        }
    };

    // Both lanes, primed: log cosh beyond the table is r - ln 2; near-equal inputs take the
    // residual at their midpoint, expanded about the current input.
    void finishRareLanes (const Row& row, Lanes near, Lanes big, Lanes d, Lanes reciprocal, Lanes constantPart,
                          Lanes& logCosh, Lanes& quotient) const noexcept
    {
        const auto straight = sub (mul (row.r32, inversePerUnit), logTwo);
        logCosh = select (big, straight, logCosh);
        quotient = select (big, sub (mul (straight, reciprocal), constantPart), quotient);

        quotient = select (near, midpointResidual (row, d), quotient);
    }

    // The residual at the midpoint of the previous and the current input, d apart.
    Lanes midpointResidual (const Row& row, Lanes d) const noexcept
    {
        const auto t = tanhAt (row, scaled);
        const auto halfStep = mul (splat (0.5), d);
        const auto midpoint = sub (u, halfStep);
        const auto slopeAtInput = sub (one, mul (t, t));
        const auto curve = add (one, mul (mul (halfScale, t), d));
        return sub (sub (mul (sub (t, tableTanhBias), inverseScale), mul (slope, midpoint)),
                    mul (mul (slopeAtInput, halfStep), curve));
    }

    // Per lane: log cosh beyond the table is r - ln 2; the first step after a reset uses the
    // residual itself, near-equal inputs the residual at their midpoint.
    void finishRareStep (Lanes r32, Lanes reciprocal, Lanes constantPart, Lanes& logCosh, Lanes& quotient) const noexcept
    {
        constexpr double ln2 = 0.69314718055994530942;
        alignas (16) double r[2], inv[2], part[2], lc[2], y[2], in[2], last[2];
        _mm_store_pd (r, r32);
        _mm_store_pd (inv, reciprocal);
        _mm_store_pd (part, constantPart);
        _mm_store_pd (lc, logCosh);
        _mm_store_pd (y, quotient);
        _mm_store_pd (in, u);
        _mm_store_pd (last, lastInput);

        for (int lane = 0; lane < 2; ++lane)
        {
            if (r[lane] >= (double) LogCoshLaneTable::lastRow)
            {
                lc[lane] = r[lane] * (1.0 / LogCoshLaneTable::perUnit) - ln2;
                y[lane] = lc[lane] * inv[lane] - part[lane];
            }

            if (std::isnan (last[lane]))
                y[lane] = ironResidual (k, in[lane]);
            else if (! (std::abs (in[lane] - last[lane]) > 1.0e-6))
                y[lane] = ironResidual (k, 0.5 * (last[lane] + in[lane]));
        }

        logCosh = _mm_load_pd (lc);
        quotient = _mm_load_pd (y);
    }
};
} // namespace MERIDAN_SIMD_NAMESPACE
} // namespace ironLanes
