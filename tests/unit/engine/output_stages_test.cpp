/*
 * Tests the output stages on their own and through ProcessorRig: the ToleranceGain ramp,
 * StereoWidth's width and mono maker, and BypassDelayLine's fade and latency alignment. neutral()
 * switches off or widens the upstream stages so that differences between runs come from the stage
 * under test. BypassRig feeds a two-channel line block by block, calling copyDry before process,
 * and returns the mixed output. firstMisaligned then checks that output bit for bit against the
 * dry input shifted by a delay, so "aligned" means exact samples rather than a tolerance.
 */
#include "engine/BypassDelayLine.h"
#include "engine/ChannelTolerance.h"
#include "plugin/MeridanChannelProcessor.h"
#include "engine/ParameterIds.h"
#include "engine/StereoWidth.h"
#include "engine/ToleranceGain.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Signals::Signal;
using Signals::noise;
using Signals::rms;
using Signals::sine;

// Compares bit patterns, so -0.0 differs from 0.0 and identical NaNs match; the bypass tests need
// exact sample identity.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

//==============================================================================
// Plain parameter values by id.
using Settings = std::map<std::string, float>;

// Everything upstream of the output stages neutral and linear.
Settings neutral()
{
    namespace P = ParamIds;
    // The EQ and compressor are off, the filters sit at 20 Hz and 20 kHz, width is 100 % and the
    // mono maker is at 20 Hz. The width tests show this setting is the unaltered reference.
    return { { P::eqOn, 0.0f }, { P::compOn, 0.0f }, { P::hpfFreq, 20.0f }, { P::lpfFreq, 20000.0f },
             { P::bloomMode, 0.0f }, { P::osRealtime, 0.0f }, { P::stWidth, 100.0f },
             { P::monoMakerHz, 20.0f } };
}

// All parameters are set before prepare, so the processor is prepared with these values. The
// defaults are 48 kHz and 512-sample blocks.
void setUp (ProcessorRig& rig, const Settings& settings, double rate = 48000.0, int block = 512)
{
    for (const auto& [id, value] : settings)
        rig.set (id.c_str(), value);

    rig.prepare (rate, block);
}

//==============================================================================
// A bypass line on two channels; the dry input of channel 1 is channel 0 negated.
struct BypassRig
{
    // Two channels, a ring of ringLength samples, blocks of up to maxBlock, and the initial
    // latency.
    BypassRig (double rate, int latency, int ringLength, int maxBlock)
    {
        line.prepare (2, ringLength, maxBlock, rate, latency);
    }

    // Runs `dry` through the line over the processed signal `wet` (kept for channel 0, negated
    // for channel 1) and returns channel 0's output.
    Signal process (const Signal& dry, const Signal& wet, bool bypass, int blockSize, Signal* channel1 = nullptr)
    {
        const int n = (int) dry.size();
        Signal out ((size_t) n);
        // jmax keeps each buffer at least one sample long even if blockSize is 0.
        juce::AudioBuffer<float> in (2, juce::jmax (1, blockSize)), buffer (2, juce::jmax (1, blockSize));

        if (channel1 != nullptr)
            channel1->assign ((size_t) n, 0.0f);

        for (int start = 0; start < n; start += blockSize)
        {
            // The last block is shorter when the signal length is not a multiple of blockSize.
            const int count = juce::jmin (blockSize, n - start);

            for (int i = 0; i < count; ++i)
            {
                in.setSample (0, i, dry[(size_t) (start + i)]);
                in.setSample (1, i, -dry[(size_t) (start + i)]);
                buffer.setSample (0, i, wet[(size_t) (start + i)]);
                buffer.setSample (1, i, -wet[(size_t) (start + i)]);
            }

            // The dry block is handed to the line first, because process then mixes it, delayed,
            // over the processed buffer in place.
            line.copyDry (in, count);
            line.process (buffer, count, bypass);

            for (int i = 0; i < count; ++i)
            {
                // The output is read back from buffer, which process overwrote with the mix.
                out[(size_t) (start + i)] = buffer.getSample (0, i);
                if (channel1 != nullptr)
                    (*channel1)[(size_t) (start + i)] = buffer.getSample (1, i);
            }
        }

        return out;
    }

