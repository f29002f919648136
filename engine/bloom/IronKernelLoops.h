/*
 * Holds the Iron kernel's two-lane loops: anti-aliased saturation at 8x, the split oversampled
 * variants, and the base-rate finish. They are written once as templates over the SIMD path and
 * instantiated by the two files that include this one. Each loop copies its saturator, filter and
 * ring state out of IronKernelState into local lane objects, runs the whole block, and writes the
 * state back at the end. In mono, both lanes are fed from channel 0, and records are written back
 * for channel 0 only. Drive, mix and scale are read per sample from the kernel's curves while it
 * glides, and otherwise from its block values.
 */
#pragma once

// The vector loops of the Iron kernel, compiled once for each SIMD path: IronKernel.cpp holds
// the SSE2 form, IronKernelAvx2.cpp the AVX2 + FMA form. Only those two files include this one.

#include "engine/bloom/IronKernel.h"
#include "engine/bloom/IronSaturatorLanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// The anti-aliasing record and the linear model of both channels at one inner rate.
void loadRecords (ironLanes::SaturatorLanes& saturator, const IronAdaaRecord* records, bool stereo) noexcept
{
    // In mono `b` is the same record as `a`, so both lanes start from channel 0's history.
    const auto& a = records[0];
    const auto& b = records[stereo ? 1 : 0];
    saturator.load (a.lastInput, b.lastInput, a.primed, b.primed, a.lastLogCosh, b.lastLogCosh,
                    a.feedback, b.feedback, a.dcTrack, b.dcTrack);
}

void storeRecords (const ironLanes::SaturatorLanes& saturator, IronAdaaRecord* records, bool stereo) noexcept
{
    using namespace ironLanes;

    // Lane 0 (low) belongs to channel 0 and lane 1 (high) to channel 1; a mono block writes only
    // records[0].
    for (int k = 0; k < (stereo ? 2 : 1); ++k)
    {
        auto& r = records[k];
        r.lastInput = k == 0 ? low (saturator.lastInput) : high (saturator.lastInput);
        r.lastLogCosh = k == 0 ? low (saturator.lastLogCosh) : high (saturator.lastLogCosh);
        r.lastAntiderivative = saturator.lastAntiderivative (k);
        r.primed = saturator.primed (k);
        r.feedback = k == 0 ? low (saturator.feedback) : high (saturator.feedback);
        r.dcTrack = k == 0 ? low (saturator.dcTrack) : high (saturator.dcTrack);
    }
}

// A ring kept as a pair of channels' buffers: its storage, size and write position.
struct Ring
{
    // In mono, `right` and `nextRight` refer to channel 0's storage, the same as `left`.
    double* left;
    double* right;
    int32_t size;
    int32_t nextLeft;
    int32_t nextRight;
};

Ring upRing (HalfBandFir* f, bool stereo) noexcept
{
    auto& g = f[stereo ? 1 : 0];
    // The size comes from channel 0 only, so both channels' histories must have the same length.
    return { f[0].upHistory.data(), g.upHistory.data(), (int32_t) f[0].upHistory.size(), f[0].upIndex, g.upIndex };
}

Ring downRing (HalfBandFir* f, bool stereo) noexcept
{
    auto& g = f[stereo ? 1 : 0];
    // As for upRing, channel 1's history must be as long as channel 0's.
    return { f[0].downHistory.data(), g.downHistory.data(), (int32_t) f[0].downHistory.size(), f[0].downIndex, g.downIndex };
}

Ring delayRing (SampleDelay* d, bool stereo) noexcept
{
    auto& e = d[stereo ? 1 : 0];
    // Channel 1's buffer must be as long as channel 0's, since only d[0]'s size is used.
    return { d[0].buffer.data(), e.buffer.data(), (int32_t) d[0].buffer.size(), d[0].index, e.index };
}

template <typename Line>
void loadLine (Line& line, const Ring& ring) noexcept
{
    line.load (ring.left, ring.right, ring.size, ring.nextLeft, ring.nextRight);
}

// Rolls the line back into the ring of channel 0 and, in stereo, of channel 1 (whose write
// position follows channel 0's).
template <typename Line, typename Owner>
void storeLine (const Line& line, Ring ring, Owner* owners, int32_t Owner::*position, int count, bool stereo) noexcept
{
    // The line writes its last `count` entries back into the ring and advances channel 0's write
    // position.
    line.store (ring.left, ring.right, ring.size, owners[0].*position, count, stereo);
    if (stereo)
        owners[1].*position = owners[0].*position;
}

