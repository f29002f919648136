/*
 * Unit tests of BloomStage, each run against a stage with its constants loaded, its record sized
 * and prepare called. StageRig::run feeds blocks and calls updateCoefficients before every
 * process, so coefficient updates with unchanged values must leave states and designs alone. The
 * tests cover the settled response to constant input, which designs a kernel or amount change
 * redesigns, amount clamping and gain curves, the level weight's eight-sample refresh, channel
 * independence per SIMD path, the record's size rules, and cutoff clamping. PlainChannel then
 * writes the per-sample arithmetic out plainly as a reference for the paired, chunked processing.
 */
#include "engine/bloom/BloomStage.h"
#include "tests/unit/bloom/simd_path_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The default stage rate, also the time base of the sweep in the paired-processing test.
constexpr double stageRate = 96000.0;

struct StageRig
{
    explicit StageRig (size_t recordSize = 4096, double rate = stageRate)
    {
        // Constants and record size are set before prepare. The record's size caps how many
        // entries a block leaves: with StageRig (16), at most 16.
        loadStageConstants (stage.constants.data());
        stage.record.assign (recordSize, 0.0f);
        stage.prepare (rate);
    }

    // Runs `numSamples` samples of the signal (per channel) through the stage in blocks.
    std::vector<std::vector<float>> run (int32_t kernel, float amount, int numChannels, int numSamples,
                                         const std::function<float (int ch, int i)>& input, int blockSize = 512)
    {
        std::vector<std::vector<float>> out ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        // Allocated once at blockSize; each block below views only its first n samples.
        juce::AudioBuffer<float> buffer (numChannels, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = std::min (blockSize, numSamples - start);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, input (ch, start + i));

            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) n);
            // Called before every block with the same values, as a host would do. This depends on
            // a repeated update changing nothing, which later tests check.
            stage.updateCoefficients (kernel, amount);
            stage.process (block);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    out[(size_t) ch][(size_t) (start + i)] = buffer.getSample (ch, i);
        }

        return out;
    }

    BloomStage stage;
};

std::complex<double> responseAt (const BloomStage::Biquad& q, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    // The biquad's transfer function with a0 = 1, evaluated at z^-1 = e^(-j 2 pi f / rate).
    return (q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1);
}

bool sameCoefficients (const BloomStage::Biquad& a, const BloomStage::Biquad& b) { return a.hasSameCoefficients (b); }

// Any kernel other than air is named Body, in test names and failure messages.
std::string kernelName (int32_t kernel) { return kernel == BloomStage::air ? "Air" : "Body"; }
} // namespace

//==============================================================================
// Cases that differ only in the input: silence stays exact silence; a constant input settles
// to the odd part alone, oddGain X^3 / (X^2 + floor)^exponent, once the input high-pass and the
// even part's DC blocker have let the dry path and the even part decay.
struct ConstantInputCase
{
    int32_t kernel;
    float amount;
    double level;
};

class BloomStageConstantInput : public testing::TestWithParam<ConstantInputCase> {};

TEST_P (BloomStageConstantInput, SettlesToTheNormalisedCubeAndSilenceStaysExact)
{
    const auto c = GetParam();
    StageRig rig (4096, 48000.0);
    // 94 × 512 = 48128 samples, all full blocks, about 1.003 s.
    const int length = 94 * 512; // about one second at 48 kHz: every decay is far below the tolerance
    const auto out = rig.run (c.kernel, c.amount, 2, length, [&] (int, int) { return (float) c.level; });

    const auto& s = rig.stage;
    // The level as the stage receives it, after rounding to float.
    const double x = (double) (float) c.level;

    if (c.level == 0.0)
    {
        for (const auto& channel : out)
            for (float v : channel)
                ASSERT_EQ (v, 0.0f);

        // Only the first recordCount entries are written by a run, so only those are checked.
        for (int i = 0; i < s.recordCount; ++i)
            ASSERT_EQ (s.record[(size_t) i], 0.0f);

        // Every block here is a full 512 samples, and the record holds just the last block's
        // entries, so the count is 512.
        EXPECT_EQ (s.recordCount, 512);
        return;
    }

    const double expected = s.oddGain * x * x * x / std::pow (x * x + s.oddFloor, s.oddExponent);
    for (const auto& channel : out)
        EXPECT_NEAR (channel.back(), expected, 1e-6 * std::max (1.0, std::abs (expected)));

    // What remains is the generated odd part, so the record holds it too.
    EXPECT_NEAR (s.record[(size_t) s.recordCount - 1], expected, 1e-6 * std::max (1.0, std::abs (expected)));
    // The even part's DC blocker has taken its constant output to zero.
    EXPECT_NEAR (s.channels[0].evenHigh, 0.0, 1e-9);
}

