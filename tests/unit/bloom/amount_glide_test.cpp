// The amount's glide through a block: the engine's glide follows the ramp sample by sample with
// its corners rounded and arrives exactly at the still amount; a kernel gliding between equal
// values computes what it computes with the amount still (Iron bit for bit, Satin to rounding),
// on the SSE2 path and, where the processor has it, the AVX2 + FMA path.
#include "engine/bloom/BloomStage.h"
#include "tests/unit/bloom/bloom_test_support.h"
#include "tests/unit/bloom/iron_test_support.h"
#include "tests/unit/bloom/simd_path_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> noise (int n, unsigned seed, float level = 0.7f)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-level, level);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

// Calls check (stages, kernel, channels) on each vector path, for both voicings, stereo and
// mono, with two Satin stages prepared alike (96 kHz, the product's constants) at `amount`.
template <typename Check>
void forEachSatinPair (float amount, Check&& check)
{
    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (const int32_t kernel : { BloomStage::air, BloomStage::body })
            for (const int channels : { 2, 1 })
            {
                SCOPED_TRACE (testing::Message() << simdPathName (path) << ", kernel " << kernel << ", channels " << channels);
                BloomStage stages[2];
                for (auto& stage : stages)
                {
                    loadStageConstants (stage.constants.data());
                    stage.record.assign (1024, 0.0f);
                    stage.prepare (96000.0);
                    stage.updateCoefficients (kernel, amount);
                }

                check (stages, kernel, channels);
            }
    }
}
} // namespace

// Ramps up and down in blocks of several sizes: the glide never leaves the ramp by more than
// half a corner length of ramp steps, never moves backwards, and once the ramp has been over
// for a corner length the part runs still, at exactly the ramp's target.
TEST (AmountGlide, FollowsTheRampWithRoundedCornersAndEndsAtItsTarget)
{
    using namespace BloomTest;

    for (const int blockSize : { 1, 16, 64, 512, 2048 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig (48000.0, 2048, 2, 1);
        rig.set ({ 1, 0, false });
        auto buffer = sine (2, 4 * 48000, 100.0, 48000.0);
        const int steps = (int) std::floor (0.02 * 48000.0);
        const int corner = rig.engine.glideCornerLength;
        EXPECT_EQ (corner, 64);

        int position = 0;
        for (const float target : { 0.9f, 0.1f, 0.65f })
        {
            const float from = rig.engine.amount.getCurrentValue();
            const float step = (target - from) / (float) steps;
            rig.setAmount (target);
            float previous = rig.engine.glideValue;

            for (int done = 0; done < steps + corner + blockSize; done += blockSize)
            {
                rig.run (buffer, position, blockSize, blockSize);
                position += blockSize;

                if (! rig.engine.gliding)
                {
                    EXPECT_GE (done + blockSize, steps + corner);
                    continue;
                }

                for (int k = 0; k < blockSize; ++k)
                {
                    const float glide = rig.engine.glideAmounts[(size_t) k];
                    const int at = done + k + 1;
                    const float ramp = at >= steps ? target : from + step * (float) at;
                    ASSERT_NEAR (glide, ramp, 0.5f * (float) corner * std::abs (step) + 1.0e-6f) << "sample " << at;
                    ASSERT_GE ((glide - previous) * (target - from), -1.0e-7f) << "sample " << at;
                    previous = glide;
                }
            }

            EXPECT_FALSE (rig.engine.gliding);
            EXPECT_EQ (rig.engine.glideValue, target);
            EXPECT_EQ (rig.engine.iron.driveCurve, nullptr);
            EXPECT_EQ (rig.engine.iron.drive, rig.engine.iron.driveFor (target));
        }
    }
}

// Every Iron variant, stereo and mono: a glide whose curves stay at one amount gives the same
// samples as that amount held still.
TEST (AmountGlide, IronGlideAtOneAmountIsTheStillKernel)
{
    const auto constants = IronRig::productConstants();

    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (const int factor : { 0, 1, 2, 3 })
            for (const int mode : { 1, 2 })
                for (const int channels : { 2, 1 })
                {
                    SCOPED_TRACE (testing::Message() << simdPathName (path) << ", factor " << factor << ", mode " << mode
                                                     << ", channels " << channels);
                    IronRig still (constants, factor, mode, 48000.0, 0.6f);
                    IronRig gliding (constants, factor, mode, 48000.0, 0.6f);
                    const int base = 300;
                    const int s = 1 << factor;
                    const std::vector<float> amounts ((size_t) base, 0.6f);
                    std::vector<float> drive ((size_t) (base * s)), mix ((size_t) (base * s)), scale ((size_t) base);
                    gliding.kernel.beginGlide (0.6f, amounts.data(), base, s, drive.data(), mix.data(), scale.data());

                    auto a = noise (base * s, 5), b = a;
                    auto a1 = noise (base * s, 6), b1 = a1;
                    float* stillChannels[2] = { a.data(), a1.data() };
                    float* glideChannels[2] = { b.data(), b1.data() };
                    still.kernel.process (still.state, still.variant(), stillChannels, channels, base * s);
                    gliding.kernel.process (gliding.state, gliding.variant(), glideChannels, channels, base * s);
                    still.kernel.finish (still.state, stillChannels, channels, base);
                    gliding.kernel.finish (gliding.state, glideChannels, channels, base);

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < base * s; ++i)
                            ASSERT_EQ (stillChannels[ch][i], glideChannels[ch][i]) << "channel " << ch << ", sample " << i;
                }
    }
}