// The largest magnitude of each channel's samples [from, to).
ironLanes::Lanes peakOf (const float* left, const float* right, int32_t from, int32_t to) noexcept
{
    float a = 0.0f, b = 0.0f;
    for (int32_t i = from; i < to; ++i)
    {
        a = std::max (a, std::abs (left[i]));
        b = std::max (b, std::abs (right[i]));
    }
    // `_mm_set_pd` takes the high lane first, so channel 0's peak ends up in lane 0.
    return _mm_set_pd ((double) b, (double) a);
}

// The largest magnitude of each lane of a line's entries [from, to).
template <typename Line>
ironLanes::Lanes peakOf (const Line& line, int from, int to) noexcept
{
    // Clearing each double's sign bit gives its magnitude.
    const auto absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    auto peak = _mm_setzero_pd();
    for (int i = from; i < to; ++i)
        peak = _mm_max_pd (peak, _mm_and_pd (line.get (i), absMask));
    return peak;
}

// The kernel's drive and mix at a kernel-rate sample: the block's own, or the glide's.
struct BlockSettings
{
    const float* driveCurve;
    const float* mixCurve;
    float constantDrive, constantMix;

    explicit BlockSettings (const IronKernel& kernel) noexcept
        : driveCurve (kernel.driveCurve), mixCurve (kernel.mixCurve), constantDrive (kernel.drive), constantMix (kernel.mix)
    {
    }

    // The drive comes as four floats because the emphasised sample is multiplied by it in single
    // precision.
    __m128 drive (int i) const noexcept { return _mm_set1_ps (driveCurve != nullptr ? driveCurve[i] : constantDrive); }
    // The split variants mix in double precision, so they take the mix as a double.
    double mix (int i) const noexcept { return (double) (mixCurve != nullptr ? mixCurve[i] : constantMix); }
    // processAdaa mixes in single precision; a mix of 0.25 gives a wet gain of 0.25 and a dry gain
    // of 0.75.
    __m128 wet (int i) const noexcept { return _mm_set1_ps (mixCurve != nullptr ? mixCurve[i] : constantMix); }
    __m128 dry (int i) const noexcept { return _mm_set1_ps (1.0f - (mixCurve != nullptr ? mixCurve[i] : constantMix)); }
};
} // namespace

