// The optimised stages against the straightforward implementations they replaced: over a table of
// parameter moves, on noise and sines at 44.1, 48 and 96 kHz, the outputs differ by less than
// -120 dBFS.
#include "engine/CompressorStage.h"
#include "engine/ConsoleCompressor.h"
#include "engine/MeterState.h"
#include "engine/RateClass.h"
#include "engine/TptFilter.h"
#include "engine/eq/ThreeBandEq.h"
#include "tests/support/reference/ReferenceConsoleCompressor.h"
#include "tests/support/reference/ReferenceLookAheadDelay.h"
#include "tests/support/reference/ReferenceThreeBandEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
// A limit of -120 dBFS means a peak sample difference below 1e-6 in linear terms, because 20 *
// log10(1e-6) = -120. The checks use strict less-than, so a difference of exactly that size fails.
constexpr double limitDbfs = -120.0;

enum class Signal { noise, sines };

// The caller owns position and carries it from block to block, so the sines continue without a
// phase jump across block boundaries. The generator advances only for noise; the sine branch never
// draws from it.
void fill (std::vector<float>& left, std::vector<float>& right, Signal signal, double rate, std::mt19937& random,
           long long& position)
{
    // Noise spans ±0.5, so its peaks sit near -6 dBFS.
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (size_t i = 0; i < left.size(); ++i, ++position)
    {
        if (signal == Signal::noise)
        {
            // Each sample draws left before right. The fast and reference paths are fed copies of
            // one buffer, so the draw order only has to be reproducible.
            left[i] = noise (random);
            right[i] = noise (random);
        }
        else
        {
            // Time comes from the absolute sample index. For example, position 48000 at 48 kHz
            // gives t = 1 s.
            const double t = (double) position / rate;
            // Each channel's two amplitudes sum to 0.6 at most. The highest tone, 14 kHz, stays
            // below the 22.05 kHz Nyquist limit of the lowest rate.
            left[i] = (float) (0.4 * std::sin (2.0 * M_PI * 97.0 * t) + 0.2 * std::sin (2.0 * M_PI * 3150.0 * t));
            right[i] = (float) (0.5 * std::sin (2.0 * M_PI * 1210.0 * t + 0.3) + 0.1 * std::sin (2.0 * M_PI * 14000.0 * t));
        }
    }
}

// b must be at least as long as a, since only a's length is walked. Identical buffers return -400
// instead of taking log10(0), and -400 is far below the limit. A worst difference of 1e-7 returns
// -140.
double peakDifferenceDbfs (const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, (double) std::abs (a[i] - b[i]));
    return worst > 0.0 ? 20.0 * std::log10 (worst) : -400.0;
}

// One block's settings of the equaliser.
struct EqMove
{
    // Appears in failure messages and picks out the moves whose bands must settle.
    const char* name;
    // Receives the block index and writes that block's band inputs, the four-entry frequency and
    // gain factor arrays, and the on flag. The arrays passed in are the fast equaliser's own
    // members, so anything a move leaves alone keeps the value fast already holds.
    std::function<void (int block, EqBandInputs&, float freqFactor[4], float gainFactor[4], bool& on)> apply;
};
} // namespace

