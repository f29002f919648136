/*
 * Designs the filter chain the signal path would have at 48 kHz from the control values and
 * evaluates its magnitude response in dB. Call update first: it returns false when the inputs
 * equal the last design. Otherwise it clears every flag and designs fifteen band sections from the
 * band lookups and the channel's tolerance factors, plus a high-pass and a low-pass when their
 * frequencies lie inside the limits. responseDb multiplies the magnitudes of the active sections
 * only, so before any design it reads 0 dB.
 */
#include "widgets/meters/EqCurveDesign.h"

#include "engine/ChannelTolerance.h"
#include "engine/eq/BandShape.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int designRateClass = 1; // 48 kHz: three sections per band

// Second-order Butterworth high- or low-pass (the cookbook shapes at Q 0.7071).
BiquadCoefficients designPass (bool highPass, double frequencyHz, double sampleRate) noexcept
{
    // Angle per sample, e.g. 1000 Hz at 48000 Hz gives 0.1309 rad; alpha is sin(w0)/(2Q) with Q at
    // 0.7071.
    const double w0 = twoPi * frequencyHz / sampleRate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / 1.4142;
    const double a0 = 1.0 + alpha;

    BiquadCoefficients c;
    if (highPass)
    {
        // Every coefficient is divided by a0, so the section's leading denominator term is 1.
        c.b0 = (1.0 + cosW) / 2.0 / a0;
        c.b1 = -(1.0 + cosW) / a0;
    }
    else
    {
        c.b0 = (1.0 - cosW) / 2.0 / a0;
        c.b1 = (1.0 - cosW) / a0;
    }
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}
} // namespace

// Exact comparison of all ten fields, so any change to an input causes a full redesign.
bool EqCurveInputs::operator== (const EqCurveInputs& o) const noexcept
{
    return lfGain == o.lfGain && mfFreq == o.mfFreq && mfGain == o.mfGain && hfGain == o.hfGain && hpfFreq == o.hpfFreq
           && lpfFreq == o.lpfFreq && tmtChannel == o.tmtChannel && eqOn == o.eqOn && lfFreqHi == o.lfFreqHi
           && hfFreqHi == o.hfFreqHi;
}

// Evaluates the numerator and denominator polynomials at e^-jw and divides their moduli. At w = 0
// this is (b0+b1+b2)/(1+a1+a2), the DC gain.
double biquadMagnitude (const BiquadCoefficients& c, double w) noexcept
{
    const double cos1 = std::cos (w), sin1 = std::sin (w);
    const double cos2 = std::cos (2.0 * w), sin2 = std::sin (2.0 * w);

    const double denRe = 1.0 + c.a1 * cos1 + c.a2 * cos2;
    const double denIm = c.a1 * sin1 + c.a2 * sin2;
    const double den = std::sqrt (denRe * denRe + denIm * denIm);
    // The negated test also catches NaN, returning unity instead of dividing.
    if (! (den > 0.0))
        return 1.0;

    const double numRe = c.b0 + c.b1 * cos1 + c.b2 * cos2;
    const double numIm = c.b1 * sin1 + c.b2 * sin2;
    return std::sqrt (numRe * numRe + numIm * numIm) / den;
}

// Fills slots 5*band to 5*band+4. Each frequency is scaled by the tolerance and then clamped to 20
// to 20900 Hz; each gain is scaled without a limit.
void EqCurveDesign::designBandSections (int band, const BandShape& shape, const int32_t types[5], float freqFactor,
                                        float gainFactor) noexcept
{
    for (int i = 0; i < 5; ++i)
    {
        const float f = std::clamp (freqFactor * shape.frequencyHz[i], 20.0f, 20900.0f);
        const float g = gainFactor * shape.gainDb[i];
        curveSections[5 * band + i] = designBiquad ((SectionType) types[i], f, shape.q[i], g, designRate);
    }
}

bool EqCurveDesign::update (const EqCurveInputs& in) noexcept
{
    if (curveDesigned && in == curveInputs)
        return false;

    curveInputs = in;
    curveDesigned = true;
    // Cleared first so a filter whose condition fails below stays out of the response.
    curveEqActive = curveHpfOn = curveLpfOn = false;
    curveHpf = curveLpf = BiquadCoefficients { 0.0, 0.0, 0.0, 0.0, 0.0 };
    ++designCount;

    if (in.eqOn)
    {
        // The channel number as the block path converts it.
        const auto t = makeChannelTolerance ((int) std::clamp (in.tmtChannel, -1000.0f, 1000.0f));

        designBandSections (0, lookupBandShape (lowBandView (designRateClass, in.lfFreqHi ? 1 : 0), in.lfGain),
                            lfSectionTypes, t.freqFactor[0], t.gainFactor[0]);
        designBandSections (1, lookupMidBandShape (in.mfFreq, in.mfGain, designRateClass), mfSectionTypes,
                            t.freqFactor[1], t.gainFactor[1]);
        designBandSections (2, lookupBandShape (highBandView (designRateClass, in.hfFreqHi ? 1 : 0), in.hfGain),
                            hfSectionTypes, t.freqFactor[3], t.gainFactor[3]);
        curveEqActive = true;
    }

    // At or below 20.5 Hz the high-pass is left out, which counts as unity.
    if (in.hpfFreq > 20.5f)
    {
        curveHpf = designPass (true, in.hpfFreq, designRate);
        curveHpfOn = true;
    }

    if (in.lpfFreq < 19500.0f)
    {
        curveLpf = designPass (false, in.lpfFreq, designRate);
        curveLpfOn = true;
    }

    return true;
}

float EqCurveDesign::responseDb (float frequencyHz) const noexcept
{
    // Uses the design rate, not the host's, to match the coefficients.
    const double w = twoPi * (double) frequencyHz / designRate;
    double m = 1.0;

    if (curveEqActive)
        for (const auto& section : curveSections)
            m *= biquadMagnitude (section, w);
    if (curveHpfOn)
        m *= biquadMagnitude (curveHpf, w);
    if (curveLpfOn)
        m *= biquadMagnitude (curveLpf, w);

    if (! (m > 0.0))
        return -60.0f;

    // E.g. m = 0.5 gives -6.02 dB; m = 0.0001 would give -80 and is floored to -60.
    return (float) std::max (20.0 * std::log10 (m), -60.0);
}
