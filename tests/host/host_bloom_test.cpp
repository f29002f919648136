// The Bloom engine through the hosted plug-in: its delay at every factor and phase, as the host
// sees it against the reported latency.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Rendered
{
    juce::AudioBuffer<float> audio;
    int latency = -1;
};

Rendered render (const Host::Settings& settings, const juce::AudioBuffer<float>& input)
{
    Rendered r;
    auto instance = Host::createInstance (rate, blockSize);
    if (instance == nullptr)
        return r;

    Host::apply (*instance, settings);
    instance->prepareToPlay (rate, blockSize);
    r.audio = Host::process (*instance, input, blockSize);
    r.latency = Host::settledLatency (*instance);
    instance->releaseResources();
    return r;
}

juce::AudioBuffer<float> impulse (int samples, int at, float level)
{
    juce::AudioBuffer<float> b (2, samples);
    b.clear();
    b.setSample (0, at, level);
    b.setSample (1, at, -level);
    return b;
}

// Phase delay in samples at `hz` of `out` against `in`, over whole periods from `start`.
double phaseDelay (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double hz, int start, double expected)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const int period = (int) std::lround (rate / hz);
    const int length = period * ((in.getNumSamples() - start) / period);
    std::complex<double> a, b;

    for (int i = start; i < start + length; ++i)
    {
        const auto e = std::polar (1.0, -w * i);
        a += (double) in.getSample (0, i) * e;
        b += (double) out.getSample (0, i) * e;
    }

    const double delay = std::fmod (std::arg (a / b) + 4.0 * juce::MathConstants<double>::twoPi,
                                    juce::MathConstants<double>::twoPi) / w;
    return delay + period * std::round ((expected - delay) / period);
}
} // namespace

TEST (HostBloom, OffIsTheOneTimesOutputDelayedByTheLatency)
{
    const auto input = impulse (4096, 1000, 0.8f);
    const auto reference = render ({ { "osRealtime", 0.0f } }, input);
    ASSERT_EQ (reference.latency, 0);

    for (int factor = 1; factor <= 3; ++factor)
    {
        for (int phase = 0; phase <= 1; ++phase)
        {
            SCOPED_TRACE (juce::String::formatted ("factor %d phase %d", factor, phase));
            const auto out = render ({ { "osRealtime", (float) factor }, { "osPhase", (float) phase } }, input);
            ASSERT_GT (out.latency, 0);

            int mismatches = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    mismatches += out.audio.getSample (ch, i)
                                  != (i >= out.latency ? reference.audio.getSample (ch, i - out.latency) : 0.0f);

            EXPECT_EQ (mismatches, 0);
            EXPECT_NE (out.audio.getSample (0, 1000 + out.latency), 0.0f) << "the impulse comes out at the latency";
        }
    }
}

TEST (HostBloom, KernelDelayBeyondOneTimesIsTheReportedLatency)
{
    // A quiet tone, so that the kernels stay nearly linear; the delay of the same kernel at 1x
    // is taken off.
    const auto input = Signal::sine (2, 24000, 1000.0, rate, 0.01f);

    for (int engine = 0; engine <= 1; ++engine)
    {
        for (int mode = 1; mode <= 2; ++mode)
        {
            const Host::Settings kernel { { "bloomEngine", (float) engine }, { "bloomMode", (float) mode }, { "silkTexture", 60.0f } };
            auto settings = kernel;
            settings.push_back ({ "osRealtime", 0.0f });
            const auto base = render (settings, input);
            ASSERT_EQ (base.latency, 0);
            const double baseDelay = phaseDelay (input, base.audio, 1000.0, 4800, 0.0);

            for (int factor = 1; factor <= 3; ++factor)
            {
                for (int phase = 0; phase <= 1; ++phase)
                {
                    SCOPED_TRACE (juce::String::formatted ("engine %d mode %d factor %d phase %d", engine, mode, factor, phase));
                    settings = kernel;
                    settings.push_back ({ "osRealtime", (float) factor });
                    settings.push_back ({ "osPhase", (float) phase });
                    const auto out = render (settings, input);
                    ASSERT_GT (out.latency, 0);
                    EXPECT_NEAR (phaseDelay (input, out.audio, 1000.0, 4800, out.latency + baseDelay) - baseDelay,
                                 (double) out.latency, 0.3);
                }
            }
        }
    }
}

TEST (HostBloom, BypassedOutputIsTheInputDelayedByTheLatency)
{
    const auto input = Signal::noise (2, 8192);

    struct Case { float factor, phase, lookAhead; };
    for (const auto& c : { Case { 1, 0, 0 }, Case { 3, 1, 0 }, Case { 2, 0, 2 } })
    {
        SCOPED_TRACE (juce::String::formatted ("factor %g phase %g look-ahead %g", c.factor, c.phase, c.lookAhead));
        const auto out = render ({ { "bypass", 1.0f }, { "bloomMode", 1.0f }, { "osRealtime", c.factor },
                                   { "osPhase", c.phase }, { "compLookAhead", c.lookAhead } },
                                 input);
        ASSERT_GT (out.latency, 0);
        // From the end of the 15 ms fade that the first blocks may still run.
        EXPECT_EQ (Signal::deviationFromDelayed (out.audio, input, out.latency, 1.0f, out.latency + 720), 0.0f);
    }
}