// Runs 3 rates × 2 signals × 6 moves = 36 independent runs, each with newly built equalisers.
TEST (FastPathEquivalence, EqualiserMatchesTheReferenceThroughEveryKindOfMove)
{
    const std::vector<EqMove> moves {
        { "flat, then settled", [] (int, EqBandInputs&, float*, float*, bool&) {} },
        { "band gains stepping", [] (int b, EqBandInputs& in, float*, float*, bool&)
          {
              // Each gain is a stepped value held for several blocks. LF runs from -6 to +6 dB in
              // 3 dB steps, changing every 7 blocks; block 0 gives -6 and block 14 gives 0. MF
              // runs from -7.5 to +7.5 dB, changing every 5 blocks. HF takes -6, 0 or +6 dB,
              // changing every 11 blocks.
              in.lfGainDb = (float) ((b / 7) % 5 - 2) * 3.0f;
              in.mfGainDb = (float) ((b / 5) % 7 - 3) * 2.5f;
              in.hfGainDb = (float) ((b / 11) % 3 - 1) * 6.0f;
          } },
        { "boost, then back to flat", [] (int b, EqBandInputs& in, float*, float*, bool&)
          {
              // The first 30 blocks are boosted and the remaining 90 are flat. This leaves time
              // for the bands to settle, which the running-count check depends on.
              const float g = b < 30 ? 9.0f : 0.0f;
              in.lfGainDb = g;
              in.mfGainDb = -g;
              in.hfGainDb = g;
          } },
        { "mid frequency sweep", [] (int b, EqBandInputs& in, float*, float*, bool&)
          {
              in.mfGainDb = 6.0f;
              // Sweeps logarithmically from 220 Hz toward 7 kHz over 60 blocks, then wraps. Block
              // 30 gives 220 × (7000/220)^0.5 ≈ 1241 Hz.
              in.mfFreqHz = 220.0f * std::pow (7000.0f / 220.0f, (float) (b % 60) / 60.0f);
          } },
        { "shelf variants and tolerance", [] (int b, EqBandInputs& in, float* ff, float* gf, bool&)
          {
              in.lfGainDb = 4.0f;
              in.hfGainDb = -5.0f;
              // The two shelf switches toggle on different periods, 10 and 13 blocks, so all four
              // combinations occur.
              in.lfHigh = (b / 10) % 2;
              in.hfHigh = (b / 13) % 2;
              // Factor index 0 cycles through 1.00, 1.01 and 1.02, while gain factor index 3
              // alternates between 1.00 and 0.98.
              ff[0] = 1.0f + 0.01f * (float) (b % 3);
              gf[3] = 1.0f - 0.02f * (float) (b % 2);
          } },
        { "switching off and on", [] (int b, EqBandInputs& in, float*, float*, bool& on)
          {
              in.mfGainDb = 8.0f;
              // The equaliser is on for 9 blocks, then off for 9, repeating.
              on = (b / 9) % 2 == 0;
          } },
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto signal : { Signal::noise, Signal::sines })
            for (const auto& move : moves)
            {
                ThreeBandEq fast;
                ReferenceThreeBandEq reference;
                // Both equalisers receive the same rate class and channel count, so any difference
                // comes from the processing alone.
                const int rateClass = rateClassForSampleRate (rate);
                fast.prepare (rate, rateClass, 2);
                reference.prepare (rate, rateClass, 2);

                // A fixed seed makes every run and every failure reproducible.
                std::mt19937 random (7);
                long long position = 0;
                double worst = -400.0;
                // The count starts at the largest possible value, numSections, and tracks the
                // minimum seen across blocks.
                size_t leastRunning = ThreeBandEq::numSections;

                for (int block = 0; block < 120; ++block)
                {
                    // Every fourth block is 61 samples long instead of 256. This odd length leaves
                    // a remainder for any chunked processing.
                    const size_t n = (size_t) (block % 4 == 3 ? 61 : 256);
                    std::vector<float> left (n), right (n);
                    fill (left, right, signal, rate, random, position);
                    // The reference copies are taken before processing because both equalisers
                    // work in place.
                    auto refLeft = left, refRight = right;

                    // Band inputs are rebuilt each block, so a move that does not set a field gets
                    // that field's default.
                    EqBandInputs inputs;
                    bool on = true;
                    // The move writes its factors into fast, and they are then copied to the
                    // reference, so both run with identical factors.
                    move.apply (block, inputs, fast.freqFactor, fast.gainFactor, on);
                    for (int i = 0; i < 4; ++i)
                    {
                        reference.freqFactor[i] = fast.freqFactor[i];
                        reference.gainFactor[i] = fast.gainFactor[i];
                    }

                    // Both sides update their bands in the same order relative to process.
                    fast.updateBands (inputs);
                    reference.updateBands (inputs);

                    float* fastChannels[] { left.data(), right.data() };
                    float* refChannels[] { refLeft.data(), refRight.data() };
                    fast.process (on, juce::dsp::AudioBlock<float> (fastChannels, 2, n));
                    reference.process (on, juce::dsp::AudioBlock<float> (refChannels, 2, n));

                    // Keeps the worst difference over both channels and every block of the run.
                    worst = std::max ({ worst, peakDifferenceDbfs (left, refLeft), peakDifferenceDbfs (right, refRight) });
                    leastRunning = std::min (leastRunning, fast.getRunningCount());
                }

                EXPECT_LT (worst, limitDbfs) << move.name << " at " << rate << " Hz";

                // A band that is flat and settled costs nothing.
                if (std::string (move.name) == "flat, then settled" || std::string (move.name) == "boost, then back to flat")
                {
                    // leastRunning is the minimum over all 120 blocks, so reaching zero in any
                    // single block is enough to pass.
                    EXPECT_EQ (leastRunning, 0u) << move.name << " at " << rate << " Hz";
                }
            }
}

