// The Iron kernel against the straightforward implementation it replaced: every variant, both
// modes, stereo and mono, on noise, sines and held steps (which take the midpoint and the
// large-input branches of the saturator), digital silence and noise at 1e-9 (where every step
// takes the midpoint), noise at 3e-4 (whose inputs cross from small to not small), silence
// turning into noise (a kernel at rest skips silent blocks) and noise turning into silence (a
// decaying tail) at 44.1, 48 and 96 kHz, through amount changes from block to block and a
// change of the oversampling factor, the outputs differ by less than -120 dB relative to the
// signal's level (full scale, 3e-4, or 1e-9 for silence and near-silence). On the SSE2 path
// and, where the processor has it, the AVX2 + FMA path. A tail in silence comes to rest within
// two seconds, with the same output to -120 dB relative to 1e-9.
#include "engine/ConstantTables.h"
#include "engine/bloom/IronKernel.h"
#include "tests/support/reference/ReferenceIronKernel.h"
#include "tests/unit/bloom/simd_path_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double limit = 1.0e-6; // -120 dBFS
constexpr int air = 1;
constexpr int body = 2;

enum class Signal { noise, sines, steps, silence, nearSilence, silenceThenNoise, quiet, noiseThenSilence };

constexpr double quietLevel = 1.0e-9;
constexpr double lowLevel = 3.0e-4;

double levelOf (Signal signal)
{
    if (signal == Signal::quiet)
        return lowLevel;
    return signal == Signal::silence || signal == Signal::nearSilence ? quietLevel : 1.0;
}

// One run: a voicing, the factor index of the first blocks and the one it changes to.
struct FactorMove
{
    const char* name;
    int mode;
    int startFactor;
    int endFactor;
};

const FactorMove factorMoves[] = {
    { "Air2xTo8x", air, 1, 3 },  { "Body2xTo4x", body, 1, 2 }, { "Air4xTo2x", air, 2, 1 },
    { "Body8xTo2x", body, 3, 1 }, { "Air1xTo2x", air, 0, 1 },  { "Body2xTo1x", body, 1, 0 },
};

// Base-rate block lengths (odd ones and single samples included) and the ramped amount of each
// block; the factor changes before block `changeAt`.
constexpr int baseBlocks[] = { 512, 37, 1, 300, 128, 1, 64, 256, 5, 200 };
constexpr float amounts[] = { 0.0f, 0.35f, 1.0f, 0.6f, 0.05f, 0.8f, 1.0f, 0.25f, 0.9f, 0.5f };
constexpr int changeAt = 5;

float sample (Signal signal, int channel, long long i, double kernelRate, std::mt19937& random)
{
    switch (signal)
    {
        case Signal::noise:
            return std::uniform_real_distribution<float> (-0.6f, 0.6f) (random);
        case Signal::silence:
            return 0.0f;
        case Signal::silenceThenNoise:
            // Silent blocks, which a kernel at rest skips, then noise from within a block.
            return i < 3000 ? 0.0f : std::uniform_real_distribution<float> (-0.6f, 0.6f) (random);
        case Signal::nearSilence:
            return std::uniform_real_distribution<float> (-(float) quietLevel, (float) quietLevel) (random);
        case Signal::quiet:
            return std::uniform_real_distribution<float> (-(float) lowLevel, (float) lowLevel) (random);
        case Signal::noiseThenSilence:
            // Noise for 8 ms, then the tails of every state in silence.
            return (double) i / kernelRate < 0.008 ? std::uniform_real_distribution<float> (-0.6f, 0.6f) (random) : 0.0f;
        case Signal::sines:
        {
            const double t = (double) i / kernelRate;
            return channel == 0 ? (float) (0.5 * std::sin (2.0 * M_PI * 97.0 * t) + 0.3 * std::sin (2.0 * M_PI * 3150.0 * t))
                                : (float) (0.6 * std::sin (2.0 * M_PI * 1210.0 * t + 0.3) + 0.2 * std::sin (2.0 * M_PI * 14000.0 * t));
        }
        case Signal::steps:
        default:
        {
            // Held values, some a hair apart, some far beyond where the saturator's log cosh
            // turns into a straight line.
            static constexpr float levels[] = { 0.0f, 0.3f, 0.3000003f, -2.0f, 40.0f, 40.0f, -55.0f, 0.3f, 1.0e-7f, 0.0f };
            const auto step = (size_t) ((i / 23 + channel * 3) % 10);
            return levels[step];
        }
    }
}

