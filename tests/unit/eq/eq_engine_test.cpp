// ThreeBandEq on its own: section arrangement, redesign on change, the coefficient glide, the
// on/off behaviour and channel handling.

#include "eq_test_support.h"

#include "engine/eq/ThreeBandEq.h"

#include <gtest/gtest.h>

#include <random>

using namespace EqTest;

namespace
{
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (random);
    return v;
}

// Processes the channels in place as one block.
void process (ThreeBandEq& eq, bool on, std::vector<std::vector<float>>& channels)
{
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    eq.process (on, juce::dsp::AudioBlock<float> (pointers.data(), pointers.size(), channels[0].size()));
}

BiquadCoefficients coefficientsOf (const double* k) { return { k[0], k[1], k[2], k[3], k[4] }; }

// Response of the MF band (sections 5..9 of channel 0) from the coefficients in use.
double midBandNowDb (const ThreeBandEq& eq, double hz, double fs)
{
    double db = 0.0;
    for (int s = 5; s < 10; ++s)
        db += EqFit::magnitudeDb (coefficientsOf (eq.getSection (s, 0).current), hz, fs);
    return db;
}

EqBandInputs midBoost (float gainDb)
{
    EqBandInputs in;
    in.mfFreqHz = 1000.0f;
    in.mfGainDb = gainDb;
    return in;
}
} // namespace

TEST (ThreeBandEq, RunsThreeSectionsPerBandAt48kHzAndFiveElsewhere)
{
    ThreeBandEq eq;
    EXPECT_EQ (eq.getActiveCount(), 9u); // as constructed: the 48 kHz arrangement

    for (int rc = 0; rc < 6; ++rc)
    {
        eq.prepare (sampleRateClasses[rc], rc, 2);
        const size_t perBand = rc == 1 ? 3 : 5;
        ASSERT_EQ (eq.getActiveCount(), 3 * perBand) << rc;
        for (size_t band = 0; band < 3; ++band)
            for (size_t i = 0; i < perBand; ++i)
                EXPECT_EQ (eq.getActiveSection (band * perBand + i), 5 * band + i) << rc;
    }
}

TEST (ThreeBandEq, RedesignsOnlyWhenAnInputOrAFactorChanged)
{
    ThreeBandEq eq;
    eq.prepare (44100.0, 0, 2);
    EqBandInputs in = midBoost (3.0f);

    eq.updateBands (in);
    EXPECT_EQ (eq.getDesignCount(), 1u);
    for (int i = 0; i < 5; ++i)
        eq.updateBands (in);
    EXPECT_EQ (eq.getDesignCount(), 1u);

    // Each input and each factor, the unused slot 2 included, counts as a change.
    uint64_t expected = 1;
    auto changeAndExpectOneDesign = [&] (auto&& change)
    {
        change();
        eq.updateBands (in);
        eq.updateBands (in);
        EXPECT_EQ (eq.getDesignCount(), ++expected);
    };
    changeAndExpectOneDesign ([&] { in.lfHigh = 1; });
    changeAndExpectOneDesign ([&] { in.lfGainDb = -2.0f; });
    changeAndExpectOneDesign ([&] { in.mfFreqHz = 2000.0f; });
    changeAndExpectOneDesign ([&] { in.mfGainDb = 4.0f; });
    changeAndExpectOneDesign ([&] { in.hfHigh = 1; });
    changeAndExpectOneDesign ([&] { in.hfGainDb = 1.5f; });
    for (int slot = 0; slot < 4; ++slot)
    {
        changeAndExpectOneDesign ([&] { eq.freqFactor[slot] = 1.01f; });
        changeAndExpectOneDesign ([&] { eq.gainFactor[slot] = 0.99f; });
    }

    // Preparing forgets the design (and resets the factors to 1).
    eq.prepare (44100.0, 0, 2);
    eq.updateBands (in);
    EXPECT_EQ (eq.getDesignCount(), ++expected);
    eq.updateBands (in);
    EXPECT_EQ (eq.getDesignCount(), expected);

    // A value that is not a number never equals its cached copy.
    in.lfGainDb = std::numeric_limits<float>::quiet_NaN();
    eq.updateBands (in);
    eq.updateBands (in);
    EXPECT_EQ (eq.getDesignCount(), expected + 2);
}

