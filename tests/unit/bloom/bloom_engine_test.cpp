// The Bloom engine's two instances: crossfade length, curve and warm-up, reversal, factor
// changes during a fade, the amount ramp, the residual and channel handling.
#include "tests/unit/bloom/bloom_test_support.h"

#include <gtest/gtest.h>

using namespace BloomTest;

namespace
{
// Choices as {mode, second field, linearPhase}. Air and Body differ only in the first field, and
// Satin and Iron only in the second. off has mode 0, which the residual test expects to add
// nothing.
constexpr Choice satinAir { 1, 1, false };
constexpr Choice satinBody { 2, 1, false };
constexpr Choice ironAir { 1, 0, false };
constexpr Choice off { 0, 1, false };

// Returns a copy of c with linear phase switched on, so that a choice can be paired with its
// linear-phase twin.
Choice linear (Choice c)
{
    c.linearPhase = true;
    return c;
}

// A choice change made when the render reaches sample `at`. render needs these in increasing order
// of `at`, since each one runs from the previous position up to it.
struct Switch
{
    int at;
    Choice to;
};

// Renders `input` starting at `first`, applying each switch at its sample (block edges follow
// the switches so that they land exactly).
juce::AudioBuffer<float> render (double rate, int factor, const juce::AudioBuffer<float>& input, Choice first,
                                 std::vector<Switch> switches, int blockSize = 64)
{
    Rig rig (rate, blockSize, input.getNumChannels(), factor);
    rig.set (first);
    auto out = input;
    int position = 0;

    for (const auto& s : switches)
    {
        // Processes from position up to s.at on the current choice, so the new choice starts
        // exactly at that sample. For example, a switch at 2048 runs samples 0 to 2047 on the
        // first choice.
        rig.run (out, position, s.at - position, blockSize);
        rig.set (s.to);
        position = s.at;
    }

    // The rest of the input after the last switch, or the whole input when there are no switches.
    rig.run (out, position, out.getNumSamples() - position, blockSize);
    return out;
}

// Returns the first sample index at or after `from` where any channel differs between a and b, or
// -1 if none does. b is read with a's sample and channel counts.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int i = from; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;

    return -1;
}

// Expected fade weight after the warm-up: 0 at t = 0, 0.5 at t = 0.5 and 1 at t = 1. t is clamped,
// so points outside the fade get its end weights.
double raisedCosine (double t)
{
    t = std::clamp (t, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t);
}
} // namespace