// The levels include zero, negative, tiny (-0.01) and far beyond full scale (16), and the amounts
// span 0 to 1.
INSTANTIATE_TEST_SUITE_P (Inputs, BloomStageConstantInput,
    testing::Values (ConstantInputCase { BloomStage::air, 0.7f, 0.0 },
                     ConstantInputCase { BloomStage::body, 1.0f, 0.0 },
                     ConstantInputCase { BloomStage::air, 1.0f, 0.5 },
                     ConstantInputCase { BloomStage::air, 0.0f, -0.25 },
                     ConstantInputCase { BloomStage::body, 0.5f, 0.8 },
                     ConstantInputCase { BloomStage::body, 1.0f, -0.01 },
                     ConstantInputCase { BloomStage::air, 1.0f, 16.0 }),
    [] (const auto& p)
    {
        const auto& c = p.param;
        // Parameter names allow only letters, digits and underscores, so the level is written in
        // thousandths with '-' as 'm'. For example, -0.25 gives "m250" and 16 gives "16000".
        auto level = std::to_string ((int) std::lround (c.level * 1000.0));
        for (auto& ch : level)
            if (ch == '-') ch = 'm';
        return kernelName (c.kernel) + "_amount" + std::to_string ((int) std::lround (c.amount * 100.0f)) + "_level" + level;
    });