TEST (ThreeBandEq, FirstDesignTakesEffectAtOnceAndLaterOnesGlideOver5ms)
{
    constexpr double fs = 48000.0;
    ThreeBandEq eq;
    eq.prepare (fs, 1, 2);
    eq.updateBands (midBoost (0.0f));
    for (int s = 0; s < ThreeBandEq::numSections; ++s)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ (eq.getSection (s, 1).current[c], eq.getSection (s, 1).target[c]);

    std::vector<std::vector<float>> block { std::vector<float> (240, 0.0f), std::vector<float> (240, 0.0f) };
    process (eq, true, block);

    eq.updateBands (midBoost (12.0f));
    EXPECT_NEAR (midBandNowDb (eq, 1000.0, fs), 0.0, 1e-9); // nothing moves before the next sample

    std::vector<std::vector<float>> oneMs { std::vector<float> (48, 0.0f), std::vector<float> (48, 0.0f) };
    process (eq, true, oneMs);
    EXPECT_LT (midBandNowDb (eq, 1000.0, fs), 0.3 * 12.0);

    std::vector<std::vector<float>> fourMs { std::vector<float> (192, 0.0f), std::vector<float> (192, 0.0f) };
    process (eq, true, fourMs); // 5 ms: every coefficient has gone 1 - 1/e of its way
    const double after5ms = midBandNowDb (eq, 1000.0, fs);
    EXPECT_GT (after5ms, 0.55 * 12.0);
    EXPECT_LT (after5ms, 0.75 * 12.0);
    const auto& glided = eq.getSection (5, 0);
    ThreeBandEq flat;
    flat.prepare (fs, 1, 2);
    flat.updateBands (midBoost (0.0f));
    for (int c = 0; c < 5; ++c)
    {
        const double from = flat.getSection (5, 0).target[c], to = glided.target[c];
        EXPECT_NEAR (glided.current[c], to + (from - to) * std::exp (-1.0), 1e-9 + 1e-6 * std::abs (to - from)) << c;
    }

    for (int i = 0; i < 10; ++i)
        process (eq, true, block); // 55 ms in all: e^-11 of the way left
    EXPECT_NEAR (midBandNowDb (eq, 1000.0, fs), 12.0, 0.01);
}

TEST (ThreeBandEq, SectionsAreDesignedWithTheFactorsWithinTheFrequencyLimits)
{
    struct Case
    {
        double fs;
        int rateClass;
        float freqFactor;
        float hiLimit;
    };
    const Case cases[] = { { 44100.0, 0, 1.5f, 20900.0f }, { 48000.0, 1, 1.5f, 20900.0f },
                           { 96000.0, 3, 1.5f, 47040.0f }, { 44100.0, 0, 0.3f, 20900.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " x" << c.freqFactor);
        ThreeBandEq eq;
        eq.prepare (c.fs, c.rateClass, 2);
        for (int slot = 0; slot < 4; ++slot)
        {
            eq.freqFactor[slot] = c.freqFactor;
            eq.gainFactor[slot] = 0.9f;
        }

        EqBandInputs in;
        in.lfGainDb = -9.0f;
        in.mfFreqHz = 5000.0f;
        in.mfGainDb = 7.0f;
        in.hfHigh = 1;
        in.hfGainDb = 11.0f;
        eq.updateBands (in);

        const BandShape shapes[3] = { lookupBandShape (lowBandView (c.rateClass, 0), in.lfGainDb),
                                      lookupMidBandShape (in.mfFreqHz, in.mfGainDb, c.rateClass),
                                      lookupBandShape (highBandView (c.rateClass, 1), in.hfGainDb) };
        const int32_t* types[3] = { lfSectionTypes, mfSectionTypes, hfSectionTypes };
        int clamped = 0;

        for (int band = 0; band < 3; ++band)
            for (int i = 0; i < 5; ++i)
            {
                const float wanted = c.freqFactor * shapes[band].frequencyHz[i];
                const float f = std::fmin (std::fmax (wanted, 20.0f), c.hiLimit);
                clamped += f != wanted;
                const auto k = designBiquad ((SectionType) types[band][i], f, shapes[band].q[i],
                                             (double) (0.9f * shapes[band].gainDb[i]), c.fs);
                const double expected[5] = { k.b0, k.b1, k.b2, k.a1, k.a2 };
                for (int ch = 0; ch < 2; ++ch)
                    for (int m = 0; m < 5; ++m)
                        ASSERT_EQ (eq.getSection (5 * band + i, ch).target[m], expected[m]) << band << " " << i;
            }

        // Up to 48 kHz the 1.5x factor pushes the 16 kHz shelf past 20.9 kHz and the 0.3x factor
        // the low shelf below 20 Hz.
        if (c.fs <= 48000.0)
        {
            EXPECT_GT (clamped, 0);
        }
    }
}