    BypassDelayLine line;
};

// Index of the first sample from `from` on where out differs in bits from dry delayed by
// `delay` (with zeros before the start), or -1.
int firstMisaligned (const Signal& out, const Signal& dry, int delay, int from, int dryOffset = 0)
{
    for (int i = from; i < (int) out.size(); ++i)
    {
        // dryOffset lets out begin partway into dry. With dryOffset 4000 and delay 1000, out[0] is
        // compared with dry[3000].
        const int j = i + dryOffset - delay;
        // Before the start of dry the expected value is silence, as the ring starts empty.
        const float expected = j >= 0 ? dry[(size_t) j] : 0.0f;
        if (! sameBits (out[(size_t) i], expected))
            return i;
    }
    return -1;
}
} // namespace

//==============================================================================
TEST (ToleranceGain, RampLasts20MsAndLandsExactlyOnTarget)
{
    // 20 ms gives 0.02 × 48000 = 960, 0.02 × 44100 = 882 and 0.02 × 96000 = 1920 steps.
    const struct { double rate; int length; } cases[] = { { 48000.0, 960 }, { 44100.0, 882 }, { 96000.0, 1920 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        ToleranceGain gain;
        gain.prepare (c.rate);
        // Before any target is set the gain is exactly unity.
        EXPECT_EQ (gain.getNextValue(), 1.0f);

        gain.setToleranceDb (-6.0f);
        const float target = juce::Decibels::decibelsToGain (-6.0f);

        // Steps 1 to length − 1 must not yet equal the target, and each lies on the straight dB
        // line. At 48 kHz, step 480 is −3 dB.
        for (int k = 1; k < c.length; ++k)
        {
            const float g = gain.getNextValue();
            ASSERT_NE (g, target) << "arrived early, at step " << k;
            // Multiplicative: the level in dB moves by equal steps.
            ASSERT_NEAR (20.0 * std::log10 (g), -6.0 * k / c.length, 1.0e-3) << "step " << k;
        }

        // Step `length` lands exactly on the target and stays there.
        EXPECT_EQ (gain.getNextValue(), target);
        EXPECT_EQ (gain.getNextValue(), target);
    }
}

TEST (ToleranceGain, NearlyEqualTargetIsIgnoredAndNewTargetRestartsFromCurrent)
{
    ToleranceGain gain;
    gain.prepare (48000.0);
    gain.setToleranceDb (0.2f);
    // ramp is reached directly so the test can set targets one ulp apart, which setToleranceDb
    // cannot express.
    const float target = gain.ramp.target;

    for (int k = 0; k < 480; ++k)
        gain.getNextValue();

    // One ulp away from the target counts as equal: the running ramp keeps its schedule.
    gain.ramp.setTargetValue (std::nextafter (target, 2.0f));
    // The call counter runs on from 480: the ramp still needs calls 481 to 959, and the 960th call
    // lands on the original target.
    for (int k = 480; k < 959; ++k)
        EXPECT_NE (gain.getNextValue(), target);
    EXPECT_EQ (gain.getNextValue(), target);

    // Once landed, a target one ulp below is also ignored, so the value stays exactly on target.
    gain.ramp.setTargetValue (std::nextafter (target, 0.0f));
    EXPECT_EQ (gain.getNextValue(), target);

    // A real change restarts a full-length ramp from where the gain is.
    for (int k = 0; k < 100; ++k)
        gain.getNextValue();
    // Starting from the settled gain at +0.2 dB, the ramp to −0.1 dB moves 0.3/960 dB per step and
    // lands on call 960.
    gain.setToleranceDb (-0.1f);
    const float start = target;
    const float newTarget = juce::Decibels::decibelsToGain (-0.1f);
    for (int k = 1; k < 960; ++k)
    {
        const float g = gain.getNextValue();
        ASSERT_NEAR (20.0 * std::log10 (g), 20.0 * std::log10 (start) + (-0.1 - 20.0 * std::log10 (start)) * k / 960.0,
                     1.0e-3);
    }
    EXPECT_EQ (gain.getNextValue(), newTarget);
}

TEST (ToleranceGain, PrepareSnapsToThePresentOffset)
{
    ToleranceGain gain;
    gain.prepare (48000.0);
    gain.setToleranceDb (0.15f);
    gain.getNextValue();

    // Re-preparing at another rate jumps straight to the current offset without a ramp.
    gain.prepare (44100.0);
    EXPECT_EQ (gain.getNextValue(), juce::Decibels::decibelsToGain (0.15f));

    // The following ramp uses the new rate: steps counts every call including the landing one, so
    // 20 ms at 44.1 kHz is 882.
    gain.setToleranceDb (0.0f);
    int steps = 1;
    while (gain.getNextValue() != 1.0f)
        ++steps;
    EXPECT_EQ (steps, 882);
}

TEST (ToleranceGain, ZeroGainTargetsDoNotPoisonTheRamp)
{
    ToleranceGain gain;
    gain.prepare (48000.0);
    // A gain of 0 is −∞ dB, so a dB-linear ramp from it has no start.
    gain.setToleranceDb (-120.0f);  // below -100 dB: gain 0
    EXPECT_EQ (gain.getNextValue(), 0.0f);
    gain.setToleranceDb (0.1f);
    // The test expects the next value to jump straight to the new target and to be finite rather
    // than NaN or a stuck 0.
    const float g = gain.getNextValue();
    EXPECT_TRUE (std::isfinite (g));
    EXPECT_EQ (g, juce::Decibels::decibelsToGain (0.1f));
}

TEST (ToleranceGain, ChannelsDifferByTheirOutputOffsetRampedOver20Ms)
{
    // The channel whose output offset lies furthest from channel 1's.
    const float offsetOne = makeChannelTolerance (1).outputOffsetDb;
    // Channel numbers 1 to 72 are scanned for the output offset furthest from channel 1's. The 0.2
    // dB guard keeps the comparison above the 1e-3 dB tolerance.
    int other = 2;
    for (int ch = 2; ch <= 72; ++ch)
        if (std::abs (makeChannelTolerance (ch).outputOffsetDb - offsetOne)
            > std::abs (makeChannelTolerance (other).outputOffsetDb - offsetOne))
            other = ch;
    const float offsetOther = makeChannelTolerance (other).outputOffsetDb;
    ASSERT_GT (std::abs (offsetOther - offsetOne), 0.2f);

    auto settings = neutral();
    settings[ParamIds::tmtChannel] = 1.0f;
    ProcessorRig a;
    setUp (a, settings, 48000.0, 256);
    settings[ParamIds::tmtChannel] = (float) other;
    ProcessorRig b;
    setUp (b, settings, 48000.0, 256);

    // Both start from 0 dB after preparation and ramp to their own offsets in the first block.
    constexpr int n = 2400;
    // Constant inputs make the ratio of the two runs' samples the ratio of their gains alone. R =
    // −L is a pure side signal, which the neutral width passes unchanged.
    Signal aL (n, 0.25f), aR (n, -0.25f), bL (n, 0.25f), bR (n, -0.25f);
    a.run (aL, aR);
    b.run (bL, bR);

    for (int i = 0; i < n; ++i)
    {
        // Sample i is step i + 1 of the 960-step ramp, so sample 0 already differs by 1/960 of the
        // offset gap, and from sample 959 on the gap is complete.
        const double expectedDb = (offsetOther - offsetOne) * juce::jmin (1.0, (i + 1) / 960.0);
        // The float ramp drifts by a few 1e-4 dB before it lands on the target.
        ASSERT_NEAR (20.0 * std::log10 (bL[(size_t) i] / aL[(size_t) i]), expectedDb, 1.0e-3) << "sample " << i;
        ASSERT_NEAR (20.0 * std::log10 (bR[(size_t) i] / aR[(size_t) i]), expectedDb, 1.0e-3) << "sample " << i;
    }

    // Against the input, each channel settles at its own offset.
    EXPECT_NEAR (20.0 * std::log10 (aL.back() / 0.25f), offsetOne, 1.0e-4);
    EXPECT_NEAR (20.0 * std::log10 (bL.back() / 0.25f), offsetOther, 1.0e-4);
}

//==============================================================================
TEST (StereoWidth, FullWidthWithoutMonoMakerIsTransparent)
{
    StereoWidth width;
    width.prepare (48000.0);
    // 100 % width with the mono maker at 20 Hz must pass both channels through within 1e-7.
    width.update (100.0f, 20.0f, 0.49f * 48000.0f);

    auto left = noise (4096, 1), right = noise (4096, 2);
    const auto inL = left, inR = right;
    width.process (left.data(), right.data(), 4096);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], inL[i], 1.0e-7f);
        ASSERT_NEAR (right[i], inR[i], 1.0e-7f);
    }
}

