#include "engine/ChannelTolerance.h"
#include "engine/CompressorStage.h"
#include "engine/ConsoleCompressor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "tests/support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
float gainToDb (float gain) { return 20.0f * std::log10 (gain); }

// A 1 kHz square at 48 kHz: its RMS and its peak both equal the amplitude.
float squareSample (float amplitude, long index) { return ((index / 24) % 2 == 0) ? amplitude : -amplitude; }

// The kernel on its own, set up the way the block snapshot sets it.
struct Kernel
{
    explicit Kernel (double rate = kRate)
    {
        comp.prepare (rate);
        comp.slope = 0.5f;
        comp.link = false;
        update();
    }

    void update()
    {
        comp.updateTimeConstants();
        comp.updateBlockCoefficients();
    }

    // Runs `seconds` of a square per channel (amplitude 0 gives silence); returns the last block.
    juce::AudioBuffer<float> runSquares (std::vector<float> amplitudes, double seconds)
    {
        const int channels = (int) amplitudes.size();
        juce::AudioBuffer<float> buffer (channels, kBlock);
        const long total = (long) (seconds * kRate);

        for (long start = 0; start < total; start += kBlock)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int s = 0; s < kBlock; ++s)
                    buffer.setSample (ch, s, squareSample (amplitudes[(size_t) ch], position + s));

            position += kBlock;
            juce::dsp::AudioBlock<float> block (buffer);
            comp.process (block, nullptr);
        }

        return buffer;
    }

    // Reduction in dB that one channel applied to the last sample of a block.
    static float appliedDb (const juce::AudioBuffer<float>& out, int ch, float amplitude, float makeupDb = 0.0f)
    {
        return makeupDb - gainToDb (std::abs (out.getSample (ch, out.getNumSamples() - 1)) / amplitude);
    }

    ConsoleCompressor comp;
    long position = 0;
};

// Sample-by-sample release after a steady DC level: a quiet DC probe makes the gain visible.
// Returns the number of samples until the reduction has fallen by `dropDb`.
int releaseSamples (ConsoleCompressor& comp, float loud, float dropDb)
{
    juce::AudioBuffer<float> buffer (1, 1);
    juce::dsp::AudioBlock<float> block (buffer);

    for (int i = 0; i < (int) (3.0 * kRate); ++i)
    {
        buffer.setSample (0, 0, loud);
        comp.process (block, nullptr);
    }

    const float start = comp.lastGrDb[0];
    const float probe = dbToGain (-100.0f);

    for (int i = 1; i < (int) (10.0 * kRate); ++i)
    {
        buffer.setSample (0, 0, probe);
        comp.process (block, nullptr);
        const float gr = -gainToDb (buffer.getSample (0, 0) / probe);

        if (gr <= start - dropDb)
            return i;
    }

    return -1;
}

// The processor at 1x, so that the Bloom engine adds no latency.
const ProcessorRig::Setting oneX { ParamIds::osRealtime, 0.0f };

float toleranceOutputGain() { return juce::Decibels::decibelsToGain (makeChannelTolerance (1).outputOffsetDb); }
float toleranceThresholdOffset() { return makeChannelTolerance (1).thresholdOffsetDb; }
} // namespace

// ---------------------------------------------------------------------------------------------
// Kernel

