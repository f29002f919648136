// Over-range input in a tone through the Bloom engine, at every kernel, factor and phase with
// the amount at its strongest: the output gets no louder than Bloom Off passes the same input,
// it is back at the tone's own render 400 ms after the overload, and the restart after it comes
// in without a click.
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
    return { { "one 1e30 sample", { 1.0e30f } }, { "one 9e3 sample", { 9.0e3f } }, { "a burst", burst() }, { "10 ms of 1e30", held() } };
}
} // namespace

// The kernels play the tone itself up to about 2 dB louder than Off does; the bound is on what
// the overload adds, so the tone's own render counts as well, with 0.1 dB for the restart's own
// settling (Satin Body's level weight starts from rest and lifts the tone by about 0.02 dB).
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

            EXPECT_LE (peakOf (out), std::max (peakOf (off), 1.01f * tonePeak)) << what;

            // From 400 ms after the overload's last sample on, within -60 dB of the tone's peak.
            const int from = overloadAt + (int) overload.samples.size() + settle;
            EXPECT_LT (furthestApart (out, reference.out, from, length), 1.0e-3 * tonePeak) << what;
        }
    }
}

// After the restart the output is silent for the latency and then fades in: no step between
// consecutive samples in its first millisecond is 10 % of the tone's peak.
TEST (BloomOverload, RestartComesInWithoutAClick)
{
    const float tonePeak = 0.5f;
    const int length = overloadAt + 2400;
    const int millisecond = (int) (0.001 * overloadRate);

    for (const auto& setup : everySetup())
    {
        for (const auto& overload : overloads())
        {
            const int restart = overloadAt + (int) overload.samples.size();
            const auto input = withSamples (tone (length, overloadRate, tonePeak), overloadAt, overload.samples);
            const auto hit = render (setup, input, overloadRate, strongest);

            float step = 0.0f;
            for (int i = restart + 1; i < restart + hit.latency + millisecond; ++i)
                step = std::max (step, std::abs (hit.out[(size_t) i] - hit.out[(size_t) i - 1]));

            EXPECT_LT (step, 0.1f * tonePeak) << setup.name << ", " << overload.name;
        }
    }
}
