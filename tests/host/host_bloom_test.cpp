// The Bloom engine through the hosted plug-in: its delay at every factor and phase, as the host
// sees it against the reported latency.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Every render, and the angle and period in phaseDelay, use this rate, so 1200 samples are 25 ms
// and 480 are 10 ms.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The output of one run and the latency read after it; latency stays -1 when no instance could be
// made, and each test's ASSERT on latency then fails.
struct Rendered
{
    juce::AudioBuffer<float> audio;
    int latency = -1;
};

// A fresh instance for each call, so no state carries over between settings; the settings go in
// before prepareToPlay, and the latency is read once the whole input has gone through in blocks of
// blockSize.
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

// A stereo buffer that is silent except for one sample at `at`, with +level on the left and -level
// on the right.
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
    // w is the tone's angle per sample; period is its length in whole samples, 48 at 1000 Hz.
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    const int period = (int) std::lround (rate / hz);
    // Integer division keeps whole periods only: 24000 samples from 4800 at 1000 Hz give 400
    // periods, or 19200 samples, so a and b correlate over complete cycles.
    const int length = period * ((in.getNumSamples() - start) / period);
    std::complex<double> a, b;

    for (int i = start; i < start + length; ++i)
    {
        const auto e = std::polar (1.0, -w * i);
        a += (double) in.getSample (0, i) * e;
        b += (double) out.getSample (0, i) * e;
    }

    // arg(a/b) is the input's phase minus the output's, which a delay d makes w·d modulo 2π; four
    // turns are added before fmod so that its argument is positive and the result lies in [0, 2π),
    // a delay in [0, period).
    const double delay = std::fmod (std::arg (a / b) + 4.0 * juce::MathConstants<double>::twoPi,
                                    juce::MathConstants<double>::twoPi) / w;
    // Whole periods are added so that the delay lands nearest `expected`: 10 measured, 106
    // expected and a period of 48 give round(96/48) = 2, so 106.
    return delay + period * std::round ((expected - delay) / period);
}
} // namespace

// At every factor and phase, the output must equal the 1x output shifted by the latency, by exact
// float equality, and be silent before the latency.
TEST (HostBloom, OffIsTheOneTimesOutputDelayedByTheLatency)
{
    const auto input = impulse (4096, 1000, 0.8f);
    const auto reference = render ({ { "osRealtime", 0.0f } }, input);
    // 1x itself must report no latency, and -1 here means no instance.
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

// The 1x delay is unwrapped around 0, so it must lie within half a period of zero; each
// oversampled delay is unwrapped around the latency plus that delay and must match the latency
// within 0.3 samples.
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
                    // settings is rebuilt from kernel on each pass, so the osRealtime and osPhase
                    // entries do not pile up.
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

// Noise through bypass must equal the input delayed by the reported latency, also with
// compLookAhead set.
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

// Bloom's overload guard through the built bundle, at Satin Air 1x, Iron Body 2x
// minimum phase and Satin Body 8x linear phase, amount 100 %: a 10 ms random-sign 9e3 burst on
// programme leaves nothing beyond 0 dBFS from 25 ms after it and is back within -60 dB 400 ms
// later; a +50 dBFS note from silence starts without a step larger than twice its own; recurring
// hot hits are not played plain (no more than 1 % of the audible samples are Off's).
namespace
{
// Largest absolute sample over all channels in [from, to), with `to` cut to the buffer's length;
// an empty range gives 0.
float channelPeak (const juce::AudioBuffer<float>& b, int from, int to)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < std::min (to, b.getNumSamples()); ++i)
            p = std::max (p, std::abs (b.getSample (ch, i)));
    return p;
}

// The same mono signal on both channels.
juce::AudioBuffer<float> onBoth (const std::vector<float>& x)
{
    juce::AudioBuffer<float> b (2, (int) x.size());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) x.size(); ++i)
            b.setSample (ch, i, x[(size_t) i]);
    return b;
}
} // namespace

