/*
 * Runs up to two channels through a drive stage built on tanh with smoothed feedback, in one of
 * several variants: a plain base-rate loop here, and other loops instantiated here for SSE2 and
 * elsewhere for AVX2. setConstants loads the twenty parameters that every coefficient, shelf and
 * amount mapping reads. updateCoefficients, updateShelves and designToneFilters turn those
 * parameters into filter settings, and designToneFilters also picks the SIMD path that run and
 * finish dispatch on, so it must be called before either. beginBlock or beginGlide fixes drive,
 * mix and scale for a block. process then cuts short silent blocks on a kernel at rest and hands
 * the rest to run.
 */
#include "engine/bloom/IronKernel.h"

#include "engine/bloom/IronKernelLoops.h"

// The AVX2 loops are instantiated in IronKernelAvx2.cpp alone, never from the SSE2 code here.
extern template void IronKernel::processAdaa<SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
extern template void IronKernel::processSplit<5, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
extern template void IronKernel::processSplit<8, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
extern template void IronKernel::processSplit<9, SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
extern template void IronKernel::finishLanes<SimdPath::avx2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.28318530717958647692;

// Gains at or below -100 dB become exactly 0; otherwise the gain is 10^(dB/20), so 6 dB gives
// about 1.995 and 0 dB gives 1.
float decibelsToShelfGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Whether every state that reaches the output holds less than `floor`: what is left of a tail
// that far down changes no output sample by more than about 1e-18, so the state may as well
// be cleared.
bool isSettled (const IronKernelState& s, double floor) noexcept
{
    double largest = 0.0;
    const auto take = [&largest] (double v) { largest = std::max (largest, std::abs (v)); };
    const auto takeAll = [&take] (const std::vector<double>& values) { for (auto v : values) take (v); };

    // Both channel slots are scanned, whatever channel count is in use.
    for (int k = 0; k < 2; ++k)
    {
        take ((double) s.plainFeedback[k]);
        for (auto v : { s.plainDcTrack[k], s.dcBlockIn[k], s.dcBlockOut[k], s.adaaFeedback[k], s.adaaDcTrack[k], s.adaaLastInput[k] })
            take (v);
        for (const auto* b : { &s.preShelf[k], &s.postShelf[k], &s.lowTone[k], &s.highTone[k] })
        {
            take (b->s1);
            take (b->s2);
        }
        for (const auto* l : { &s.baseLinear[k], &s.linear2x[k], &s.linear4x[k] })
        {
            take (l->feedback);
            take (l->dcTrack);
        }
        for (const auto* r : { &s.adaa2x[k], &s.adaa4x[k] })
            for (auto v : { r->feedback, r->dcTrack, r->lastInput })
                take (v);
        for (const auto* f : { &s.fir31[k], &s.fir27[k], &s.fir15[k] })
        {
            takeAll (f->upHistory);
            takeAll (f->downHistory);
        }
        for (const auto* d : { &s.delayDrive22[k], &s.delayDry22[k], &s.delayResidual14[k], &s.delayResidual2[k],
                               &s.delayDrive8[k], &s.delayDry8[k], &s.delayResidual2b[k] })
            takeAll (d->buffer);
    }

    // The comparison is strict: a largest magnitude equal to floor does not count as settled,
    // while an all-zero state passes for any positive floor.
    return largest < floor;
}

// The comparison is exact, so -0.0f counts as silence but a denormal does not; the first nonzero
// sample ends the scan.
bool isSilent (const float* const* channels, int32_t numChannels, int32_t numSamples) noexcept
{
    for (int32_t k = 0; k < numChannels; ++k)
        if (! std::all_of (channels[k], channels[k] + numSamples, [] (float x) { return x == 0.0f; }))
            return false;
    return true;
}
} // namespace

void IronKernel::setConstants (const float* values) noexcept
{
    // Copies exactly twenty values, indices 0 to 19, all of which are read below, so the source
    // must hold at least that many.
    std::copy (values, values + 20, constants);
}

// Maps a factor index and a mode to the variant number that run switches on: index 0 gives 0,
// index 1 gives 8 when mode is 1 and 5 otherwise, index 2 gives 9, and any other index, negative
// ones included, gives 2.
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
    // Each smoothing coefficient is smoothing raised to the reference rate over its step rate, so
    // its decay per second stays the same at any rate. At a kernel rate equal to the reference,
    // ironSmoothing is smoothing itself and the 2x coefficient is its square root. Clamping to 0
    // .. 1 beforehand keeps a fractional power of a negative base from giving NaN.
    const auto ratio = smoothingReferenceRate / kernelRate;

    auto& c = coefficients;
    c.ironSmoothing4x = std::pow (smoothing, ratio / 4.0);
    // One-pole coefficients exp (-2 pi 20 / rate), at four times and at two times the kernel rate.
    c.ironDcCoefficient4x = std::exp (-twoPi * 20.0 / (4.0 * kernelRate));
    c.ironScale = tanhScale;
    c.ironBias = bias;
    c.ironTanhBias = std::tanh (tanhScale * bias);
    // 1 - tanh^2 is the derivative of tanh at tanhScale x bias.
    c.ironSlope = 1.0 - c.ironTanhBias * c.ironTanhBias;
    c.ironFeedback = (double) constants[7];
    c.ironSmoothing = std::pow (smoothing, ratio);
    c.ironSmoothing2x = std::pow (smoothing, ratio / 2.0);
    c.ironDcCoefficient2x = std::exp (-twoPi * 20.0 / (2.0 * kernelRate));

    // Both values are computed in float: the tracker coefficient is rounded to float before
    // widening, and plainTanhBias matches the float tanh that feedbackSample subtracts it from.
    dcTrackerCoefficient = (double) std::exp (-125.66371f / (float) kernelRate);
    plainTanhBias = std::tanh (constants[6] * constants[5]);
}

