// The Satin stage against its straightforward reference: the same oversampled blocks through
// both, as the engine's minimum-phase and linear-phase up-samplers produce them, at 44.1, 48
// and 96 kHz and every factor, over a table of voicing and amount moves. Outputs and the record
// differ by less than -120 dBFS.
#include "engine/bloom/BloomStage.h"
#include "engine/bloom/LinearPhaseOversampler.h"
#include "tests/support/reference/ReferenceBloomStage.h"
#include "tests/unit/bloom/simd_path_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// The bound applies to the largest absolute difference over a whole run, across every output
// sample and every record entry, not to each block separately.
constexpr double limit = 1.0e-6; // -120 dBFS
// Equals the longest entry in blockLengths and sizes the base buffer, both up-samplers and,
// shifted by the factor, the top-rate copy; the record gets eight times it, enough for one block
// at 8x.
constexpr int maxBlock = 512;

// Block lengths at the base rate, cycled: odd lengths and single samples cross every internal
// boundary of the stage's block processing.
constexpr int blockLengths[] = { 512, 37, 256, 1, 300, 129, 7, 480 };

// One scenario: `channels` is what the stages' buffers and up-samplers are prepared for, while
// `apply` is called once per block before the block is filled, starting from Air at 0.5 with no
// reset and all channels.
struct SatinMove
{
    const char* name;
    int channels;
    // The kernel and amount of block b; `reset` asks for a stage reset first (as an incoming
    // crossfade instance gets); `blockChannels` may take a block down to one channel.
    std::function<void (int b, int32_t& kernel, float& amount, bool& reset, int& blockChannels)> apply;
};

enum class Signal { noise, sines };

// Writes n samples at the start of every channel of the buffer, even channels a one-channel block
// will not use, and advances `position` so the signal runs on unbroken from block to block.
void fillBase (juce::AudioBuffer<float>& buffer, int n, Signal signal, double rate, std::mt19937& random, long long& position)
{
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);
    for (int i = 0; i < n; ++i, ++position)
    {
        // Time comes from the absolute position, so the sines carry no phase jump at block
        // boundaries.
        const double t = (double) position / rate;
        // Bursts with silent gaps, so the peak envelope both holds and decays.
        const double envelope = (position / 1500) % 4 == 3 ? 0.0 : 1.0;
        // For noise each channel takes its own draw, so the channels never carry the same samples.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            double v;
            if (signal == Signal::noise)
                v = (double) noise (random);
            else if (ch == 0)
                v = 0.6 * std::sin (2.0 * M_PI * 97.0 * t) + 0.3 * std::sin (2.0 * M_PI * 3150.0 * t);
            else
                v = 0.7 * std::sin (2.0 * M_PI * 1210.0 * t + 0.3) + 0.2 * std::sin (2.0 * M_PI * 14000.0 * t);
            buffer.setSample (ch, i, (float) (envelope * v));
        }
    }
}

// The failure label leaves out the phase at 1x, where no up-sampler runs.
std::string runName (const SatinMove& m, double rate, int factor, bool linear, Signal s)
{
    return std::string (m.name) + " at " + std::to_string ((int) rate) + " Hz, " + std::to_string (1 << factor) + "x "
           + (factor == 0 ? "" : (linear ? "linear, " : "minimum, ")) + (s == Signal::noise ? "noise" : "sines");
}