TEST (HostBloom, TheOverloadGuardTellsBurstsFromHotMusic)
{
    struct Kernel
    {
        const char* name;
        float engine, mode, factor, phase;
    };
    // The osRealtime values 0, 1 and 3 go with the 1x, 2x and 8x of each label.
    const Kernel kernels[] { { "Satin Air 1x", 1, 1, 0, 0 }, { "Iron Body 2x minimum", 0, 2, 1, 0 }, { "Satin Body 8x linear", 1, 2, 3, 1 } };

    // The burst starts at sample 2437 and lasts 480; after it the length leaves 19200 samples (400
    // ms) plus 1200 (25 ms), 23317 samples in all.
    const int at = 2400 + 37;
    const int length = at + 480 + 19200 + 1200;
    std::vector<float> programme ((size_t) length), burst;
    for (int i = 0; i < length; ++i)
        programme[(size_t) i] = 0.2512f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)
                                + 0.0631f * (float) std::sin (juce::MathConstants<double>::twoPi * 3000.0 * i / rate);
    burst = programme;
    // One seeded generator feeds the burst's signs first and the hits' noise after, so both
    // signals are the same on every run.
    juce::Random random (44);
    for (int i = at; i < at + 480; ++i)
        burst[(size_t) i] = random.nextBool() ? 9.0e3f : -9.0e3f;

    const int noteAt = 483;
    const int noteLength = noteAt + 4800;
    std::vector<float> note ((size_t) noteLength, 0.0f), hits ((size_t) 36000, 0.0f);
    for (int i = noteAt; i < noteLength; ++i)
        note[(size_t) i] = 316.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i - noteAt) / rate);
    const float hitLevels[] { 199.5f, 79.4f, 125.9f, 158.5f, 100.0f, 177.8f, 89.1f, 141.3f }; // +46 .. +38 dBFS
    // Six hits of 6000 samples (125 ms) each, which use the first six levels only: 48 samples at
    // full level, then an exponential decay with a 28.8-sample time constant, all on uniform noise
    // in [-1, 1).
    for (int h = 0; h * 6000 < 36000; ++h)
        for (int i = 0; i < 6000; ++i)
            hits[(size_t) (h * 6000 + i)] = hitLevels[h % 8] * (i < 48 ? 1.0f : std::exp (-(i - 48) / 28.8f)) * (2.0f * random.nextFloat() - 1.0f);

    for (const auto& k : kernels)
    {
        SCOPED_TRACE (k.name);
        const Host::Settings kernel { { "bloomEngine", k.engine }, { "bloomMode", k.mode }, { "osRealtime", k.factor },
                                      { "osPhase", k.phase }, { "silkTexture", 100.0f } };
        auto off = kernel;
        // A second bloomMode entry, 0, follows the kernel's own.
        off.push_back ({ "bloomMode", 0.0f });

        const auto clean = render (kernel, onBoth (programme));
        const auto hit = render (kernel, onBoth (burst));
        ASSERT_GE (hit.latency, 0);
        // heard is where the end of the burst comes out of the plug-in.
        const int heard = at + 480 + hit.latency;
        EXPECT_LE (channelPeak (hit.audio, heard + 1200, length), 1.0f);
        float deviation = 0.0f;
        // The window runs from heard + 19200 to length, which is the last 1200 − latency samples;
        // a latency of 1200 or more leaves it empty and deviation at 0.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = heard + 19200; i < length; ++i)
                deviation = std::max (deviation, std::abs (hit.audio.getSample (ch, i) - clean.audio.getSample (ch, i)));
        // The limit is -60 dB of the clean render's peak.
        EXPECT_LT (deviation, 1.0e-3f * channelPeak (clean.audio, 0, length));

        const auto onset = render (kernel, onBoth (note));
        // start is where the note's first sample comes out.
        const int start = noteAt + onset.latency;
        auto largestStep = [&] (int from, int to) {
            float s = 0.0f;
            for (int i = from; i < to; ++i)
                s = std::max (s, std::abs (onset.audio.getSample (0, i) - onset.audio.getSample (0, i - 1)));
            return s;
        };
        // largestStep reads sample i − 1, so `from` must be at least 1; both windows look at
        // channel 0 only.
        EXPECT_LE (largestStep (start + 1, start + 1200), 2.0f * largestStep (noteLength - 2400, noteLength)); // first 25 ms, last 50 ms

        const auto played = render (kernel, onBoth (hits));
        const auto plain = render (off, onBoth (hits));
        int audible = 0, same = 0;
        // Starting at 12000 skips the first two hits; only samples where Off's output exceeds 1e-3
        // are counted, and no more than 1 % of those may equal Off's exactly.
        for (int i = 12000; i < 36000; ++i)
        {
            if (std::abs (plain.audio.getSample (0, i)) <= 1.0e-3f)
                continue;
            ++audible;
            same += played.audio.getSample (0, i) == plain.audio.getSample (0, i) ? 1 : 0;
        }
        EXPECT_GT (audible, 1000);
        EXPECT_LE (same, audible / 100);
    }
}