struct Pair
{
    IronKernel kernel;
    IronKernelState state;
    ReferenceIronKernel reference;
    ReferenceIronKernelState referenceState;

    Pair (const float* constants, int mode, double baseRate, int factor)
    {
        kernel.setConstants (constants);
        reference.setConstants (constants);
        state.prepare();
        referenceState.prepare();
        state.mode = referenceState.mode = mode;
        kernel.designToneFilters (state, baseRate);
        reference.designToneFilters (referenceState, baseRate);
        setFactor (baseRate * (1 << factor));
    }

    // What the engine does on a factor change: new coefficients and emphasis shelves, every
    // history and filter state cleared.
    void setFactor (double kernelRate)
    {
        kernel.updateCoefficients (kernelRate);
        kernel.updateShelves (state, kernelRate);
        IronKernel::resetState (state);
        IronKernel::resetFilters (state);
        reference.updateCoefficients (kernelRate);
        reference.updateShelves (referenceState, kernelRate);
        ReferenceIronKernel::resetState (referenceState);
        ReferenceIronKernel::resetFilters (referenceState);
    }
};

// Runs one move with stereo blocks (2), mono blocks (1) or both in turn (0); returns the largest
// difference seen (kernel output and base-rate stage). `fastFeedback` replaces the product's
// feedback (gain 0.2, smoothed close to 1) by a gain of 0.9 without smoothing.
double runMove (const FactorMove& move, Signal signal, double baseRate, int channelChoice, bool fastFeedback = false)
{
    std::array<float, 20> constants {};
    loadConstantTable (ConstantTable::bloomEngine, constants.data(), 20);
    if (fastFeedback)
    {
        constants[7] = 0.9f;
        constants[8] = 0.0f;
    }
    Pair pair (constants.data(), move.mode, baseRate, move.startFactor);
    EXPECT_EQ (pair.kernel.simdPath, chooseSimdPath());
    std::mt19937 random (7);
    double worst = 0.0;
    long long position = 0;
    int factor = move.startFactor;

    for (int b = 0; b < (int) std::size (baseBlocks); ++b)
    {
        if (b == changeAt)
        {
            factor = move.endFactor;
            pair.setFactor (baseRate * (1 << factor));
        }

        const auto kernelRate = baseRate * (1 << factor);
        const auto numChannels = channelChoice != 0 ? channelChoice : 2 - b % 2;
        const auto n = baseBlocks[b] << factor;
        std::vector<float> fast[2], slow[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            fast[ch].resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                fast[ch][(size_t) i] = sample (signal, ch, position + i, kernelRate, random);
            slow[ch] = fast[ch];
        }
        position += n;

        pair.kernel.beginBlock (amounts[b]);
        pair.reference.beginBlock (amounts[b]);
        float* fastChannels[2] = { fast[0].data(), fast[1].data() };
        float* slowChannels[2] = { slow[0].data(), slow[1].data() };
        const auto variant = IronKernel::variant (factor, move.mode);
        pair.kernel.process (pair.state, variant, fastChannels, numChannels, n);
        pair.reference.process (pair.referenceState, variant, slowChannels, numChannels, n);

        // The base-rate stage on the first base-block samples of the kernel's output.
        pair.kernel.finish (pair.state, fastChannels, numChannels, baseBlocks[b]);
        pair.reference.finish (pair.referenceState, slowChannels, numChannels, baseBlocks[b]);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                // Above full scale (the held steps reach far beyond it) one step of the float
                // output is larger than the limit: there the difference counts relative to
                // the level.
                const auto reference = (double) slow[ch][(size_t) i];
                const auto d = std::abs ((double) fast[ch][(size_t) i] - reference) / std::max (levelOf (signal), std::abs (reference));
                worst = std::max (worst, std::isfinite (d) ? d : 1.0e9);
            }
    }

    return worst;
}
} // namespace