TEST (StereoWidth, SideLowPassRunsWhileTheMonoMakerIsOff)
{
    // Both instances are set to 100 Hz, one with the mono maker held off at first: from the
    // moment it comes on both give the same bits, because the side low-pass ran all along.
    StereoWidth always, later;
    for (auto* w : { &always, &later })
    {
        w->prepare (48000.0);
        w->update (100.0f, 100.0f, 23520.0f);
    }
    later.monoOn = false;

    // A 30 Hz sine with R = −L is pure side content below the 100 Hz corner. 9600 samples give two
    // 4800-sample halves at 48 kHz.
    auto side = sine (9600, 30.0, 48000.0, 0.5f);
    Signal l1 = side, r1 (side.size()), l2 = side, r2 (side.size());
    for (size_t i = 0; i < side.size(); ++i)
        r1[i] = r2[i] = -side[i];

    always.process (l1.data(), r1.data(), 4800);
    later.process (l2.data(), r2.data(), 4800);
    later.monoOn = true;
    always.process (l1.data() + 4800, r1.data() + 4800, 4800);
    later.process (l2.data() + 4800, r2.data() + 4800, 4800);

    // Only the second half, after the switch, must match bit for bit.
    for (size_t i = 4800; i < side.size(); ++i)
        ASSERT_TRUE (sameBits (l1[i], l2[i]) && sameBits (r1[i], r2[i])) << "sample " << i;
}

