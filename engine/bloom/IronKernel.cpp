#include "engine/bloom/IronKernel.h"

#include "engine/bloom/IronSaturatorLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.28318530717958647692;

float decibelsToShelfGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

} // namespace

void IronKernel::setConstants (const float* values) noexcept
{
    std::copy (values, values + 20, constants);
}

int32_t IronKernel::variant (int32_t factorIndex, int32_t mode) noexcept
{
    switch (factorIndex)
    {
        case 0: return 0;
        case 1: return mode == 1 ? 8 : 5;
        case 2: return 9;
        default: return 2;
    }
}

void IronKernel::updateCoefficients (double kernelRate) noexcept
{
    const auto bias = (double) constants[5];
    const auto tanhScale = (double) constants[6];
    const auto smoothing = std::clamp ((double) constants[8], 0.0, 1.0);
    const auto ratio = smoothingReferenceRate / kernelRate;

    auto& c = coefficients;
    c.ironSmoothing4x = std::pow (smoothing, ratio / 4.0);
    c.ironDcCoefficient4x = std::exp (-twoPi * 20.0 / (4.0 * kernelRate));
    c.ironScale = tanhScale;
    c.ironBias = bias;
    c.ironTanhBias = std::tanh (tanhScale * bias);
    c.ironSlope = 1.0 - c.ironTanhBias * c.ironTanhBias;
    c.ironFeedback = (double) constants[7];
    c.ironSmoothing = std::pow (smoothing, ratio);
    c.ironSmoothing2x = std::pow (smoothing, ratio / 2.0);
    c.ironDcCoefficient2x = std::exp (-twoPi * 20.0 / (2.0 * kernelRate));

    dcTrackerCoefficient = (double) std::exp (-125.66371f / (float) kernelRate);
    plainTanhBias = std::tanh (constants[6] * constants[5]);
}

void IronKernel::updateShelves (IronKernelState& state, double kernelRate) const noexcept
{
    // Designed in double precision: at kernel rates up to 768 kHz a low shelf near 100 Hz has
    // its poles within 1e-3 of z = 1, where single-precision coefficients move the response by
    // more than half a decibel.
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    const auto boost = (double) decibelsToShelfGain (constants[9]);
    const auto cut = (double) decibelsToShelfGain (-constants[9]);
    const auto limit = maxShelfFraction * kernelRate;
    const auto q = (double) constants[11];

    if (! (q > 0.0) || ! (kernelRate > 0.0))
        return;

    const bool air = state.mode == 1;
    const auto frequency = std::min ((double) (air ? constants[10] : constants[12]), limit);
    const auto pre = air ? Design::makeHighShelf (kernelRate, frequency, q, boost)
                         : Design::makeLowShelf (kernelRate, frequency, q, boost);
    const auto post = air ? Design::makeHighShelf (kernelRate, frequency, q, cut)
                          : Design::makeLowShelf (kernelRate, frequency, q, cut);

    for (int k = 0; k < 2; ++k)
    {
        state.preShelf[k].setCoefficients (pre);
        state.postShelf[k].setCoefficients (post);
    }
}

void IronKernel::designToneFilters (IronKernelState& state, double baseRate) noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    const auto limit = (float) (maxShelfFraction * baseRate);
    const auto lowFrequency = std::min (constants[13], limit);
    const auto highFrequency = std::min ({ constants[17] * (float) baseRate, constants[16], limit });

    if (! (constants[14] > 0.0f && constants[18] > 0.0f && baseRate > 0.0))
        return;

    const auto low = Design::makeLowShelf (baseRate, lowFrequency, constants[14], decibelsToShelfGain (constants[15]));
    const auto high = Design::makeHighShelf (baseRate, highFrequency, constants[18], decibelsToShelfGain (constants[19]));

    for (int k = 0; k < 2; ++k)
    {
        state.lowTone[k].setCoefficients (low);
        state.highTone[k].setCoefficients (high);
    }

    dcCoefficient = (double) (1.0f - 50.265484f / (float) baseRate);
}

void IronKernel::resetFilters (IronKernelState& s) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        s.plainFeedback[k] = 0.0f;
        s.plainDcTrack[k] = 0.0;
        s.dcBlockIn[k] = s.dcBlockOut[k] = 0.0;
        s.preShelf[k].clear();
        s.postShelf[k].clear();
        s.lowTone[k].clear();
        s.highTone[k].clear();
    }
}