namespace
{
// Settings are rebuilt each block, so a move changes only the fields it assigns and everything
// else keeps these defaults.
struct CompressorSettings
{
    float thresholdDb = -20.0f;
    float releaseMs = 200.0f;
    bool peak = false;
    bool feedback = false;
    bool link = true;
    float scHpfHz = 0.0f;
    float makeupDb = 0.0f;
    float thresholdOffsetDb = 0.3f;
    float timeFactor = 1.04f;
};

// What the block path sets on the kernel each block.
template <typename Compressor>
void applySettings (Compressor& c, const CompressorSettings& s)
{
    // The template makes fast and reference receive the same assignments in the same order. Each
    // update call follows the assignments above it, so it runs with this block's values of those
    // fields.
    c.thresholdOffsetDb = s.thresholdOffsetDb;
    c.timeFactor = s.timeFactor;
    c.feedback = s.feedback;
    c.releaseMs = s.releaseMs;
    // Any release of 500.5 ms or more sets autoRelease. The 560 ms value in the release move turns
    // it on; the 50–210 ms values do not.
    c.autoRelease = s.releaseMs >= 500.5f;
    c.updateTimeConstants();
    c.peakDetect = s.peak;
    c.scHpfHz = s.scHpfHz;
    c.link = s.link;
    // Makeup is converted from dB to a linear gain; for example, 6 dB gives about 1.995.
    c.makeupGain = juce::Decibels::decibelsToGain (s.makeupDb);
    c.thresholdDb = s.thresholdDb;
    // The slope is fixed at 0.5 for every move.
    c.slope = 0.5f;
    c.updateBlockCoefficients();
}

struct CompressorMove
{
    const char* name;
    std::function<void (int block, CompressorSettings&)> apply;
};
} // namespace