TEST (ThreeBandEq, OffLeavesTheBlockAloneAndSwitchingOnStartsClean)
{
    constexpr double fs = 44100.0;
    const auto input = noise (2000, 1);

    ThreeBandEq eq;
    eq.prepare (fs, 0, 2);
    eq.updateBands (midBoost (12.0f));
    std::vector<std::vector<float>> block { input, input };
    process (eq, true, block);
    EXPECT_NE (block[0], input);

    // Off: samples and filter states stay as they are.
    const EqSectionState before = eq.getSection (6, 0);
    block = { input, input };
    process (eq, false, block);
    EXPECT_EQ (block[0], input);
    EXPECT_EQ (block[1], input);
    EXPECT_EQ (eq.getSection (6, 0).s1, before.s1);
    EXPECT_EQ (eq.getSection (6, 0).s2, before.s2);

    // A new design while off, then on again: no stale state and no glide from the old design, so
    // the output equals that of an equaliser prepared afresh with the new design.
    eq.updateBands (midBoost (-6.0f));
    block = { input, input };
    process (eq, true, block);

    ThreeBandEq fresh;
    fresh.prepare (fs, 0, 2);
    fresh.updateBands (midBoost (-6.0f));
    std::vector<std::vector<float>> expected { input, input };
    process (fresh, true, expected);
    EXPECT_EQ (block[0], expected[0]);
    EXPECT_EQ (block[1], expected[1]);
}

TEST (ThreeBandEq, ProcessesOnlyItsPreparedChannels)
{
    const auto input = noise (1024, 2);

    ThreeBandEq mono;
    mono.prepare (48000.0, 1, 1);
    mono.updateBands (midBoost (6.0f));
    std::vector<std::vector<float>> stereoBlock { input, input };
    process (mono, true, stereoBlock);
    EXPECT_NE (stereoBlock[0], input);
    EXPECT_EQ (stereoBlock[1], input);

    ThreeBandEq stereo;
    stereo.prepare (48000.0, 1, 2);
    stereo.updateBands (midBoost (6.0f));
    std::vector<std::vector<float>> monoBlock { input };
    process (stereo, true, monoBlock);
    EXPECT_EQ (monoBlock[0], stereoBlock[0]);

    // More than two channels asked for: two are run.
    ThreeBandEq wide;
    wide.prepare (48000.0, 1, 6);
    wide.updateBands (midBoost (6.0f));
    std::vector<std::vector<float>> threeChannels { input, input, input };
    process (wide, true, threeChannels);
    EXPECT_EQ (threeChannels[0], stereoBlock[0]);
    EXPECT_EQ (threeChannels[1], stereoBlock[0]);
    EXPECT_EQ (threeChannels[2], input);
}

// Preparing with a sample rate of 0 or below (which a host should never do) leaves every section a
// pass-through rather than filling the chain with coefficients that are not numbers.
TEST (ThreeBandEq, NoSampleRatePassesTheSignalThrough)
{
    const auto input = noise (512, 3);

    for (double fs : { 0.0, -44100.0 })
    {
        ThreeBandEq eq;
        eq.prepare (fs, rateClassForSampleRate (fs), 2);
        EqBandInputs in = midBoost (12.0f);
        in.lfGainDb = -12.0f;
        in.hfGainDb = 9.0f;
        eq.updateBands (in);

        std::vector<std::vector<float>> block { input, input };
        process (eq, true, block);
        EXPECT_EQ (block[0], input) << fs;
    }
}
