// The Bloom engine's fast resampling paths against what they replace: the minimum-phase
// oversampler against the framework's own juce::dsp::Oversampling, the band-limit filters and
// the linear-phase oversampler against their first, one-channel implementations: bit for bit on
// the SSE2 path and, where the processor has AVX2 and FMA, within -120 dBFS on that path.
#include "engine/bloom/BloomEngine.h"
#include "engine/bloom/PolyphaseIirOversampler.h"
#include "tests/support/reference/ReferenceBandLimitFilter.h"
#include "tests/support/reference/ReferenceLinearPhaseOversampler.h"
#include "tests/unit/bloom/simd_path_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Bitwise equality of two float runs (NaN included); the index of the first difference or -1.
long firstDifference (const float* a, const float* b, size_t n)
{
    // memcmp compares the stored bits, so two NaNs with the same bits match, while +0 and -0 count
    // as different.
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return (long) i;
    return -1;
}

// The SSE2 path is the reference's arithmetic bit for bit; the AVX2 path fuses multiply-adds,
// so there the outputs differ by less than -120 dBFS: the index of the first sample that breaks
// the path's rule, or -1.
long firstMismatch (const float* expected, const float* got, size_t n, SimdPath path)
{
    // On the SSE2 path any bit difference is a mismatch.
    if (path == SimdPath::sse2)
        return firstDifference (expected, got, n);

    // On the other path the absolute difference must stay below 1e-6. Because the test is written
    // as a negated <, a NaN on either side also counts as a mismatch.
    for (size_t i = 0; i < n; ++i)
        if (! (std::abs ((double) expected[i] - (double) got[i]) < 1.0e-6))
            return (long) i;
    return -1;
}

enum class Source { noise, sines, fadingToSilence };

// Two channels of test signal, continuing across blocks through `position`.
struct SignalMaker
{
    Source source;
    // Fixed seed, so every run, and both sides of a comparison, get the same sequence for the same
    // calls. next does not advance position; the caller does that once per sample after asking for
    // each channel, so noise draws alternate between channels.
    std::mt19937 random { 22 };
    long position = 0;

    float next (int channel)
    {
        const double t = (double) position;
        switch (source)
        {
            case Source::noise:
                // A new distribution on each call, drawing from the shared generator, so the
                // values depend only on the generator's state.
                return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
            case Source::sines:
                // The slow sine is offset by one radian per channel, while the fast sine is the
                // same on both.
                return (float) (0.6 * std::sin (0.0371 * t + channel) + 0.35 * std::sin (1.9 * t));
            // Worked numbers: 0.5 * exp(-0.02 t) falls below 1e-8 near t = 886 and below the
            // smallest normal float near t = 4332. The minimum-phase test plays 2835 samples a
            // round, so it reaches that range in its second round.
            case Source::fadingToSilence:
            default:
                // Falls through the framework's 1e-8 state flush and into denormals.
                return (float) (0.5 * std::exp (-0.02 * t) * std::sin (0.3 * t + channel));
        }
    }
};
} // namespace