// Runs every move at every rate, factor and phase on noise and sines through the stage and the
// reference, both given the same constants.
void expectEquivalence (const std::vector<SatinMove>& moves, std::initializer_list<double> rates,
                        std::initializer_list<int> factors, const std::function<void (double*)>& changeConstants)
{
    // Twelve blocks run through the eight lengths once and then 512, 37, 256 and 1 again.
    constexpr int blocksPerRun = 12;

    for (const auto path : simdPathsToTest())
    {
        // The path stays selected while the scope lives; the ASSERT after prepare checks that the
        // fast stage actually picked it up.
        const ScopedSimdPath scope (path);
        for (const auto& move : moves)
            for (const double rate : rates)
                for (const int factor : factors)
                    for (const bool linear : { false, true })
                    {
                        // At 1x neither up-sampler is used, so a linear run would only repeat the
                        // minimum-phase one.
                        if (factor == 0 && linear)
                            continue;

                        for (const auto signal : { Signal::noise, Signal::sines })
                        {
                            const int channels = move.channels;
                            const double stageRate = rate * (double) (1 << factor);

                            // A fresh pair for every run, loaded with the same constants and then
                            // changed identically, so any difference comes from processing alone.
                            BloomStage fast;
                            ReferenceBloomStage reference;
                            loadStageConstants (fast.constants.data());
                            loadStageConstants (reference.constants.data());
                            if (changeConstants)
                            {
                                changeConstants (fast.constants.data());
                                changeConstants (reference.constants.data());
                            }
                            // The record is zeroed to the same size in both, since the entries are
                            // later compared index by index.
                            fast.record.assign ((size_t) maxBlock * 8, 0.0f);
                            reference.record.assign ((size_t) maxBlock * 8, 0.0f);
                            fast.prepare (stageRate);
                            reference.prepare (stageRate);
                            ASSERT_EQ (fast.simdPath, path);

                            std::unique_ptr<juce::dsp::Oversampling<float>> minimum;
                            LinearPhaseOversampler linearPhase;
                            if (factor > 0)
                            {
                                // The JUCE half-band polyphase IIR, at maximum quality and with
                                // integer latency, stands for the engine's minimum-phase path.
                                minimum = std::make_unique<juce::dsp::Oversampling<float>> (
                                    (size_t) channels, (size_t) factor, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
                                minimum->initProcessing ((size_t) maxBlock);
                                linearPhase.prepare (channels, factor, maxBlock);
                            }

                            juce::AudioBuffer<float> base (channels, maxBlock), other (channels, maxBlock << factor);
                            // The seed depends only on the factor, so every rate and phase at one
                            // factor sees the same noise sequence.
                            std::mt19937 random (1234u + (unsigned) factor);
                            long long position = 0;
                            double worst = 0.0;
                            const auto name = std::string (simdPathName (path)) + ", " + runName (move, rate, factor, linear, signal);

                            for (int b = 0; b < blocksPerRun; ++b)
                            {
                                const int n = blockLengths[b % (int) std::size (blockLengths)];
                                int32_t kernel = BloomStage::air;
                                float amount = 0.5f;
                                bool reset = false;
                                int blockChannels = channels;
                                move.apply (b, kernel, amount, reset, blockChannels);

                                fillBase (base, n, signal, rate, random, position);
                                juce::dsp::AudioBlock<float> baseBlock (base.getArrayOfWritePointers(), (size_t) blockChannels, (size_t) n);

                                juce::dsp::AudioBlock<float> stageBlock = baseBlock;
                                // The up-sampler's block holds every prepared channel; the subset
                                // limits it to the channels this block uses.
                                if (factor > 0)
                                    stageBlock = (linear ? linearPhase.processUp (baseBlock) : minimum->processSamplesUp (baseBlock))
                                                     .getSubsetChannelBlock (0, (size_t) blockChannels);

                                const int m = (int) stageBlock.getNumSamples();
                                // The reference gets its own copy because both stages process in
                                // place: the fast stage writes into the up-sampler's buffer, or
                                // into the base buffer at 1x.
                                for (int ch = 0; ch < blockChannels; ++ch)
                                    for (int i = 0; i < m; ++i)
                                        other.setSample (ch, i, stageBlock.getSample (ch, i));
                                juce::dsp::AudioBlock<float> referenceBlock (other.getArrayOfWritePointers(), (size_t) blockChannels, (size_t) m);
                                // Both stages reset before the new coefficients are set, matching
                                // what an incoming crossfade instance gets.
                                if (reset)
                                {
                                    fast.reset();
                                    reference.reset();
                                }

                                fast.updateCoefficients (kernel, amount);
                                reference.updateCoefficients (kernel, amount);
                                fast.process (stageBlock);
                                reference.process (referenceBlock);

                                for (int ch = 0; ch < blockChannels; ++ch)
                                    for (int i = 0; i < m; ++i)
                                        worst = std::max (worst, (double) std::abs (stageBlock.getSample (ch, i) - referenceBlock.getSample (ch, i)));

                                // The record counts must agree exactly before the entries up to
                                // that count are compared.
                                ASSERT_EQ (fast.recordCount, reference.recordCount) << name;
                                for (int i = 0; i < fast.recordCount; ++i)
                                    worst = std::max (worst, (double) std::abs (fast.record[(size_t) i] - reference.record[(size_t) i]));

                                // Keeps the stage's input running through the resampler's down path too.
                                if (factor > 0)
                                {
                                    // Down-sampling writes into the base buffer, which the next
                                    // block refills anyway; the call only keeps the resampler's
                                    // state moving as it does in the engine.
                                    if (linear)
                                        linearPhase.processDown (baseBlock);
                                    else
                                        minimum->processSamplesDown (baseBlock);
                                }
                            }

                            EXPECT_LT (worst, limit) << name << ": worst difference " << worst;
                        }
                    }
    }
}
} // namespace