template <SimdPath Path>
void IronKernel::processAdaa (IronKernelState& s, float* const* channels, bool stereo, int32_t numSamples) const noexcept
{
    using namespace ironLanes;

    const auto& c = coefficients;
    // At 8x the saturator uses the kernel-rate smoothing and the kernel rate's DC tracker
    // coefficient.
    SaturatorLanes saturator (c, c.ironSmoothing, dcTrackerCoefficient);
    saturator.load (s.adaaLastInput[0], s.adaaLastInput[1], s.adaaPrimed[0], s.adaaPrimed[1],
                    s.adaaLastLogCosh[0], s.adaaLastLogCosh[1], s.adaaFeedback[0], s.adaaFeedback[1],
                    s.adaaDcTrack[0], s.adaaDcTrack[1]);

    BiquadLanes pre (s.preShelf), post (s.postShelf);
    const BlockSettings settings (*this);

    float* left = channels[0];
    // A mono block reads and writes channel 0 in both lanes.
    float* right = stereo ? channels[1] : channels[0];

    // The emphasis and the drive depend on the input alone: each step computes the next
    // step's, so that their recursion runs beside the saturator's.
    const auto emphasise = [&] (int i)
    {
        // The shelf runs in double precision. Its output is narrowed to float for the drive
        // product, then widened again for the saturator.
        return _mm_cvtps_pd (_mm_mul_ps (_mm_cvtpd_ps (pre.process (loadSamples (left, right, i))), settings.drive (i)));
    };

    auto next = emphasise (0);
    // The saturator is primed with sample 0; each later step is handed the following sample.
    saturator.begin (next);

    const auto run = [&] (int32_t from, int32_t to, auto quiet)
    {
        for (int32_t i = from; i < to; ++i)
        {
            // Sample i+1 is read before sample i is written back, so the in-place store never
            // overwrites unread input. After the last sample the lookahead is zero: with
            // numSamples 3, steps 0, 1 and 2 take samples 1, 2 and 0.0.
            next = i + 1 < numSamples ? emphasise (i + 1) : splat (0.0);
            Lanes o;
            if constexpr (decltype (quiet)::value)
                o = saturator.stepQuiet (next);
            else
                o = saturator.step (next);
            // The DC tracker's estimate is removed before the de-emphasis shelf.
            const auto z = post.process (sub (o, saturator.dcTrack));
            // The dry value still holds the input, because stores have only reached sample i.
            const auto x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
            storeSamples (_mm_add_ps (_mm_mul_ps (settings.dry (i), x), _mm_mul_ps (settings.wet (i), _mm_cvtpd_ps (z))), left, right, i, stereo);
        }
    };

    // Stretches of quiet input that start with quiet states take the small-input step; the
    // emphasis and the drive raise the input by less than `quietGain`.
    constexpr int32_t stretch = 64;
    // The factor 4 and the drive at amount 1 bound the gain before the saturator, so the scaled
    // peak bounds what it will see.
    const auto quietGain = splat (4.0 * (double) driveFor (1.0f));
    // A block of 150 samples is judged as stretches of 64, 64 and 22. Each judgement uses the
    // saturator states at the start of its stretch.
    for (int32_t from = 0; from < numSamples; from += stretch)
    {
        const auto to = std::min<int32_t> (from + stretch, numSamples);
        if (saturator.quietStretch (mul (peakOf (left, right, from, to), quietGain)))
            run (from, to, std::true_type {});
        else
            run (from, to, std::false_type {});
    }

    // Both shelves have processed every sample of the block, since emphasis reads ahead by exactly
    // one.
    pre.storeStates (s.preShelf, stereo);
    post.storeStates (s.postShelf, stereo);

    for (int k = 0; k < (stereo ? 2 : 1); ++k)
    {
        s.adaaLastInput[k] = k == 0 ? low (saturator.lastInput) : high (saturator.lastInput);
        s.adaaLastLogCosh[k] = k == 0 ? low (saturator.lastLogCosh) : high (saturator.lastLogCosh);
        s.adaaLastAntiderivative[k] = saturator.lastAntiderivative (k);
        // After any 8x block, the anti-aliasing records count as primed.
        s.adaaPrimed[k] = true;
    }
    scatter (saturator.feedback, s.adaaFeedback[0], s.adaaFeedback[1], stereo);
    scatter (saturator.dcTrack, s.adaaDcTrack[0], s.adaaDcTrack[1], stereo);
}