//==============================================================================
TEST (BloomStage, KernelChangeRedesignsEveryFilterAndAmountChangeOnlyWhatDependsOnIt)
{
    StageRig rig;
    auto& s = rig.stage;
    const auto sine = [] (int ch, int i) { return (float) (0.3 * std::sin (0.05 * i + ch)); };

    // Running first leaves non-zero filter states, so the later state comparison means something.
    rig.run (BloomStage::air, 0.4f, 2, 2048, sine);

    // Marks the voicing's fixed filters: an amount change must not touch them.
    BloomStage::Biquad marker;
    marker.b0 = 0.5;
    marker.a1 = 0.25;
    for (auto section : { BloomStage::firstLowPass, BloomStage::evenLowPass, BloomStage::oddLowPass })
        s.prototypes[(size_t) section] = marker;
    const double evenFollow = s.evenFollow, oddFollow = s.oddFollow;

    // Copies every channel's states to show that updates keep s1 and s2.
    const auto statesBefore = s.channels;
    const auto airA = s.prototypes[BloomStage::inputHighPass];
    const auto airB = s.prototypes[BloomStage::airHighShelf];
    const double airEvenGain = s.evenGain, airOddGain = s.oddGain;

    // 0.4f + 0.5e-7f lands about 6e-8 above 0.4f, a couple of float steps, and must count as no
    // change.
    s.updateCoefficients (BloomStage::air, 0.4f + 0.5e-7f); // below the threshold: nothing moves
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::inputHighPass], airA));
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::firstLowPass], marker));

    // A real amount change redesigns only the amount-dependent sections, leaving the markers and
    // follow coefficients alone.
    s.updateCoefficients (BloomStage::air, 0.9f);
    EXPECT_FALSE (sameCoefficients (s.prototypes[BloomStage::inputHighPass], airA)) << "input high-pass Q follows a^3";
    EXPECT_FALSE (sameCoefficients (s.prototypes[BloomStage::airHighShelf], airB)) << "shelf gain follows the amount";
    for (auto section : { BloomStage::firstLowPass, BloomStage::evenLowPass, BloomStage::oddLowPass })
        EXPECT_TRUE (sameCoefficients (s.prototypes[(size_t) section], marker)) << "section " << section;
    EXPECT_EQ (s.evenFollow, evenFollow);
    EXPECT_EQ (s.oddFollow, oddFollow);
    EXPECT_NE (s.evenGain, airEvenGain);
    EXPECT_NE (s.oddGain, airOddGain);

    // Coefficients reach both channels; the states stay.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < BloomStage::numSections; ++i)
        {
            EXPECT_TRUE (sameCoefficients (s.channels[ch].filters[i], s.prototypes[i]));
            EXPECT_EQ (s.channels[ch].filters[i].s1, statesBefore[ch].filters[i].s1);
            EXPECT_EQ (s.channels[ch].filters[i].s2, statesBefore[ch].filters[i].s2);
        }
    // Shows the preserved states are not trivially zero.
    EXPECT_NE (s.channels[0].filters[BloomStage::inputHighPass].s1, 0.0);

    // Air to Body: every filter of Body's voicing is designed from the constants.
    const auto& c = s.constants;
    // Changing kernel redesigns all of Body's sections, replacing the markers, and follows from
    // its constants at the stage's rate.
    s.updateCoefficients (BloomStage::body, 0.9f);
    const auto expectA = BloomStage::makeHighPass (s.sampleRate, c[31], c[32]);
    const auto expectC = BloomStage::makeLowPass (s.sampleRate, c[33], c[34]);
    const auto expectD = BloomStage::makeLowPass (s.sampleRate, c[38], c[39]);
    const auto expectE = BloomStage::makeLowPass (s.sampleRate, c[44], c[45]);
    const auto expectF = BloomStage::makeButterworthLowPass (s.sampleRate, c[47]);
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::inputHighPass], expectA));
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::firstLowPass], expectC));
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::secondLowPass], expectD));
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::evenLowPass], expectE));
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::oddLowPass], expectF));
    EXPECT_EQ (s.evenFollow, BloomStage::onePoleCoefficient (s.sampleRate, c[43]));
    EXPECT_EQ (s.oddFollow, BloomStage::onePoleCoefficient (s.sampleRate, c[46]));
    EXPECT_EQ (s.oddExponent, c[48]);
    // The floor is stored as the square of its constant.
    EXPECT_EQ (s.oddFloor, c[49] * c[49]);

    // A Body amount change moves gains and weights only.
    for (auto section : { BloomStage::inputHighPass, BloomStage::firstLowPass, BloomStage::secondLowPass,
                          BloomStage::evenLowPass, BloomStage::oddLowPass })
        s.prototypes[(size_t) section] = marker;
    const double weight1 = s.bodyLowWeight1, weight2 = s.bodyLowWeight2, bodyOdd = s.oddGain;
    s.updateCoefficients (BloomStage::body, 0.3f);
    for (auto section : { BloomStage::inputHighPass, BloomStage::firstLowPass, BloomStage::secondLowPass,
                          BloomStage::evenLowPass, BloomStage::oddLowPass })
        EXPECT_TRUE (sameCoefficients (s.prototypes[(size_t) section], marker)) << "section " << section;
    EXPECT_NE (s.bodyLowWeight1, weight1);
    EXPECT_NE (s.bodyLowWeight2, weight2);
    EXPECT_NE (s.oddGain, bodyOdd);

    // prepare forces a full redesign at the next update, even for the same kernel and amount.
    s.prepare (48000.0);
    s.updateCoefficients (BloomStage::body, 0.3f);
    EXPECT_TRUE (sameCoefficients (s.prototypes[BloomStage::firstLowPass], BloomStage::makeLowPass (48000.0, c[33], c[34])));
}

