#include "engine/ConstantTables.h"
#include "engine/bloom/BloomStage.h"
#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace ref = ReferenceValues::satin;

struct Voicing
{
    const char* name;
    int kernel;
    float amount;
    const double* left;
    const double* right;
    const double* record;
    const double* settled;
};

#define MERIDAN_SATIN_CASE(ns)                                                                                         \
    Voicing { #ns, ref::ns::kernel, ref::ns::amount, ref::ns::outputLeft, ref::ns::outputRight, ref::ns::record,         \
              ref::ns::settled }

const Voicing voicings[] = { MERIDAN_SATIN_CASE (air), MERIDAN_SATIN_CASE (body) };

struct SatinStage
{
    explicit SatinStage (const Voicing& v, int length)
    {
        loadStageConstants (stage.constants.data());
        stage.record.assign ((size_t) length, 0.0f);
        stage.prepare (ref::rate);
        stage.updateCoefficients (v.kernel, v.amount);
    }

    BloomStage stage;
};

TEST (SatinReference, ConstantsAreThoseTheReferenceWasComputedWith)
{
    double constants[numStageConstants] {};
    loadStageConstants (constants);
    for (int i = 0; i < numStageConstants; ++i)
        EXPECT_EQ (constants[i], ref::constants[i]) << "c" << i;
}

// One stereo block at 96 kHz from a reset stage, per voicing, against the stage evaluated with 40
// digits. The stage computes in double and rounds each output to float, so the differences are
// float rounding of the output (6e-8 of samples near 1) plus the engine's own double rounding;
// 1e-6 absolute covers that with margin, while a wrong filter design, weight, gain polynomial or
// normaliser changes samples by 1e-4 or more.
TEST (SatinReference, BlocksMatchAnIndependentEvaluation)
{
    for (const auto& v : voicings)
    {
        SCOPED_TRACE (v.name);
        SatinStage s (v, ref::length);

        juce::AudioBuffer<float> buffer (2, ref::length);
        for (int i = 0; i < ref::length; ++i)
        {
            buffer.setSample (0, i, ref::inputLeft[i]);
            buffer.setSample (1, i, ref::inputRight[i]);
        }
        s.stage.process (juce::dsp::AudioBlock<float> (buffer));

        const auto count = (size_t) (ref::length / ref::stride);
        const auto name = std::string (v.name);
        expectMatchesReference (name + "_left", buffer.getReadPointer (0), v.left, count, 1e-6, 0.0, (size_t) ref::stride);
        expectMatchesReference (name + "_right", buffer.getReadPointer (1), v.right, count, 1e-6, 0.0, (size_t) ref::stride);
        expectMatchesReference (name + "_record", s.stage.record.data(), v.record, count, 1e-6, 0.0, (size_t) ref::stride);
    }
}

// A constant input settles to the odd part alone, oddGain x X^3 / (X^2 + floor)^exponent: two
// seconds at 96 kHz take the 5 Hz high-pass and DC blocker down by far more than float resolution,
// so the settled sample is compared at 1e-6 of the level.
TEST (SatinReference, ConstantInputSettlesToTheOddPart)
{
    constexpr int length = 192000;

    for (const auto& v : voicings)
    {
        SCOPED_TRACE (v.name);
        std::vector<float> settled;
        for (auto level : ref::levels)
        {
            SatinStage s (v, 1);
            std::vector<float> signal ((size_t) length, level);
            float* channels[1] = { signal.data() };
            s.stage.process (juce::dsp::AudioBlock<float> (channels, 1, (size_t) length));
            settled.push_back (signal.back());
        }
        expectMatchesReference (std::string (v.name) + "_settled", settled, v.settled, settled.size(), 1e-7, 1e-6);
    }
}
} // namespace