TEST (StereoWidth, WidthRelativeToTheNeutralChain)
{
    constexpr int n = 4800;
    const auto x = noise (n, 7);

    auto runWith = [&] (float widthPercent, Signal& left, Signal& right)
    {
        auto settings = neutral();
        settings[ParamIds::stWidth] = widthPercent;
        ProcessorRig run;
        setUp (run, settings);
        left = x;
        // With L = x and R = 0, mid and side are both x/2, so width only changes how much of the
        // side is added back.
        right.assign ((size_t) n, 0.0f);
        run.run (left, right);
    };

    Signal nL, nR;
    runWith (100.0f, nL, nR);
    // The neutral chain must leave the silent right channel exactly silent.
    for (float v : nR)
        ASSERT_EQ (v, 0.0f);

    // The side is scaled by width/100. With L = mid + w·side and R = mid − w·side, width 200 gives
    // 0.5 + 1.0 = 1.5 and 0.5 − 1.0 = −0.5, and width 50 gives 0.75 and 0.25.
    const struct { float width, leftGain, rightGain; } cases[] = {
        { 0.0f, 0.5f, 0.5f }, { 200.0f, 1.5f, -0.5f }, { 50.0f, 0.75f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << " %");
        Signal l, r;
        runWith (c.width, l, r);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            ASSERT_NEAR (l[i], c.leftGain * nL[i], 2.0e-7f) << "sample " << i;
            ASSERT_NEAR (r[i], c.rightGain * nL[i], 2.0e-7f) << "sample " << i;
        }
    }
}