TEST (CompressorKernel, PrepareLoadsConstantsAndClearsState)
{
    Kernel k;
    k.comp.link = true;
    k.comp.thresholdDb = -20.0f;
    k.update();
    k.runSquares ({ 1.0f, 1.0f }, 0.2);
    ASSERT_GT (k.comp.grMeterDb, 1.0f);

    k.comp.prepare (kRate);
    EXPECT_FLOAT_EQ (k.comp.kneeWidthDb, 6.0f);
    EXPECT_FLOAT_EQ (k.comp.halfKneeDb, 3.0f);
    EXPECT_FLOAT_EQ (k.comp.attackMs, 10.0f);
    EXPECT_FLOAT_EQ (k.comp.rmsCoeff, std::exp (-1.0f / (10.0f * 0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (k.comp.avgGrCoeff, std::exp (-1.0f / (0.25f * 48000.0f)));

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (k.comp.envelope[ch], 0.0f);
        EXPECT_EQ (k.comp.fastEnv[ch], 0.0f);
        EXPECT_EQ (k.comp.slowEnv[ch], 0.0f);
        EXPECT_EQ (k.comp.meanSquare[ch], 0.0f);
        EXPECT_EQ (k.comp.svfIc1[ch], 0.0);
        EXPECT_EQ (k.comp.svfIc2[ch], 0.0);
        EXPECT_EQ (k.comp.avgGrDb[ch], 0.0f);
        EXPECT_EQ (k.comp.lastGrDb[ch], 0.0f);
        EXPECT_EQ (k.comp.feedbackSample[ch], 0.0f);
    }

    EXPECT_EQ (k.comp.grMeterDb, 0.0f);
    EXPECT_EQ (k.comp.grMeterLeftDb, 0.0f);
    EXPECT_EQ (k.comp.grMeterRightDb, 0.0f);
}

TEST (CompressorKernel, StaticCurveSettlesOnSteadySquares)
{
    struct Case
    {
        float thresholdDb, levelDb;
        bool feedback, peak;
        float makeupDb, expectedGrDb;
    };

    // 2:1 with a 6 dB knee: outside the knee the reduction is half the overshoot; inside it
    // 0.5 * (over + 3)^2 / 12. With feedback the detector hears the reduced output, so the
    // reduction settles at a third of the overshoot (gr = 0.5 * (over - gr)); the knee row
    // solves gr = (2 + 3 - gr)^2 / 24.
    const Case cases[] = {
        { -20.0f, -10.0f, false, false, 0.0f, 5.0f },
        { -20.0f, -10.0f, false, true,  0.0f, 5.0f },
        { -30.0f,  -6.0f, false, false, 0.0f, 12.0f },
        { -40.0f, -16.0f, false, true,  0.0f, 12.0f },
        { -20.0f, -20.0f, false, false, 0.0f, 0.375f },
        { -20.0f, -18.0f, false, false, 0.0f, 25.0f / 24.0f },
        { -20.0f, -22.0f, false, true,  0.0f, 1.0f / 24.0f },
        { -20.0f, -17.0f, false, false, 0.0f, 1.5f },
        { -20.0f, -23.0f, false, false, 0.0f, 0.0f },
        { -10.0f, -40.0f, false, false, 0.0f, 0.0f },
        { -20.0f, -10.0f, true,  false, 0.0f, 10.0f / 3.0f },
        { -20.0f, -10.0f, true,  true,  0.0f, 10.0f / 3.0f },
        { -30.0f,  -6.0f, true,  false, 0.0f, 8.0f },
        { -20.0f, -18.0f, true,  false, 0.0f, 5.0f - (-24.0f + std::sqrt (1056.0f)) / 2.0f },
        { -20.0f, -10.0f, false, false, 6.0f, 5.0f },
        { -20.0f, -40.0f, true,  false, 6.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << " level " << c.levelDb
                                         << (c.feedback ? " feedback" : " feed-forward")
                                         << (c.peak ? " peak" : " rms") << " makeup " << c.makeupDb);
        Kernel k;
        k.comp.thresholdDb = c.thresholdDb;
        k.comp.feedback = c.feedback;
        k.comp.peakDetect = c.peak;
        k.comp.makeupGain = juce::Decibels::decibelsToGain (c.makeupDb);
        k.update();

        const float amplitude = dbToGain (c.levelDb);
        const auto out = k.runSquares ({ amplitude }, 3.0);

        EXPECT_NEAR (k.comp.lastGrDb[0], c.expectedGrDb, 0.005f);
        EXPECT_NEAR (k.comp.grMeterDb, c.expectedGrDb, 0.005f);
        // Output level = input level - reduction + makeup.
        EXPECT_NEAR (gainToDb (std::abs (out.getSample (0, kBlock - 1))), c.levelDb - c.expectedGrDb + c.makeupDb, 0.005f);
    }
}

TEST (CompressorKernel, ThresholdOffsetShiftsTheCurve)
{
    Kernel k;
    k.comp.thresholdDb = -20.0f;
    k.comp.thresholdOffsetDb = 0.4f;
    k.update();
    k.runSquares ({ dbToGain (-10.0f) }, 3.0);
    EXPECT_NEAR (k.comp.lastGrDb[0], 0.5f * (10.0f - 0.4f), 0.005f);
}

TEST (CompressorKernel, RmsAndPeakAgreeOnASquare)
{
    Kernel rms, peak;
    peak.comp.peakDetect = true;

    for (auto* k : { &rms, &peak })
    {
        k->comp.thresholdDb = -24.0f;
        k->update();
    }

    const auto a = rms.runSquares ({ 0.5f }, 2.0);
    const auto b = peak.runSquares ({ 0.5f }, 2.0);
    EXPECT_NEAR (rms.comp.lastGrDb[0], peak.comp.lastGrDb[0], 0.001f);
    EXPECT_NEAR (a.getSample (0, kBlock - 1), b.getSample (0, kBlock - 1), 1.0e-5f);
}

TEST (CompressorKernel, StereoLinkAppliesTheLargerReductionToBoth)
{
    const float loud = dbToGain (-10.0f);   // 10 dB over: 5 dB of reduction
    const float quiet = dbToGain (-50.0f);  // far below the threshold

    for (const bool link : { false, true })
    {
        SCOPED_TRACE (link ? "linked" : "unlinked");
        Kernel k;
        k.comp.thresholdDb = -20.0f;
        k.comp.link = link;
        k.update();
        const auto out = k.runSquares ({ loud, quiet }, 3.0);

        EXPECT_NEAR (Kernel::appliedDb (out, 0, loud), 5.0f, 0.005f);
        EXPECT_NEAR (Kernel::appliedDb (out, 1, quiet), link ? 5.0f : 0.0f, 0.005f);
        EXPECT_NEAR (k.comp.grMeterDb, 5.0f, 0.005f);
        EXPECT_NEAR (k.comp.grMeterLeftDb, 5.0f, 0.005f);
        EXPECT_NEAR (k.comp.grMeterRightDb, link ? 5.0f : 0.0f, 0.005f);
    }

    // Mono: the right meter follows the left one.
    Kernel mono;
    mono.comp.thresholdDb = -20.0f;
    mono.update();
    mono.runSquares ({ loud }, 3.0);
    EXPECT_NEAR (mono.comp.grMeterRightDb, mono.comp.grMeterLeftDb, 1.0e-6f);
    EXPECT_NEAR (mono.comp.grMeterLeftDb, 5.0f, 0.005f);
}

TEST (CompressorKernel, EmptyCallDecaysTheMeters)
{
    Kernel k;
    k.comp.thresholdDb = -20.0f;
    k.update();
    k.runSquares ({ 1.0f, 1.0f }, 1.0);
    const float overall = k.comp.grMeterDb, left = k.comp.grMeterLeftDb, right = k.comp.grMeterRightDb;

    juce::AudioBuffer<float> empty (2, 0);
    juce::dsp::AudioBlock<float> block (empty);
    k.comp.process (block, nullptr);

    EXPECT_FLOAT_EQ (k.comp.grMeterDb, 0.7f * overall);
    EXPECT_FLOAT_EQ (k.comp.grMeterLeftDb, 0.7f * left);
    EXPECT_FLOAT_EQ (k.comp.grMeterRightDb, 0.7f * right);
}

TEST (CompressorKernel, SideChainFilterRemovesLowContentFromTheDetector)
{
    // A DC level 10 dB over the threshold: without the filter it is compressed by 5 dB; with the
    // filter in the detector path the detector hears almost nothing once the filter has settled.
    struct Case { float hz; bool on; float expectedGrDb; };
    const Case cases[] = { { 0.0f, false, 5.0f }, { 10.0f, false, 5.0f }, { 10.1f, true, 0.0f }, { 11.0f, true, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        Kernel k;
        k.comp.thresholdDb = -20.0f;
        k.comp.scHpfHz = c.hz;
        k.update();
        EXPECT_EQ (k.comp.scHpfOn, c.on);

        juce::AudioBuffer<float> buffer (1, kBlock);
        for (int b = 0; b < 200; ++b)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), dbToGain (-10.0f), kBlock);
            juce::dsp::AudioBlock<float> block (buffer);
            k.comp.process (block, nullptr);
        }

        EXPECT_NEAR (k.comp.lastGrDb[0], c.expectedGrDb, 0.01f);
    }
}