TEST (FastPathEquivalence, IronKernelMatchesTheReferenceAtEveryFactorModeRateAndSignal)
{
    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (const auto& move : factorMoves)
            for (const auto rate : { 44100.0, 48000.0, 96000.0 })
                for (const auto signal : { Signal::noise, Signal::sines, Signal::steps, Signal::silence, Signal::nearSilence,
                                            Signal::silenceThenNoise, Signal::quiet, Signal::noiseThenSilence })
                    for (const auto channels : { 2, 1, 0 })
                    {
                        const auto worst = runMove (move, signal, rate, channels);
                        EXPECT_LT (worst, limit) << simdPathName (path) << ", " << move.name << " at " << rate << " Hz, signal " << (int) signal
                                                 << ", channels " << channels << ": "
                                                 << (worst > 0.0 ? 20.0 * std::log10 (worst) : -400.0) << " dBFS";
                    }
    }
}

// With fast feedback the saturator's input moves far from where its table rows were guessed
// ahead of it, at every factor and on both paths.
TEST (FastPathEquivalence, IronKernelMatchesTheReferenceWithFastFeedback)
{
    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (const auto& move : factorMoves)
            for (const auto signal : { Signal::noise, Signal::sines, Signal::steps })
            {
                const auto worst = runMove (move, signal, 48000.0, 0, true);
                EXPECT_LT (worst, limit) << simdPathName (path) << ", " << move.name << ", signal " << (int) signal << ": "
                                         << (worst > 0.0 ? 20.0 * std::log10 (worst) : -400.0) << " dBFS";
            }
    }
}

// Noise, then two seconds of silence, then noise again, at every factor in both modes: the tail
// matches the reference's to -120 dB relative to its level (or 1e-9) all the way down, the
// kernel comes to rest (every later silent block runs one sample only) and the noise after it
// matches again.
TEST (FastPathEquivalence, IronTailInSilenceComesToRestWithTheSameOutput)
{
    std::array<float, 20> constants {};
    loadConstantTable (ConstantTable::bloomEngine, constants.data(), 20);
    constexpr double baseRate = 48000.0;
    constexpr int block = 480;

    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (int factor = 0; factor < 4; ++factor)
            for (const auto mode : { air, body })
            {
                Pair pair (constants.data(), mode, baseRate, factor);
                const auto variant = IronKernel::variant (factor, mode);
                const auto n = block << factor;
                std::mt19937 random (11);
                std::uniform_real_distribution<float> noise (-0.6f, 0.6f);
                std::vector<float> fast[2], slow[2];
                double worstTail = 0.0, worstNoise = 0.0;
                int restedAt = -1;

                // 0.1 s of noise, 2 s of silence, 0.1 s of noise.
                for (int b = 0; b < 220; ++b)
                {
                    const bool sounding = b < 10 || b >= 210;
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        fast[ch].resize ((size_t) n);
                        for (auto& x : fast[ch])
                            x = sounding ? noise (random) : 0.0f;
                        slow[ch] = fast[ch];
                    }

                    pair.kernel.beginBlock (0.7f);
                    pair.reference.beginBlock (0.7f);
                    float* fastChannels[2] = { fast[0].data(), fast[1].data() };
                    float* slowChannels[2] = { slow[0].data(), slow[1].data() };
                    pair.kernel.process (pair.state, variant, fastChannels, 2, n);
                    pair.reference.process (pair.referenceState, variant, slowChannels, 2, n);
                    pair.kernel.finish (pair.state, fastChannels, 2, block);
                    pair.reference.finish (pair.referenceState, slowChannels, 2, block);

                    if (restedAt < 0 && pair.state.filtersAtRest && pair.state.historyAtRest)
                        restedAt = b;

                    // The tail's level is the block's peak (its zero crossings carry the
                    // rounding of what it decays from).
                    double level = sounding ? 1.0 : quietLevel;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < block; ++i)
                            level = std::max (level, (double) std::abs (slow[ch][(size_t) i]));

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < block; ++i)
                        {
                            const auto d = std::abs ((double) fast[ch][(size_t) i] - (double) slow[ch][(size_t) i]) / level;
                            auto& worst = sounding ? worstNoise : worstTail;
                            worst = std::max (worst, std::isfinite (d) ? d : 1.0e9);
                        }
                }

                const auto name = std::string (simdPathName (path)) + (mode == air ? " Air" : " Body") + " factor " + std::to_string (factor);
                EXPECT_LT (worstTail, limit) << name;
                EXPECT_LT (worstNoise, limit) << name;
                EXPECT_GT (restedAt, 10) << name;
                EXPECT_LT (restedAt, 210) << name;
                EXPECT_FALSE (pair.state.filtersAtRest) << name << ": noise again";
            }
    }
}