// Every factor, mono and stereo, noise, sines and a signal fading into the flushed range, blocks
// of changing length (one sample, odd lengths, the maximum, empty), a kernel between the two
// directions, a reset, and blocks with fewer channels than prepared: the up-sampled block, the
// output and the reported latency are the framework's, bit for bit on the SSE2 path and within
// -120 dBFS on the AVX2 path.
TEST (FastPathEquivalence, MinimumPhaseOversamplerIsTheFrameworkBitForBit)
{
    // The largest entry in blockSizes; both oversamplers are initialised for it.
    constexpr int maxBlock = 512;
    // Successive block lengths: one sample, odd lengths, the maximum and an empty block, 2835
    // samples a round.
    const int blockSizes[] = { 512, 1, 37, 300, 512, 0, 129, 511, 64, 2, 512, 255 };

    for (const auto path : simdPathsToTest())
    for (int factor = 1; factor <= 3; ++factor)
    {
        for (int channels = 1; channels <= 2; ++channels)
        {
            for (const auto source : { Source::noise, Source::sines, Source::fadingToSilence })
            {
                SCOPED_TRACE (testing::Message() << simdPathName (path) << ", factor " << factor << ", channels " << channels
                                                 << ", source " << (int) source);
                // JUCE counts its factor in 2x stages, so 1 to 3 means 2x to 8x. The two trues ask
                // for the maximum-quality filters and an integer latency.
                juce::dsp::Oversampling<float> framework ((size_t) channels, (size_t) factor,
                                                          juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                                          true);
                framework.initProcessing (maxBlock);
                const ScopedSimdPath scope (path);
                PolyphaseIirOversampler ours ((size_t) channels, (size_t) factor);
                ours.initProcessing (maxBlock);

                // Both must agree on latency and factor before any block is processed.
                ASSERT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples());
                ASSERT_EQ (ours.getOversamplingFactor(), framework.getOversamplingFactor());

                SignalMaker signal { source };
                juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);

                // Three rounds of the same block list. State carries from round 0 into round 1,
                // then both are reset, so round 2 checks behaviour after a reset.
                for (int round = 0; round < 3; ++round)
                {
                    for (size_t blockIndex = 0; blockIndex < std::size (blockSizes); ++blockIndex)
                    {
                        // In the stereo runs, blockIndex % 4 == 3 picks indices 3, 7 and 11, which
                        // are blocks of 300, 511 and 255 samples.
                        const int n = blockSizes[blockIndex];
                        // Every fourth block of the stereo runs holds the left channel only.
                        const int blockChannels = (channels == 2 && blockIndex % 4 == 3) ? 1 : channels;

                        // Every prepared channel is filled, even when the block passes only one,
                        // and b gets a copy of a, so both sides see the same floats.
                        for (int i = 0; i < n; ++i, ++signal.position)
                            for (int ch = 0; ch < channels; ++ch)
                                a.setSample (ch, i, signal.next (ch)), b.setSample (ch, i, a.getSample (ch, i));

                        // A view onto the first blockChannels channels and n samples; with n = 0
                        // the block is empty.
                        juce::dsp::AudioBlock<float> blockA = juce::dsp::AudioBlock<float> (a)
                                                                  .getSubsetChannelBlock (0, (size_t) blockChannels)
                                                                  .getSubBlock (0, (size_t) n);
                        juce::dsp::AudioBlock<float> blockB = juce::dsp::AudioBlock<float> (b)
                                                                  .getSubsetChannelBlock (0, (size_t) blockChannels)
                                                                  .getSubBlock (0, (size_t) n);

                        // The up-sampled block holds n * 2^factor samples. Its sample and channel
                        // counts must match before the samples are compared.
                        auto upA = framework.processSamplesUp (blockA);
                        auto upB = ours.processSamplesUp (blockB);
                        ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
                        ASSERT_EQ (upA.getNumChannels(), upB.getNumChannels());

                        for (int ch = 0; ch < blockChannels; ++ch)
                        {
                            ASSERT_EQ (firstMismatch (upA.getChannelPointer ((size_t) ch), upB.getChannelPointer ((size_t) ch),
                                                      upA.getNumSamples(), path),
                                       -1)
                                << "up, round " << round << ", block " << blockIndex << ", channel " << ch;

                            // A kernel between the directions, the same on both.
                            for (auto* block : { &upA, &upB })
                            {
                                // The same tanh shaping with a 0.01 offset is applied to both
                                // up-sampled blocks, so the down-sampling filters get identical
                                // nonlinear input with a DC part.
                                float* x = block->getChannelPointer ((size_t) ch);
                                for (size_t i = 0; i < block->getNumSamples(); ++i)
                                    x[i] = std::tanh (2.5f * x[i]) + 0.01f;
                            }
                        }

                        // Down-sampling writes its result back into the n samples of blockA and
                        // blockB.
                        framework.processSamplesDown (blockA);
                        ours.processSamplesDown (blockB);

                        for (int ch = 0; ch < blockChannels; ++ch)
                            ASSERT_EQ (firstMismatch (blockA.getChannelPointer ((size_t) ch),
                                                      blockB.getChannelPointer ((size_t) ch), (size_t) n, path),
                                       -1)
                                << "down, round " << round << ", block " << blockIndex << ", channel " << ch;
                    }

                    // Reset only after the second round, so round 1 continues from round 0's
                    // state.
                    if (round == 1)
                    {
                        framework.reset();
                        ours.reset();
                    }
                }
            }
        }
    }
}