TEST (BloomStage, AmountIsClampedAndGainsFollowTheirCurves)
{
    StageRig rig;
    auto& s = rig.stage;
    const auto& c = s.constants;

    // An amount of 3 is clamped to 1, where each gain is the sum of its dB constants converted to
    // linear.
    s.updateCoefficients (BloomStage::air, 3.0f);
    EXPECT_EQ (s.lastAmount, 1.0);
    EXPECT_NEAR (s.evenGain, std::pow (10.0, (c[23] + c[24] + c[25] + c[26]) / 20.0), 1e-12);
    EXPECT_NEAR (s.oddGain, std::pow (10.0, (c[27] + c[28] + c[29]) / 20.0), 1e-12);
    EXPECT_NEAR (s.dryGain, std::pow (10.0, (c[2] + c[3]) / 20.0), 1e-12);
    EXPECT_NEAR (s.airShelfWeight, c[12] + c[13], 1e-15);

    // An amount of -2 is clamped to 0, where Body's gains keep only their first dB constant and
    // the first low weight is zero.
    s.updateCoefficients (BloomStage::body, -2.0f);
    EXPECT_EQ (s.lastAmount, 0.0);
    EXPECT_NEAR (s.evenGain, std::pow (10.0, c[50] / 20.0), 1e-15);
    EXPECT_NEAR (s.oddGain, std::pow (10.0, c[54] / 20.0), 1e-15);
    EXPECT_EQ (s.bodyLowWeight1, 0.0);
    EXPECT_EQ (s.bodyLowWeight2, c[40]);
}

TEST (BloomStage, WeightStartsAtOneAndRefreshesOnTheFirstAndEveryEighthSample)
{
    StageRig rig;
    auto& s = rig.stage;
    const auto& c = s.constants;
    s.updateCoefficients (BloomStage::body, 1.0f);

    juce::AudioBuffer<float> buffer (1, 1);
    // weight = 1 / ((rms / c[0])^c[1] + 1), with 1e-30 keeping the root and power finite at zero.
    // An rms equal to c[0] gives 0.5.
    const auto weightFor = [&] (double meanSquare) { return 1.0 / (std::pow (std::sqrt (meanSquare + 1e-30) / c[0], c[1]) + 1.0); };

    // Before any sample the weight is 1.
    EXPECT_EQ (s.channels[0].weight, 1.0);
    double refreshedAt = 0.0;

    // One sample per process call, so the refresh pattern shows sample by sample.
    for (int i = 0; i < 20; ++i)
    {
        buffer.setSample (0, 0, 0.9f);
        juce::dsp::AudioBlock<float> block (buffer);
        s.process (block);

        // The countdown starts at 0 and is decremented before it is tested, so refreshes fall on
        // samples 0, 8 and 16.
        if (i % 8 == 0)
        {
            EXPECT_NEAR (s.channels[0].weight, weightFor (s.channels[0].meanSquare), 1e-12) << "sample " << i;
            refreshedAt = s.channels[0].weight;
        }
        else
        {
            // Between refreshes the weight holds even though meanSquare keeps moving.
            EXPECT_EQ (s.channels[0].weight, refreshedAt) << "sample " << i;
        }
    }

    // reset returns the weight, countdown and mean square to their starting values.
    s.reset();
    EXPECT_EQ (s.channels[0].weight, 1.0);
    EXPECT_EQ (s.channels[0].countdown, 0);
    EXPECT_EQ (s.channels[0].meanSquare, 0.0);
}