TEST (BloomCrossfade, LastsThirtyMillisecondsAtTheRate)
{
    struct Case { double rate; int length; };
    // 30 ms at each rate: 0.03 × 44100 = 1323 and 0.03 × 48000 = 1440 samples.
    const Case cases[] = { { 44100.0, 1323 }, { 48000.0, 1440 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Rig rig (c.rate, 64, 2, 1);
        rig.set (ironAir);
        auto buffer = sine (2, 4096, 300.0, c.rate);
        // 256 samples in blocks of 64 on the first choice, so instance 0 holds Iron Air before the
        // switch.
        rig.run (buffer, 0, 256, 64);
        EXPECT_EQ (rig.engine.kernelOf[0], BloomKernel::ironAir);

        rig.set (satinAir);
        int samples = 0;
        // Runs one sample per call so the count of fading samples is exact. The samples == 0 term
        // lets the first pass in before crossfading is checked, and the 4000 bound stops a fade
        // that never ends.
        for (int i = 256; rig.engine.crossfading || samples == 0; ++i, ++samples)
        {
            rig.run (buffer, i, 1, 1);
            if (samples == 0)
                EXPECT_TRUE (rig.engine.crossfading);
            ASSERT_LT (samples, 4000);
        }

        EXPECT_EQ (rig.engine.crossfadeLength, c.length);
        EXPECT_EQ (samples, c.length);
        // After one fade the incoming kernel sits on instance 1, and instance 0 is released to
        // none.
        EXPECT_EQ (rig.engine.activeInstance, 1);
        EXPECT_EQ (rig.engine.kernelOf[1], BloomKernel::satinAir);
        EXPECT_EQ (rig.engine.kernelOf[0], BloomKernel::none);
    }
}

TEST (BloomCrossfade, LinearPhaseIsHeardOnlyOnceItsFiltersHaveFilled)
{
    // At 2x: 19 samples minimum phase, 140 linear. A tone whose half period is the difference of
    // the two delays makes the two instances' outputs nearly opposite, so the weight shows.
    constexpr double rate = 48000.0;
    constexpr int at = 2048;
    // The incoming linear-phase instance is silent for 64 + 2 × 140 = 344 samples at 2x before its
    // weight starts to rise.
    constexpr int warmUp = 64 + 2 * 140;
    // rate / (2 × 121) ≈ 198.3 Hz puts a half period at 121 samples, the difference of the two
    // latencies.
    const auto input = sine (2, 8192, rate / (2.0 * (140 - 19)), rate);

    // The weight is read where both sides are pure delays (mode Off); with kernels running, only
    // the silent warm-up is compared, since a kernel started at the switch has its own history.
    struct Case { Choice from, to; bool weightShows; };
    const Case cases[] = {
        { off, linear (off), true },
        { linear (off), off, true },
        { satinAir, linear (satinAir), false },
        { linear (ironAir), ironAir, false },
        { off, linear (satinBody), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from.linearPhase ? "from linear" : "to linear") + " mode " + juce::String (c.to.mode));
        const auto before = render (rate, 1, input, c.from, {});
        const auto switched = render (rate, 1, input, c.from, { { at, c.to } });

        // The first differing sample is at + warmUp + 1, here 2048 + 344 + 1 = 2393. The weight is
        // still 0 at the warm-up's last sample, since the raised cosine is 0 at t = 0.
        EXPECT_EQ (firstDifference (switched, before), at + warmUp + 1) << "weight 0 through the warm-up and at its end";

        if (! c.weightShows)
            continue;

        const auto after = render (rate, 1, input, c.to, {});
        double worst = 0.0;
        for (int i = at + warmUp; i < at + warmUp + 1440; ++i)
        {
            const double a = before.getSample (0, i), b = after.getSample (0, i);
            // Skips samples where the two steady outputs lie within 0.3 of each other, since
            // dividing by b - a there would magnify rounding.
            if (std::abs (b - a) < 0.3)
                continue;

            // Solves switched = a + g (b - a) for the weight g actually applied. That weight is
            // then compared with the raised cosine at the same point of the 1440-sample fade.
            const double g = (switched.getSample (0, i) - a) / (b - a);
            worst = std::max (worst, std::abs (g - raisedCosine ((i - at - warmUp) / 1440.0)));
        }
        EXPECT_LT (worst, 1e-5) << "raised-cosine weight after the warm-up";

        // From the fade's end on, the switched render must equal the render that started on the
        // new choice.
        EXPECT_EQ (firstDifference (switched, after, at + warmUp + 1440), -1) << "only the new choice after the fade";
    }
}

