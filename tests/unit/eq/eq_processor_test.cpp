// The equaliser measured through the whole processor, with the analog channel's tolerance factors
// in force ("tmtChannel" 1 unless a test picks another).

#include "eq_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace EqTest;

namespace
{
// Frequency of the largest response within a quarter octave of `around`, 1/384 octave apart.
std::pair<double, double> peakNear (const EqMeasurement& m, double around)
{
    double bestHz = around, bestDb = -1e9;
    for (int i = -96; i <= 96; ++i)
    {
        const double hz = around * std::exp2 (i / 384.0);
        const double db = m.db (hz);
        if (db > bestDb)
        {
            bestDb = db;
            bestHz = hz;
        }
    }
    return { bestHz, bestDb };
}

// Channel 1 (the default) and the channel whose factors for the band slot deviate most.
std::vector<int> channelsFor (int slot)
{
    int strongest = 1;
    float best = 0.0f;
    for (int ch = 1; ch <= 72; ++ch)
    {
        const auto t = makeChannelTolerance (ch);
        const float deviation = std::abs (t.freqFactor[slot] - 1.0f) * std::abs (t.gainFactor[slot] - 1.0f);
        if (deviation > best)
        {
            best = deviation;
            strongest = ch;
        }
    }
    return { 1, strongest };
}
} // namespace

TEST (EqThroughProcessor, MidBandPeaksAtTheChannelsFrequencyWithTheChannelsGain)
{
    for (int channel : channelsFor (1))
    {
        const auto tolerance = makeChannelTolerance (channel);

        for (double fs : { 44100.0, 48000.0 })
            for (float hz : { 220.0f, 1241.0f, 7000.0f })
            {
                SCOPED_TRACE (testing::Message() << "channel " << channel << ", " << fs << " Hz, MF at " << hz << " Hz");
                const auto m = measureThroughProcessor (fs, { { "tmtChannel", (float) channel }, { "mfGain", 12.0f },
                                                              { "mfFreq", hz } });
                const double expectedHz = hz * tolerance.freqFactor[1];
                const auto [peakHz, peakDb] = peakNear (m, expectedHz);

                EXPECT_NEAR (peakHz / expectedHz, 1.0, 0.005);
                EXPECT_NEAR (peakDb, 12.0 * tolerance.gainFactor[1], 0.15);
            }
    }
}

TEST (EqThroughProcessor, ShelvesReachHalfTheirGainAtTheChannelsNominalFrequency)
{
    for (double fs : { 44100.0, 48000.0 })
        for (float gain : { 12.0f, -12.0f })
        {
            // LF at 60 Hz: half its gain at 60 Hz.
            for (int channel : channelsFor (0))
            {
                SCOPED_TRACE (testing::Message() << "LF, channel " << channel << ", " << fs << " Hz, " << gain << " dB");
                const auto t = makeChannelTolerance (channel);
                const auto lf = measureThroughProcessor (fs, { { "tmtChannel", (float) channel }, { "lfGain", gain } });
                EXPECT_NEAR (lf.db (60.0 * t.freqFactor[0]), 0.5 * gain * t.gainFactor[0], 0.15);
            }

            // HF at 8 kHz: half its gain at 8 kHz.
            for (int channel : channelsFor (3))
            {
                SCOPED_TRACE (testing::Message() << "HF, channel " << channel << ", " << fs << " Hz, " << gain << " dB");
                const auto t = makeChannelTolerance (channel);
                const auto hf = measureThroughProcessor (fs, { { "tmtChannel", (float) channel }, { "hfGain", gain } });
                EXPECT_NEAR (hf.db (8000.0 * t.freqFactor[3]), 0.5 * gain * t.gainFactor[3], 0.15);
            }
        }
}

// At 48 kHz the 16 kHz shelf is two sections only, yet it follows its analog prototype right up to
// 20 kHz instead of cramping toward the Nyquist frequency.
TEST (EqThroughProcessor, HighShelfAt16kHzFollowsItsPrototypeAt20kHz)
{
    const auto tolerance = makeChannelTolerance (1);

    for (float gain : { 12.0f, -12.0f, 5.0f })
    {
        SCOPED_TRACE (gain);
        const auto hf = measureThroughProcessor (48000.0, { { "hfGain", gain }, { "hfFreqHi", 1.0f } });
        const auto proto = BandPrototype::highBand (1, gain * tolerance.gainFactor[3]);

        for (double hz : { 10000.0, 16000.0, 18000.0, 20000.0 })
            EXPECT_NEAR (hf.db (hz), BandPrototype::responseDb (proto, hz / tolerance.freqFactor[3]), 0.25) << hz << " Hz";
    }
}

