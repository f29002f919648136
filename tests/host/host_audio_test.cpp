// Audio through the hosted plug-in: pass-through at the defaults, the block path's switching
// points and level changes, non-finite input, zero-length blocks and the host bypass.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// All instances run at this rate and block size, so sample counts below convert to time at 48 kHz.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Long enough for the 20 ms trim and tolerance ramps and any latency to pass.
constexpr int settle = 4096;

// 4096 + 400 periods of 1 kHz: the measured window holds whole periods of every test tone.
constexpr int length = settle + 19200;

// The rendered audio and the latency the host reported once it had caught up.
struct Rendered
{
    juce::AudioBuffer<float> audio;
    int latency = 0;
};

// Uses a fresh instance per call, so no state carries over between renders. The order is layout,
// parameters, prepare, process, settle latency, release. If no instance loads, an empty Rendered
// with no channels comes back; createInstance has already recorded the failure, and the callers'
// size assertions stop the test.
Rendered renderWithLatency (const Host::Settings& settings, const juce::AudioBuffer<float>& input)
{
    Rendered r;
    auto instance = Host::createInstance (rate, blockSize);

    if (instance == nullptr)
        return r;

    // The bus layout is set before prepareToPlay so the plug-in prepares for the right channel
    // count.
    EXPECT_TRUE (Host::setChannels (*instance, input.getNumChannels()));
    Host::apply (*instance, settings);
    instance->prepareToPlay (rate, blockSize);
    r.audio = Host::process (*instance, input, blockSize);
    // Latency is read after processing, because the host learns changes the plug-in made while
    // running only through messages.
    r.latency = Host::settledLatency (*instance);
    instance->releaseResources();
    return r;
}

juce::String describe (const Host::Settings& settings)
{
    juce::String s;

    for (const auto& setting : settings)
        s << setting.id << "=" << setting.plain << " ";

    // An empty settings list, as in a default render, is shown as "defaults" in the trace.
    return s.isEmpty() ? juce::String ("defaults") : s;
}
} // namespace

TEST (HostAudio, DefaultSettingsPassAudioThroughAtTheChannelOffset)
{
    // Stores the channel gain in the test report as a property next to the result.
    const float g1 = Host::channelOneGain();
    RecordProperty ("channelOneGain", juce::String (g1, 6).toStdString());

    // Mono and stereo each get a separate render. A failed channel-count assertion ends the whole
    // test, not just that pass.
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels == 1 ? "mono" : "stereo");
        const auto input = Signal::noise (channels, length);
        const auto out = renderWithLatency ({}, input);
        ASSERT_EQ (out.audio.getNumChannels(), channels);

        // Delayed by exactly the latency the host was told, scaled only by the channel offset.
        EXPECT_LT (Signal::deviationFromDelayed (out.audio, input, out.latency, g1, settle), 1.0e-5f)
            << "latency " << out.latency;
    }
}

// Each case renders a steady sine in stereo and compares output RMS with input RMS from `settle`
// on. A toleranceDb of 0 turns expectedDb into a ceiling; for example, the 250 Hz high-pass must
// bring 30 Hz to -20 dB or lower.
TEST (HostBlockPath, LevelsAndFilterResponses)
{
    struct Case
    {
        const char* name;
        Host::Settings settings;
        double toneHz;
        double expectedDb;  // relative to the default path (the channel offset removed)
        double toleranceDb; // 0: expectedDb is an upper bound
    };

    const Case cases[] = {
        { "input trim +6 dB", { { "inputGain", 6.0f } }, 1000.0, 6.0, 0.01 },
        { "input trim -12 dB", { { "inputGain", -12.0f } }, 1000.0, -12.0, 0.01 },
        { "output trim -59.4 dB", { { "outputGain", -59.4f } }, 1000.0, -59.4, 0.01 },
        { "output trim +10 dB", { { "outputGain", 10.0f } }, 1000.0, 10.0, 0.01 },
        { "HPF 250 Hz cuts 30 Hz", { { "hpfFreq", 250.0f } }, 30.0, -20.0, 0.0 },
        { "HPF 250 Hz passes 5 kHz", { { "hpfFreq", 250.0f } }, 5000.0, 0.0, 0.05 },
        { "LPF 1.5 kHz cuts 10 kHz", { { "lpfFreq", 1500.0f } }, 10000.0, -30.0, 0.0 },
        { "LPF 1.5 kHz passes 100 Hz", { { "lpfFreq", 1500.0f } }, 100.0, 0.0, 0.05 },
    };

    // The channel offset is subtracted so each result is relative to the default path. For
    // example, with a -0.3 dB offset, a measured 5.7 dB for the +6 dB trim counts as 6.0.
    const double offsetDb = juce::Decibels::gainToDecibels ((double) Host::channelOneGain());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = Signal::sine (2, length, c.toneHz, rate);
        const auto out = renderWithLatency (c.settings, input);
        ASSERT_EQ (out.audio.getNumSamples(), length);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The window of 19200 samples holds whole periods of every tone: 12 at 30 Hz, 40 at
            // 100 Hz, 400 at 1 kHz. The RMS of a steady sine over whole periods does not change
            // with the plug-in's delay, so latency needs no compensation here.
            const double db = Signal::gainDb (out.audio, input, ch, settle) - offsetDb;

            if (c.toleranceDb > 0.0)
                EXPECT_NEAR (db, c.expectedDb, c.toleranceDb) << "channel " << ch;
            else
                EXPECT_LE (db, c.expectedDb) << "channel " << ch;
        }
    }
}

