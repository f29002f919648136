#include "engine/eq/EqBiquadDesign.h"
#include "engine/eq/ThreeBandEq.h"
#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
namespace ref = ReferenceValues::eq;

// The cookbook designs in double precision against a 40-digit evaluation: both sides round a
// handful of operations, so 1e-13 (relative to 1 + |coefficient|) is rounding only, while any
// slip in a formula (sign, A against sqrt A, Q against slope) changes coefficients at 1e-3 or more.
TEST (EqReference, DesignBiquadMatchesAnIndependentEvaluation)
{
    std::vector<double> coefficients;
    for (int i = 0; i < ref::designCount; ++i)
    {
        const auto* in = ref::designInputs + 5 * i;
        const auto k = designBiquad ((SectionType) (int) in[0], in[1], in[2], in[3], in[4]);
        coefficients.insert (coefficients.end(), { k.b0, k.b1, k.b2, k.a1, k.a2 });
    }

    expectMatchesReference ("designBiquad", coefficients, ref::designCoefficients, coefficients.size(), 1e-13, 1e-13);
}

BandShape shapeOfBand (int band)
{
    BandShape s {};
    for (int i = 0; i < 5; ++i)
    {
        const auto* section = ref::shapes + 15 * band + 3 * i;
        s.frequencyHz[i] = section[0];
        s.q[i] = section[1];
        s.gainDb[i] = section[2];
    }
    return s;
}

// All three bands at 44.1 kHz (five sections each) with tolerance factors, from an impulse: the
// first samples against the reference chain (float between sections on both sides, so 1e-6 of the
// 0.5 impulse is rounding), and the cascade's magnitude at twelve frequencies from a long impulse
// response, within 0.001 dB (the response of a wrong clamp, factor or section type is off by
// tenths of a decibel or more at these points).
TEST (EqReference, ThreeBandsMatchAnIndependentEvaluation)
{
    static constexpr int32_t types[3][5] = { { 0, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1 }, { 2, 1, 1, 1, 1 } };
    constexpr int length = 1 << 16;

    ThreeBandEq eq;
    eq.prepare (ref::rate, 0, 1);
    for (int band = 0; band < 3; ++band)
        eq.setBandSections (band, shapeOfBand (band), types[band], ref::freqFactors[band], ref::gainFactors[band]);
    ASSERT_EQ (eq.getActiveCount(), 15u);

    std::vector<float> signal ((size_t) length, 0.0f);
    signal[0] = 0.5f;
    float* channels[1] = { signal.data() };
    eq.process (true, juce::dsp::AudioBlock<float> (channels, 1, (size_t) length));

    expectMatchesReference ("impulseResponse", signal, ref::impulseResponse, std::size (ref::impulseResponse), 1e-6);

    std::vector<double> responseDb;
    for (auto hz : ref::responseHz)
    {
        std::complex<double> sum;
        const auto w = -2.0 * juce::MathConstants<double>::pi * hz / ref::rate;
        for (int n = 0; n < length; ++n)
            sum += (double) signal[(size_t) n] * std::polar (1.0, w * n);
        responseDb.push_back (20.0 * std::log10 (std::abs (sum) / 0.5));
    }
    expectMatchesReference ("responseDb", responseDb, ref::responseDb, responseDb.size(), 1e-3);
}

} // namespace