// Covers the same 36 combinations of rate, signal and move as the equaliser test, using 100 blocks
// per run.
TEST (FastPathEquivalence, CompressorMatchesTheReferenceThroughEveryKindOfMove)
{
    const std::vector<CompressorMove> moves {
        { "steady RMS, linked", [] (int, CompressorSettings&) {} },
        { "threshold stepping", [] (int b, CompressorSettings& s) { s.thresholdDb = -40.0f + (float) ((b / 4) % 9) * 5.0f; } },
        { "release changes and auto", [] (int b, CompressorSettings& s)
          { s.releaseMs = (b / 6) % 3 == 0 ? 560.0f : 50.0f + 40.0f * (float) ((b / 6) % 5); } },
        { "peak, unlinked, makeup", [] (int, CompressorSettings& s)
          {
              s.peak = true;
              s.link = false;
              s.makeupDb = 6.0f;
          } },
        { "feedback, side-chain filter", [] (int b, CompressorSettings& s)
          {
              s.feedback = true;
              // The side-chain high-pass alternates between 150 Hz and 10 Hz every 10 blocks.
              s.scHpfHz = (b / 10) % 2 == 0 ? 150.0f : 10.0f;
              s.thresholdDb = -30.0f;
          } },
        { "below the knee", [] (int, CompressorSettings& s) { s.thresholdDb = 0.0f; } },
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto signal : { Signal::noise, Signal::sines })
            for (const auto& move : moves)
            {
                ConsoleCompressor fast;
                ReferenceConsoleCompressor reference;
                fast.prepare (rate);
                reference.prepare (rate);

                // Uses its own fixed seed, shared by both compressors through the copied input.
                std::mt19937 random (11);
                long long position = 0;
                double worst = -400.0;
                // Holds the largest gain-reduction meter disagreement in dB, across all three
                // meters.
                float worstGr = 0.0f;

                for (int block = 0; block < 100; ++block)
                {
                    // Every fifth block is 37 samples long instead of 256.
                    const size_t n = (size_t) (block % 5 == 4 ? 37 : 256);
                    std::vector<float> left (n), right (n);
                    fill (left, right, signal, rate, random, position);

                    // Quiet passages between loud ones exercise attack, release and the knee.
                    if ((block / 8) % 3 == 2)
                        for (size_t i = 0; i < n; ++i)
                        {
                            // Scaling by 0.05 is about -26 dB. It applies to blocks 16–23, 40–47,
                            // 64–71 and 88–95, where (block/8) % 3 == 2.
                            left[i] *= 0.05f;
                            right[i] *= 0.05f;
                        }

                    // The copies are taken after scaling so the reference sees the same quiet
                    // passages.
                    auto refLeft = left, refRight = right;

                    CompressorSettings settings;
                    move.apply (block, settings);
                    applySettings (fast, settings);
                    applySettings (reference, settings);

                    float* fastChannels[] { left.data(), right.data() };
                    float* refChannels[] { refLeft.data(), refRight.data() };
                    // No key block is passed, so these runs detect from the main signal.
                    fast.process (juce::dsp::AudioBlock<float> (fastChannels, 2, n), nullptr);
                    reference.process (juce::dsp::AudioBlock<float> (refChannels, 2, n), nullptr);

                    worst = std::max ({ worst, peakDifferenceDbfs (left, refLeft), peakDifferenceDbfs (right, refRight) });
                    // The meters are compared after every block, so a mismatch in any single block
                    // counts, not only at the end.
                    worstGr = std::max ({ worstGr, std::abs (fast.grMeterDb - reference.grMeterDb),
                                          std::abs (fast.grMeterLeftDb - reference.grMeterLeftDb),
                                          std::abs (fast.grMeterRightDb - reference.grMeterRightDb) });
                }

                EXPECT_LT (worst, limitDbfs) << move.name << " at " << rate << " Hz";
                // The meters must agree within 0.001 dB.
                EXPECT_LT (worstGr, 0.001f) << move.name << " at " << rate << " Hz";
            }
}