TEST (StereoWidth, MonoMakerRemovesLowSideRelativeToTheNeutralChain)
{
    constexpr double rate = 48000.0;
    constexpr int n = 96000;   // one second to settle, one second measured
    constexpr int from = 48000;

    // The side through a first-order high-pass S - lowpass(S) at 100 Hz.
    const struct { double hz, expectedDb; } cases[] = {
        { 10.0, -20.10 }, { 20.0, -14.21 }, { 50.0, -7.05 }, { 100.0, -3.07 }, { 200.0, -1.03 }, { 1000.0, -0.10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz side");
        const auto s = sine (n, c.hz, rate, 0.4f);

        auto sideOf = [&] (float monoMakerHz)
        {
            auto settings = neutral();
            settings[ParamIds::monoMakerHz] = monoMakerHz;
            ProcessorRig run;
            setUp (run, settings, rate);
            Signal l = s, r ((size_t) n);
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = -s[i];
            run.run (l, r);
            Signal side ((size_t) n);
            // side = (L − R)/2; the input is pure side, so this is the whole signal.
            for (size_t i = 0; i < side.size(); ++i)
                side[i] = 0.5f * (l[i] - r[i]);
            return side;
        };

        // RMS is measured from sample 48000, after a second of settling, and compared with the
        // mono maker at 20 Hz, which the next test shows is inactive.
        const double db = 20.0 * std::log10 (rms (sideOf (100.0f), from) / rms (sideOf (20.0f), from));
        EXPECT_NEAR (db, c.expectedDb, 0.05);
    }
}

TEST (StereoWidth, MonoMakerLeavesMidUntouchedAndIsOffAt20Point5Hz)
{
    constexpr int n = 9600;
    const auto mid = sine (n, 40.0, 48000.0, 0.5f);
    const auto side = sine (n, 10.0, 48000.0, 0.3f);

    auto runWith = [&] (float monoMakerHz, const Signal& l0, const Signal& r0, Signal& l, Signal& r)
    {
        auto settings = neutral();
        settings[ParamIds::monoMakerHz] = monoMakerHz;
        ProcessorRig run;
        setUp (run, settings);
        // Checks that the parameter holds exactly the requested value, because the test relies on
        // the gap between 20.5 and 20.6 Hz.
        ASSERT_EQ (run.processor.apvts.getRawParameterValue (ParamIds::monoMakerHz)->load(), monoMakerHz);
        l = l0;
        r = r0;
        run.run (l, r);
    };

    // A pure mid signal comes through the mono maker as through the neutral chain.
    Signal nL, nR, mL, mR;
    // Identical left and right is pure mid, which the mono maker at 200 Hz must leave unchanged
    // within 1e-7.
    runWith (20.0f, mid, mid, nL, nR);
    runWith (200.0f, mid, mid, mL, mR);
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        ASSERT_NEAR (mL[i], nL[i], 1.0e-7f) << "sample " << i;
        ASSERT_NEAR (mR[i], nR[i], 1.0e-7f) << "sample " << i;
    }

    // A low side signal: 20.5 Hz leaves it bit for bit as the neutral chain, 20.6 Hz acts.
    Signal l0 (mid), r0 (mid);
    // Adds a 10 Hz side: L = mid + side and R = mid − side.
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        l0[i] += side[i];
        r0[i] -= side[i];
    }
    runWith (20.0f, l0, r0, nL, nR);
    // At 20.5 Hz the result must equal the 20 Hz run bit for bit.
    runWith (20.5f, l0, r0, mL, mR);
    for (size_t i = 0; i < (size_t) n; ++i)
        ASSERT_TRUE (sameBits (mL[i], nL[i]) && sameBits (mR[i], nR[i])) << "sample " << i;

    // At 20.6 Hz the 10 Hz side must visibly change, by more than 0.01 at some sample.
    runWith (20.6f, l0, r0, mL, mR);
    double difference = 0.0;
    for (size_t i = 0; i < (size_t) n; ++i)
        difference = std::max (difference, (double) std::abs (mL[i] - nL[i]));
    EXPECT_GT (difference, 0.01);
}