// A channel beside another computes what it computes alone: bit for bit on the SSE2 path; on the
// AVX2 path, where the two-channel and one-channel loops fuse different multiply-adds, within
// -120 dBFS.
TEST (BloomStage, TwoChannelsRecordTheirMeanAndRunAsTheyWouldAlone)
{
    const auto left = [] (int, int i) { return (float) (0.5 * std::sin (0.031 * i)); };
    const auto right = [] (int, int i) { return (float) (0.2 * std::sin (0.007 * i) + 0.3 * std::sin (0.11 * i)); };

    for (const auto path : simdPathsToTest())
        for (const auto kernel : { BloomStage::air, BloomStage::body })
        {
            const ScopedSimdPath scope (path);
            // 1e-6 is -120 dBFS; on SSE2 the match must be exact.
            const double tolerance = path == SimdPath::sse2 ? 0.0 : 1.0e-6;
            StageRig stereo, monoLeft, monoRight;
            const int length = 3000;
            // A single 3000-sample block, so each record holds all 3000 entries.
            const auto both = stereo.run (kernel, 0.8f, 2, length, [&] (int ch, int i) { return ch == 0 ? left (0, i) : right (0, i); }, 3000);
            const auto l = monoLeft.run (kernel, 0.8f, 1, length, left, 3000);
            const auto r = monoRight.run (kernel, 0.8f, 1, length, right, 3000);

            ASSERT_EQ (stereo.stage.simdPath, path);
            ASSERT_EQ (stereo.stage.recordCount, length);
            ASSERT_EQ (monoLeft.stage.recordCount, length);

            double recordPeak = 0.0;
            for (int i = 0; i < length; ++i)
            {
                ASSERT_NEAR (both[0][(size_t) i], l[0][(size_t) i], tolerance) << simdPathName (path) << ", " << kernelName (kernel) << " sample " << i;
                ASSERT_NEAR (both[1][(size_t) i], r[0][(size_t) i], tolerance) << simdPathName (path) << ", " << kernelName (kernel) << " sample " << i;
                // The stereo record is the mean of the two mono records, computed in float as 0.5L
                // + 0.5R.
                const float mean = 0.5f * monoLeft.stage.record[(size_t) i] + 0.5f * monoRight.stage.record[(size_t) i];
                // ASSERT_FLOAT_EQ allows a few units in the last place, not just bit equality.
                if (path == SimdPath::sse2)
                    ASSERT_FLOAT_EQ (stereo.stage.record[(size_t) i], mean) << kernelName (kernel) << " sample " << i;
                else
                    ASSERT_NEAR (stereo.stage.record[(size_t) i], mean, tolerance) << kernelName (kernel) << " sample " << i;
                recordPeak = std::max (recordPeak, (double) std::abs (mean));
            }

            // Proves the records are not all zero, so the comparisons test something.
            EXPECT_GT (recordPeak, 1e-4) << "the generated parts are heard at this amount";
        }
}

TEST (BloomStage, ChannelsBeyondTheSecondAreUntouched)
{
    StageRig rig;
    juce::AudioBuffer<float> buffer (3, 64);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.4f);

    rig.stage.updateCoefficients (BloomStage::air, 1.0f);
    juce::dsp::AudioBlock<float> block (buffer);
    rig.stage.process (block);

    // Channel 2 keeps its input exactly, while channel 0 changes, which shows processing ran.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (2, i), 0.4f);
    EXPECT_NE (buffer.getSample (0, 10), 0.4f);
}

TEST (BloomStage, BlockLongerThanTheRecordIsProcessedCompletelyAndRecordsItsFirstEntries)
{
    const auto input = [] (int ch, int i) { return (float) (0.6 * std::sin (0.02 * i + ch)); };
    // A 1000-sample block against records of 16 and of 4096.
    StageRig shortRecord (16), longRecord (4096);
    const auto a = shortRecord.run (BloomStage::body, 1.0f, 2, 1000, input, 1000);
    const auto b = longRecord.run (BloomStage::body, 1.0f, 2, 1000, input, 1000);

    EXPECT_EQ (shortRecord.stage.recordCount, 16);
    EXPECT_EQ (shortRecord.stage.record.size(), 16u);
    // Record size never affects the audio: the outputs are bit-identical.
    EXPECT_EQ (a, b);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (shortRecord.stage.record[i], longRecord.stage.record[i]);

    // A zero-size record records nothing and still gives finite output.
    StageRig noRecord (0);
    const auto c = noRecord.run (BloomStage::air, 1.0f, 2, 100, input, 100);
    EXPECT_EQ (noRecord.stage.recordCount, 0);
    EXPECT_TRUE (std::isfinite (c[0][99]));
}

//==============================================================================
// Cutoff constants outside 1 Hz .. 0.49 of the stage rate are clamped; the stage stays finite.
struct CutoffCase
{
    int32_t kernel;
    int constantIndex;
    double value;
    BloomStage::Section section;
    double expectedCutoff; // in units of the rate when negative: -0.49 means 0.49 fs
};

class BloomStageCutoffClamp : public testing::TestWithParam<CutoffCase> {};

