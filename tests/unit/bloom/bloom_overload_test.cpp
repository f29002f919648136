// Overloads in a tone through the Bloom engine, at every kernel, factor and phase with the
// amount at its strongest: the output gets no louder than Bloom Off passes the same input (every
// overload in a block counted, each channel by its own input), it is back at the tone's own
// render 400 ms after the overload, and the kernels come back after their restart without a
// click.
#include "tests/unit/bloom/bloom_overload_support.h"

#include <gtest/gtest.h>

using namespace BloomOverload;

namespace
{
constexpr double overloadRate = 48000.0;
constexpr int overloadAt = 2400 + 37; // 50 ms in, inside a block
constexpr float strongest = 1.0f;

struct Overload
{
    const char* name;
    std::vector<float> samples;
};

std::vector<Overload> overloads()
{
    return { { "one 1e30 sample", { 1.0e30f } }, { "one 9e3 sample", { 9.0e3f } }, { "one +46 dBFS sample", { 200.0f } },
             { "a burst", burst() }, { "10 ms of 1e30", held() } };
}
} // namespace

// The kernels play the tone itself up to about 2 dB louder than Off does; the bound is on what
// the overload adds, so the tone's own render counts as well, with 0.1 dB for the restart's own
// settling (Satin Body's level weight starts from rest and lifts the tone by about 0.02 dB).
// At 1x, where nothing can be decided before it is heard, the kernels play the millisecond after
// a spike: no more than 1 dB above Off's peak (Satin reaches the +80 dBFS output bound after a
// 9e3 sample, 0.9 dB above it); from 2x on, no louder than Off.
TEST (BloomOverload, NoLouderThanOffAndBackWithin400Milliseconds)
{
    const int settle = (int) (0.4 * overloadRate);
    const int length = overloadAt + 480 + settle + 4800;
    const auto clean = tone (length, overloadRate);

    for (const auto& setup : everySetup())
    {
        const auto reference = render (setup, clean, overloadRate, strongest);
        const float tonePeak = peakOf (reference.out);

        for (const auto& overload : overloads())
        {
            const auto input = withSamples (clean, overloadAt, overload.samples);
            const auto out = render (setup, input, overloadRate, strongest).out;
            const auto off = render (offAt (setup), input, overloadRate, strongest).out;
            const std::string what = setup.name + ", " + overload.name;

            const float oneDb = setup.factor == 0 ? 1.122f : 1.0f;
            EXPECT_LE (peakOf (out), oneDb * std::max (peakOf (off), 1.01f * tonePeak)) << what;

            // From 400 ms after the overload's last sample on, within -60 dB of the tone's peak.
            const int from = overloadAt + (int) overload.samples.size() + settle;
            EXPECT_LT (furthestApart (out, reference.out, from, length), 1.0e-3 * tonePeak) << what;
        }
    }
}

// The output is Off's from an overload's first sample until the restarted kernels have filled,
// then crosses back to them: once the overload has passed through the output, no step between
// consecutive samples over the next 30 ms is 10 % of the tone's peak. At 1x the kernels play the
// millisecond after a spike within the bound, and the output steps to the delayed input where
// the kernels restart: from there on.
TEST (BloomOverload, ComesBackWithoutAClick)
{
    const float tonePeak = 0.5f;
    const int length = overloadAt + 4800;
    const int window = (int) (0.03 * overloadRate);

    for (const auto& setup : everySetup())
    {
        for (const auto& overload : overloads())
        {
            const auto input = withSamples (tone (length, overloadRate, tonePeak), overloadAt, overload.samples);
            const auto hit = render (setup, input, overloadRate, strongest);
            const bool withinBound = overload.samples.size() == 1 && std::abs (overload.samples[0]) <= 1.0e4f;
            const int kernelsPlay = setup.factor == 0 && withinBound ? (int) (0.001 * overloadRate) : 0;
            const int passed = overloadAt + (int) overload.samples.size() + hit.latency + kernelsPlay;

            float step = 0.0f;
            for (int i = passed + 1; i < passed + window; ++i)
                step = std::max (step, std::abs (hit.out[(size_t) i] - hit.out[(size_t) i - 1]));

            EXPECT_LT (step, 0.1f * tonePeak) << setup.name << ", " << overload.name;
        }
    }
}

