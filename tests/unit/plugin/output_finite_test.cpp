// Whatever comes in, nothing infinite or NaN leaves the block path across bypass fades. The dry
// side of the bypass crossfade is the input as it came (only non-finite samples zeroed), up to
// FLT_MAX; the processed side is bounded twice upstream, at +80 dBFS where the chain starts and
// again where Bloom starts, so the fade never mixes two huge signals and cannot overflow. What
// this test guards is that sum of defences (it fails only when both bounds and the scrub after
// the crossfade are gone together), and that the crossfade and the dry path carry FLT_MAX-sized
// input without leaving the float range.
#include "tests/support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
// Noise of amplitude 1 with about one sample in a hundred at plus or minus FLT_MAX.
void fillHostileNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float x = random.nextFloat() * 2.0f - 1.0f;

            if (random.nextInt (100) == 0)
                x = random.nextBool() ? FLT_MAX : -FLT_MAX;

            buffer.setSample (ch, i, x);
        }
    }
}

int countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
    return count;
}
} // namespace

TEST (OutputFinite, BypassCrossfadeOfNearFloatMaxSignals)
{
    // The low-pass and the width push the processed signal away from the dry one, so without the
    // bounds the fade would mix two different huge values; every seed switches bypass on, off and
    // on again.
    constexpr int block = 441;
    const int fadeBlocks = (int) std::ceil (0.015 * 192000.0 / block) + 1;

    for (int seed = 0; seed < 12; ++seed)
    {
        ProcessorRig rig ({ { "lpfFreq", 3670.0f }, { "stWidth", 155.0f } });
        rig.prepare (192000.0, block);
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, block);
        int nonFinite = 0;

        for (const float bypass : { 1.0f, 0.0f, 1.0f })
        {
            rig.set ("bypass", bypass);

            for (int b = 0; b < fadeBlocks; ++b)
            {
                fillHostileNoise (buffer, random);
                rig.process (buffer);
                nonFinite += countNonFinite (buffer);
            }
        }

        EXPECT_EQ (nonFinite, 0) << "seed " << seed;
    }
}