TEST_P (BloomStageCutoffClamp, ClampsAndStaysFinite)
{
    const auto c = GetParam();
    StageRig rig (4096, 48000.0);
    auto& s = rig.stage;
    // Overrides one constant before the first update, so the very first design sees it.
    s.constants[(size_t) c.constantIndex] = c.value;

    const auto out = rig.run (c.kernel, 1.0f, 2, 4800, [] (int ch, int i) { return (float) (0.9 * std::sin (0.3 * i + ch)); });
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_TRUE (std::isfinite (v));

    const double rate = s.sampleRate;
    // A negative expectation is a fraction of the rate, so -0.49 at 48 kHz is 23520 Hz. A positive
    // one is in Hz, where 1.0 is the 1 Hz floor.
    const double cutoff = c.expectedCutoff < 0.0 ? -c.expectedCutoff * rate : c.expectedCutoff;
    const auto& k = s.constants;
    BloomStage::Biquad expected;

    // Rebuilds the design that uses the overridden constant, with its companion constants, at the
    // clamped cutoff.
    switch (c.constantIndex)
    {
        case 4:  expected = BloomStage::makeHighPass (rate, cutoff, k[5] + k[6]); break;
        // The shelf gain is the sum of three dB constants, converted to linear.
        case 7:  expected = BloomStage::makeHighShelf (rate, cutoff, k[8], std::pow (10.0, (k[9] + k[10] + k[11]) / 20.0)); break;
        case 14: expected = BloomStage::makeLowPass (rate, cutoff, k[15]); break;
        case 17: expected = BloomStage::makeLowPass (rate, cutoff, k[18]); break;
        case 20: expected = BloomStage::makeButterworthLowPass (rate, cutoff); break;
        case 31: expected = BloomStage::makeHighPass (rate, cutoff, k[32]); break;
        case 33: expected = BloomStage::makeLowPass (rate, cutoff, k[34]); break;
        case 38: expected = BloomStage::makeLowPass (rate, cutoff, k[39]); break;
        case 44: expected = BloomStage::makeLowPass (rate, cutoff, k[45]); break;
        case 47: expected = BloomStage::makeButterworthLowPass (rate, cutoff); break;
        // FAIL returns from the test, so expected is never compared unset.
        default: FAIL() << "no design for constant " << c.constantIndex;
    }

    EXPECT_TRUE (sameCoefficients (s.prototypes[(size_t) c.section], expected));
}

// Values cover zero, negative, below 1 Hz, and above 0.49 fs (30 kHz, 24 kHz, 1e9) on both
// kernels.
INSTANTIATE_TEST_SUITE_P (Constants, BloomStageCutoffClamp,
    testing::Values (CutoffCase { BloomStage::air, 4, 0.0, BloomStage::inputHighPass, 1.0 },
                     CutoffCase { BloomStage::air, 7, 1.0e6, BloomStage::airHighShelf, -0.49 },
                     CutoffCase { BloomStage::air, 14, 0.2, BloomStage::firstLowPass, 1.0 },
                     CutoffCase { BloomStage::air, 17, 30000.0, BloomStage::evenLowPass, -0.49 },
                     CutoffCase { BloomStage::air, 20, -50.0, BloomStage::oddLowPass, 1.0 },
                     CutoffCase { BloomStage::body, 31, 1.0e9, BloomStage::inputHighPass, -0.49 },
                     CutoffCase { BloomStage::body, 33, -1.0, BloomStage::firstLowPass, 1.0 },
                     CutoffCase { BloomStage::body, 38, 24000.0, BloomStage::secondLowPass, -0.49 },
                     CutoffCase { BloomStage::body, 44, 0.0, BloomStage::evenLowPass, 1.0 },
                     CutoffCase { BloomStage::body, 47, 1.0e5, BloomStage::oddLowPass, -0.49 }),
    [] (const auto& p) { return kernelName (p.param.kernel) + "_c" + std::to_string (p.param.constantIndex); });