// Two 9e3 samples 300 apart on a -12 dBFS tone, in one block and in two: Iron and Satin put out
// no more samples beyond 0 dBFS than Off does (+2; at 1x, where the kernels play the millisecond
// after each, +1 ms each), and none louder (at 1x no more than 1 dB louder). The block that held
// them still reports a residual value for each of its samples.
TEST (BloomOverload, EveryOverloadInABlockIsHeld)
{
    const int length = 9600;
    const auto quiet = tone (length, overloadRate, 0.25f);

    for (int first : { 2048 + 100, 2048 + 400 }) // 300 apart in one 512-sample block, and across a block boundary
    {
        auto input = quiet;
        input[(size_t) first] = 9.0e3f;
        input[(size_t) first + 300] = -9.0e3f;

        for (const auto& setup : everySetup())
        {
            const auto out = render (setup, input, overloadRate, strongest).out;
            const auto off = render (offAt (setup), input, overloadRate, strongest).out;
            const std::string what = setup.name + ", first at " + std::to_string (first);

            const bool atOnce = setup.factor == 0;
            EXPECT_LE (countBeyond (out, 1.0f), countBeyond (off, 1.0f) + (atOnce ? 2 * 48 : 2)) << what;
            EXPECT_LE (peakOf (out), (atOnce ? 1.122f : 1.0f) * peakOf (off)) << what;

            // Where the overloads reach the output, it is exactly what Off plays.
            const int latency = render (setup, quiet, overloadRate, strongest).latency;
            EXPECT_EQ (out[(size_t) (first + latency)], off[(size_t) (first + latency)]) << what;
            EXPECT_EQ (out[(size_t) (first + 300 + latency)], off[(size_t) (first + 300 + latency)]) << what;
        }
    }

    // Far apart in one long block: each restarts at its own time. Where each reaches the output
    // it is Off's, bit for bit; between the first's bridge and the second, the kernels play again
    // (the output differs from Off's everywhere there), not the delayed input from the first to
    // the last.
    auto apart = quiet;
    apart[1000] = 9.0e3f;
    apart[3000] = 9.0e3f;
    for (const auto& setup : everySetup())
    {
        const auto out = render (setup, apart, overloadRate, strongest, 4096);
        const auto off = render (offAt (setup), apart, overloadRate, strongest, 4096);
        EXPECT_EQ (out.out[(size_t) (1000 + out.latency)], off.out[(size_t) (1000 + out.latency)]) << setup.name;
        EXPECT_EQ (out.out[(size_t) (3000 + out.latency)], off.out[(size_t) (3000 + out.latency)]) << setup.name;
        int same = 0;
        for (int i = 2000; i < 2950; ++i)
            same += out.out[(size_t) i] == off.out[(size_t) i] ? 1 : 0;
        EXPECT_EQ (same, 0) << setup.name;
    }

    BloomTest::Rig rig (overloadRate, 512, 2, 2);
    rig.set ({ 2, 1, true });
    auto buffer = BloomTest::sine (2, 512, 220.0, overloadRate, 0.25f);
    buffer.setSample (0, 100, 9.0e3f);
    buffer.setSample (1, 400, 1.0e30f);
    rig.run (buffer, 0, 512, 512);
    EXPECT_EQ (rig.engine.residualCount, 512);
}

// Each channel is held by its own delayed input: an overload in the left channel alone, and one
// in opposite phase on side-only programme (left = -right), where the two channels' mean is
// silence. Neither channel puts out more samples beyond 0 dBFS than Off does (+2; at 1x, +1 ms),
// and no 1 ms window of either falls 6 dB below the tone's own render: from 10 ms before the
// overload until it has passed through the output (a span that exists at every latency), and
// from there on.
TEST (BloomOverload, EachChannelIsHeldByItsOwnInput)
{
    const int length = overloadAt + 9600;
    const int millisecond = (int) (0.001 * overloadRate);
    const auto left = tone (length, overloadRate, 0.5f);
    std::vector<float> right (left.size());
    std::transform (left.begin(), left.end(), right.begin(), [] (float x) { return -x; });

    struct Row
    {
        const char* name;
        std::vector<float> left, right;
    };

    const Row rows[] { { "9e3 in the left channel alone", withSamples (left, overloadAt, { 9.0e3f }), left },
                       { "opposite overloads on side-only programme", withSamples (left, overloadAt, { 9.0e3f }),
                         withSamples (right, overloadAt, { -9.0e3f }) } };

    for (const auto& row : rows)
    {
        for (const auto& setup : everySetup())
        {
            const auto out = renderStereo (setup, row.left, row.right, overloadRate, strongest);
            const auto off = renderStereo (offAt (setup), row.left, row.right, overloadRate, strongest);
            const auto clean = renderStereo (setup, left, row.right == left ? left : right, overloadRate, strongest);
            const int passed = overloadAt + 1 + out.latency;

            for (int ch = 0; ch < 2; ++ch)
            {
                const std::string what = std::string (row.name) + ", " + setup.name + ", channel " + std::to_string (ch);
                EXPECT_LE (countBeyond (out.out[ch], 1.0f), countBeyond (off.out[ch], 1.0f) + (setup.factor == 0 ? 48 : 2)) << what;

                const double level = Signals::rms (clean.out[ch], overloadAt, length);
                EXPECT_GE (Signals::quietestWindow (out.out[ch], overloadAt - 10 * millisecond, passed, millisecond), 0.5 * level) << what;
                EXPECT_GE (Signals::quietestWindow (out.out[ch], passed, length, millisecond), 0.5 * level) << what;
            }
        }
    }
}