//==============================================================================
TEST (BypassDelayLine, FadeLasts15MsEachWay)
{
    // 15 ms is 720 samples at 48 kHz and 661.5 at 44.1 kHz, hence the ±1 tolerance.
    const struct { double rate; int samples; } cases[] = { { 48000.0, 720 }, { 44100.0, 662 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        BypassRig rig (c.rate, 0, 2000, 64);
        const Signal dry (2000, 1.0f), wet (2000, 0.0f);

        // With dry 1 and processed 0 the output is the mix itself.
        const auto on = rig.process (dry, wet, true, 64);
        int length = 0;
        // length counts samples before the mix reaches 1.
        while (on[(size_t) length] < 1.0f)
            ++length;
        EXPECT_NEAR (length + 1, c.samples, 1);
        // The fade is linear: at 48 kHz, sample 359 equals 360/720 = 0.5.
        EXPECT_NEAR (on[(size_t) (length / 2)], (length / 2 + 1) / (0.015 * c.rate), 1.0e-4);

        // The same rig turns bypass off, so this fade starts from a mix of 1.
        const auto off = rig.process (dry, wet, false, 64);
        length = 0;
        while (off[(size_t) length] > 0.0f)
            ++length;
        EXPECT_NEAR (length + 1, c.samples, 1);
        // Fading out ends with the mix exactly 0, not just close to it.
        EXPECT_EQ (rig.line.mix, 0.0f);
    }
}

TEST (BypassDelayLine, FadedInOutputIsTheDryInputDelayedBitExact)
{
    // The delay used is min(latency, ringLength − 1): latency 5000 in a ring of 1961 gives 1960.
    const struct { int latency, ringLength, blockSize; } cases[] = {
        { 0, 961, 256 },      // no latency: the current dry input
        { 1, 962, 256 },
        { 1000, 1961, 256 },
        { 1000, 1961, 1500 }, // blocks longer than prepared: the dry buffer grows
        { 1960, 1961, 333 },  // the longest delay the ring holds
        { 5000, 1961, 256 },  // beyond the ring: clamped to its last sample
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "latency " << c.latency << ", block " << c.blockSize);
        BypassRig rig (48000.0, c.latency, c.ringLength, 256);
        const auto dry = noise (6000, 11), wet = noise (6000, 12, 3.0f);
        // Comparison starts at sample 721, after the 720-sample fade.
        const int delay = juce::jmin (c.latency, c.ringLength - 1);

        // The first block takes the latency at once instead of gliding to it.
        Signal right, restRight;
        // The first block runs alone so that currentDelay can be checked right after it.
        auto out = rig.process (Signal (dry.begin(), dry.begin() + c.blockSize),
                                Signal (wet.begin(), wet.begin() + c.blockSize), true, c.blockSize, &right);
        EXPECT_EQ (rig.line.currentDelay, delay);

        const auto rest = rig.process (Signal (dry.begin() + c.blockSize, dry.end()),
                                       Signal (wet.begin() + c.blockSize, wet.end()), true, c.blockSize, &restRight);
        out.insert (out.end(), rest.begin(), rest.end());
        right.insert (right.end(), restRight.begin(), restRight.end());
        EXPECT_EQ (firstMisaligned (out, dry, delay, 721), -1);

        Signal negDry (dry);
        for (auto& v : negDry)
            v = -v;
        // Channel 1's input is the negated dry signal, so matching it shows each channel keeps its
        // own history.
        EXPECT_EQ (firstMisaligned (right, negDry, delay, 721), -1);
    }
}