// This check uses exact equality rather than a dB limit: every output float must match the
// framework filter's.
TEST (FastPathEquivalence, FiltersAreTheFrameworksStateVariableFilterBitForBit)
{
    struct Case { TptFilter::Type type; float hz; double rate; int channels; };
    // The cases span the extremes of the cutoff range, including 20.6 Hz and 19499 Hz, in both
    // mono and stereo.
    const Case cases[] = {
        { TptFilter::Type::highpass, 20.6f, 44100.0, 2 }, { TptFilter::Type::highpass, 250.0f, 48000.0, 1 },
        { TptFilter::Type::highpass, 80.0f, 96000.0, 2 }, { TptFilter::Type::lowpass, 1500.0f, 44100.0, 2 },
        { TptFilter::Type::lowpass, 12000.0f, 48000.0, 1 }, { TptFilter::Type::lowpass, 19499.0f, 96000.0, 2 },
    };

    for (const auto& c : cases)
    {
        TptFilter fast (c.type);
        // The framework filter is prepared for blocks of up to 512 samples, and no block here is
        // longer.
        juce::dsp::StateVariableTPTFilter<float> framework;
        fast.prepare (c.rate);
        framework.prepare ({ c.rate, 512, (juce::uint32) c.channels });
        framework.setType (c.type == TptFilter::Type::highpass ? juce::dsp::StateVariableTPTFilterType::highpass
                                                               : juce::dsp::StateVariableTPTFilterType::lowpass);
        // This loop runs over a single filter.
        for (auto* f : { &framework })
            f->setResonance (0.7071f);
        fast.setResonance (0.7071f);

        std::mt19937 random (3);
        long long position = 0;
        for (int block = 0; block < 40; ++block)
        {
            // Cutoff moves, silence (the states snap to zero) and odd block lengths.
            const float hz = block % 10 == 5 ? c.hz * 0.8f : c.hz;
            // Blocks 5, 15, 25 and 35 use 0.8 × the cutoff; the block after each returns to the
            // original.
            fast.setCutoffFrequency (hz);
            framework.setCutoffFrequency (hz);

            // Every third block, starting with block 0, is 97 samples long; the rest are 512.
            const size_t n = (size_t) (block % 3 == 0 ? 97 : 512);
            std::vector<float> left (n), right (n);
            // Even blocks carry noise and odd blocks carry sines. position keeps running, so the
            // sines continue from where the last sine block left off.
            fill (left, right, block % 2 == 0 ? Signal::noise : Signal::sines, c.rate, random, position);
            if (block >= 30)
                std::fill (left.begin(), left.end(), 0.0f), std::fill (right.begin(), right.end(), 0.0f);

            auto refLeft = left, refRight = right;
            // In mono the right pointer is null. The right vector is still filled but is never
            // processed or compared.
            fast.process (left.data(), c.channels > 1 ? right.data() : nullptr, n);

            float* refChannels[] { refLeft.data(), refRight.data() };
            // The reference block has c.channels channels, so in mono the framework touches only
            // refLeft.
            juce::dsp::AudioBlock<float> refBlock (refChannels, (size_t) c.channels, n);
            framework.process (juce::dsp::ProcessContextReplacing<float> (refBlock));

            // Vector equality compares floats exactly, and ASSERT stops the case at the first
            // block that differs.
            ASSERT_EQ (left, refLeft) << c.hz << " Hz, block " << block;
            if (c.channels > 1)
                ASSERT_EQ (right, refRight) << c.hz << " Hz, block " << block;
        }
    }
}

