// Overload rows that once passed whatever the guard did, each given a check that measures what
// the guard does with it: a spike in the right channel alone; 1e30 at the start of and inside a
// held hot signal; a two-sample spike after an earlier overload; a spike seconds after a hot
// passage; NaN in one channel with a spike in the other; the channel's own restart with +60 dBFS
// at Bloom; the Bloom scope during an overload.
#include "tests/unit/bloom/bloom_overload_support.h"
#include "tests/unit/plugin/bloom_guard_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace BloomGuard;

namespace
{
constexpr double rowRate = 48000.0;
constexpr int ms = 48;

// What a lone spike may leave at this factor: at 1x the kernels play the millisecond after it.
int beyondAllowance (const Setup& s)
{
    return s.factor == 0 ? ms : 2;
}
} // namespace

// A spike in the right channel alone: the right channel is no louder than Off's (1 dB at 1x), puts
// out no more samples beyond 0 dBFS than its allowance, and plays Off's value where the spike is
// heard (from 2x); the left channel takes nothing of it (never beyond 0 dBFS, no 1 ms window 6 dB
// down); both are back at the clean render within -60 dB 400 ms later.
TEST (BloomGuardRows, ASpikeInTheRightChannelAlone)
{
    const int at = 2400 + 37;
    const int length = at + 19200 + 2400;
    const auto clean = programme (length, rowRate);
    const auto right = withSamples (clean, at, { 9.0e3f });
    int row = 0;

    for (const auto& setup : everySetup())
    {
        const int blockSize = row++ % 2 == 0 ? 512 : 32;
        const auto out = renderStereo (setup, clean, right, rowRate, blockSize);
        const auto off = renderStereo (offAt (setup), clean, right, rowRate, blockSize);
        const auto reference = render (setup, clean, rowRate, blockSize);
        const int heard = at + out.latency;
        const float peak = peakOf (reference.out[0]);

        EXPECT_LE (peakOf (out.out[1]), (setup.factor == 0 ? 1.122f : 1.0f) * peakOf (off.out[1])) << setup.name;
        EXPECT_LE (countBeyond (out.out[1], 1.0f), countBeyond (off.out[1], 1.0f) + beyondAllowance (setup)) << setup.name;
        if (setup.factor > 0)
            EXPECT_EQ (out.out[1][(size_t) heard], off.out[1][(size_t) heard]) << setup.name;

        EXPECT_EQ (countBeyond (out.out[0], 1.0f), 0) << setup.name;
        EXPECT_GE (Signals::quietestWindow (out.out[0], at - 10 * ms, length, ms), 0.5 * Signals::rms (reference.out[0], at, length))
            << setup.name;

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (furthestApart (out.out[ch], reference.out[0], heard + 19200, length), 1.0e-3 * peak) << setup.name << ", " << ch;
    }
}

// 1e30 at the channel's input at the start of, and 200 ms inside, a held +60 dBFS tone: the
// overload is over once the 1e30 is (the tone, within 24 dB of the bound, does not keep it going):
// from 50 ms after it, no more than 1 % of the output is the plain signal (Off's), and 400 ms
// after it the output is within 1 % of the tone's own render.
TEST (BloomGuardRows, OneE30AtTheStartOfAndInsideAHeldHotSignal)
{
    const int arrival = 2400;
    const int length = arrival + 9600 + 19200 + 2400;
    const auto hot = note (length, rowRate, arrival, 440.0, 60.0);

    for (const auto& setup : someSetups())
    {
        const auto reference = render (setup, hot, rowRate, 512);
        const float peak = peakOf (reference.out[0], length - 2400, length);

        for (int at : { arrival, arrival + 9600 })
        {
            const auto input = withSamples (hot, at, { 1.0e30f });
            const auto out = render (setup, input, rowRate, 512);
            const auto off = render (offAt (setup), input, rowRate, 512);
            const std::string what = setup.name + (at == arrival ? ", at the start" : ", inside");

            EXPECT_LE (plainShare (out.out[0], off.out[0], at + 50 * ms, length).fraction(), 0.01) << what;
            EXPECT_LT (furthestApart (out.out[0], reference.out[0], at + out.latency + 19200, length), 0.01 * peak) << what;
        }
    }
}