void IronKernel::updateShelves (IronKernelState& state, double kernelRate) const noexcept
{
    // Designed in double precision: at kernel rates up to 768 kHz a low shelf near 100 Hz has
    // its poles within 1e-3 of z = 1, where single-precision coefficients move the response by
    // more than half a decibel.
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    // The pre and post shelves share frequency and Q and use reciprocal gains, 10^(dB/20) and
    // 10^(-dB/20).
    const auto boost = (double) decibelsToShelfGain (constants[9]);
    const auto cut = (double) decibelsToShelfGain (-constants[9]);
    const auto limit = maxShelfFraction * kernelRate;
    const auto q = (double) constants[11];

    // A Q or rate that is zero, negative or NaN leaves the shelves' previous coefficients in
    // place.
    if (! (q > 0.0) || ! (kernelRate > 0.0))
        return;

    const bool air = state.mode == 1;
    // Mode 1 uses high shelves at constants[10] and any other mode low shelves at constants[12],
    // both capped at maxShelfFraction of the kernel rate.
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
    // The path is chosen before the early return, so run and finish see it even when the tone
    // design is skipped.
    simdPath = chooseSimdPath();

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    const auto limit = (float) (maxShelfFraction * baseRate);
    const auto lowFrequency = std::min (constants[13], limit);
    // The high tone frequency is the lowest of constants[17] times the base rate, constants[16]
    // and the shelf cap.
    const auto highFrequency = std::min ({ constants[17] * (float) baseRate, constants[16], limit });

    // A tone Q or a rate that is not positive returns before any tone coefficient or dcCoefficient
    // changes.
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
    // Only the shelf, tone and plain-feedback records are cleared here; resetState clears the
    // rest. process treats the kernel as at rest only when both flags are set.
    s.filtersAtRest = true;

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
    s.historyAtRest = true;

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

float IronKernel::driveFor (float amount) const noexcept
{
    return constants[1] * std::clamp (amount, 0.0f, 1.0f) + constants[0] + 1.0f;
}

float IronKernel::mixFor (float amount) const noexcept
{
    return std::clamp (amount, 0.0f, 1.0f) * constants[4] + constants[3];
}

float IronKernel::scaleFor (float amount) const noexcept
{
    // drive is constants[1] a + constants[0] + 1, with a clamped to 0 .. 1, and scale is 1 /
    // ((drive - 1) constants[2] + 1), so scale is 1 whenever drive is 1.
    return 1.0f / ((constants[1] * std::clamp (amount, 0.0f, 1.0f) + constants[0]) * constants[2] + 1.0f);
}

void IronKernel::beginBlock (float amount) noexcept
{
    drive = driveFor (amount);
    scale = scaleFor (amount);
    mix = mixFor (amount);
    // Null curves make the loops use these block-wide values.
    driveCurve = mixCurve = scaleCurve = nullptr;
}

void IronKernel::beginGlide (float from, const float* amounts, int32_t count, int32_t oversampling,
                             float* driveStorage, float* mixStorage, float* scaleStorage) noexcept
{
    // The block-wide values are those at the glide's end, or at from when count is 0. An
    // oversampling below 1 is taken as 1.
    beginBlock (count > 0 ? amounts[count - 1] : from);
    const auto s = std::max<int32_t> (oversampling, 1);
    const auto inverse = 1.0f / (float) s;
    float previous = from;

    for (int32_t k = 0; k < count; ++k)
    {
        // Kernel-rate sample r of base-rate sample k lies (s - 1 - r) / s of a base-rate step
        // before the amount that sample ends at; the last one takes that amount exactly.
        const float a = amounts[k];
        const float change = a - previous;

        for (int32_t r = 0; r < s; ++r)
        {
            // With s = 2, from 0 and amounts[0] 1, r = 0 gives 0.5 and r = 1 gives 1.
            const float at = a - change * ((float) (s - 1 - r) * inverse);
            driveStorage[k * s + r] = driveFor (at);
            mixStorage[k * s + r] = mixFor (at);
        }

        // Scale gets one value per base-rate sample, at that sample's end amount. driveStorage and
        // mixStorage need count x s entries, and scaleStorage needs count entries.
        scaleStorage[k] = scaleFor (a);
        previous = a;
    }

    driveCurve = driveStorage;
    mixCurve = mixStorage;
    scaleCurve = scaleStorage;
}

double IronKernel::feedbackSample (IronKernelState& state, float g, int32_t k) const noexcept
{
    const auto bias = constants[5];
    const auto tanhScale = constants[6];
    const auto gain = constants[7];
    const auto smoothing = (float) coefficients.ironSmoothing;

    // v is zero when feedback x gain + g is zero, because plainTanhBias is the tanh at the bias
    // alone. Dividing by tanhScale makes v's slope there equal to 1 - tanh^2 at the bias.
    const auto v = (std::tanh (tanhScale * (state.plainFeedback[k] * gain + g + bias)) - plainTanhBias) / tanhScale;
    // The new feedback value blends v with the previous feedback, which v itself was computed
    // from, so feedback acts one sample late.
    state.plainFeedback[k] = state.plainFeedback[k] * smoothing + (1.0f - smoothing) * v;

    const auto e = dcTrackerCoefficient;
    // A one-pole track of v's mean, kept in double, is subtracted from v so that the output
    // carries no steady offset.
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
            const auto g = (float) y * (driveCurve != nullptr ? driveCurve[i] : drive);
            const auto z = s.postShelf[k].process (feedbackSample (s, g, k));
            const auto m = mixCurve != nullptr ? mixCurve[i] : mix;
            // m = 0 returns the dry input and m = 1 returns only the processed sample.
            channels[k][i] = (1.0f - m) * x + m * (float) z;
        }
    }
}