TEST (FastPathEquivalence, FilterCascadeIsTheFrameworksHighPassThenLowPassBitForBit)
{
    struct Case { float highHz, lowHz; double rate; int channels; };
    // Includes a case where both cutoffs are 1000 Hz, and mono cases that pass no right channel.
    const Case cases[] = {
        { 80.0f, 12000.0f, 48000.0, 2 }, { 20.6f, 19499.0f, 44100.0, 2 }, { 1000.0f, 1000.0f, 96000.0, 2 },
        { 250.0f, 4000.0f, 48000.0, 1 }, { 40.0f, 21000.0f, 96000.0, 1 },
    };

    for (const auto& c : cases)
    {
        TptFilter high (TptFilter::Type::highpass), low (TptFilter::Type::lowpass);
        juce::dsp::StateVariableTPTFilter<float> frameworkHigh, frameworkLow;
        high.prepare (c.rate);
        low.prepare (c.rate);
        // Both framework filters are prepared and given the same resonance; only their types
        // differ.
        for (auto* f : { &frameworkHigh, &frameworkLow })
        {
            f->prepare ({ c.rate, 512, (juce::uint32) c.channels });
            f->setResonance (0.7071f);
        }
        frameworkHigh.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        frameworkLow.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        high.setResonance (0.7071f);
        low.setResonance (0.7071f);

        std::mt19937 random (5);
        long long position = 0;
        for (int block = 0; block < 40; ++block)
        {
            // Cutoff moves, blocks of one and two samples, odd lengths, then silence (the states snap to zero).
            const float scale = block % 10 == 5 ? 0.8f : 1.0f;
            high.setCutoffFrequency (c.highHz * scale);
            frameworkHigh.setCutoffFrequency (c.highHz * scale);
            low.setCutoffFrequency (c.lowHz * scale);
            frameworkLow.setCutoffFrequency (c.lowHz * scale);

            // Block 3 is one sample and block 4 is two. Other blocks divisible by 3 are 97
            // samples, and the rest are 512. Block 3 is checked first, so it takes the one-sample
            // length even though it is divisible by 3.
            const size_t n = (size_t) (block == 3 ? 1 : block == 4 ? 2 : block % 3 == 0 ? 97 : 512);
            std::vector<float> left (n), right (n);
            fill (left, right, block % 2 == 0 ? Signal::noise : Signal::sines, c.rate, random, position);
            if (block >= 30)
                std::fill (left.begin(), left.end(), 0.0f), std::fill (right.begin(), right.end(), 0.0f);

            auto refLeft = left, refRight = right;
            // The fast path runs both filters in one call. The reference applies the high-pass and
            // then the low-pass to the same buffer.
            TptFilter::processCascade (high, low, left.data(), c.channels > 1 ? right.data() : nullptr, n);

            float* refChannels[] { refLeft.data(), refRight.data() };
            juce::dsp::AudioBlock<float> refBlock (refChannels, (size_t) c.channels, n);
            frameworkHigh.process (juce::dsp::ProcessContextReplacing<float> (refBlock));
            frameworkLow.process (juce::dsp::ProcessContextReplacing<float> (refBlock));

            ASSERT_EQ (left, refLeft) << c.highHz << "/" << c.lowHz << " Hz, block " << block;
            if (c.channels > 1)
            {
                ASSERT_EQ (right, refRight) << c.highHz << "/" << c.lowHz << " Hz, block " << block;
            }
        }

        // Each filter carries on alone from the state the cascade left.
        std::vector<float> left (300), right (300);
        // Continues the same generator and position as the loop, so this noise follows on from the
        // last block.
        fill (left, right, Signal::noise, c.rate, random, position);
        auto refLeft = left, refRight = right;
        // Only the low-pass runs here. This checks that the state it holds after the cascade
        // matches the framework low-pass on its own.
        low.process (left.data(), c.channels > 1 ? right.data() : nullptr, left.size());
        float* refChannels[] { refLeft.data(), refRight.data() };
        juce::dsp::AudioBlock<float> refBlock (refChannels, (size_t) c.channels, refLeft.size());
        frameworkLow.process (juce::dsp::ProcessContextReplacing<float> (refBlock));
        // Only the left channel is compared in this final step.
        ASSERT_EQ (left, refLeft) << c.highHz << "/" << c.lowHz << " Hz, low-pass alone";
    }
}

namespace
{
// Copies the float's bits into an integer, so comparisons distinguish -0.0 from +0.0 where ==
// would treat them as equal.
uint32_t bitsOf (float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace

TEST (FastPathEquivalence, MeterLevelsAreTheBuffersOwnPeakAndRmsBitForBit)
{
    // Channel counts with and without a partner for the last channel, lengths that are not a
    // multiple of the vector width, signed zeros, and a channel far louder than the others.
    struct Case { int channels, samples; };
    // The sample counts include 1, 61 and 97, and the channel counts include 3.
    const Case cases[] = { { 1, 512 }, { 2, 512 }, { 2, 61 }, { 2, 1 }, { 3, 97 }, { 4, 256 } };

    std::mt19937 random (13);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const auto& c : cases)
        for (int variant = 0; variant < 3; ++variant)
        {
            juce::AudioBuffer<float> buffer (c.channels, c.samples);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.samples; ++i)
                {
                    // Variant 0 is noise scaled by (ch + 1) × 7, so channel 3 reaches ±28. Variant
                    // 1 alternates -0.0 and +0.0. Variant 2 puts channel 0 near 100 with ±0.001
                    // noise and leaves the other channels at ±0.001.
                    const float x = variant == 0 ? noise (random) * (float) (ch + 1) * 7.0f
                                  : variant == 1 ? (i % 2 == 0 ? -0.0f : 0.0f)
                                                 : 1.0e-3f * noise (random) + (ch == 0 ? 100.0f : 0.0f);
                    buffer.setSample (ch, i, x);
                }

            const auto levels = MeterLevels::measure (buffer, c.samples);

            // The expected totals are built in float, summing channel by channel in order, so
            // their bits can be compared exactly.
            float largest = 0.0f, rmsSum = 0.0f;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const float peak = buffer.getMagnitude (ch, 0, c.samples);
                const float rms = buffer.getRMSLevel (ch, 0, c.samples);
                largest = juce::jmax (largest, peak);
                rmsSum += rms;

                // Per-channel peak and RMS entries are checked only for the first two channels.
                if (ch < 2)
                {
                    EXPECT_EQ (bitsOf (levels.peak[ch]), bitsOf (peak)) << c.channels << " channels, channel " << ch << ", variant " << variant;
                    EXPECT_EQ (bitsOf (levels.rms[ch]), bitsOf (rms)) << c.channels << " channels, channel " << ch << ", variant " << variant;
                }
            }