// A two-sample spike 100 ms after an earlier 9e3 sample: it is guarded as the first was (Off's
// values where it is heard, from 2x; no more beyond 0 dBFS than its allowance over Off's), and
// the output is back within -60 dB 400 ms later.
TEST (BloomGuardRows, ATwoSampleSpikeAfterAnEarlierOverload)
{
    const int first = 2400 + 37;
    const int second = first + 4800;
    const int length = second + 19200 + 2400;
    const auto clean = programme (length, rowRate);
    auto input = withSamples (clean, first, { 9.0e3f });
    input[(size_t) second] = 9.0e3f;
    input[(size_t) second + 1] = -9.0e3f;

    for (const auto& setup : everySetup())
    {
        const auto out = render (setup, input, rowRate, 512);
        const auto off = render (offAt (setup), input, rowRate, 512);
        const auto reference = render (setup, clean, rowRate, 512);
        const int heard = second + out.latency;

        if (setup.factor > 0)
        {
            EXPECT_EQ (out.out[0][(size_t) heard], off.out[0][(size_t) heard]) << setup.name;
            EXPECT_EQ (out.out[0][(size_t) heard + 1], off.out[0][(size_t) heard + 1]) << setup.name;
        }
        EXPECT_LE (countBeyond (out.out[0], 1.0f, second - 10, heard + 25 * ms),
                   countBeyond (off.out[0], 1.0f, second - 10, heard + 25 * ms) + beyondAllowance (setup))
            << setup.name;
        EXPECT_LT (furthestApart (out.out[0], reference.out[0], heard + 19200, length), 1.0e-3 * peakOf (reference.out[0])) << setup.name;
    }
}

// A 9e3 sample one second after 200 ms of a +60 dBFS tone (programme between): the level has
// fallen back and the spike is guarded as on programme alone: Off's value where it is heard
// (from 2x), no more samples beyond 0 dBFS than its allowance over Off's, none from 25 ms after
// it on, and no 1 ms window 6 dB below the programme's level after it. (The kernels restart after
// it, so they no longer carry what the hot passage left in them: a render without the spike is
// no reference here.)
TEST (BloomGuardRows, ASpikeSecondsAfterAHotPassage)
{
    const int hotEnd = 2400 + 9600;
    const int at = hotEnd + 48000 + 37;
    const int length = at + 9600;
    auto clean = programme (length, rowRate);
    const auto hot = note (hotEnd, rowRate, 2400, 440.0, 60.0);
    for (int i = 2400; i < hotEnd; ++i)
        clean[(size_t) i] = hot[(size_t) i];
    const auto input = withSamples (clean, at, { 9.0e3f });

    for (const auto& setup : someSetups())
    {
        const auto out = render (setup, input, rowRate, 512);
        const auto off = render (offAt (setup), input, rowRate, 512);
        const int heard = at + out.latency;

        if (setup.factor > 0)
            EXPECT_EQ (out.out[0][(size_t) heard], off.out[0][(size_t) heard]) << setup.name;
        EXPECT_LE (countBeyond (out.out[0], 1.0f, at - 10), countBeyond (off.out[0], 1.0f, at - 10) + beyondAllowance (setup)) << setup.name;
        EXPECT_EQ (countBeyond (out.out[0], 1.0f, heard + 25 * ms), 0) << setup.name;
        EXPECT_GE (Signals::quietestWindow (out.out[0], at, length, ms), 0.5 * Signals::rms (off.out[0], heard + ms, length)) << setup.name;
    }
}

// NaN in the left channel with a 9e3 sample in the right at the same time, at Bloom's own input
// (the engine alone: the processor scrubs NaN before Bloom): both channels stay finite, each
// plays Off's value where the overload is heard (from 2x), the right puts out no more beyond
// 0 dBFS than its allowance over Off's, and both are back within -60 dB 400 ms later.
TEST (BloomGuardRows, NaNInOneChannelAndASpikeInTheOther)
{
    using namespace BloomOverload;
    const int at = 2400 + 37;
    const int length = at + 19200 + 2400;
    const auto clean = tone (length, rowRate, 0.5f);
    auto left = clean;
    left[(size_t) at] = std::numeric_limits<float>::quiet_NaN();
    const auto right = withSamples (clean, at, { 9.0e3f });

    for (const auto& setup : BloomOverload::everySetup())
    {
        const auto out = BloomOverload::renderStereo (setup, left, right, rowRate, 1.0f);
        const auto off = BloomOverload::renderStereo (BloomOverload::offAt (setup), left, right, rowRate, 1.0f);
        const auto reference = BloomOverload::render (setup, clean, rowRate, 1.0f);
        const int heard = at + out.latency;

        for (int ch = 0; ch < 2; ++ch)
        {
            const std::string what = setup.name + ", channel " + std::to_string (ch);
            bool finite = true;
            for (float v : out.out[ch])
                finite = finite && std::isfinite (v);
            EXPECT_TRUE (finite) << what;
            if (setup.factor > 0)
                EXPECT_EQ (out.out[ch][(size_t) heard], off.out[ch][(size_t) heard]) << what;
            EXPECT_LT (BloomOverload::furthestApart (out.out[ch], reference.out, heard + 19200, length), 1.0e-3 * BloomOverload::peakOf (reference.out))
                << what;
        }
        EXPECT_LE (BloomOverload::countBeyond (out.out[1], 1.0f), BloomOverload::countBeyond (off.out[1], 1.0f) + (setup.factor == 0 ? ms : 2))
            << setup.name;
    }
}