TEST (BypassDelayLine, AnyRingLengthDelayAndBlockPatternStaysAligned)
{
    // Short rings, so that delays near the ring length and blocks longer than the ring occur.
    juce::Random random (77);

    for (int run = 0; run < 300; ++run)
    {
        // Seed 77 makes the 300 runs repeatable. Latency goes up to ringLength + 4 so the clamp is
        // exercised, and blocks of 1 to 400 samples often exceed the ring.
        const int ringLength = 1 + random.nextInt (300);
        const int latency = random.nextInt (ringLength + 5);
        const int delay = juce::jmin (latency, ringLength - 1);
        SCOPED_TRACE (testing::Message() << "ring " << ringLength << ", latency " << latency);

        BypassRig rig (48000.0, latency, ringLength, 64);
        const auto dry = noise (3000, run), wet = noise (3000, run + 1000, 3.0f);
        Signal out;

        for (int start = 0; start < (int) dry.size();)
        {
            const int count = juce::jmin (1 + random.nextInt (400), (int) dry.size() - start);
            const auto part = rig.process (Signal (dry.begin() + start, dry.begin() + start + count),
                                           Signal (wet.begin() + start, wet.begin() + start + count), true, count);
            out.insert (out.end(), part.begin(), part.end());
            start += count;
        }

        ASSERT_EQ (firstMisaligned (out, dry, delay, 721), -1);
    }
}

TEST (BypassDelayLine, RecordsWhileOffSoBypassIsAlignedAtOnce)
{
    BypassRig rig (48000.0, 1000, 1961, 256);
    const auto dry = noise (8000, 21), wet = noise (8000, 22);

    const auto off = rig.process (Signal (dry.begin(), dry.begin() + 4000), Signal (wet.begin(), wet.begin() + 4000),
                                  false, 256);
    // With bypass off the processed signal must pass bit for bit.
    for (size_t i = 0; i < off.size(); ++i)
        ASSERT_TRUE (sameBits (off[i], wet[i])) << "bypass off changed sample " << i;

    const auto on = rig.process (Signal (dry.begin() + 4000, dry.end()), Signal (wet.begin() + 4000, wet.end()),
                                 true, 256);
    // Sample i of the second half is dry[4000 + i - 1000] once faded in.
    EXPECT_EQ (firstMisaligned (on, dry, 1000, 721, 4000), -1);
}

TEST (BypassDelayLine, ToggleMidFadeTurnsBackAlongTheSameSlope)
{
    BypassRig rig (48000.0, 0, 1000, 512);
    const Signal dry (2000, 1.0f), wet (2000, 0.0f);

    // On for 5 ms, then off: the mix climbs to a third and falls back on the same slope.
    auto up = rig.process (Signal (240, 1.0f), Signal (240, 0.0f), true, 240);
    auto down = rig.process (dry, wet, false, 16);

    EXPECT_NEAR (up.back(), 240.0f / 720.0f, 1.0e-5f);
    // down[j] mirrors up[238 − j]: the fade reverses from where it was and falls at the same rate.
    for (int j = 0; j < 239; ++j)
        ASSERT_NEAR (down[(size_t) j], up[(size_t) (238 - j)], 1.0e-5f) << "step " << j;

    int back = 0;
    while (down[(size_t) back] > 0.0f)
        ++back;
    // Falling back from 1/3 takes about 240 samples, after which the output stays exactly 0.
    EXPECT_NEAR (back + 1, 240, 1);
    for (size_t i = (size_t) back; i < down.size(); ++i)
        ASSERT_EQ (down[i], 0.0f);
}