// Both voicings, stereo and mono: a Satin glide whose start and end values are the same gives
// what the still stage gives, to within rounding.
TEST (AmountGlide, SatinGlideAtOneAmountIsTheStillStage)
{
    forEachSatinPair (0.2f, [] (BloomStage (&stages)[2], int32_t kernel, int channels)
    {
        for (auto& stage : stages)
            stage.updateCoefficients (kernel, 0.7f);

        auto& gliding = stages[1];
        gliding.glideStart = { gliding.dryGain, gliding.airShelfWeight, gliding.bodyLowWeight1, gliding.bodyLowWeight2,
                               gliding.evenGain, gliding.oddGain, gliding.prototypes[BloomStage::inputHighPass],
                               gliding.prototypes[BloomStage::airHighShelf] };
        gliding.glidePending = true;

        const int n = 700;
        std::vector<float> out[2][2];
        for (int i = 0; i < 2; ++i)
        {
            out[i][0] = noise (n, 8);
            out[i][1] = noise (n, 9);
            float* pointers[2] = { out[i][0].data(), out[i][1].data() };
            stages[i].process (juce::dsp::AudioBlock<float> (pointers, (size_t) channels, (size_t) n));
        }

        EXPECT_FALSE (gliding.glidePending);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (out[0][ch][(size_t) i], out[1][ch][(size_t) i], 1.0e-9f) << "channel " << ch << ", sample " << i;
        for (int i = 0; i < stages[0].recordCount; ++i)
            ASSERT_NEAR (stages[0].record[(size_t) i], stages[1].record[(size_t) i], 1.0e-9f) << "record " << i;
    });
}

// Inside a moving ramp the Iron kernel takes a drive and a mix per kernel-rate sample: kernel-rate
// sample r of base-rate sample k lies at k + (r + 1) / s of the part, between the glide's values
// after base-rate samples k - 1 and k (before the part: where the previous part ended). Both must
// be the values for that position, at every factor; the output scale is the glide's value
// after each base-rate sample.
TEST (AmountGlide, IronDriveAndMixFollowTheGlideAtEveryKernelRateSample)
{
    using namespace BloomTest;
    constexpr int blockSize = 37;  // parts that start anywhere in the ramp and its corners

    for (const int factor : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << factor);
        const int s = 1 << factor;
        Rig rig (48000.0, 512, 2, factor);
        rig.set ({ 1, 0, false });
        rig.setAmount (0.15f);
        auto buffer = sine (2, 48000, 100.0, 48000.0);
        int position = 0;
        rig.run (buffer, position, 2048, blockSize);
        position += 2048;
        ASSERT_FALSE (rig.engine.gliding);

        const auto& iron = rig.engine.iron;
        float previous = rig.engine.glideValue;
        int glidingParts = 0;
        rig.setAmount (0.95f);

        for (int part = 0; part < 40; ++part, position += blockSize)
        {
            rig.run (buffer, position, blockSize, blockSize);

            if (! rig.engine.gliding)
            {
                previous = rig.engine.glideValue;
                continue;
            }

            ++glidingParts;
            ASSERT_NE (iron.driveCurve, nullptr);
            ASSERT_NE (iron.mixCurve, nullptr);
            ASSERT_NE (iron.scaleCurve, nullptr);

            for (int k = 0; k < blockSize; ++k)
            {
                const double after = rig.engine.glideAmounts[(size_t) k];

                for (int r = 0; r < s; ++r)
                {
                    const auto at = (float) ((double) previous + (after - (double) previous) * (double) (r + 1) / (double) s);
                    const float drive = iron.driveFor (at), mix = iron.mixFor (at);
                    const int i = k * s + r;
                    ASSERT_NEAR (iron.driveCurve[i], drive, 2.0e-7f * std::abs (drive)) << "part " << part << ", sample " << i;
                    ASSERT_NEAR (iron.mixCurve[i], mix, 2.0e-7f * std::abs (mix) + 1.0e-9f) << "part " << part << ", sample " << i;
                }

                ASSERT_EQ (iron.scaleCurve[k], iron.scaleFor ((float) after)) << "part " << part << ", sample " << k;
                previous = (float) after;
            }
        }

        EXPECT_GT (glidingParts, 20);
        EXPECT_FALSE (rig.engine.gliding);
        EXPECT_EQ (previous, 0.95f);
    }
}