// At -59.5 dB and -60 dB every output sample from 960 on (20 ms at 48 kHz) must be an exact zero.
// A sample just after the latency must still be nonzero, which shows a ramp rather than a jump to
// silence.
TEST (HostBlockPath, OutputTrimAtOrBelowMinus59Point5SilencesAfterTheRamp)
{
    const auto input = Signal::noise (2, length);

    for (float db : { -59.5f, -60.0f })
    {
        SCOPED_TRACE (db);
        const auto out = renderWithLatency ({ { "outputGain", db } }, input);
        ASSERT_EQ (out.audio.getNumSamples(), length);

        int nonZero = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 960; i < length; ++i)
                nonZero += out.audio.getSample (ch, i) != 0.0f ? 1 : 0;

        EXPECT_EQ (nonZero, 0) << "samples after the 20 ms ramp must be exact zeros";
        EXPECT_NE (out.audio.getSample (0, out.latency + 10), 0.0f) << "the trim ramps down rather than jumping";
    }
}

// Each row must give output bit-identical to the default render of the same noise.
TEST (HostBlockPath, SettingsAtTheirOffPointsChangeNothing)
{
    // Each setting sits where its stage is off (or steers only the editor): the output must be
    // bit-identical to the output at the defaults.
    const Host::Settings cases[] = {
        { { "hpfFreq", 20.5f } },
        { { "hpfFreq", 20.0f } },
        { { "lpfFreq", 19500.0f } },
        { { "lpfFreq", 20000.0f } },
        { { "monoMakerHz", 20.5f } },
        { { "vuSource", 2.0f }, { "vuCalibration", 2.0f } },
        { { "compThresh", -50.0f }, { "compRelease", 501.0f } },
    };

    const auto input = Signal::noise (2, length);
    const auto reference = renderWithLatency ({}, input);
    ASSERT_EQ (reference.audio.getNumSamples(), length);

    for (const auto& settings : cases)
    {
        SCOPED_TRACE (describe (settings));
        EXPECT_TRUE (Signal::identical (renderWithLatency (settings, input).audio, reference.audio));
    }
}

// Sums the plain and inverted outputs sample by sample over the whole buffer, including the ramps.
// The RMS check below makes sure the comparison is not between two silent outputs.
TEST (HostBlockPath, PolarityNegatesTheOutput)
{
    const auto input = Signal::noise (2, length);
    const auto plain = renderWithLatency ({}, input);
    const auto inverted = renderWithLatency ({ { "polarity", 1.0f } }, input);
    ASSERT_EQ (inverted.audio.getNumSamples(), length);

    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            worst = juce::jmax (worst, std::abs (inverted.audio.getSample (ch, i) + plain.audio.getSample (ch, i)));

    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_GT (Signal::rms (inverted.audio, 0, settle), 0.1);
}

// The dirty copy gets NaN, +inf and -inf at the listed spots, and the clean copy gets zeros at the
// same spots. Rendering both must give bit-identical, all-finite output. For example, the fourth
// spot fills channel 1 from 8000 to 8063 with NaN.
TEST (HostBlockPath, NonFiniteInputSamplesActAsZeros)
{
    auto clean = Signal::noise (2, length);
    auto dirty = clean;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const struct
    {
        int ch, start, count;
        float value;
    } spots[] = { { 0, 1000, 1, nan }, { 1, 1001, 1, inf }, { 0, 5000, 3, -inf }, { 1, 8000, 64, nan }, { 0, 8000, 64, inf } };

    for (const auto& s : spots)
        for (int i = s.start; i < s.start + s.count; ++i)
        {
            dirty.setSample (s.ch, i, s.value);
            clean.setSample (s.ch, i, 0.0f);
        }

    // Filters, equaliser and compressor running, so a non-finite sample would poison their states;
    // and bypassed, where the dry path carries the input.
    const Host::Settings cases[] = {
        { { "hpfFreq", 80.0f }, { "lpfFreq", 8000.0f }, { "mfGain", 4.0f }, { "compOn", 1.0f }, { "compThresh", -30.0f } },
        { { "bypass", 1.0f } },
    };

    for (const auto& settings : cases)
    {
        SCOPED_TRACE (describe (settings));
        const auto fromDirty = renderWithLatency (settings, dirty);
        const auto fromClean = renderWithLatency (settings, clean);
        ASSERT_EQ (fromDirty.audio.getNumSamples(), length);

        EXPECT_TRUE (Signal::identical (fromDirty.audio, fromClean.audio));

        // Bit-identity alone would also pass if both renders had gone non-finite, so finiteness is
        // checked separately.
        bool allFinite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                allFinite = allFinite && std::isfinite (fromDirty.audio.getSample (ch, i));

        EXPECT_TRUE (allFinite);
    }
}