// The band-limit filters of every factor before and after the kernel (the fractional delay
// included), stereo and mono blocks, blocks of changing length, noise and sines at three rates,
// and a factor change between runs: the same floats as one channel at a time through the
// first implementation.
TEST (FastPathEquivalence, BandLimitFiltersAreTheOneChannelFiltersBitForBit)
{
    constexpr int maxBlock = 512;
    // Lengths at the base rate; each is multiplied by 2^factor below.
    const int blockSizes[] = { 512, 3, 200, 1, 511, 64 };

    for (const auto path : simdPathsToTest())
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const ScopedSimdPath scope (path);
        BloomEngine engine;
        // Prepared once for stereo at maxBlock; the factor is then changed between runs.
        engine.prepare ({ rate, (juce::uint32) maxBlock, 2 });

        // Returning to 2 after 3 checks a change to a factor that was used before.
        for (int factor : { 1, 2, 3, 2 })
        {
            engine.setOversamplingFactor (factor);
            const int s = 1 << factor;

            for (const auto source : { Source::noise, Source::sines })
            {
                SCOPED_TRACE (testing::Message() << simdPathName (path) << ", rate " << rate << ", factor " << factor << ", source " << (int) source);
                // The engine's band-limit state is cleared for each source, so it starts from rest
                // like the fresh reference filters below.
                engine.clearBandLimitStates (-1);

                ReferenceBandLimitFilter pre[2], post[2];
                ReferenceFractionalDelay delays[2];

                for (int ch = 0; ch < 2; ++ch)
                {
                    pre[ch].setTable (bandLimitTableForFactor (factor));
                    post[ch].setTable (bandLimitTableForFactor (factor));
                    // The engine's first fractional delay for each channel is cleared, and its
                    // steps, allpass choice and coefficient are copied into the reference delay.
                    auto& ours = engine.fractionalDelays[0][ch];
                    ours.clear();
                    delays[ch].steps = ours.steps;
                    delays[ch].useAllpass = ours.useAllpass;
                    delays[ch].coefficient = ours.coefficient;
                }

                // The fractional delay may be inactive only at factor 1. The reference applies it
                // only when the engine reports it active.
                ASSERT_TRUE (engine.fractionalDelayActive || factor == 1);
                SignalMaker signal { source };
                // Sized for the largest oversampled block, maxBlock * 2^factor.
                juce::AudioBuffer<float> buffer (2, maxBlock * s);
                std::vector<float> expected[2];

                for (size_t blockIndex = 0; blockIndex < std::size (blockSizes); ++blockIndex)
                {
                    // E.g. factor 3 and the 511-sample entry give a 4088-sample block.
                    const int n = blockSizes[blockIndex] * s;
                    // Block index 3, the one-sample entry, passes one channel only.
                    const int channels = blockIndex == 3 ? 1 : 2;

                    for (int ch = 0; ch < channels; ++ch)
                        expected[ch].assign ((size_t) n, 0.0f);

                    // Each input sample goes both into the buffer and into the expected vector.
                    for (int i = 0; i < n; ++i, ++signal.position)
                        for (int ch = 0; ch < channels; ++ch)
                            buffer.setSample (ch, i, expected[ch][(size_t) i] = signal.next (ch));

                    for (int ch = 0; ch < channels; ++ch)
                    {
                        // The reference works in double for each sample but rounds to float after
                        // the pre filter and again at the end. The expected values therefore carry
                        // the rounding of a float block held between two engine calls.
                        for (auto& x : expected[ch])
                        {
                            // The kernel's place: pre filter, then post filter and delay.
                            double y = pre[ch].process ((double) x);
                            x = (float) y;
                            y = post[ch].process ((double) x);
                            if (engine.fractionalDelayActive)
                                y = delays[ch].process (y);
                            x = (float) y;
                        }
                    }

                    const auto block = juce::dsp::AudioBlock<float> (buffer)
                                           .getSubsetChannelBlock (0, (size_t) channels)
                                           .getSubBlock (0, (size_t) n);
                    // Only the result of both calls is compared: against the reference's pre
                    // filter, followed by its post filter and delay.
                    engine.applyBandLimit (0, block, true);
                    engine.applyBandLimit (0, block, false);

                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_EQ (firstMismatch (expected[ch].data(), block.getChannelPointer ((size_t) ch), (size_t) n, path), -1)
                            << "block " << blockIndex << ", channel " << ch;
                }
            }
        }
    }
}