TEST (EqThroughProcessor, ShelvesLeaveTheOtherBandsAlone)
{
    for (float gain : { 12.0f, -12.0f })
    {
        const auto lf = measureThroughProcessor (44100.0, { { "lfGain", gain } });
        EXPECT_LT (std::abs (lf.db (5000.0)), 0.1);

        const auto hf = measureThroughProcessor (44100.0, { { "hfGain", gain } });
        EXPECT_LT (std::abs (hf.db (100.0)), 0.1);
    }
}

TEST (EqThroughProcessor, AllGainsAtZeroEqualsTheEqualiserOffAtEveryRate)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (double fs : sampleRateClasses)
    {
        std::vector<float> input ((size_t) (0.2 * fs));
        for (auto& x : input)
            x = noise (random);

        std::vector<float> outputs[2];
        for (int eqOn = 0; eqOn < 2; ++eqOn)
        {
            ProcessorRig rig { bloomOut };
            rig.set ("eqOn", (float) eqOn);
            rig.set ("lfFreqHi", 1.0f);
            rig.set ("mfFreq", 3300.0f);
            rig.prepare (fs);
            outputs[eqOn] = rig.run (input);
        }

        float worst = 0.0f;
        for (size_t i = 0; i < input.size(); ++i)
            worst = std::max (worst, std::abs (outputs[1][i] - outputs[0][i]));
        EXPECT_LE (worst, 1e-6f) << fs << " Hz";
    }
}

// A gain step reaches the signal through the 5 ms coefficient glide: no jump at the block
// boundary, roughly two thirds of the way after 5 ms (the coefficients have then travelled
// 1 - 1/e of theirs), all of it soon after.
TEST (EqThroughProcessor, GainStepGlidesWithoutAClick)
{
    constexpr double fs = 48000.0;
    constexpr double hz = 1000.0;
    constexpr float amplitude = 0.05f;
    const auto tolerance = makeChannelTolerance (1);

    ProcessorRig rig { bloomOut };
    rig.set ("mfFreq", (float) hz);
    rig.prepare (fs, 480);

    // One sine period is exactly 48 samples; the step lands at a block boundary.
    std::vector<float> sine (48 * 200);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * hz * (double) n / fs);

    const auto before = rig.run (sine);
    rig.set ("mfGain", 12.0f);
    const auto after = rig.run (sine);

    // Peak level of each period after the step, relative to the level before it.
    double reference = 0.0;
    for (size_t n = before.size() - 48; n < before.size(); ++n)
        reference = std::max (reference, (double) std::abs (before[n]));

    auto periodDb = [&] (size_t period)
    {
        double peak = 0.0;
        for (size_t n = 48 * period; n < 48 * (period + 1); ++n)
            peak = std::max (peak, (double) std::abs (after[n]));
        return 20.0 * std::log10 (peak / reference);
    };

    const double target = 12.0 * tolerance.gainFactor[1];
    EXPECT_LT (periodDb (0), 0.25 * target);                // no jump at the step
    EXPECT_GT (periodDb (4), 0.55 * target);                // the period ending 5 ms after it
    EXPECT_LT (periodDb (4), 0.75 * target);
    EXPECT_NEAR (periodDb (100), target, 0.05);             // arrived
    for (size_t period = 1; period < 60; ++period)          // rising smoothly, never overshooting
    {
        EXPECT_GE (periodDb (period), periodDb (period - 1) - 0.01) << period;
        EXPECT_LT (periodDb (period) - periodDb (period - 1), 0.22 * target) << period;
        EXPECT_LT (periodDb (period), target + 0.05) << period;
    }

    // Nothing in the waveform moves much faster than the final sine does.
    const double slewLimit = 1.03 * amplitude * std::pow (10.0, target / 20.0) * 2.0 * 3.14159265358979323846 * hz / fs;
    for (size_t n = 1; n < after.size(); ++n)
        ASSERT_LE (std::abs (after[n] - after[n - 1]), slewLimit) << n;
}