// Interleaves zero-sample blocks before each of the first 8 real blocks and before every fifth one
// after that. The output must be bit-identical to a render of the same settings without empty
// blocks.
TEST (HostBlockPath, ZeroLengthBlocksAreHarmless)
{
    const auto input = Signal::noise (2, length);
    // Ramps are still running during the first blocks, where the empty blocks are sent.
    const Host::Settings settings { { "inputGain", 6.0f }, { "hpfFreq", 80.0f }, { "tmtChannel", 40.0f } };

    const auto reference = renderWithLatency (settings, input);
    ASSERT_EQ (reference.audio.getNumSamples(), length);

    auto instance = Host::createInstance (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    Host::apply (*instance, settings);
    instance->prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    // Two channels and zero samples: the empty block sent to processBlock.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < length; start += blockSize, ++index)
    {
        if (index < 8 || index % 5 == 0)
            instance->processBlock (empty, midi);

        const int n = juce::jmin (blockSize, length - start);
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        instance->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    EXPECT_TRUE (Signal::identical (output, reference.audio));
}

// Bypass is switched on at 16384 and off at 32768, both multiples of 512, so each switch falls
// between blocks. fade is 15 ms at 48 kHz.
TEST (HostBypass, CrossfadesIn15MsToTheLatencyAlignedDryInput)
{
    // Processing that differs plainly from the dry signal, and a look-ahead so that the latency
    // is not zero: the bypassed output must line up with what the processed path delivers.
    const Host::Settings settings { { "outputGain", -12.0f }, { "polarity", 1.0f }, { "compLookAhead", 2.0f } };
    const int bypassOn = 16384;
    const int bypassOff = 32768;
    const int total = 49152;
    const int fade = 720; // 15 ms at 48 kHz

    auto instance = Host::createInstance (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    Host::apply (*instance, settings);
    instance->prepareToPlay (rate, blockSize);

    const auto input = Signal::noise (2, total);
    juce::AudioBuffer<float> output (2, total);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    auto run = [&] (int from, int to)
    {
        juce::AudioBuffer<float> part (2, to - from);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, input, ch, from, to - from);

        const auto processed = Host::process (*instance, part, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, from, processed, ch, 0, to - from);
    };

    // One block is processed first so the plug-in reports its look-ahead latency. The loop is then
    // pumped until the host sees at least 480 samples, which is 10 ms at 48 kHz.
    run (0, blockSize);
    ASSERT_TRUE (Host::pumpUntil ([&] { return instance->getLatencySamples() >= 480; }))
        << "the 10 ms look-ahead was never reported";
    const int latency = instance->getLatencySamples();

    // Each segment goes through Host::process; the bypass parameter changes only between segments.
    run (blockSize, bypassOn);
    bypass->setValueNotifyingHost (1.0f);
    run (bypassOn, bypassOff);
    bypass->setValueNotifyingHost (0.0f);
    run (bypassOff, total);

    // The processed path's expected gain: negative for the inverted polarity, times the channel
    // offset, times -12 dB (about 0.251).
    const float wet = -Host::channelOneGain() * juce::Decibels::decibelsToGain (-12.0f);

    auto deviation = [&] (int from, int to, auto expected)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                worst = juce::jmax (worst, std::abs (output.getSample (ch, i) - expected (ch, i)));
        return worst;
    };

    // Both references read the input shifted by the reported latency, so bypassed audio must line
    // up with processed audio.
    auto dry = [&] (int ch, int i) { return input.getSample (ch, i - latency); };
    auto processed = [&] (int ch, int i) { return wet * input.getSample (ch, i - latency); };

    EXPECT_LT (deviation (settle, bypassOn, processed), 1.0e-5f) << "processed audio is delayed by the reported latency";
    // Past the fade, bypassed output must equal the delayed input exactly, not merely within a
    // tolerance.
    EXPECT_EQ (deviation (bypassOn + fade, bypassOff, dry), 0.0f) << "bypassed audio is the dry input, latency-aligned";
    EXPECT_LT (deviation (bypassOff + fade, total, processed), 1.0e-5f) << "processing resumes after the fade back";

    // A linear 15 ms crossfade: the dry share grows by 1/720 per sample.
    for (int k : { 0, 359, 718 })
    {
        SCOPED_TRACE (k);
        // The dry share after k + 1 samples is (k + 1) / 720: 1/720 at k = 0, 0.5 at k = 359, and
        // 719/720 at k = 718. It reaches full dry at k = 719, just before bypassOn + fade, where
        // the exact check begins.
        const float mix = (float) (k + 1) / (float) fade;
        const int i = bypassOn + k;

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (output.getSample (ch, i), processed (ch, i) + (dry (ch, i) - processed (ch, i)) * mix, 1.0e-4f);
    }
}