// The saturator runs at the inner rate on a residual: its output minus a linear model of itself.
// Only that residual goes through the half-bands. The linear part is recomputed at the kernel rate
// on the drive delayed by `align`, which keeps it in step with the decimated residual.
template <int Variant, SimdPath Path>
void IronKernel::processSplit (IronKernelState& s, float* const* channels, bool stereo, int32_t numSamples) const noexcept
{
    static_assert (Variant == 5 || Variant == 8 || Variant == 9, "split variants only");
    using namespace ironLanes;

    constexpr bool fourTimes = Variant == 8;
    constexpr int outerCount = Variant == 9 ? 8 : 16;
    // `outerHalf` of 7 or 15 gives the 15- or 31-tap outer half-band; innerHalf 13 gives the inner
    // 27-tap one.
    constexpr int outerHalf = Variant == 9 ? 7 : 15;
    constexpr int outerUp = outerCount + 2;
    // Each decimator keeps two more past entries than its taps, e.g. 33 for 31 taps.
    constexpr int outerDown = 2 * outerHalf + 3;
    constexpr int innerCount = 14, innerHalf = 13, innerUp = innerCount + 2, innerDown = 2 * innerHalf + 3;
    // These latencies balance if each half-band delays by (taps-1)/2 at its rate. Body gives
    // 15+15+14 = 44 samples at twice the kernel rate, which is 22 kernel samples. At 4x, 7+7+2 =
    // 16 samples at twice the kernel rate give 8.
    constexpr int align = Variant == 9 ? 8 : 22;
    constexpr int residualDelay = Variant == 5 ? 14 : 2;
    constexpr int innerPerSample = fourTimes ? 4 : 2;
    // `cells` is the number of inner-rate samples one full chunk produces.
    constexpr int cells = chunkLength * innerPerSample;

    const auto& c = coefficients;
    HalfBandFir* outer = Variant == 9 ? s.fir15 : s.fir31;
    SampleDelay* driveDelays = Variant == 9 ? s.delayDrive8 : s.delayDrive22;
    SampleDelay* dryDelays = Variant == 9 ? s.delayDry8 : s.delayDry22;
    SampleDelay* residualDelays = Variant == 5 ? s.delayResidual14 : (Variant == 9 ? s.delayResidual2b : s.delayResidual2);
    IronAdaaRecord* records = fourTimes ? s.adaa4x : s.adaa2x;
    IronLinearRecord* linear = fourTimes ? s.linear4x : s.linear2x;

    // The inner-rate saturator and its linear model share the smoothing and DC tracker
    // coefficients of their own rate.
    const auto q = fourTimes ? c.ironSmoothing4x : c.ironSmoothing2x;
    const auto e = fourTimes ? c.ironDcCoefficient4x : c.ironDcCoefficient2x;
    SaturatorLanes saturator (c, q, e);
    loadRecords (saturator, records, stereo);

    const auto feedbackGain = splat (c.ironFeedback), slope = splat (c.ironSlope);
    const auto innerQ = splat (q), innerOneMinusQ = splat (1.0 - q), innerE = splat (e), innerOneMinusE = splat (1.0 - e);
    // The linear model keeps its own feedback and tracker state, advanced beside the saturator so
    // that their difference stays a residual.
    auto linearFeedback = gather (linear[0].feedback, linear[stereo ? 1 : 0].feedback);
    auto linearTrack = gather (linear[0].dcTrack, linear[stereo ? 1 : 0].dcTrack);

    const auto baseE = splat (dcTrackerCoefficient), baseOneMinusE = splat (1.0 - dcTrackerCoefficient);
    // Substituting lin = (f*g + v)*s into f' = (1-q)*lin + q*f gives f' = (q + (1-q)*s*g)*f +
    // (1-q)*s*v. This uses the kernel-rate smoothing q.
    const auto baseLoop = splat (c.ironSmoothing + (1.0 - c.ironSmoothing) * c.ironSlope * c.ironFeedback);
    const auto baseInput = splat ((1.0 - c.ironSmoothing) * c.ironSlope);
    auto& baseLeft = s.baseLinear[0];
    // In mono both references are channel 0's record.
    auto& baseRight = s.baseLinear[stereo ? 1 : 0];
    auto baseFeedback = gather (baseLeft.feedback, baseRight.feedback);
    auto baseTrack = gather (baseLeft.dcTrack, baseRight.dcTrack);

    BiquadLanes pre (s.preShelf), post (s.postShelf);
    const BlockSettings settings (*this);
    const HalfBandLanes<outerCount> outerFilter (outer[0]);
    const HalfBandLanes<innerCount> innerFilter (s.fir27[0]);

    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];

    // The kernel-rate lines: dry input and drive for the alignment delays, drive for the outer
    // interpolator; the inner-rate lines; the outer decimator's output.
    PairLine<align, chunkLength> dryLine, delayedDrive;
    // The first template argument is how many past entries a line keeps before index 0, which are
    // read at negative indices such as i - align. The second is how many entries a chunk writes.
    PairLine<outerUp, chunkLength> driveLine;
    PairLine<innerUp, 2 * chunkLength> twiceLine;   // the outer interpolator's output
    PairLine<0, 4 * chunkLength> fourLine;          // the inner interpolator's output (Air)
    PairLine<residualDelay, cells> residual;        // the cells' output
    PairLine<fourTimes ? innerDown : outerDown, cells> decimatorInput;
    PairLine<outerDown, 2 * chunkLength> innerOutput; // the inner decimator's output (Air)
    PairLine<0, chunkLength> decimated;

    loadLine (dryLine, delayRing (dryDelays, stereo));
    loadLine (delayedDrive, delayRing (driveDelays, stereo));
    loadLine (driveLine, upRing (outer, stereo));
    loadLine (residual, delayRing (residualDelays, stereo));
    if constexpr (fourTimes)
    {
        loadLine (twiceLine, upRing (s.fir27, stereo));
        loadLine (decimatorInput, downRing (s.fir27, stereo));
        loadLine (innerOutput, downRing (outer, stereo));
    }
    else
    {
        loadLine (decimatorInput, downRing (outer, stereo));
    }

    int32_t n = 0;
    // Each chunk holds at most chunkLength kernel samples; only the last may be shorter.
    for (int32_t start = 0; start < numSamples; start += n)
    {
        if (start > 0)
        {
            // `n` still holds the previous chunk's length, so each line drops exactly what that
            // chunk wrote.
            dryLine.shift (n);
            delayedDrive.shift (n);
            driveLine.shift (n);
            residual.shift (n * innerPerSample);
            decimatorInput.shift (n * innerPerSample);
            if constexpr (fourTimes)
            {
                twiceLine.shift (2 * n);
                innerOutput.shift (2 * n);
            }
        }

        n = std::min<int32_t> (chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        // Emphasis and drive.
        for (int i = 0; i < n; ++i)
        {
            const auto x = loadSamples (l, r, i);
            // The curves are indexed by the block position start + i, not by the chunk position.
            const auto v = _mm_cvtps_pd (_mm_mul_ps (_mm_cvtpd_ps (pre.process (x)), settings.drive (start + i)));
            dryLine.set (i, x);
            driveLine.set (i, v);
            delayedDrive.set (i, v);
        }

        // Up to the inner rate.
        outerFilter.template interpolate<outerHalf> (driveLine, twiceLine, n);
        // For a full chunk this is 32 inner samples at 2x and 64 at Air.
        const auto count = n * innerPerSample;

        auto runCells = [&] (const auto& input)
        {
            // The saturator cell, serial through its feedback, beside its linear model; a
            // quiet chunk that starts with quiet states takes the small-input step.
            const auto cells = [&] (auto quiet)
            {
                for (int i = 0; i < count; ++i)
                {
                    // Entry i feeds the linear model while entry i+1 is the saturator's lookahead,
                    // as with the 8x variant's begin and step.
                    const auto t = input.get (i);
                    Lanes y;
                    if constexpr (decltype (quiet)::value)
                        y = saturator.stepQuiet (input.get (i + 1));
                    else
                        y = saturator.step (input.get (i + 1));
                    // `lin` is the saturator's linear model: (feedback * gain + input) * slope,
                    // smoothed and tracked like the saturator itself.
                    const auto lin = mul (add (mul (linearFeedback, feedbackGain), t), slope);
                    linearFeedback = add (mul (innerOneMinusQ, lin), mul (innerQ, linearFeedback));
                    linearTrack = add (mul (innerE, linearTrack), mul (innerOneMinusE, lin));
                    // The residual is the saturator output minus its DC estimate, less the linear
                    // model minus its own DC estimate.
                    residual.set (i, sub (sub (y, saturator.dcTrack), sub (lin, linearTrack)));
                }
            };

            // The saturator is primed again at each chunk's first inner sample, and quietness is
            // judged chunk by chunk.
            saturator.begin (input.get (0));
            if (saturator.quietStretch (peakOf (input, 0, count)))
                cells (std::true_type {});
            else
                cells (std::false_type {});
        };

        if constexpr (fourTimes)
        {
            innerFilter.template interpolate<innerHalf> (twiceLine, fourLine, 2 * n);
            // The zero entry past the chunk is the lookahead for the last cell.
            fourLine.set (count, splat (0.0));
            runCells (fourLine);
        }
        else
        {
            // At 2x the outer interpolator's output feeds the cells directly; its entry past the
            // chunk is zeroed as lookahead.
            twiceLine.set (count, splat (0.0));
            runCells (twiceLine);
        }

        // The residual's alignment delay, then down to the kernel rate.
        for (int i = 0; i < count; ++i)
            decimatorInput.set (i, residual.get (i - residualDelay));

        if constexpr (fourTimes)
        {
            innerFilter.template decimate<innerHalf> (decimatorInput, innerOutput, 2 * n);
            outerFilter.template decimate<outerHalf> (innerOutput, decimated, n);
        }
        else
        {
            outerFilter.template decimate<outerHalf> (decimatorInput, decimated, n);
        }

        // The linear part at the kernel rate on the delayed drive, de-emphasis and mix with the
        // delayed dry input.
        for (int i = 0; i < n; ++i)
        {
            // The feedback's recursion written as one product and one sum per sample.
            const auto vd = delayedDrive.get (i - align);
            // Both `lin` and the feedback update read the old feedback value, so the order of
            // these two lines matters.
            const auto lin = mul (add (mul (baseFeedback, feedbackGain), vd), slope);
            baseFeedback = add (mul (baseLoop, baseFeedback), mul (baseInput, vd));
            baseTrack = add (mul (baseE, baseTrack), mul (baseOneMinusE, lin));
            // The decimated residual is added back to the kernel-rate linear part before
            // de-emphasis.
            const auto z = post.process (add (sub (lin, baseTrack), decimated.get (i)));
            const auto mix = settings.mix (start + i);
            // The dry input is delayed by `align`, which keeps it in step with the wet path's
            // latency.
            storeSamples (_mm_cvtpd_ps (add (mul (splat (1.0 - mix), dryLine.get (i - align)), mul (splat (mix), z))), l, r, i, stereo);
        }
    }

    // `n` is the last chunk's length here, so each ring takes back only that chunk's entries.
    storeLine (dryLine, delayRing (dryDelays, stereo), dryDelays, &SampleDelay::index, n, stereo);
    storeLine (delayedDrive, delayRing (driveDelays, stereo), driveDelays, &SampleDelay::index, n, stereo);
    storeLine (driveLine, upRing (outer, stereo), outer, &HalfBandFir::upIndex, n, stereo);
    storeLine (residual, delayRing (residualDelays, stereo), residualDelays, &SampleDelay::index, n * innerPerSample, stereo);
    if constexpr (fourTimes)
    {
        storeLine (twiceLine, upRing (s.fir27, stereo), s.fir27, &HalfBandFir::upIndex, 2 * n, stereo);
        storeLine (decimatorInput, downRing (s.fir27, stereo), s.fir27, &HalfBandFir::downIndex, 4 * n, stereo);
        storeLine (innerOutput, downRing (outer, stereo), outer, &HalfBandFir::downIndex, 2 * n, stereo);
    }
    else
    {
        storeLine (decimatorInput, downRing (outer, stereo), outer, &HalfBandFir::downIndex, 2 * n, stereo);
    }

    // The saturator and linear-model records are saved per inner rate, separately for 2x and for
    // Air.
    storeRecords (saturator, records, stereo);
    for (int k = 0; k < (stereo ? 2 : 1); ++k)
    {
        linear[k].feedback = k == 0 ? low (linearFeedback) : high (linearFeedback);
        linear[k].dcTrack = k == 0 ? low (linearTrack) : high (linearTrack);
    }
    scatter (baseFeedback, baseLeft.feedback, s.baseLinear[1].feedback, stereo);
    scatter (baseTrack, baseLeft.dcTrack, s.baseLinear[1].dcTrack, stereo);
    pre.storeStates (s.preShelf, stereo);
    post.storeStates (s.postShelf, stereo);
}

