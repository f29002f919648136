#include "engine/ConsoleCompressor.h"
#include "engine/ConstantTables.h"
#include "tests/support/ReferenceCompare.h"
#include "tests/support/ReferenceValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
namespace ref = ReferenceValues::compressor;

TEST (CompressorReference, ConstantsAreThoseTheReferenceWasComputedWith)
{
    float constants[3] {};
    loadConstantTable (ConstantTable::compressor, constants, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (constants[i], ref::constants[i]) << i;
}

// A constant input in peak detection settles to the soft-knee curve: below, inside and above the
// knee. The detector and gain run in single precision with a fast exponential (measured: 2.4e-4 dB
// from the curve); 0.002 dB bounds that, while a wrong knee width, ratio or threshold is off by
// 0.1 dB or more at these levels.
TEST (CompressorReference, StaticCurveFollowsTheSoftKnee)
{
    std::vector<double> reductionDb;

    for (auto levelDb : ref::staticLevelsDb)
    {
        ConsoleCompressor c;
        c.prepare (48000.0);
        c.thresholdDb = ref::staticThresholdDb;
        c.slope = 0.5f;
        c.peakDetect = true;
        c.updateTimeConstants();
        c.updateBlockCoefficients();

        const auto level = (float) std::pow (10.0, levelDb / 20.0);
        juce::AudioBuffer<float> buffer (1, 48000);
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            buffer.setSample (0, s, level);

        juce::dsp::AudioBlock<float> block (buffer);
        c.process (block, nullptr);
        reductionDb.push_back (-20.0 * std::log10 ((double) buffer.getSample (0, 47999) / level));
    }

    expectMatchesReference ("staticCurveDb", reductionDb, ref::staticGainReductionDb, reductionDb.size(), 0.002);
}

struct BlockCase
{
    const char* name;
    double rate;
    float thresholdDb, thresholdOffsetDb, timeFactor, releaseMs, makeupGain, scHpfHz;
    bool peakDetect, feedback, link, autoRelease;
    const double* left;
    const double* right;
    const double* meters;
};

#define MERIDAN_COMPRESSOR_CASE(ns)                                                                                    \
    BlockCase { #ns, ref::ns::rate, ref::ns::thresholdDb, ref::ns::thresholdOffsetDb, ref::ns::timeFactor,               \
                ref::ns::releaseMs, ref::ns::makeupGain, ref::ns::scHpfHz, ref::ns::peakDetect, ref::ns::feedback,      \
                ref::ns::link, ref::ns::autoRelease, ref::ns::outputLeft, ref::ns::outputRight, ref::ns::meters }

// One stereo block sequence per detector setting: RMS, linked, feed-forward with the side-chain
// high-pass; and peak, unlinked, feedback with the automatic release, tolerance offsets and a
// side-chain frequency of exactly 10 Hz (filter out). The input steps down by 14 dB half way, so
// attack, release and the meters all enter.
//
// Tolerance: the engine's envelopes are single-precision one-poles with time constants of
// hundreds of samples, so their rounding grows to a few 1e-6 of the level (measured: 4e-6 of the
// sample, 3.5e-5 dB). 2e-5 of the sample (1.7e-4 dB) plus 1e-7 absolute bounds that and is far
// below what a wrong coefficient, knee or link produces (1e-3 of the sample and more). The
// meters, block maxima smoothed in dB, agree within 1e-5 dB; they are held to 2e-4 dB.
TEST (CompressorReference, BlocksMatchAnIndependentEvaluation)
{
    const BlockCase cases[] = { MERIDAN_COMPRESSOR_CASE (rmsLinkedFeedForward),
                                MERIDAN_COMPRESSOR_CASE (peakUnlinkedFeedbackAuto) };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        ConsoleCompressor c;
        c.prepare (k.rate);
        c.thresholdDb = k.thresholdDb;
        c.thresholdOffsetDb = k.thresholdOffsetDb;
        c.timeFactor = k.timeFactor;
        c.releaseMs = k.releaseMs;
        c.makeupGain = k.makeupGain;
        c.scHpfHz = k.scHpfHz;
        c.peakDetect = k.peakDetect;
        c.feedback = k.feedback;
        c.link = k.link;
        c.autoRelease = k.autoRelease;
        c.slope = 0.5f;
        c.updateTimeConstants();
        c.updateBlockCoefficients();
        EXPECT_EQ (c.scHpfOn, k.scHpfHz > 10.0f);

        juce::AudioBuffer<float> buffer (2, ref::length);
        for (int s = 0; s < ref::length; ++s)
        {
            buffer.setSample (0, s, ref::inputLeft[s]);
            buffer.setSample (1, s, ref::inputRight[s]);
        }

        juce::dsp::AudioBlock<float> all (buffer);
        for (int start = 0; start < ref::length; start += ref::blockSize)
            c.process (all.getSubBlock ((size_t) start, (size_t) ref::blockSize), nullptr);

        const auto count = (size_t) (ref::length / ref::stride);
        expectMatchesReference (std::string (k.name) + "_left", buffer.getReadPointer (0), k.left, count, 1e-7, 2e-5,
                                (size_t) ref::stride);
        expectMatchesReference (std::string (k.name) + "_right", buffer.getReadPointer (1), k.right, count, 1e-7, 2e-5,
                                (size_t) ref::stride);

        const float meters[3] = { c.grMeterDb, c.grMeterLeftDb, c.grMeterRightDb };
        expectMatchesReference (std::string (k.name) + "_meters", meters, k.meters, 3, 2e-4);
    }
}
} // namespace
