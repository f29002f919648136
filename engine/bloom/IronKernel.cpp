#include "engine/bloom/IronKernel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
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

template <int NC>
void IronKernel::processAdaa (IronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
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
void IronKernel::processSplit (IronKernelState& s, float* const* channels, int32_t numSamples) const noexcept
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
        case 2: stereo ? processAdaa<2> (state, channels, numSamples) : processAdaa<1> (state, channels, numSamples); break;
        case 5: stereo ? processSplit<2, 5> (state, channels, numSamples) : processSplit<1, 5> (state, channels, numSamples); break;
        case 8: stereo ? processSplit<2, 8> (state, channels, numSamples) : processSplit<1, 8> (state, channels, numSamples); break;
        case 9: stereo ? processSplit<2, 9> (state, channels, numSamples) : processSplit<1, 9> (state, channels, numSamples); break;
        default: break;
    }
}

void IronKernel::finish (IronKernelState& s, float* const* channels, int32_t numChannels, int32_t numSamples) const noexcept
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