TEST (BloomCrossfade, ReturningToTheOutgoingChoiceReversesTheFade)
{
    constexpr double rate = 48000.0;
    constexpr int at = 2048;
    const auto input = sine (2, 8192, rate / (2.0 * (140 - 19)), rate);

    struct Case { const char* name; Choice from, to; int back; };
    // Turning points: 200 samples after the switch lies inside the 344-sample warm-up. at + 344 +
    // 700 and at + 344 + 300 fall inside the fade that follows the warm-up.
    const Case cases[] = {
        { "during the warm-up", satinAir, linear (satinAir), at + 200 },
        { "mid-fade from minimum phase", satinAir, linear (satinAir), at + 344 + 700 },
        { "mid-fade from linear phase", linear (ironAir), ironAir, at + 344 + 300 },
        { "mid-fade between kernels", satinAir, satinBody, at + 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto never = render (rate, 1, input, c.from, {});
        const auto other = render (rate, 1, input, c.to, {});
        const auto reversed = render (rate, 1, input, c.from, { { at, c.to }, { c.back, c.from } });

        // Once the reversed fade has run out, the output is the never-switched run's, bit for bit.
        const int lastDifference = [&] {
            int last = -1;
            for (int i = 0; i < never.getNumSamples(); ++i)
                if (never.getSample (0, i) != reversed.getSample (0, i) || never.getSample (1, i) != reversed.getSample (1, i))
                    last = i;
            return last;
        }();
        // The last difference must come before back + 1440, that is, within one fade length of
        // turning back.
        EXPECT_LT (lastDifference, c.back + 1440);

        // No jump where it turns: the weight continues from 1 - g.
        const float limit = 1.1f * std::max (largestStep (never, 0, at, at + 3000), largestStep (other, 0, at, at + 3000));
        EXPECT_LE (largestStep (reversed, 0, at, at + 3000), limit);
    }
}

TEST (BloomCrossfade, OtherChangesWaitAndAFactorChangeEndsTheFade)
{
    constexpr double rate = 48000.0;
    Rig rig (rate, 64, 2, 1);
    auto buffer = sine (2, 16384, 200.0, rate);
    rig.set (satinAir);
    // 640 samples settle Satin Air on one instance before the Satin Body fade begins.
    rig.run (buffer, 0, 640, 64);

    // A third choice during a fade lets the fade run on unchanged.
    rig.set (satinBody);
    rig.run (buffer, 640, 640, 64);
    // Position is recorded mid-fade. The next 64-sample block must advance it by exactly 64,
    // despite the Iron Air request made in between.
    const int position = rig.engine.crossfadePosition;
    rig.set (ironAir);
    rig.run (buffer, 1280, 64, 64);
    EXPECT_TRUE (rig.engine.crossfading);
    EXPECT_EQ (rig.engine.crossfadePosition, position + 64);
    EXPECT_EQ (rig.engine.kernelOf[1], BloomKernel::satinBody);

    // ... and is taken up after it ends.
    rig.run (buffer, 1344, 1440, 64);
    EXPECT_TRUE (rig.engine.crossfading);
    EXPECT_EQ (rig.engine.kernelOf[1 - rig.engine.activeInstance], BloomKernel::ironAir);

    // A factor change ends it at once on the incoming instance, and never fades itself.
    rig.engine.setOversamplingFactor (3);
    rig.set (ironAir);
    EXPECT_FALSE (rig.engine.crossfading);
    EXPECT_EQ (rig.engine.kernelOf[rig.engine.activeInstance], BloomKernel::ironAir);
    EXPECT_EQ (rig.engine.kernelOf[1 - rig.engine.activeInstance], BloomKernel::none);
    EXPECT_EQ (rig.engine.minPhaseLatency, 11);

    // Twenty blocks afterwards confirm that no fade restarts.
    for (int i = 0; i < 20; ++i)
    {
        rig.run (buffer, 2784 + 64 * i, 64, 64);
        ASSERT_FALSE (rig.engine.crossfading);
    }
}

TEST (BloomAmount, RampReachesItsTargetInBlockSteps)
{
    struct Case { double rate; int blockSize; };
    const Case cases[] = { { 48000.0, 32 }, { 48000.0, 64 }, { 44100.0, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.blockSize));
        Rig rig (c.rate, c.blockSize, 2, 1);
        rig.set (satinAir);
        // The amount starts at 0.3 before any setAmount call.
        EXPECT_FLOAT_EQ (rig.engine.amount.getCurrentValue(), 0.3f);

        rig.setAmount (1.0f);
        // The ramp lasts floor(0.02 × rate) samples: 960 at 48 kHz and 882 at 44.1 kHz.
        const int steps = (int) std::floor (0.02 * c.rate);
        auto buffer = sine (2, 4096, 300.0, c.rate);

        for (int done = c.blockSize, k = 0; ; done += c.blockSize, ++k)
        {
            rig.run (buffer, k * c.blockSize, c.blockSize, c.blockSize);
            // blockAmount is the ramp's value at the end of each block. For example, at 48 kHz
            // after 320 samples it is 0.3 + 0.7 × 320 / 960 ≈ 0.533. At 44.1 kHz in blocks of 64,
            // 882 is passed inside the block ending at 896, where it must already be exactly 1.
            const float expected = done >= steps ? 1.0f : 0.3f + 0.7f * (float) done / (float) steps;
            ASSERT_NEAR (rig.engine.blockAmount, expected, 1e-5f) << "after " << done;

            if (done >= steps)
            {
                EXPECT_EQ (rig.engine.blockAmount, 1.0f);
                EXPECT_FALSE (rig.engine.amount.isSmoothing());
                break;
            }
        }
    }
}