// One to three stages, mono and stereo, noise and sines, blocks of changing length, blocks of
// one channel on a stereo resampler, a kernel between the directions and a reset: the
// up-sampled block and the output are those of the one-channel-at-a-time resampler, bit for bit
// on the SSE2 path and within -120 dBFS on the AVX2 path.
TEST (FastPathEquivalence, LinearPhaseOversamplerIsTheOneChannelResamplerBitForBit)
{
    constexpr int maxBlock = 512;
    // Block lengths include one sample, odd lengths and an empty block; none exceeds maxBlock.
    const int blockSizes[] = { 512, 1, 37, 300, 0, 129, 511, 2 };

    for (const auto path : simdPathsToTest())
    for (int stagesCount = 1; stagesCount <= 3; ++stagesCount)
    {
        for (int channels = 1; channels <= 2; ++channels)
        {
            for (const auto source : { Source::noise, Source::sines })
            {
                SCOPED_TRACE (testing::Message() << simdPathName (path) << ", stages " << stagesCount << ", channels "
                                                 << channels << ", source " << (int) source);
                const ScopedSimdPath scope (path);
                ReferenceLinearPhaseOversampler reference;
                LinearPhaseOversampler ours;
                // Both are prepared with the same channels, stage count and maximum block, and
                // must report the same latency.
                reference.prepare (channels, stagesCount, maxBlock);
                ours.prepare (channels, stagesCount, maxBlock);
                ASSERT_EQ (ours.getLatency(), reference.getLatency());

                SignalMaker signal { source };
                juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);

                // Two rounds, each ending in a reset of both, so round 1 starts from the reset
                // state.
                for (int round = 0; round < 2; ++round)
                {
                    for (size_t blockIndex = 0; blockIndex < std::size (blockSizes); ++blockIndex)
                    {
                        const int n = blockSizes[blockIndex];
                        // In the stereo runs, blockIndex % 3 == 2 picks indices 2 and 5, which are
                        // blocks of 37 and 129 samples.
                        const int blockChannels = (channels == 2 && blockIndex % 3 == 2) ? 1 : channels;

                        for (int i = 0; i < n; ++i, ++signal.position)
                            for (int ch = 0; ch < channels; ++ch)
                                a.setSample (ch, i, signal.next (ch)), b.setSample (ch, i, a.getSample (ch, i));

                        // A const AudioBlock still gives writable channel pointers, which the
                        // shaping and processDown below rely on.
                        const auto blockA = juce::dsp::AudioBlock<float> (a)
                                                .getSubsetChannelBlock (0, (size_t) blockChannels)
                                                .getSubBlock (0, (size_t) n);
                        const auto blockB = juce::dsp::AudioBlock<float> (b)
                                                .getSubsetChannelBlock (0, (size_t) blockChannels)
                                                .getSubBlock (0, (size_t) n);

                        const auto upA = reference.processUp (blockA);
                        const auto upB = ours.processUp (blockB);
                        ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
                        ASSERT_EQ (upA.getNumChannels(), upB.getNumChannels());

                        for (int ch = 0; ch < blockChannels; ++ch)
                        {
                            ASSERT_EQ (firstMismatch (upA.getChannelPointer ((size_t) ch), upB.getChannelPointer ((size_t) ch),
                                                      upA.getNumSamples(), path),
                                       -1)
                                << "up, round " << round << ", block " << blockIndex << ", channel " << ch;

                            // The same shaping on both up-sampled blocks as in the minimum-phase
                            // oversampler test.
                            for (const auto* block : { &upA, &upB })
                            {
                                float* x = block->getChannelPointer ((size_t) ch);
                                for (size_t i = 0; i < block->getNumSamples(); ++i)
                                    x[i] = std::tanh (2.5f * x[i]) + 0.01f;
                            }
                        }

                        // Down-sampling writes back into blockA and blockB.
                        reference.processDown (blockA);
                        ours.processDown (blockB);

                        for (int ch = 0; ch < blockChannels; ++ch)
                            ASSERT_EQ (firstMismatch (blockA.getChannelPointer ((size_t) ch),
                                                      blockB.getChannelPointer ((size_t) ch), (size_t) n, path),
                                       -1)
                                << "down, round " << round << ", block " << blockIndex << ", channel " << ch;
                    }

                    reference.reset();
                    ours.reset();
                }
            }
        }
    }
}