void IronKernel::resetState (IronKernelState& s) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        s.adaaFeedback[k] = s.adaaDcTrack[k] = 0.0;
        s.adaaLastInput[k] = s.adaaLastAntiderivative[k] = 0.0;
        s.adaaPrimed[k] = false;
        s.adaaLastLogCosh[k] = 0.0;
        s.baseLinear[k] = {};
        s.linear2x[k] = {};
        s.linear4x[k] = {};
        s.adaa2x[k] = {};
        s.adaa4x[k] = {};

        for (auto* fir : { &s.fir31[k], &s.fir27[k], &s.fir15[k] })
            fir->clear();

        for (auto* delay : { &s.delayDrive22[k], &s.delayDry22[k], &s.delayResidual14[k], &s.delayResidual2[k],
                             &s.delayDrive8[k], &s.delayDry8[k], &s.delayResidual2b[k] })
            delay->clear();
    }
}

void IronKernel::beginBlock (float amount) noexcept
{
    const auto a = std::clamp (amount, 0.0f, 1.0f);
    drive = constants[1] * a + constants[0] + 1.0f;
    scale = 1.0f / ((constants[1] * a + constants[0]) * constants[2] + 1.0f);
    mix = a * constants[4] + constants[3];
}

double IronKernel::feedbackSample (IronKernelState& state, float g, int32_t k) const noexcept
{
    const auto bias = constants[5];
    const auto tanhScale = constants[6];
    const auto gain = constants[7];
    const auto smoothing = (float) coefficients.ironSmoothing;

    const auto v = (std::tanh (tanhScale * (state.plainFeedback[k] * gain + g + bias)) - plainTanhBias) / tanhScale;
    state.plainFeedback[k] = state.plainFeedback[k] * smoothing + (1.0f - smoothing) * v;

    const auto e = dcTrackerCoefficient;
    state.plainDcTrack[k] = e * state.plainDcTrack[k] + (1.0 - e) * (double) v;
    return (double) v - state.plainDcTrack[k];
}

template <int NC>
void IronKernel::processPlain (IronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    for (int32_t i = 0; i < numSamples; ++i)
    {
        for (int k = 0; k < NC; ++k)
        {
            const auto x = channels[k][i];
            const auto y = s.preShelf[k].process ((double) x);
            const auto g = (float) y * drive;
            const auto z = s.postShelf[k].process (feedbackSample (s, g, k));
            channels[k][i] = (1.0f - mix) * x + mix * (float) z;
        }
    }
}

void IronKernel::processAdaa (IronKernelState& s, float* const* channels, bool stereo, int32_t numSamples) const noexcept
{
    using namespace ironLanes;

    const auto& c = coefficients;
    SaturatorLanes saturator (c, c.ironSmoothing, dcTrackerCoefficient);
    saturator.load (s.adaaLastInput[0], s.adaaLastInput[1], s.adaaPrimed[0], s.adaaPrimed[1],
                    s.adaaLastLogCosh[0], s.adaaLastLogCosh[1], s.adaaFeedback[0], s.adaaFeedback[1],
                    s.adaaDcTrack[0], s.adaaDcTrack[1]);

    BiquadLanes pre (s.preShelf), post (s.postShelf);
    const auto driveGain = _mm_set1_ps (drive);
    const auto wet = _mm_set1_ps (mix);
    const auto dry = _mm_set1_ps (1.0f - mix);

    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];

    // The emphasis and the drive depend on the input alone: each step computes the next
    // step's, so that their recursion runs beside the saturator's.
    const auto emphasise = [&] (int i)
    {
        return _mm_cvtps_pd (_mm_mul_ps (_mm_cvtpd_ps (pre.process (loadSamples (left, right, i))), driveGain));
    };

    auto next = emphasise (0);
    saturator.begin (next);

    for (int32_t i = 0; i < numSamples; ++i)
    {
        next = i + 1 < numSamples ? emphasise (i + 1) : splat (0.0);
        const auto o = saturator.step (next);
        const auto z = post.process (sub (o, saturator.dcTrack));
        const auto x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
        storeSamples (_mm_add_ps (_mm_mul_ps (dry, x), _mm_mul_ps (wet, _mm_cvtpd_ps (z))), left, right, i, stereo);
    }

    pre.storeStates (s.preShelf, stereo);
    post.storeStates (s.postShelf, stereo);

    for (int k = 0; k < (stereo ? 2 : 1); ++k)
    {
        s.adaaLastInput[k] = k == 0 ? low (saturator.lastInput) : high (saturator.lastInput);
        s.adaaLastLogCosh[k] = k == 0 ? low (saturator.lastLogCosh) : high (saturator.lastLogCosh);
        s.adaaLastAntiderivative[k] = saturator.lastAntiderivative (k);
        s.adaaPrimed[k] = true;
    }
    scatter (saturator.feedback, s.adaaFeedback[0], s.adaaFeedback[1], stereo);
    scatter (saturator.dcTrack, s.adaaDcTrack[0], s.adaaDcTrack[1], stereo);
}

