#pragma once

// The Iron kernel as first written: one sample at a time, one channel after the other, every
// half-band filter and delay a ring, the saturator's antiderivative divided by the step after
// it is evaluated. Kept as the reference the optimised kernel is proven against (same
// arithmetic, no shortcuts). It is built from the engine's one-sample pieces (the half-band
// filter, the delay, the log-cosh table, the scalar saturator), which the optimised kernel does
// not run on its path, so the comparison still checks the fast code against other code.

#include "engine/bloom/HalfBandFir.h"
#include "engine/bloom/IronKernelState.h"
#include "engine/bloom/IronSaturator.h"
#include "engine/bloom/LogCosh.h"
#include "engine/bloom/SampleDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace referenceIron
{
// Everything one engine instance's Iron kernel keeps between samples.
struct ReferenceIronKernelState
{
    int32_t mode = 0; // 1 Air, 2 Body

    float plainFeedback[2] {};
    double plainDcTrack[2] {};
    double dcBlockIn[2] {}, dcBlockOut[2] {};
    IronBiquad preShelf[2], postShelf[2];
    IronBiquad lowTone[2], highTone[2];
    double adaaFeedback[2] {}, adaaDcTrack[2] {};
    IronLinearRecord baseLinear[2], linear2x[2], linear4x[2];
    double adaaLastInput[2] {}, adaaLastAntiderivative[2] {};
    bool adaaPrimed[2] {};
    IronAdaaRecord adaa2x[2], adaa4x[2];
    HalfBandFir fir31[2], fir27[2];
    SampleDelay delayDrive22[2], delayDry22[2];
    SampleDelay delayResidual14[2];
    SampleDelay delayResidual2[2];
    HalfBandFir fir15[2];
    SampleDelay delayDrive8[2], delayDry8[2];
    SampleDelay delayResidual2b[2];

    // Designs the half-band filters and sizes every delay (allocates).
    void prepare();
};

inline void ReferenceIronKernelState::prepare()
{
    // The saturator's log-cosh table is built here, off the audio thread, the first time.
    (void) LogCoshTable::get();

    // The 4x inner filter's delays: its half length 7 rounded up to a multiple of 4, and what
    // the residual needs on top of the filter pair to match it at twice the rate.
    constexpr int32_t taps15 = 15;
    constexpr int32_t innerDelay4x = ((taps15 - 1) / 2 + 3) / 4 * 4;

    for (int k = 0; k < 2; ++k)
    {
        designKaiserFir (fir31[k], 31, 10.0);
        designKaiserFir (fir27[k], 27, 9.75);
        delayDrive22[k].prepare (22);
        delayDry22[k].prepare (22);
        delayResidual14[k].prepare (14);
        delayResidual2[k].prepare (2);
        designKaiserFir (fir15[k], taps15, 8.25);
        delayDrive8[k].prepare (innerDelay4x);
        delayDry8[k].prepare (innerDelay4x);
        delayResidual2b[k].prepare (2 * innerDelay4x - taps15 + 1);
    }
}

// The Iron saturation kernel: a biased tanh with feedback of its own smoothed output, between
// an emphasis shelf and the matching de-emphasis shelf, blended with the dry signal; then, at
// the base rate, two tone shelves, an 8 Hz DC blocker and an output scale.
//
// The kernel runs in one of five variants chosen by the oversampling factor and the voicing:
//   0  factor 1x: per sample, single precision;
//   2  factor 8x: first-order antiderivative anti-aliasing;
//   5  factor 2x Body: the residual at twice the kernel rate through 31-tap half-bands;
//   8  factor 2x Air: the residual at four times the kernel rate (31 then 27 taps);
//   9  factor 4x: the residual at twice the kernel rate through 15-tap half-bands.
// Variants 5, 8 and 9 run the linear part at the kernel rate on a delayed copy and carry their
// inner latency: 22 kernel-rate samples at 2x, 8 at 4x.
//
// This object holds what is shared by both engine instances (coefficients, constants, the
// block's drive, mix and scale); each instance's history is an ReferenceIronKernelState.
class ReferenceIronKernel
{
public:
    IronCoefficients coefficients;

    // The 20 engine constants E0 .. E19.
    float constants[20] {};

    // The kernel rate's 20 Hz tracker coefficient (single precision) and the base rate's 8 Hz
    // DC blocker pole.
    double dcTrackerCoefficient = 0.0;
    double dcCoefficient = 0.999;

    // tanh (E6 E5) in single precision, for the 1x variant.
    float plainTanhBias = 0.0f;

    // The block's settings from the ramped amount.
    float drive = 1.0f;
    float scale = 1.0f;
    float mix = 0.0f;

    // The feedback smoothing was voiced per sample at this kernel rate; other rates use the
    // power of it that keeps the same time constant.
    static constexpr double smoothingReferenceRate = 96000.0;

    // Shelf frequencies stay below this fraction of the rate they are designed at.
    static constexpr double maxShelfFraction = 0.45;

    void setConstants (const float* values) noexcept;

    // 0, 2, 5, 8 or 9 for factor index 0..3 and mode 1 (Air) or 2 (Body).
    static int32_t variant (int32_t factorIndex, int32_t mode) noexcept;

    // Fills the coefficient block and the tracker coefficient for a kernel rate.
    void updateCoefficients (double kernelRate) noexcept;

    // The emphasis shelves of `state` at the kernel rate; states stay.
    void updateShelves (ReferenceIronKernelState& state, double kernelRate) const noexcept;

    // The base-rate tone shelves and the DC blocker pole.
    void designToneFilters (ReferenceIronKernelState& state, double baseRate) noexcept;

    // Feedback, trackers, DC blocker and every shelf state.
    static void resetFilters (ReferenceIronKernelState& state) noexcept;

    // Anti-aliasing records, linear models, half-band histories and delays.
    static void resetState (ReferenceIronKernelState& state) noexcept;

    // Drive, output scale and mix for a block from the ramped amount 0..1.
    void beginBlock (float amount) noexcept;

    // Processes channels 0 and 1 (at most `numChannels`) in place at the kernel rate.
    void process (ReferenceIronKernelState& state, int32_t variantNumber, float* const* channels,
                  int32_t numChannels, int32_t numSamples) const noexcept;

    // Tone shelves, DC blocker and output scale at the base rate.
    void finish (ReferenceIronKernelState& state, float* const* channels, int32_t numChannels,
                 int32_t numSamples) const noexcept;

    // Variant 0's saturator with its feedback and DC tracker, one sample of channel k.
    double feedbackSample (ReferenceIronKernelState& state, float g, int32_t k) const noexcept;

private:
    template <int NC> void processPlain (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
    template <int NC> void processAdaa (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
    template <int NC, int Variant> void processSplit (ReferenceIronKernelState&, float* const*, int32_t) const noexcept;
};

namespace kernelDetail
{
// Both channels' antiderivatives side by side, so that their evaluations overlap.
template <int NC>
inline void antiderivatives (const IronCoefficients& c, const LogCoshTable& logCosh, const double* u, double* a) noexcept
{
    for (int k = 0; k < NC; ++k)
        a[k] = ironAntiderivative (c, logCosh, u[k]);
}

constexpr double twoPi = 6.28318530717958647692;

float decibelsToShelfGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// The saturator cell at an inner rate for NC channels side by side: the full nonlinear model
// and its linear part, each with feedback and a DC tracker. Returns the DC-free nonlinear
// residual per channel.
template <int NC>
inline void residualCells (const IronCoefficients& c, const LogCoshTable& logCosh, IronAdaaRecord* records,
                           IronLinearRecord* linear, const double* t, double q, double e, double* out) noexcept
{
    double u[NC], a[NC];

    for (int k = 0; k < NC; ++k)
        u[k] = c.ironFeedback * records[k].feedback + t[k];

    antiderivatives<NC> (c, logCosh, u, a);

    for (int k = 0; k < NC; ++k)
    {
        auto& r = records[k];
        auto& lin = linear[k];

        const auto y = c.ironSlope * u[k] + ironAdaaResidual (c, r.lastInput, r.lastAntiderivative, r.primed, u[k], a[k]);
        r.dcTrack = e * r.dcTrack + (1.0 - e) * y;
        r.feedback = q * r.feedback + (1.0 - q) * y;

        const auto l = (lin.feedback * c.ironFeedback + t[k]) * c.ironSlope;
        lin.feedback = (1.0 - q) * l + q * lin.feedback;
        lin.dcTrack = e * lin.dcTrack + (1.0 - e) * l;

        out[k] = (y - r.dcTrack) - (l - lin.dcTrack);
    }
}
} // namespace kernelDetail
using namespace kernelDetail;

inline void ReferenceIronKernel::setConstants (const float* values) noexcept
{
    std::copy (values, values + 20, constants);
}

inline int32_t ReferenceIronKernel::variant (int32_t factorIndex, int32_t mode) noexcept
{
    switch (factorIndex)
    {
        case 0: return 0;
        case 1: return mode == 1 ? 8 : 5;
        case 2: return 9;
        default: return 2;
    }
}

inline void ReferenceIronKernel::updateCoefficients (double kernelRate) noexcept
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

inline void ReferenceIronKernel::updateShelves (ReferenceIronKernelState& state, double kernelRate) const noexcept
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

inline void ReferenceIronKernel::designToneFilters (ReferenceIronKernelState& state, double baseRate) noexcept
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

inline void ReferenceIronKernel::resetFilters (ReferenceIronKernelState& s) noexcept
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

inline void ReferenceIronKernel::resetState (ReferenceIronKernelState& s) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        s.adaaFeedback[k] = s.adaaDcTrack[k] = 0.0;
        s.adaaLastInput[k] = s.adaaLastAntiderivative[k] = 0.0;
        s.adaaPrimed[k] = false;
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

inline void ReferenceIronKernel::beginBlock (float amount) noexcept
{
    const auto a = std::clamp (amount, 0.0f, 1.0f);
    drive = constants[1] * a + constants[0] + 1.0f;
    scale = 1.0f / ((constants[1] * a + constants[0]) * constants[2] + 1.0f);
    mix = a * constants[4] + constants[3];
}

inline double ReferenceIronKernel::feedbackSample (ReferenceIronKernelState& state, float g, int32_t k) const noexcept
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
inline void ReferenceIronKernel::processPlain (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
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

template <int NC>
inline void ReferenceIronKernel::processAdaa (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    const auto& c = coefficients;
    const auto& logCosh = LogCoshTable::get();
    const auto q = c.ironSmoothing;
    const auto e = dcTrackerCoefficient;

    for (int32_t i = 0; i < numSamples; ++i)
    {
        float x[NC];
        double u[NC], a[NC];

        for (int k = 0; k < NC; ++k)
        {
            x[k] = channels[k][i];
            const auto g = (float) s.preShelf[k].process ((double) x[k]) * drive;
            u[k] = (double) g + c.ironFeedback * s.adaaFeedback[k];
        }

        antiderivatives<NC> (c, logCosh, u, a);

        for (int k = 0; k < NC; ++k)
        {
            const auto o = c.ironSlope * u[k]
                         + ironAdaaResidual (c, s.adaaLastInput[k], s.adaaLastAntiderivative[k], s.adaaPrimed[k], u[k], a[k]);
            s.adaaFeedback[k] = (1.0 - q) * o + q * s.adaaFeedback[k];
            s.adaaDcTrack[k] = e * s.adaaDcTrack[k] + (1.0 - e) * o;
            const auto z = s.postShelf[k].process (o - s.adaaDcTrack[k]);
            channels[k][i] = (1.0f - mix) * x[k] + mix * (float) z;
        }
    }
}

template <int NC, int Variant>
inline void ReferenceIronKernel::processSplit (ReferenceIronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
{
    static_assert (Variant == 5 || Variant == 8 || Variant == 9, "split variants only");

    const auto& c = coefficients;
    const auto& logCosh = LogCoshTable::get();
    const auto q = c.ironSmoothing;
    const auto e = dcTrackerCoefficient;
    const auto wet = (double) mix;
    const auto dry = 1.0 - wet;

    HalfBandFir* outer = Variant == 9 ? s.fir15 : s.fir31;
    SampleDelay* driveDelay = Variant == 9 ? s.delayDrive8 : s.delayDrive22;
    SampleDelay* dryDelay = Variant == 9 ? s.delayDry8 : s.delayDry22;
    SampleDelay* residualDelay = Variant == 5 ? s.delayResidual14 : (Variant == 9 ? s.delayResidual2b : s.delayResidual2);

    // One kernel-rate sample's residual pair at twice the rate, through the cells at 2x, or at
    // 4x between the 27-tap half-bands.
    const auto innerResidual = [&] (const double* t, double* n)
    {
        if constexpr (Variant == 8)
        {
            double t0[NC], t1[NC], r0[NC], r1[NC];

            for (int k = 0; k < NC; ++k)
                s.fir27[k].interpolate (t[k], t0[k], t1[k]);

            residualCells<NC> (c, logCosh, s.adaa4x, s.linear4x, t0, c.ironSmoothing4x, c.ironDcCoefficient4x, r0);
            for (int k = 0; k < NC; ++k)
                r0[k] = residualDelay[k].process (r0[k]);

            residualCells<NC> (c, logCosh, s.adaa4x, s.linear4x, t1, c.ironSmoothing4x, c.ironDcCoefficient4x, r1);
            for (int k = 0; k < NC; ++k)
                r1[k] = residualDelay[k].process (r1[k]);

            for (int k = 0; k < NC; ++k)
                n[k] = s.fir27[k].decimate (r0[k], r1[k]);
        }
        else
        {
            residualCells<NC> (c, logCosh, s.adaa2x, s.linear2x, t, c.ironSmoothing2x, c.ironDcCoefficient2x, n);
            for (int k = 0; k < NC; ++k)
                n[k] = residualDelay[k].process (n[k]);
        }
    };

    for (int32_t i = 0; i < numSamples; ++i)
    {
        double x[NC], v[NC], t0[NC], t1[NC], n0[NC], n1[NC];

        for (int k = 0; k < NC; ++k)
        {
            x[k] = (double) channels[k][i];
            v[k] = (double) ((float) s.preShelf[k].process (x[k]) * drive);
            outer[k].interpolate (v[k], t0[k], t1[k]);
        }

        innerResidual (t0, n0);
        innerResidual (t1, n1);

        for (int k = 0; k < NC; ++k)
        {
            const auto n = outer[k].decimate (n0[k], n1[k]);
            const auto vd = driveDelay[k].process (v[k]);
            const auto xd = dryDelay[k].process (x[k]);

            auto& lin = s.baseLinear[k];
            const auto l = (lin.feedback * c.ironFeedback + vd) * c.ironSlope;
            lin.feedback = (1.0 - q) * l + q * lin.feedback;
            lin.dcTrack = e * lin.dcTrack + (1.0 - e) * l;

            const auto z = s.postShelf[k].process ((l - lin.dcTrack) + n);
            channels[k][i] = (float) (dry * xd + wet * z);
        }
    }
}

inline void ReferenceIronKernel::process (ReferenceIronKernelState& state, int32_t variantNumber, float* const* channels,
                          int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    if (nc <= 0 || numSamples <= 0)
        return;

    const bool stereo = nc == 2;

    switch (variantNumber)
    {
        case 0: stereo ? processPlain<2> (state, channels, numSamples) : processPlain<1> (state, channels, numSamples); break;
        case 2: stereo ? processAdaa<2> (state, channels, numSamples) : processAdaa<1> (state, channels, numSamples); break;
        case 5: stereo ? processSplit<2, 5> (state, channels, numSamples) : processSplit<1, 5> (state, channels, numSamples); break;
        case 8: stereo ? processSplit<2, 8> (state, channels, numSamples) : processSplit<1, 8> (state, channels, numSamples); break;
        case 9: stereo ? processSplit<2, 9> (state, channels, numSamples) : processSplit<1, 9> (state, channels, numSamples); break;
        default: break;
    }
}

inline void ReferenceIronKernel::finish (ReferenceIronKernelState& s, float* const* channels, int32_t numChannels, int32_t numSamples) const noexcept
{
    const auto nc = std::min<int32_t> (numChannels, 2);
    const auto outputScale = (double) scale;

    for (int k = 0; k < nc; ++k)
    {
        auto* data = channels[k];

        for (int32_t i = 0; i < numSamples; ++i)
        {
            const auto y = s.highTone[k].process (s.lowTone[k].process ((double) data[i]));
            const auto d = y - s.dcBlockIn[k] + dcCoefficient * s.dcBlockOut[k];
            s.dcBlockIn[k] = y;
            s.dcBlockOut[k] = d;
            data[i] = (float) (outputScale * d);
        }
    }
}

} // namespace referenceIron

using referenceIron::ReferenceIronKernel;
using referenceIron::ReferenceIronKernelState;