// Runs in series the low tone shelf, the high tone shelf, a one-pole DC blocker and the output
// scale, in two lanes at the base rate.
template <SimdPath Path>
void IronKernel::finishLanes (IronKernelState& s, float* const* channels, bool stereo, int32_t numSamples) const noexcept
{
    using namespace ironLanes;

    // Both channels in two lanes (a mono block computes channel 0 twice and keeps one).
    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];
    const auto pole = splat (dcCoefficient);

    BiquadLanes low (s.lowTone), high (s.highTone);
    auto blockIn = gather (s.dcBlockIn[0], s.dcBlockIn[stereo ? 1 : 0]);
    auto blockOut = gather (s.dcBlockOut[0], s.dcBlockOut[stereo ? 1 : 0]);

    for (int32_t i = 0; i < numSamples; ++i)
    {
        const auto y = high.process (low.process (loadSamples (left, right, i)));
        // The blocker follows y[n] = x[n] - x[n-1] + pole * y[n-1]. With pole 0.999 and a step of
        // 1 from rest, the output goes 1, 0.999, 0.998 and so decays toward zero.
        blockOut = add (sub (y, blockIn), mul (pole, blockOut));
        blockIn = y;
        // While gliding, the scale is taken per base-rate sample; otherwise the block's scale
        // holds.
        const auto outputScale = splat ((double) (scaleCurve != nullptr ? scaleCurve[i] : scale));
        storeSamples (_mm_cvtpd_ps (mul (outputScale, blockOut)), left, right, i, stereo);
    }

    low.storeStates (s.lowTone, stereo);
    high.storeStates (s.highTone, stereo);
    scatter (blockIn, s.dcBlockIn[0], s.dcBlockIn[1], stereo);
    scatter (blockOut, s.dcBlockOut[0], s.dcBlockOut[1], stereo);
}