TEST (BloomResidual, WhatTheEngineAddedOrZeros)
{
    constexpr double rate = 48000.0;
    const auto input = sine (2, 2048, 3000.0, rate);

    struct Case { const char* name; Choice choice; float amount; int factor; bool zeros; };
    const Case cases[] = {
        { "mode Off", off, 1.0f, 1, true },
        { "mode Off at 1x", off, 1.0f, 0, true },
        { "amount 1e-4", ironAir, 1.0e-4f, 1, true },
        { "amount 1e-4, linear", linear (ironAir), 1.0e-4f, 2, true },
        { "Iron", ironAir, 0.5f, 1, false },
        { "Iron, linear", linear (ironAir), 0.5f, 3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (rate, 256, 2, c.factor);
        rig.set (c.choice);
        rig.setAmount (c.amount);
        // Also sets the current value, so no ramp runs and the whole render is at c.amount.
        rig.engine.amount.setCurrentAndTargetValue (c.amount);

        auto out = input;
        float largest = 0.0f;
        for (int start = 0; start < 2048; start += 256)
        {
            rig.run (out, start, 256, 256);
            ASSERT_EQ (rig.engine.residualCount, 256);

            for (int k = 0; k < 256; ++k)
            {
                const int i = start + k;
                // The dry reference is the mid (mean of both channels) of the input, delayed by
                // the engine's latency. It is zero before the delay has filled.
                const int j = i - rig.engine.latency;
                const float dry = j >= 0 ? 0.5f * (input.getSample (0, j) + input.getSample (1, j)) : 0.0f;
                // The added part is the output mid minus the delayed dry mid. The residual must
                // match it within 1e-6, or be exactly zero for mode Off and for an amount of 1e-4.
                const float added = 0.5f * (out.getSample (0, i) + out.getSample (1, i)) - dry;
                const float r = rig.engine.residual[(size_t) k];
                largest = std::max (largest, std::abs (r));

                if (c.zeros)
                    ASSERT_EQ (r, 0.0f) << i;
                else
                    ASSERT_NEAR (r, added, 1e-6f) << i;
            }
        }

        if (! c.zeros)
            EXPECT_GT (largest, 0.0f) << "the resampling filters alone leave a trace";
    }
}

TEST (BloomChannels, MonoProcessesAndExtraChannelsAreLeftAlone)
{
    constexpr double rate = 48000.0;

    // Mono: one channel delayed by the latency, the residual of that channel alone.
    {
        Rig rig (rate, 128, 1, 1);
        rig.set (off);
        auto buffer = sine (1, 1024, 500.0, rate);
        const auto input = buffer;
        rig.run (buffer, 0, 1024, 128);
        // Mode Off at factor 1 makes the mono output the input delayed by 19 samples, bit for bit,
        // from sample 19 on.
        for (int i = 19; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i - 19));
    }

    // Three channels into a stereo engine, and two into a mono one: the extra ones untouched.
    struct Case { int prepared; int given; };
    // Engines prepared for fewer channels than the buffer holds. The last given channel lies
    // beyond the prepared count and must come out untouched.
    for (const auto& c : { Case { 2, 3 }, Case { 1, 2 } })
    {
        SCOPED_TRACE (juce::String (c.prepared) + " prepared, " + juce::String (c.given) + " given");

        for (bool linearPhase : { false, true })
        {
            Rig rig (rate, 128, c.prepared, 2);
            rig.set (linearPhase ? linear (satinBody) : satinBody);
            auto buffer = sine (c.given, 2048, 500.0, rate);
            const auto input = buffer;
            rig.run (buffer, 0, 1024, 128);
            rig.set (linearPhase ? ironAir : linear (ironAir)); // a fade with both instances running
            rig.run (buffer, 1024, 1024, 128);

            // c.given - 1 is channel 2 of 3 for the stereo engine and channel 1 of 2 for the mono
            // one. It is checked over both the steady part and the fade.
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ (buffer.getSample (c.given - 1, i), input.getSample (c.given - 1, i));

            // Channel 0 must have changed, so an untouched extra channel cannot be explained by
            // the engine doing nothing.
            EXPECT_NE (buffer.getSample (0, 1000), input.getSample (0, 1000));
        }
    }
}