void IronKernel::process (IronKernelState& state, int32_t variantNumber, float* const* channels,
                          int32_t numChannels, int32_t numSamples) const noexcept
{
    // Channels past the second are left untouched; with no channels or no samples the call returns
    // at once.
    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    // A kernel at rest given digital silence stays at rest and gives silence: one sample runs
    // (it primes the anti-aliasing records as a full run would) and the rest is left as it is.
    // A tail in silence comes to rest once every state has decayed below 1e-20 (about a second
    // after programme).
    const bool silent = isSilent (channels, nc, numSamples);
    const bool atRest = state.filtersAtRest && state.historyAtRest;
    // Settling is checked only for a silent block on a kernel not already at rest; the two resets
    // then set both rest flags.
    if (silent && ! atRest && isSettled (state, settledLevel))
    {
        resetFilters (state);
        resetState (state);
    }

    if (state.filtersAtRest && state.historyAtRest)
    {
        if (silent)
        {
            run (state, variantNumber, channels, nc, 1);
            return;
        }

        // Sound clears both flags, so a later silent block must pass isSettled before it can be
        // cut short.
        state.filtersAtRest = state.historyAtRest = false;
    }

    run (state, variantNumber, channels, nc, numSamples);
}

void IronKernel::run (IronKernelState& state, int32_t variantNumber, float* const* channels,
                      int32_t nc, int32_t numSamples) const noexcept
{
    const bool stereo = nc == 2;
    // The AVX2 loops run only when designToneFilters chose that path; otherwise the SSE2 loops
    // run.
    const bool wide = simdPath == SimdPath::avx2;

    switch (variantNumber)
    {
        case 0: stereo ? processPlain<2> (state, channels, numSamples) : processPlain<1> (state, channels, numSamples); break;
        case 2: wide ? processAdaa<SimdPath::avx2> (state, channels, stereo, numSamples)
                     : processAdaa<SimdPath::sse2> (state, channels, stereo, numSamples); break;
        case 5: wide ? processSplit<5, SimdPath::avx2> (state, channels, stereo, numSamples)
                     : processSplit<5, SimdPath::sse2> (state, channels, stereo, numSamples); break;
        case 8: wide ? processSplit<8, SimdPath::avx2> (state, channels, stereo, numSamples)
                     : processSplit<8, SimdPath::sse2> (state, channels, stereo, numSamples); break;
        case 9: wide ? processSplit<9, SimdPath::avx2> (state, channels, stereo, numSamples)
                     : processSplit<9, SimdPath::sse2> (state, channels, stereo, numSamples); break;
        // Any other variant number processes nothing and leaves the channels as they came in.
        default: break;
    }
}


void IronKernel::finish (IronKernelState& s, float* const* channels, int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    // Dispatches on the same path as run, treating the block as stereo only when two channels are
    // present.
    if (simdPath == SimdPath::avx2)
        finishLanes<SimdPath::avx2> (s, channels, nc == 2, numSamples);
    else
        finishLanes<SimdPath::sse2> (s, channels, nc == 2, numSamples);
}

// Explicit instantiations of the SSE2 loops, the counterparts of the AVX2 ones declared extern
// above.
template void IronKernel::processAdaa<SimdPath::sse2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<5, SimdPath::sse2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<8, SimdPath::sse2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::processSplit<9, SimdPath::sse2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
template void IronKernel::finishLanes<SimdPath::sse2> (IronKernelState&, float* const*, bool, int32_t) const noexcept;