//==============================================================================
TEST (BloomStage, FilterDesignsHaveTheirResponses)
{
    const double rate = 96000.0;
    const auto hp = BloomStage::makeHighPass (rate, 30.0, 0.8);
    // The high-pass gain at its cutoff equals the Q argument, 0.8. It falls to zero at DC and
    // reaches unity far above the cutoff.
    EXPECT_NEAR (std::abs (responseAt (hp, 30.0, rate)), 0.8, 1e-6);
    EXPECT_NEAR (std::abs (responseAt (hp, 0.0, rate)), 0.0, 1e-12);
    EXPECT_NEAR (std::abs (responseAt (hp, 20000.0, rate)), 1.0, 1e-3);

    const auto lp = BloomStage::makeLowPass (rate, 2000.0, 1.5);
    // The low-pass likewise peaks at Q (1.5) at its cutoff, passes DC at unity and is zero at
    // Nyquist.
    EXPECT_NEAR (std::abs (responseAt (lp, 2000.0, rate)), 1.5, 1e-6);
    EXPECT_NEAR (std::abs (responseAt (lp, 0.0, rate)), 1.0, 1e-12);
    EXPECT_NEAR (std::abs (responseAt (lp, rate / 2.0, rate)), 0.0, 1e-9);

    const auto butterworth = BloomStage::makeButterworthLowPass (rate, 5000.0);
    // The Butterworth low-pass is 3 dB down at its cutoff, a gain of sqrt(0.5).
    EXPECT_NEAR (std::abs (responseAt (butterworth, 5000.0, rate)), std::sqrt (0.5), 1e-9);

    const auto shelf = BloomStage::makeHighShelf (rate, 8000.0, 0.7, 2.0);
    // The high shelf is unity at DC and reaches its gain, 2, at Nyquist.
    EXPECT_NEAR (std::abs (responseAt (shelf, 0.0, rate)), 1.0, 1e-9);
    EXPECT_NEAR (std::abs (responseAt (shelf, rate / 2.0, rate)), 2.0, 1e-9);

    // Checks the coefficient against 1 - exp(-2 pi fc / rate), which is about 0.06335 for 1 kHz at
    // 96 kHz.
    EXPECT_NEAR (BloomStage::onePoleCoefficient (rate, 1000.0), 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / rate), 1e-15);
}

//==============================================================================
// The paired, chunked processing against the per-sample arithmetic written out plainly for one
// channel at a time, with the library's exp and log: bursts, a sweep and silence, both voicings.
namespace
{
// A one-channel reference of the stage's per-sample arithmetic that reads the stage's coefficients
// and gains.
struct PlainChannel
{
    // Starts as a copy of the stage's channel state, filter coefficients included.
    BloomStage::ChannelState st;

    // Transposed direct form II: y = b0 x + s1, then the two states are updated from x and y.
    static double run (BloomStage::Biquad& q, double x)
    {
        const double y = q.b0 * x + q.s1;
        q.s1 = q.b1 * x - q.a1 * y + q.s2;
        q.s2 = q.b2 * x - q.a2 * y;
        return y;
    }