// The kernel takes the glide's drive and mix of each kernel-rate sample at that sample: a glide
// through a ramp gives what the still kernel gives when it is handed those settings one
// kernel-rate sample at a time. Every variant, stereo.
TEST (AmountGlide, IronKernelTakesEachKernelRateSamplesDriveAndMix)
{
    const auto constants = IronRig::productConstants();

    for (const auto path : simdPathsToTest())
    {
        const ScopedSimdPath scope (path);
        for (const int factor : { 0, 1, 2, 3 })
            for (const int mode : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << simdPathName (path) << ", factor " << factor << ", mode " << mode);
                IronRig gliding (constants, factor, mode, 48000.0, 0.2f);
                IronRig stepped (constants, factor, mode, 48000.0, 0.2f);
                const int base = 200;
                const int s = 1 << factor;
                std::vector<float> amounts ((size_t) base);
                for (int k = 0; k < base; ++k)
                    amounts[(size_t) k] = 0.2f + 0.7f * (float) (k + 1) / (float) base;

                std::vector<float> drive ((size_t) (base * s)), mix ((size_t) (base * s)), scale ((size_t) base);
                gliding.kernel.beginGlide (0.2f, amounts.data(), base, s, drive.data(), mix.data(), scale.data());

                auto a = noise (base * s, 12), b = a;
                auto a1 = noise (base * s, 13), b1 = a1;
                float* glideChannels[2] = { a.data(), a1.data() };
                gliding.kernel.process (gliding.state, gliding.variant(), glideChannels, 2, base * s);

                for (int i = 0; i < base * s; ++i)
                {
                    stepped.kernel.drive = drive[(size_t) i];
                    stepped.kernel.mix = mix[(size_t) i];
                    float* one[2] = { b.data() + i, b1.data() + i };
                    stepped.kernel.process (stepped.state, stepped.variant(), one, 2, 1);
                }

                // The same arithmetic, but for quiet stretches of the inner saturator, which
                // depend on where a call starts (rounding only).
                for (size_t i = 0; i < a.size(); ++i)
                {
                    ASSERT_NEAR (a[i], b[i], 1.0e-9f) << "sample " << i;
                    ASSERT_NEAR (a1[i], b1[i], 1.0e-9f) << "sample " << i;
                }
            }
    }
}

// A glide over one sample ends, as every glide does, at the values a still stage takes for the
// target: the one sample it runs is then exactly that still stage's, and so is everything after.
TEST (AmountGlide, SatinOneSampleGlideEndsAtTheStillStageForTheTarget)
{
    // Both with the same history at 0.1, then one glides to 0.9 over one sample and the other
    // takes 0.9 still.
    forEachSatinPair (0.1f, [] (BloomStage (&stages)[2], int32_t kernel, int channels)
    {
        const auto left = noise (1000, 10), right = noise (1000, 11);
        std::vector<float> out[2][2] { { left, right }, { left, right } };

        const auto run = [&] (int from, int count)
        {
            for (int i = 0; i < 2; ++i)
            {
                float* pointers[2] = { out[i][0].data() + from, out[i][1].data() + from };
                stages[i].process (juce::dsp::AudioBlock<float> (pointers, (size_t) channels, (size_t) count));
            }
        };

        run (0, 400);
        stages[0].updateCoefficients (kernel, 0.9f, true);
        stages[1].updateCoefficients (kernel, 0.9f);
        ASSERT_TRUE (stages[0].glidePending);

        run (400, 1);
        EXPECT_FALSE (stages[0].glidePending);
        run (401, 599);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 400; i < 1000; ++i)
                ASSERT_NEAR (out[0][ch][(size_t) i], out[1][ch][(size_t) i], 1.0e-9f) << "channel " << ch << ", sample " << i;
    });
}