// The whole minimum-phase path of an engine instance (Satin Air between the resamplers), at
// 2x, 4x and 8x and three rates, against the same path put together from the framework's
// oversampler, the one-channel band-limit filters and delays and a copy of the engine's stage:
// the same floats, block after block.
TEST (FastPathEquivalence, MinimumPhaseEnginePathIsTheFrameworkPathBitForBit)
{
    constexpr int maxBlock = 256;
    // 829 samples a round, over three rounds with no reset between them.
    const int blockSizes[] = { 256, 17, 1, 200, 256, 99 };

    for (const auto path : simdPathsToTest())
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int factor = 1; factor <= 3; ++factor)
        {
            const ScopedSimdPath scope (path);
            SCOPED_TRACE (testing::Message() << simdPathName (path) << ", rate " << rate << ", factor " << factor);
            BloomEngine engine;
            // Factor and amount target are set before prepare. Mode, engine kind and phase are set
            // after it and select Satin Air in minimum phase.
            engine.factor = factor;
            engine.amountTarget = 0.7f;
            engine.prepare ({ rate, (juce::uint32) maxBlock, 2 });
            engine.mode = 1;
            engine.engineKind = 1;
            engine.linearPhase = false;
            // The reported latency is set directly to the minimum-phase one.
            engine.latency = engine.minPhaseLatency;

            // A copy of the engine's first stage, taken after prepare. The reference kernel starts
            // from the same prepared state but then keeps its own.
            BloomStage stage = engine.stages[0];
            // The same framework setup as in the oversampler test, here for two channels.
            juce::dsp::Oversampling<float> framework (2, (size_t) factor,
                                                      juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
            framework.initProcessing (maxBlock);

            ReferenceBandLimitFilter pre[2], post[2];
            ReferenceFractionalDelay fractional[2];
            // The reference's extra delay, in input-rate samples after down-sampling: 11 at factor
            // 1, 2 at factor 2, none at factor 3.
            const int align = factor == 1 ? 11 : (factor == 2 ? 2 : 0);
            std::vector<double> alignRing[2];

            for (int ch = 0; ch < 2; ++ch)
            {
                pre[ch].setTable (bandLimitTableForFactor (factor));
                post[ch].setTable (bandLimitTableForFactor (factor));
                fractional[ch].steps = engine.fractionalDelays[0][ch].steps;
                fractional[ch].useAllpass = engine.fractionalDelays[0][ch].useAllpass;
                fractional[ch].coefficient = engine.fractionalDelays[0][ch].coefficient;
                alignRing[ch].assign ((size_t) align, 0.0);
            }

            SignalMaker signal { Source::sines };
            // A second generator, seeded with 5, supplies noise for the sines; it draws once per
            // channel per sample.
            std::mt19937 random (5);
            juce::AudioBuffer<float> a (2, maxBlock), b (2, maxBlock);
            size_t alignIndex = 0;

            for (int round = 0; round < 3; ++round)
            {
                for (size_t blockIndex = 0; blockIndex < std::size (blockSizes); ++blockIndex)
                {
                    const int n = blockSizes[blockIndex];
                    for (int i = 0; i < n; ++i, ++signal.position)
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            // Each input sample is 0.7 times the sines plus uniform noise in
                            // [-0.2, 0.2], and it is copied into b.
                            const float noise = std::uniform_real_distribution<float> (-0.2f, 0.2f) (random);
                            a.setSample (ch, i, signal.next (ch) * 0.7f + noise);
                            b.setSample (ch, i, a.getSample (ch, i));
                        }

                    auto blockA = juce::dsp::AudioBlock<float> (a).getSubBlock (0, (size_t) n);
                    // The engine processes blockA in place.
                    engine.process (blockA);

                    auto blockB = juce::dsp::AudioBlock<float> (b).getSubBlock (0, (size_t) n);
                    // Before each block, the copied stage gets Air coefficients at the same 0.7
                    // amount as the engine.
                    stage.updateCoefficients (BloomStage::air, 0.7f);
                    // The reference chain at the oversampled rate: framework up, pre filter,
                    // stage, then post filter with fractional delay, and framework down.
                    auto up = framework.processSamplesUp (blockB);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // Rounded to float after the pre filter, because the stage then processes
                        // the float block.
                        float* x = up.getChannelPointer ((size_t) ch);
                        for (size_t i = 0; i < up.getNumSamples(); ++i)
                            x[i] = (float) pre[ch].process ((double) x[i]);
                    }

                    stage.process (up);

                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // The post filter and fractional delay run together in double, and the
                        // result is rounded to float once.
                        float* x = up.getChannelPointer ((size_t) ch);
                        for (size_t i = 0; i < up.getNumSamples(); ++i)
                            x[i] = (float) fractional[ch].process (post[ch].process ((double) x[i]));
                    }

                    framework.processSamplesDown (blockB);

                    // Each sample is swapped with the one stored align samples earlier, so blockB
                    // comes out align samples later. The ring starts at zero, and its index is
                    // shared by both channels, advances once per sample and carries over between
                    // blocks.
                    if (align > 0)
                    {
                        for (int i = 0; i < n; ++i)
                        {
                            for (int ch = 0; ch < 2; ++ch)
                            {
                                const double x = (double) blockB.getSample (ch, i);
                                blockB.setSample (ch, i, (float) alignRing[ch][alignIndex]);
                                alignRing[ch][alignIndex] = x;
                            }
                            alignIndex = (alignIndex + 1) % (size_t) align;
                        }
                    }

                    // The reference chain's output is the expected side and the engine's output is
                    // the one being checked.
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_EQ (firstMismatch (blockB.getChannelPointer ((size_t) ch), blockA.getChannelPointer ((size_t) ch),
                                                  (size_t) n, path),
                                   -1)
                            << "round " << round << ", block " << blockIndex << ", channel " << ch;
                }
            }
        }
    }
}