TEST (BypassDelayLine, LatencyChangesGlideOneSamplePerSample)
{
    const auto dry = noise (12000, 31), wet = noise (12000, 32);
    auto part = [] (const Signal& s, int from, int to) { return Signal (s.begin() + from, s.begin() + to); };

    // Bypass off: the delay glides underneath, the output stays the processed signal.
    {
        BypassRig rig (48000.0, 0, 1961, 256);
        rig.process (part (dry, 0, 2000), part (wet, 0, 2000), false, 256);
        // From delay 0, 959 samples of glide reach 959 and one more sample reaches 960.
        rig.line.setTargetDelay (960);
        const auto out = rig.process (part (dry, 2000, 2959), part (wet, 2000, 2959), false, 137);
        EXPECT_EQ (rig.line.currentDelay, 959);
        // While bypass is off the glide must not touch the output.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (sameBits (out[i], wet[2000 + i]));

        rig.process (part (dry, 2959, 2960), part (wet, 2959, 2960), false, 1);
        EXPECT_EQ (rig.line.currentDelay, 960);
        // Once the glide is done, turning bypass on gives dry delayed by 960 after the fade.
        const auto on = rig.process (part (dry, 2960, 6000), part (wet, 2960, 6000), true, 256);
        EXPECT_EQ (firstMisaligned (on, dry, 960, 721, 2960), -1);
    }

    // Bypassed: growing the delay repeats the last dry sample for the length of the glide,
    // shrinking it skips samples, and each ends aligned with the new latency.
    {
        BypassRig rig (48000.0, 0, 1961, 256);
        rig.process (part (dry, 0, 2000), part (wet, 0, 2000), true, 256);
        rig.line.setTargetDelay (1000);
        // Each sample the delay grows by one while the write position also advances by one, so the
        // read position stays put and repeats dry[1999] for 1000 samples.
        const auto growing = rig.process (part (dry, 2000, 3000), part (wet, 2000, 3000), true, 256);
        for (size_t i = 0; i < growing.size(); ++i)
            ASSERT_TRUE (sameBits (growing[i], dry[1999])) << "glide sample " << i;

        const auto grown = rig.process (part (dry, 3000, 5000), part (wet, 3000, 5000), true, 256);
        // From sample 3000 on the output is dry delayed by 1000, with no gap.
        EXPECT_EQ (firstMisaligned (grown, dry, 1000, 0, 3000), -1);

        rig.line.setTargetDelay (0);
        const auto shrinking = rig.process (part (dry, 5000, 6000), part (wet, 5000, 6000), true, 256);
        // Shrinking, the delay drops by one per sample and the read moves two samples: the first
        // output uses delay 999 and the second uses 998.
        EXPECT_TRUE (sameBits (shrinking[0], dry[5000 - 999]));
        EXPECT_TRUE (sameBits (shrinking[1], dry[5001 - 998]));
        EXPECT_EQ (rig.line.currentDelay, 0);
        const auto shrunk = rig.process (part (dry, 6000, 8000), part (wet, 6000, 8000), true, 256);
        EXPECT_EQ (firstMisaligned (shrunk, dry, 0, 0, 6000), -1);
    }
}

TEST (BypassDelayLine, ThroughTheProcessorTheBypassedOutputIsTheScrubbedInputDelayedByTheLatency)
{
    namespace P = ParamIds;
    // Bypass is on over a chain with look-ahead, compression and the Bloom engine, so the bypassed
    // output must still match the reported latency.
    auto settings = Settings { { P::compLookAhead, 2.0f }, { P::bypass, 1.0f },
                                             { P::silkTexture, 80.0f }, { P::bloomMode, 1.0f },
                                             { P::compOn, 1.0f }, { P::compThresh, -30.0f } };
    ProcessorRig run;
    setUp (run, settings, 48000.0, 480);
    // The 10 ms look-ahead alone is 480 samples; the Bloom engine may add its own.
    const int latency = run.processor.getLatencySamples();
    ASSERT_GE (latency, 480);

    constexpr int n = 9600;
    auto input = noise (n, 41), right = noise (n, 42);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN goes into the left channel and ±∞ three samples later into the right: +∞ at the even
    // positions 100, 2222 and 4000, and −∞ at 1500 and 7001.
    for (int i : { 100, 1500, 2222, 4000, 7001 })
    {
        input[(size_t) i] = nan;
        right[(size_t) i + 3] = i % 2 == 0 ? inf : -inf;
    }

    // The expected dry signal replaces every non-finite input sample with 0.
    auto scrubbed = input, scrubbedRight = right;
    for (auto* s : { &scrubbed, &scrubbedRight })
        for (auto& v : *s)
            if (! std::isfinite (v))
                v = 0.0f;

    auto left = input;
    run.run (left, right);

    for (size_t i = 0; i < (size_t) n; ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i;

    // From sample 721 each channel is its scrubbed input delayed by the latency, bit for bit.
    EXPECT_EQ (firstMisaligned (left, scrubbed, latency, 721), -1);
    EXPECT_EQ (firstMisaligned (right, scrubbedRight, latency, 721), -1);
}