TEST (FastPathEquivalence, SatinStageMatchesTheReferenceThroughVoicingAndAmountMoves)
{
    const std::vector<SatinMove> moves {
        { "Air steady", 2, [] (int, int32_t& k, float& a, bool&, int&) { k = BloomStage::air; a = 0.8f; } },
        { "Body steady", 2, [] (int, int32_t& k, float& a, bool&, int&) { k = BloomStage::body; a = 0.8f; } },
        { "Air amount ramp up, then down to 0", 2, [] (int b, int32_t& k, float& a, bool&, int&)
          {
              k = BloomStage::air;
              // Traced: block 0 gives 0.3 and block 5 gives 1.0; from block 6 the amount falls by
              // 0.2 a block, from 1.0 to 0.0 at block 11.
              a = b < 6 ? 0.3f + 0.14f * (float) b : std::max (0.0f, 1.0f - 0.2f * (float) (b - 6));
          } },
        { "Body amount ramp down, then jumps", 2, [] (int b, int32_t& k, float& a, bool&, int&)
          {
              k = BloomStage::body;
              // Blocks 0 to 7 step down from 1.0 to 0.23; then block 8 gives 0.5, block 9 gives
              // 0.0, block 10 gives 1.0 and block 11 gives 0.5.
              a = b < 8 ? 1.0f - 0.11f * (float) b : (b % 3 == 0 ? 0.0f : (b % 3 == 1 ? 1.0f : 0.5f));
          } },
        { "Air and Body alternating with resets", 2, [] (int b, int32_t& k, float& a, bool& r, int&)
          {
              // Air for blocks 0 to 3 and 8 to 11 and Body for 4 to 7; the resets fall on blocks 4
              // and 8, the blocks where the kernel switches, while the amount climbs from 0.2 to
              // 0.75.
              k = (b / 4) % 2 == 0 ? BloomStage::air : BloomStage::body;
              a = 0.2f + 0.05f * (float) b;
              r = b % 4 == 0 && b > 0;
          } },
        { "mono, Air ramp", 1, [] (int b, int32_t& k, float& a, bool&, int&) { k = BloomStage::air; a = std::min (1.0f, 0.1f * (float) b); } },
        { "mono, Body", 1, [] (int, int32_t& k, float& a, bool&, int&) { k = BloomStage::body; a = 0.65f; } },
        // A one-channel block leaves the second channel's weight countdown behind the first's.
        { "Body with one-channel blocks between", 2, [] (int b, int32_t& k, float& a, bool&, int& c)
          {
              k = BloomStage::body;
              a = 0.9f;
              // Blocks 1, 5 and 9 hand the stage only the first channel.
              c = b % 4 == 1 ? 1 : 2;
          } },
    };

    // Every rate at 1x, 2x, 4x and 8x, with the constants exactly as loaded.
    expectEquivalence (moves, { 44100.0, 48000.0, 96000.0 }, { 0, 1, 2, 3 }, {});
}

// Normaliser exponents without a table of their own run the logarithm and exponential path.
TEST (FastPathEquivalence, SatinStageMatchesTheReferenceWithExponentsOutsideItsTables)
{
    const std::vector<SatinMove> moves {
        { "Air amount ramp", 2, [] (int b, int32_t& k, float& a, bool&, int&) { k = BloomStage::air; a = 0.3f + 0.06f * (float) b; } },
        { "Body with one-channel blocks between", 2, [] (int b, int32_t& k, float& a, bool&, int& c)
          {
              k = BloomStage::body;
              a = 0.9f;
              c = b % 4 == 1 ? 1 : 2;
          } },
    };

    // A smaller grid, 44.1 and 96 kHz at 1x, 2x and 8x, with the same two constants changed in
    // both stages after loading.
    expectEquivalence (moves, { 44100.0, 96000.0 }, { 0, 1, 3 }, [] (double* c)
    {
        c[21] = 0.7;
        c[48] = 1.15;
    });
}