            EXPECT_EQ (bitsOf (levels.overallPeak), bitsOf (largest)) << c.channels << " channels, variant " << variant;
            // The expected overall RMS is the float mean of the per-channel RMS values; for
            // example, four channels sum their values and divide by 4.0f.
            EXPECT_EQ (bitsOf (levels.overallRms), bitsOf (rmsSum / (float) c.channels)) << c.channels << " channels, variant " << variant;
            // In mono the second peak entry must repeat the first; otherwise it is channel 1's own
            // magnitude.
            EXPECT_EQ (levels.peak[1], c.channels == 1 ? levels.peak[0] : buffer.getMagnitude (1, 0, c.samples));
        }
}

TEST (FastPathEquivalence, LookAheadDelayMatchesTheSampleBySampleRingBitForBit)
{
    // Every look-ahead choice in turn (with Off between), at rates where the delay is short, about
    // half the ring and nearly the whole ring; blocks shorter and longer than the delay, one
    // sample long and longer than the ring.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int channels : { 1, 2 })
        {
            CompressorStage stage;
            // The stage is prepared for 512-sample blocks and 2 channels; some blocks here are
            // longer than 512.
            stage.prepare (rate, 512, 2);
            ReferenceLookAheadDelay reference;
            // The reference ring takes its size from the stage, so both use the same capacity.
            reference.prepare (stage.lookAheadSize);

            std::mt19937 random (17);
            long long position = 0;
            const int lengths[] = { 512, 1, 97, 2500, 64, 511 };
            // Block b uses choice (b/6) % 7. Across 42 blocks, each of the seven entries holds for
            // six consecutive blocks, which use the six lengths once each.
            const int choices[] = { 0, 1, 2, 3, 0, 3, 1 };

            for (int b = 0; b < 42; ++b)
            {
                // The look-ahead is set every block, including when the choice is unchanged.
                stage.setLookAhead (choices[(b / 6) % 7], rate);
                const int n = lengths[b % 6];

                std::vector<float> left ((size_t) n), right ((size_t) n);
                fill (left, right, Signal::noise, rate, random, position);
                auto refLeft = left, refRight = right;

                juce::AudioBuffer<float> buffer (channels, n);
                // Only the first channels channels of the buffer are filled; right is copied in
                // only for stereo.
                buffer.copyFrom (0, 0, left.data(), n);
                if (channels > 1)
                    buffer.copyFrom (1, 0, right.data(), n);
                juce::dsp::AudioBlock<float> block (buffer);
                stage.process (false, channels, n, buffer, block);

                float* refChannels[] { refLeft.data(), refRight.data() };
                // The reference reads the delay from lookAheadSamples after setLookAhead has run,
                // so both use the same delay for this block.
                reference.process (refChannels, channels, n, stage.lookAheadSamples);

                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto& expected = ch == 0 ? refLeft : refRight;
                    ASSERT_EQ (std::vector<float> (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n), expected)
                        << rate << " Hz, " << channels << " channels, block " << b << ", channel " << ch;
                }
            }
        }
}