namespace
{
// The anti-aliasing record and the linear model of both channels at one inner rate.
void loadRecords (ironLanes::SaturatorLanes& saturator, const IronAdaaRecord* records, bool stereo) noexcept
{
    const auto& a = records[0];
    const auto& b = records[stereo ? 1 : 0];
    saturator.load (a.lastInput, b.lastInput, a.primed, b.primed, a.lastLogCosh, b.lastLogCosh,
                    a.feedback, b.feedback, a.dcTrack, b.dcTrack);
}

void storeRecords (const ironLanes::SaturatorLanes& saturator, IronAdaaRecord* records, bool stereo) noexcept
{
    using namespace ironLanes;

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
    double* left;
    double* right;
    int32_t size;
    int32_t nextLeft;
    int32_t nextRight;
};

Ring upRing (HalfBandFir* f, bool stereo) noexcept
{
    auto& g = f[stereo ? 1 : 0];
    return { f[0].upHistory.data(), g.upHistory.data(), (int32_t) f[0].upHistory.size(), f[0].upIndex, g.upIndex };
}

Ring downRing (HalfBandFir* f, bool stereo) noexcept
{
    auto& g = f[stereo ? 1 : 0];
    return { f[0].downHistory.data(), g.downHistory.data(), (int32_t) f[0].downHistory.size(), f[0].downIndex, g.downIndex };
}

Ring delayRing (SampleDelay* d, bool stereo) noexcept
{
    auto& e = d[stereo ? 1 : 0];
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
    line.store (ring.left, ring.right, ring.size, owners[0].*position, count, stereo);
    if (stereo)
        owners[1].*position = owners[0].*position;
}

} // namespace

template <int Variant>
void IronKernel::processSplit (IronKernelState& s, float* const* channels, bool stereo, int32_t numSamples) const noexcept
{
    static_assert (Variant == 5 || Variant == 8 || Variant == 9, "split variants only");
    using namespace ironLanes;

    constexpr bool fourTimes = Variant == 8;
    constexpr int outerCount = Variant == 9 ? 8 : 16;
    constexpr int outerHalf = Variant == 9 ? 7 : 15;
    constexpr int outerUp = outerCount + 2;
    constexpr int outerDown = 2 * outerHalf + 3;
    constexpr int innerCount = 14, innerHalf = 13, innerUp = innerCount + 2, innerDown = 2 * innerHalf + 3;
    constexpr int align = Variant == 9 ? 8 : 22;
    constexpr int residualDelay = Variant == 5 ? 14 : 2;
    constexpr int innerPerSample = fourTimes ? 4 : 2;
    constexpr int cells = chunkLength * innerPerSample;

    const auto& c = coefficients;
    HalfBandFir* outer = Variant == 9 ? s.fir15 : s.fir31;
    SampleDelay* driveDelays = Variant == 9 ? s.delayDrive8 : s.delayDrive22;
    SampleDelay* dryDelays = Variant == 9 ? s.delayDry8 : s.delayDry22;
    SampleDelay* residualDelays = Variant == 5 ? s.delayResidual14 : (Variant == 9 ? s.delayResidual2b : s.delayResidual2);
    IronAdaaRecord* records = fourTimes ? s.adaa4x : s.adaa2x;
    IronLinearRecord* linear = fourTimes ? s.linear4x : s.linear2x;

    const auto q = fourTimes ? c.ironSmoothing4x : c.ironSmoothing2x;
    const auto e = fourTimes ? c.ironDcCoefficient4x : c.ironDcCoefficient2x;
    SaturatorLanes saturator (c, q, e);
    loadRecords (saturator, records, stereo);

    const auto feedbackGain = splat (c.ironFeedback), slope = splat (c.ironSlope);
    const auto innerQ = splat (q), innerOneMinusQ = splat (1.0 - q), innerE = splat (e), innerOneMinusE = splat (1.0 - e);
    auto linearFeedback = gather (linear[0].feedback, linear[stereo ? 1 : 0].feedback);
    auto linearTrack = gather (linear[0].dcTrack, linear[stereo ? 1 : 0].dcTrack);

    const auto baseE = splat (dcTrackerCoefficient), baseOneMinusE = splat (1.0 - dcTrackerCoefficient);
    const auto baseLoop = splat (c.ironSmoothing + (1.0 - c.ironSmoothing) * c.ironSlope * c.ironFeedback);
    const auto baseInput = splat ((1.0 - c.ironSmoothing) * c.ironSlope);
    auto& baseLeft = s.baseLinear[0];
    auto& baseRight = s.baseLinear[stereo ? 1 : 0];
    auto baseFeedback = gather (baseLeft.feedback, baseRight.feedback);
    auto baseTrack = gather (baseLeft.dcTrack, baseRight.dcTrack);

    BiquadLanes pre (s.preShelf), post (s.postShelf);
    const auto driveGain = _mm_set1_ps (drive);
    const auto wet = splat ((double) mix), dry = splat (1.0 - (double) mix);
    const HalfBandLanes<outerCount> outerFilter (outer[0]);
    const HalfBandLanes<innerCount> innerFilter (s.fir27[0]);

    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];

    // The kernel-rate lines: dry input and drive for the alignment delays, drive for the outer
    // interpolator; the inner-rate lines; the outer decimator's output.
    PairLine<align, chunkLength> dryLine, delayedDrive;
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
    for (int32_t start = 0; start < numSamples; start += n)
    {
        if (start > 0)
        {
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
            const auto v = _mm_cvtps_pd (_mm_mul_ps (_mm_cvtpd_ps (pre.process (x)), driveGain));
            dryLine.set (i, x);
            driveLine.set (i, v);
            delayedDrive.set (i, v);
        }

        // Up to the inner rate.
        outerFilter.template interpolate<outerHalf> (driveLine, twiceLine, n);
        const auto count = n * innerPerSample;

        auto runCells = [&] (const auto& input)
        {
            // The saturator cell, serial through its feedback, beside its linear model.
            saturator.begin (input.get (0));
            for (int i = 0; i < count; ++i)
            {
                const auto t = input.get (i);
                const auto y = saturator.step (input.get (i + 1));
                const auto lin = mul (add (mul (linearFeedback, feedbackGain), t), slope);
                linearFeedback = add (mul (innerOneMinusQ, lin), mul (innerQ, linearFeedback));
                linearTrack = add (mul (innerE, linearTrack), mul (innerOneMinusE, lin));
                residual.set (i, sub (sub (y, saturator.dcTrack), sub (lin, linearTrack)));
            }
        };

        if constexpr (fourTimes)
        {
            innerFilter.template interpolate<innerHalf> (twiceLine, fourLine, 2 * n);
            fourLine.set (count, splat (0.0));
            runCells (fourLine);
        }
        else
        {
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
            const auto lin = mul (add (mul (baseFeedback, feedbackGain), vd), slope);
            baseFeedback = add (mul (baseLoop, baseFeedback), mul (baseInput, vd));
            baseTrack = add (mul (baseE, baseTrack), mul (baseOneMinusE, lin));
            const auto z = post.process (add (sub (lin, baseTrack), decimated.get (i)));
            storeSamples (_mm_cvtpd_ps (add (mul (dry, dryLine.get (i - align)), mul (wet, z))), l, r, i, stereo);
        }
    }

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