TEST (BloomCrossfade, NoClickWhenSwitching)
{
    constexpr double rate = 48000.0;
    constexpr int at = 4096;

    struct Case { const char* name; Choice from, to; };
    const Case cases[] = {
        { "Off to Air", off, satinAir },
        { "Air to Body", satinAir, satinBody },
        { "Iron to Satin", ironAir, satinAir },
        { "minimum to linear phase", satinAir, linear (satinAir) },
        { "linear to minimum phase", linear (ironAir), ironAir },
    };

    for (double hz : { 100.0, 1000.0 })
    {
        const auto input = sine (2, 12288, hz, rate);

        // Only factors 1 and 3 are checked.
        for (int factor = 1; factor <= 3; factor += 2)
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (hz) + " Hz, factor " + juce::String (factor));
                const auto before = render (rate, factor, input, c.from, {});
                const auto after = render (rate, factor, input, c.to, {});
                const auto switched = render (rate, factor, input, c.from, { { at, c.to } });

                for (int ch = 0; ch < 2; ++ch)
                {
                    // The switched render's largest step over the 4096 samples after the switch
                    // may exceed the larger of the two steady renders' by at most 10%.
                    const float either = std::max (largestStep (before, ch, at, at + 4096), largestStep (after, ch, at, at + 4096));
                    EXPECT_LE (largestStep (switched, ch, at, at + 4096), 1.1f * either);
                }
            }
        }
    }
}

TEST (BloomResidual, SatinGivesItsStageRecordAveragedToTheBaseRate)
{
    constexpr double rate = 48000.0;
    const auto input = sine (2, 1024, 3000.0, rate);

    for (int factor = 0; factor <= 3; ++factor)
    {
        SCOPED_TRACE (factor);
        Rig rig (rate, 256, 2, factor);
        rig.set (satinAir);
        rig.setAmount (0.8f);
        auto out = input;

        for (int start = 0; start < 1024; start += 256)
        {
            rig.run (out, start, 256, 256);
            ASSERT_FALSE (rig.engine.crossfading);
            const auto& stage = rig.engine.stages[rig.engine.activeInstance];
            // s kernel-rate samples per base-rate sample, so each 256-sample block leaves 256 × s
            // values in the active stage's record.
            const int s = 1 << factor;
            ASSERT_EQ (stage.recordCount, 256 * s);

            for (int k = 0; k < 256; ++k)
            {
                float sum = 0.0f;
                for (int j = 0; j < s; ++j)
                    sum += stage.record[(size_t) (k * s + j)];

                // Each residual sample is the mean of its s recorded values. For example, at
                // factor 2 residual[k] is the mean of record[4k] to record[4k + 3].
                ASSERT_FLOAT_EQ (rig.engine.residual[(size_t) k], sum / (float) s) << start + k;
            }
        }
    }
}