TEST (CompressorKernel, ManualReleaseTimesScaleWithTheReleaseSetting)
{
    // Peak detection on DC: the detector follows the level at once, so the release shape is the
    // envelope pair alone and a 4x longer release takes 4x as long to halve the reduction.
    int samples[2] {};
    const float releases[2] { 400.0f, 100.0f };

    for (int i = 0; i < 2; ++i)
    {
        Kernel k;
        k.comp.thresholdDb = -20.0f;
        k.comp.peakDetect = true;
        k.comp.releaseMs = releases[i];
        k.update();
        samples[i] = releaseSamples (k.comp, 1.0f, 5.0f);  // 10 dB of reduction falls to 5
        ASSERT_GT (samples[i], 0);
    }

    // Single-precision coefficients this close to 1 carry about 0.3 % of time error.
    EXPECT_NEAR ((double) samples[0] / samples[1], 4.0, 0.01);
    // 0.6 * exp(-t / 100 ms) + 0.4 * exp(-t / 400 ms) = -10 dB at about 205 ms.
    EXPECT_NEAR (samples[1] / kRate, 0.205, 0.01);
}

TEST (CompressorKernel, AutoReleaseIsProgramDependent)
{
    // The time for the reduction to fall by 0.5 dB (1 dB of detector level, outside the knee)
    // after a light (4 dB over) and a heavy (24 dB over) steady level.
    auto timeToRecover = [] (bool autoRelease, float overDb, float releaseMs)
    {
        Kernel k;
        k.comp.thresholdDb = -30.0f;
        k.comp.peakDetect = true;
        k.comp.autoRelease = autoRelease;
        k.comp.releaseMs = releaseMs;
        k.update();
        return releaseSamples (k.comp, dbToGain (-30.0f + overDb), 0.5f);
    };

    const int autoLight = timeToRecover (true, 4.0f, 200.0f);
    const int autoHeavy = timeToRecover (true, 24.0f, 200.0f);
    EXPECT_GT (autoHeavy, 2 * autoLight);

    // The automatic release does not depend on the release setting.
    EXPECT_EQ (timeToRecover (true, 24.0f, 100.0f), autoHeavy);
    EXPECT_EQ (timeToRecover (true, 24.0f, 400.0f), autoHeavy);

    // A manual release recovers the same 1 dB in the same time whatever the reduction was.
    EXPECT_NEAR (timeToRecover (false, 4.0f, 200.0f), timeToRecover (false, 24.0f, 200.0f), 1);
}