void IronKernel::process (IronKernelState& state, int32_t variantNumber, float* const* channels,
                          int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    const bool stereo = nc == 2;

    switch (variantNumber)
    {
        case 0: stereo ? processPlain<2> (state, channels, numSamples) : processPlain<1> (state, channels, numSamples); break;
        case 2: processAdaa (state, channels, stereo, numSamples); break;
        case 5: processSplit<5> (state, channels, stereo, numSamples); break;
        case 8: processSplit<8> (state, channels, stereo, numSamples); break;
        case 9: processSplit<9> (state, channels, stereo, numSamples); break;
        default: break;
    }
}

void IronKernel::finish (IronKernelState& s, float* const* channels, int32_t numChannels, int32_t numSamples) const noexcept
{
    using namespace ironLanes;

    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    // Both channels in two lanes (a mono block computes channel 0 twice and keeps one).
    const bool stereo = nc == 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];
    const auto outputScale = splat ((double) scale);
    const auto pole = splat (dcCoefficient);

    BiquadLanes low (s.lowTone), high (s.highTone);
    auto blockIn = gather (s.dcBlockIn[0], s.dcBlockIn[stereo ? 1 : 0]);
    auto blockOut = gather (s.dcBlockOut[0], s.dcBlockOut[stereo ? 1 : 0]);

    for (int32_t i = 0; i < numSamples; ++i)
    {
        const auto y = high.process (low.process (loadSamples (left, right, i)));
        blockOut = add (sub (y, blockIn), mul (pole, blockOut));
        blockIn = y;
        storeSamples (_mm_cvtpd_ps (mul (outputScale, blockOut)), left, right, i, stereo);
    }

    low.storeStates (s.lowTone, stereo);
    high.storeStates (s.highTone, stereo);
    scatter (blockIn, s.dcBlockIn[0], s.dcBlockIn[1], stereo);
    scatter (blockOut, s.dcBlockOut[0], s.dcBlockOut[1], stereo);
}