    // Returns the sample and adds the generated parts to `generated`.
    float step (const BloomStage& s, double x, double& generated)
    {
        auto& f = st.filters;
        // A one-pole average of x squared, smoothed by rmsCoefficient.
        st.meanSquare += (x * x - st.meanSquare) * s.rmsCoefficient;
        // The same countdown as the stage: the refresh falls on the first sample and then every
        // eighth.
        if (--st.countdown <= 0)
        {
            st.countdown = 8;
            // exp((0.5 log ms - log c[0]) c[1]) is (sqrt(ms) / c[0])^c[1], the same weight the
            // weight test computes.
            st.weight = 1.0 / (std::exp ((0.5 * std::log (st.meanSquare + 1e-30) - std::log (s.constants[0])) * s.constants[1]) + 1.0);
        }

        // The dry path starts with the input high-pass; the generated parts below take the raw x.
        const double u = run (f[BloomStage::inputHighPass], x);
        double shaped;
        if (s.lastKernel == BloomStage::air)
        {
            const double v = run (f[BloomStage::airHighShelf], u);
            const double w = run (f[BloomStage::firstLowPass], v);
            // Air adds the low-passed shelf output to the shelf output, scaled by the level
            // weight.
            shaped = v + st.weight * s.airShelfWeight * w;
        }
        else
        {
            const double w = run (f[BloomStage::firstLowPass], u);
            const double y = run (f[BloomStage::secondLowPass], u);
            // Body adds two low-passed copies of the high-passed input, scaled by fixed weights,
            // with only the second scaled by the level weight.
            shaped = u + s.bodyLowWeight1 * w + st.weight * s.bodyLowWeight2 * y;
        }

        st.evenLow += s.evenFollow * (x - st.evenLow);
        st.oddLow += s.oddFollow * (x - st.oddLow);
        const double e = run (f[BloomStage::evenLowPass], x);
        const double fo = run (f[BloomStage::oddLowPass], x);
        // The even part is the slow follower times the low-passed input. A leaky difference then
        // blocks its DC: h = dcLeak h_prev + p - p_prev.
        const double p = st.evenLow * e;
        const double h = s.dcLeak * st.evenHigh + (p - st.lastProduct);
        st.lastProduct = p;
        st.evenHigh = h;
        // The peak decays by peakDecay per sample and is pushed up by either odd signal's
        // magnitude.
        st.peak = std::max (st.peak * s.peakDecay, std::max (std::abs (st.oddLow), std::abs (fo)));
        // oddLow^2 fo normalised by (peak^2 + floor)^exponent. With a constant input the followers
        // approach x, which gives the constant-input case's settled cube.
        const double q = std::exp (-s.oddExponent * std::log (st.peak * st.peak + s.oddFloor)) * st.oddLow * st.oddLow * fo;

        // The generated parts alone, without the dry path; this is what the record averages.
        generated = h * s.evenGain + q * s.oddGain;
        return (float) (h * s.evenGain + s.dryGain * shaped + q * s.oddGain);
    }
};
} // namespace

TEST (BloomStage, PairedProcessingMatchesThePlainPerSampleArithmetic)
{
    for (const auto kernel : { BloomStage::air, BloomStage::body })
    {
        StageRig rig (4096);
        auto& s = rig.stage;
        // Coefficients are set before the states are copied. Because run repeats the same kernel
        // and amount, nothing is redesigned, and the copies keep valid coefficients for every
        // block.
        s.updateCoefficients (kernel, 0.85f);

        PlainChannel plain[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            plain[ch].st = s.channels[(size_t) ch];
        }

        const auto input = [] (int ch, int i)
        {
            const double t = (double) i / stageRate;
            // Samples 3000 to 5999 and 12000 onward are silent. Otherwise channel 0 has a steady
            // 0.9 and channel 1 a level rising as 0.05 + 0.4t. The frequency sweep starts at 60 Hz
            // and grows with t.
            const double burst = (i / 3000) % 3 == 1 ? 0.0 : (ch == 0 ? 0.9 : 0.05 + 0.4 * t);
            return (float) (burst * std::sin (2.0 * juce::MathConstants<double>::pi * (60.0 + 4000.0 * t) * t));
        };

        const int length = 12000;
        // Twelve 1000-sample blocks, so the paired processing crosses block edges.
        const auto out = rig.run (kernel, 0.85f, 2, length, input, 1000);

        for (int i = 0; i < length; ++i)
        {
            double generated[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                const float expected = plain[ch].step (s, (double) input (ch, i), generated[ch]);
                ASSERT_NEAR (out[(size_t) ch][(size_t) i], expected, 1e-6f * std::max (1.0f, std::abs (expected)))
                    << kernelName (kernel) << " channel " << ch << " sample " << i;
            }

            // The record keeps only the last block, so entry i - 11000 matches sample i.
            if (i >= length - 1000) // the last block's record
            {
                // The mean is computed in float, as the stage does.
                const float mean = (float) generated[0] * 0.5f + (float) generated[1] * 0.5f;
                ASSERT_NEAR (s.record[(size_t) (i - (length - 1000))], mean, 1e-7f) << kernelName (kernel) << " sample " << i;
            }
        }
    }
}