TEST (CompressorKernel, ReleaseTimesHaveAFloorAndFollowTheTimeFactor)
{
    Kernel k;
    k.comp.releaseMs = 0.0f;
    k.comp.timeFactor = 1.0f;
    k.update();
    EXPECT_FLOAT_EQ (k.comp.releaseCoeff, std::exp (-1.0f / (1.0f * 0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (k.comp.slowReleaseCoeff, std::exp (-1.0f / (4.0f * 0.001f * 48000.0f)));

    k.comp.releaseMs = 200.0f;
    k.comp.timeFactor = 1.1f;
    k.update();
    EXPECT_FLOAT_EQ (k.comp.releaseCoeff, std::exp (-1.0f / (220.0f * 0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (k.comp.slowReleaseCoeff, std::exp (-1.0f / (880.0f * 0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (k.comp.autoFastCoeff, std::exp (-1.0f / (88.0f * 0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (k.comp.autoSlowCoeff, std::exp (-1.0f / (880.0f * 0.001f * 48000.0f)));
    // The attack is not scaled.
    EXPECT_FLOAT_EQ (k.comp.attackCoeff, std::exp (-1.0f / (10.0f * 0.001f * 48000.0f)));
}

// ---------------------------------------------------------------------------------------------
// Stage: look-ahead delay and key

TEST (CompressorStage, LookAheadRingsAndSamplesFollowTheRate)
{
    struct Case { double rate; int size; int samples[4]; };
    const Case cases[] = {
        { 44100.0, 1024, { 0, 221, 441, 882 } },
        { 48000.0, 1024, { 0, 240, 480, 960 } },
        { 96000.0, 2048, { 0, 480, 960, 1920 } },
        { 192000.0, 4096, { 0, 960, 1920, 3840 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        CompressorStage stage;
        stage.prepare (c.rate, 512, 2);
        EXPECT_EQ (stage.lookAheadSize, c.size);
        EXPECT_EQ (stage.lookAheadMask, c.size - 1);
        EXPECT_EQ (stage.lookAheadWritePos, 0);
        EXPECT_EQ ((int) stage.lookAheadRings[0].size(), c.size);
        EXPECT_EQ ((int) stage.lookAheadRings[1].size(), c.size);

        for (int choice = 0; choice < 4; ++choice)
        {
            stage.setLookAhead (choice, c.rate);
            EXPECT_EQ (stage.lookAheadSamples, c.samples[choice]) << "choice " << choice;
        }

        // Out-of-range choices are clamped.
        stage.setLookAhead (7, c.rate);
        EXPECT_EQ (stage.lookAheadSamples, c.samples[3]);
        stage.setLookAhead (-2, c.rate);
        EXPECT_EQ (stage.lookAheadSamples, 0);
    }

    // Never longer than the ring: an unprepared stage has none, a rate above the prepared one
    // is held to the ring's length.
    CompressorStage unprepared;
    unprepared.setLookAhead (3, 48000.0);
    EXPECT_EQ (unprepared.lookAheadSamples, 0);

    CompressorStage small;
    small.prepare (44100.0, 512, 2);
    small.setLookAhead (3, 192000.0);
    EXPECT_EQ (small.lookAheadSamples, 1023);
}

namespace
{
juce::AudioBuffer<float> burst (int channels, int length, int onset, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();

    for (int ch = 0; ch < channels; ++ch)
        for (int s = onset; s < length; ++s)
            buffer.setSample (ch, s, squareSample (amplitude * (ch == 0 ? 1.0f : 0.5f), s));

    return buffer;
}

// Runs a whole signal through a stage in blocks of `blockSize`.
void runStage (CompressorStage& stage, bool compOn, juce::AudioBuffer<float>& signal, int blockSize)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> part (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        juce::dsp::AudioBlock<float> block (part);
        stage.process (compOn, part.getNumChannels(), n, part, block);
    }
}

void setUpStage (CompressorStage& stage, bool feedback, int lookAheadChoice, int blockSize = 512)
{
    stage.prepare (kRate, blockSize, 2);
    stage.compressor.prepare (kRate);
    stage.compressor.slope = 0.5f;
    stage.compressor.thresholdDb = -30.0f;
    stage.compressor.link = true;
    stage.compressor.feedback = feedback;
    stage.feedbackTopology = feedback;
    stage.compressor.updateTimeConstants();
    stage.compressor.updateBlockCoefficients();
    stage.setLookAhead (lookAheadChoice, kRate);
}
} // namespace

TEST (CompressorStage, LookAheadDelaysOnlyWhileTheCompressorIsOff)
{
    CompressorStage stage;
    setUpStage (stage, false, 2);
    auto signal = burst (3, 4000, 100, 1.0f);
    const auto input = signal;
    stage.compressor.grMeterDb = 3.0f;

    runStage (stage, false, signal, 512);

    // Channels 0 and 1 are delayed by 480 samples without any gain change; a third channel
    // passes untouched; the frozen kernel keeps its meter.
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 4000; ++s)
            ASSERT_EQ (signal.getSample (ch, s), s < 480 ? 0.0f : input.getSample (ch, s - 480)) << ch << " " << s;

    for (int s = 0; s < 4000; ++s)
        ASSERT_EQ (signal.getSample (2, s), input.getSample (2, s));

    EXPECT_EQ (stage.compressor.grMeterDb, 3.0f);
}

TEST (CompressorStage, FeedForwardLookAheadCatchesTheOnset)
{
    // The first sample of a burst 30 dB over the threshold: without look-ahead the detector has
    // only just started; with 10 ms the key has been heard for 480 samples already.
    const int onset = 1000;
    float firstSampleReduction[2] {};

    for (const int choice : { 0, 2 })
    {
        CompressorStage stage;
        setUpStage (stage, false, choice);
        auto signal = burst (2, 4000, onset, 1.0f);
        runStage (stage, true, signal, 512);

        const int delay = stage.lookAheadSamples;
        firstSampleReduction[choice == 0 ? 0 : 1] = -gainToDb (std::abs (signal.getSample (0, onset + delay)));
        EXPECT_EQ (signal.getSample (0, onset + delay - 1), 0.0f);
    }

    EXPECT_LT (firstSampleReduction[0], 0.01f);
    EXPECT_GT (firstSampleReduction[1], 8.0f);
}

TEST (CompressorStage, FeedbackLookAheadOnlyAddsDelay)
{
    CompressorStage plain, ahead;
    setUpStage (plain, true, 0);
    setUpStage (ahead, true, 2);

    auto a = burst (2, 6000, 300, 1.0f);
    auto b = a;
    runStage (plain, true, a, 512);
    runStage (ahead, true, b, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 480; s < 6000; ++s)
            ASSERT_EQ (b.getSample (ch, s), a.getSample (ch, s - 480)) << ch << " " << s;
}

TEST (CompressorStage, LongerBlockThanPreparedGrowsTheKeyBuffer)
{
    CompressorStage prepared, oversized;
    setUpStage (prepared, false, 1, 64);
    setUpStage (oversized, false, 1, 64);

    auto a = burst (2, 4096, 500, 1.0f);
    auto b = a;
    runStage (prepared, true, a, 64);
    runStage (oversized, true, b, 1024);

    EXPECT_GE (oversized.keyBuffer.getNumSamples(), 1024);

    // Block boundaries change only where the meters are sampled, never the audio.
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 4096; ++s)
            ASSERT_EQ (a.getSample (ch, s), b.getSample (ch, s)) << ch << " " << s;
}

// ---------------------------------------------------------------------------------------------
// Processor

// Switching the look-ahead on after it was off delays what came in recently (here silence),
// never the audio of the last time it was on.
TEST (CompressorProcessor, LookAheadSwitchedOnAgainReplaysNoOldAudio)
{
    for (int block : { 512, 100 })
    {
        SCOPED_TRACE (block);
        ProcessorRig rig { oneX, { ParamIds::compLookAhead, 1.0f } };
        rig.prepare (kRate, block);

        // A burst through the 5 ms look-ahead, then the look-ahead off and a second of silence.
        rig.run (Signals::square (9600, 24, 0.5f));
        rig.set (ParamIds::compLookAhead, 0.0f);
        rig.run (Signals::dc ((int) kRate, 0.0f));

        rig.set (ParamIds::compLookAhead, 1.0f);
        const auto out = rig.run (Signals::dc (2400, 0.0f));

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    }
}

TEST (CompressorProcessor, LookAheadDelaysAndReportsLatencyWhateverTheSwitch)
{
    struct Case { double rate; int choice; int samples; };
    const Case cases[] = { { 48000.0, 2, 480 }, { 44100.0, 3, 882 }, { 44100.0, 1, 221 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " choice " << c.choice);
        ProcessorRig off { oneX }, ahead { oneX };
        off.prepare (c.rate, 2048);
        const int baseLatency = off.processor.getLatencySamples();

        ahead.set (ParamIds::compLookAhead, (float) c.choice);
        ahead.prepare (c.rate, 2048);
        EXPECT_EQ (ahead.processor.getLatencySamples(), baseLatency + c.samples);

        // Switching the compressor or its topology changes no latency.
        ahead.set (ParamIds::compOn, 1.0f);
        ahead.runConstant (0.0f, 1, 2048);
        EXPECT_EQ (ahead.processor.getLatencySamples(), baseLatency + c.samples);
        ahead.set (ParamIds::compTopology, 1.0f);
        ahead.runConstant (0.0f, 1, 2048);
        EXPECT_EQ (ahead.processor.getLatencySamples(), baseLatency + c.samples);
        ahead.set (ParamIds::compTopology, 0.0f);
        ahead.set (ParamIds::compOn, 0.0f);

        // Let the output offset ramp settle on silence, then send an impulse through both.
        off.runConstant (0.0f, 4, 2048);
        ahead.runConstant (0.0f, 4, 2048);

        juce::AudioBuffer<float> x (2, 2048), y (2, 2048);
        x.clear();
        x.setSample (0, 10, 1.0f);
        x.setSample (1, 10, -0.5f);
        y.makeCopyOf (x);
        off.process (x);
        ahead.process (y);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 2048; ++s)
                ASSERT_NEAR (y.getSample (ch, s), s < c.samples ? 0.0f : x.getSample (ch, s - c.samples), 1.0e-7f)
                    << ch << " " << s;
    }
}

TEST (CompressorProcessor, LookAheadChangeUpdatesLatencyAtTheNextBlock)
{
    ProcessorRig rig { oneX };
    rig.prepare (48000.0, 512);
    const int base = rig.processor.getLatencySamples();

    rig.set (ParamIds::compLookAhead, 2.0f);
    rig.runConstant (0.0f, 1, 512);
    EXPECT_EQ (rig.processor.getLatencySamples(), base + 480);

    rig.set (ParamIds::compLookAhead, 0.0f);
    rig.runConstant (0.0f, 1, 512);
    EXPECT_EQ (rig.processor.getLatencySamples(), base);
}

TEST (CompressorProcessor, CompGrFollowsTheSteadyReductionAndIsZeroWhenOffOrBypassed)
{
    ProcessorRig rig { oneX };
    rig.prepare (kRate, kBlock);
    rig.set (ParamIds::compOn, 1.0f);
    rig.set (ParamIds::compThresh, -20.0f);
    rig.set (ParamIds::compMakeup, 6.0f);

    // DC: the RMS detector reads the level exactly; the channel's threshold offset moves the curve.
    const float levelDb = -6.0f;
    const float expected = 0.5f * (levelDb - (-20.0f + toleranceThresholdOffset()));
    const auto out = rig.runConstant (dbToGain (levelDb), 300);

    EXPECT_NEAR (rig.compGrDb(), expected, 0.01f);
    EXPECT_NEAR (rig.processor.meterState->grDb.load(), expected, 0.005f);
    EXPECT_NEAR (rig.processor.meterState->grLeftDb.load(), expected, 0.005f);
    EXPECT_NEAR (rig.processor.meterState->grRightDb.load(), expected, 0.005f);

    // Output = level - reduction + makeup, through the channel's output offset.
    EXPECT_NEAR (gainToDb (out.getSample (0, kBlock - 1) / toleranceOutputGain()), levelDb - expected + 6.0f, 0.005f);

    rig.set (ParamIds::bypass, 1.0f);
    rig.runConstant (dbToGain (levelDb), 1);
    EXPECT_EQ (rig.compGrDb(), 0.0f);
    EXPECT_EQ (rig.processor.meterState->grDb.load(), 0.0f);

    rig.set (ParamIds::bypass, 0.0f);
    rig.runConstant (dbToGain (levelDb), 1);
    EXPECT_NEAR (rig.compGrDb(), expected, 0.01f);

    rig.set (ParamIds::compOn, 0.0f);
    rig.runConstant (dbToGain (levelDb), 1);
    EXPECT_EQ (rig.compGrDb(), 0.0f);
    EXPECT_EQ (rig.processor.meterState->grLeftDb.load(), 0.0f);
    EXPECT_EQ (rig.processor.meterState->grRightDb.load(), 0.0f);
}

TEST (CompressorProcessor, SideChainHighPassSwitchesInAbove10Hz)
{
    // DC 14 dB over the threshold: heard in full at 10 Hz, filtered out of the detector at 11 Hz.
    struct Case { float hz; bool compresses; };

    for (const auto& c : { Case { 10.0f, true }, Case { 11.0f, false } })
    {
        SCOPED_TRACE (c.hz);
        ProcessorRig rig { oneX };
        rig.prepare (kRate, kBlock);
        rig.set (ParamIds::compOn, 1.0f);
        rig.set (ParamIds::compThresh, -20.0f);
        rig.set (ParamIds::compScHpf, c.hz);
        rig.runConstant (dbToGain (-6.0f), 200);

        const float expected = c.compresses ? 0.5f * (14.0f - toleranceThresholdOffset()) : 0.0f;
        EXPECT_NEAR (rig.compGrDb(), expected, 0.01f);
    }
}

TEST (CompressorProcessor, ReleaseAtOrAbove500Point5MsIsAutomatic)
{
    // Release after a steady reduction: the automatic release sounds the same for any setting
    // in its range, a manual one follows the setting.
    auto tail = [] (float releaseMs)
    {
        ProcessorRig rig { oneX };
        rig.prepare (kRate, kBlock);
        rig.set (ParamIds::compOn, 1.0f);
        rig.set (ParamIds::compThresh, -30.0f);
        rig.set (ParamIds::compRelease, releaseMs);
        rig.runConstant (dbToGain (-6.0f), 200);
        return rig.runConstant (dbToGain (-60.0f), 20);
    };

    auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int s = 0; s < a.getNumSamples(); ++s)
            if (a.getSample (0, s) != b.getSample (0, s))
                return false;
        return true;
    };

    EXPECT_TRUE (same (tail (501.0f), tail (560.0f)));
    EXPECT_FALSE (same (tail (499.0f), tail (500.0f)));
    EXPECT_FALSE (same (tail (500.0f), tail (501.0f)));
}