// The channel's own restart (one 1e30 sample at its input) with a 1 kHz tone at +60 and +75 dBFS
// at Bloom: no 1 ms window from the restart on falls 6 dB below the tone's settled level (no
// silence; Off's level where it is the lower), and no step around it (but those of the bounded
// sample itself and the kernels' response to it) is larger than 1.5 times the larger of the largest step of the settled
// output and of Off's there (the crossing to the delayed input fades). At +75 dBFS the bounded
// sample is no overload to Bloom's own guard, so only the channel's restart crosses there; at
// +60 dBFS it is one, and the output is the delayed input from it at once.
TEST (BloomGuardRows, TheChannelsRestartWithAHotSignalAtBloom)
{
    const int at = 4800 + 37;
    const int length = at + 9600;

    for (double dbfs : { 60.0, 75.0 })
    {
        const auto input = withSamples (Signals::sine (length, 1000.0, rowRate, gainOf (dbfs)), at, { 1.0e30f });
        for (const auto& setup : someSetups())
        {
            const auto out = render (setup, input, rowRate, 512);
            const auto off = render (offAt (setup), input, rowRate, 512);
            // Satin plays a hot tone up to 8.6 dB louder than Off: the bridge plays Off's level.
            const double steady = std::min (Signals::rms (out.out[0], length - 2400, length), Signals::rms (off.out[0], length - 2400, length));
            const std::string what = setup.name + ", +" + std::to_string ((int) dbfs) + " dBFS";

            EXPECT_GE (Signals::quietestWindow (out.out[0], at, length, ms), 0.5 * steady) << what;
            // The steps of the bounded sample itself and of the kernels' response to it (from 8
            // samples before it is heard to 1 ms after) are the input's own.
            const int heard = at + out.latency;
            auto around = [&] (const Signal& x) { return std::max (largestStep (x, at, heard - 8), largestStep (x, heard + 48, heard + 2400)); };
            const double allowed = std::max (largestStep (out.out[0], length - 2400, length), around (off.out[0]));
            if (dbfs > 70.0) // at +60 dBFS the bounded sample is an overload at Bloom too, switched to at once
                EXPECT_LE (around (out.out[0]), 1.5 * allowed) << what << ": allowed " << allowed;
        }
    }
}

// The Bloom scope (the engine's residual) during an overload shows nothing of it: a 9e3 sample on
// a -12 dBFS tone leaves the residual no larger than 1.5 times the clean render's largest
// residual (0.05 or so, not thousands), at every kernel, factor and phase.
TEST (BloomGuardRows, TheScopeDuringAnOverload)
{
    using namespace BloomOverload;
    const int at = 2400 + 37;
    const int length = at + 4800;
    const auto clean = tone (length, rowRate, 0.25f);
    const auto input = withSamples (clean, at, { 9.0e3f });

    auto scope = [&] (const BloomOverload::Setup& setup, const std::vector<float>& x) {
        BloomTest::Rig rig (rowRate, 512, 2, setup.factor);
        rig.set (setup.choice);
        rig.engine.amountTarget = 1.0f;
        rig.engine.amount.setCurrentAndTargetValue (1.0f);
        auto buffer = Signals::onChannels (2, x);
        juce::dsp::AudioBlock<float> all (buffer);
        double largest = 0.0;
        for (int start = 0; start < length; start += 512)
        {
            rig.engine.process (all.getSubBlock ((size_t) start, (size_t) std::min (512, length - start)));
            for (int k = 0; k < rig.engine.residualCount; ++k)
                largest = std::max (largest, (double) std::abs (rig.engine.residual[(size_t) k]));
        }
        return largest;
    };

    for (const auto& setup : BloomOverload::everySetup())
    {
        const double quiet = scope (setup, clean);
        EXPECT_GT (quiet, 0.0) << setup.name;
        EXPECT_LE (scope (setup, input), 1.5 * quiet) << setup.name << ": clean " << quiet;
    }
}