TEST (FastPathEquivalence, CompressorMatchesTheReferenceInMonoAndWithAKey)
{
    // One channel (the second lane of the detector carries a copy that must never leak out), and
    // a key block with one or two channels as the look-ahead hands it over, with blocks whose
    // lengths leave every kind of remainder and a longer one than the detector's chunk.
    struct Case { const char* name; int channels; int keyChannels; bool link; bool peak; };
    const Case cases[] = {
        { "mono RMS", 1, 0, false, false }, { "mono peak, linked", 1, 0, true, true },
        { "stereo key, linked", 2, 2, true, false }, { "stereo with a one-channel key", 2, 1, false, true },
        { "mono with a stereo key", 1, 2, false, false },
    };
    // Seven lengths over 70 blocks, so each length is used ten times.
    const size_t lengths[] = { 256, 37, 1, 130, 2, 700, 3 };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            ConsoleCompressor fast;
            ReferenceConsoleCompressor reference;
            fast.prepare (rate);
            reference.prepare (rate);

            std::mt19937 random (23);
            // Key positions start 1000 samples ahead, so the key sines are offset from the main
            // sines.
            long long position = 0, keyPosition = 1000;
            double worst = -400.0;
            float worstGr = 0.0f;

            for (int block = 0; block < 70; ++block)
            {
                const size_t n = lengths[block % 7];
                std::vector<float> left (n), right (n), keyLeft (n), keyRight (n);
                fill (left, right, block % 2 == 0 ? Signal::noise : Signal::sines, rate, random, position);
                // The key is always sines, so filling it never draws from the generator.
                fill (keyLeft, keyRight, Signal::sines, rate, random, keyPosition);
                // Blocks 10–19 and 40–49 scale both the key and the main signal by 0.03, about -30
                // dB.
                if ((block / 10) % 3 == 1)
                    for (auto* v : { &keyLeft, &keyRight, &left, &right })
                        for (auto& x : *v)
                            x *= 0.03f;

                auto refLeft = left, refRight = right;

                CompressorSettings settings;
                settings.link = c.link;
                settings.peak = c.peak;
                // The threshold steps through -35, -29, -23 and -17 dB, changing every 5 blocks.
                settings.thresholdDb = -35.0f + (float) ((block / 5) % 4) * 6.0f;
                // The side-chain high-pass is 90 Hz when (block/7) is even and 0 otherwise.
                settings.scHpfHz = (block / 7) % 2 == 0 ? 90.0f : 0.0f;
                applySettings (fast, settings);
                applySettings (reference, settings);

                float* keyChannels[] { keyLeft.data(), keyRight.data() };
                // The key block's channel count comes from the case. With zero key channels the
                // block is built but not passed.
                const juce::dsp::AudioBlock<float> key (keyChannels, (size_t) c.keyChannels, n);
                const auto* keyBlock = c.keyChannels > 0 ? &key : nullptr;

                float* fastChannels[] { left.data(), right.data() };
                float* refChannels[] { refLeft.data(), refRight.data() };
                // Both compressors receive the same key block and the same channel count for the
                // main signal.
                fast.process (juce::dsp::AudioBlock<float> (fastChannels, (size_t) c.channels, n), keyBlock);
                reference.process (juce::dsp::AudioBlock<float> (refChannels, (size_t) c.channels, n), keyBlock);

                // In the mono cases the right vectors lie outside the one-channel blocks, so
                // comparing them checks that neither compressor wrote there.
                worst = std::max ({ worst, peakDifferenceDbfs (left, refLeft), peakDifferenceDbfs (right, refRight) });
                worstGr = std::max ({ worstGr, std::abs (fast.grMeterDb - reference.grMeterDb),
                                      std::abs (fast.grMeterLeftDb - reference.grMeterLeftDb),
                                      std::abs (fast.grMeterRightDb - reference.grMeterRightDb) });
            }

            EXPECT_LT (worst, limitDbfs) << c.name << " at " << rate << " Hz";
            EXPECT_LT (worstGr, 0.001f) << c.name << " at " << rate << " Hz";
            // Agreement shows little if no gain reduction ever happened. So the reference's meter
            // plus its last gain-reduction value for channel 0 must finish above zero.
            EXPECT_GT (reference.grMeterDb + reference.lastGrDb[0], 0.0f) << c.name << ": the case never compressed";
        }
}
