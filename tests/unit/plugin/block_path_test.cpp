/*
 * Drives the processor's block path from start to end: gains, polarity, filter thresholds,
 * non-finite input, empty and oversized blocks, meters, the gain-reduction parameter, latency
 * reports, the oversampling choice, rate classes and bus layouts. Most checks render a test signal
 * through a fresh ProcessorRig by way of render. They then compare the result with a render at
 * default settings, often bit for bit through identicalBuffers. The listener tests attach
 * CountingListener before preparing, so notifications sent from prepareToPlay as well as from
 * processBlock are counted.
 */
#include "engine/ChannelTolerance.h"
#include "plugin/MeridanChannelProcessor.h"
#include "engine/RateClass.h"
#include "tests/support/BufferCompare.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

using ProcessorSettings::setPlain;

// Puts the same sine on every channel. The default amplitude 0.25 peaks at about -12 dBFS, so even
// the +10 dB output case peaks near -2 dBFS.
juce::AudioBuffer<float> sine (int channels, int n, double freq, double rate, float amp = 0.25f)
{
    return Signals::onChannels (channels, Signals::sine (n, freq, rate, amp));
}

// RMS of one channel from sample `from` to the end, in dB, which skips the start-up ramps. The
// -300 dB floor keeps a silent stretch finite, so differences between levels stay usable.
double rmsDb (const juce::AudioBuffer<float>& b, int channel, int from)
{
    return juce::Decibels::gainToDecibels ((double) b.getRMSLevel (channel, from, b.getNumSamples() - from), -300.0);
}

using Setting = ProcessorRig::Setting;

// Output of a fresh stereo processor at 48 kHz with the given settings.
juce::AudioBuffer<float> render (std::initializer_list<Setting> settings, const juce::AudioBuffer<float>& input,
                                 double rate = 48000.0, int block = 512)
{
    // A new rig for every call, so no render inherits filter, ramp or meter state from an earlier
    // one.
    ProcessorRig rig (settings);
    rig.prepare (rate, block);
    return rig.render (input);
}

// Counts notifications per parameter index, keeps every value sent for index 34 and counts latency
// changes. The gain-reduction test reads the index 34 values as dB divided by 40.
struct CountingListener : juce::AudioProcessorListener
{
    std::map<int, int> parameterChanges;
    std::vector<float> meterValues;
    int latencyChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++parameterChanges[index];
        // Only index 34 is recorded. That is the parameter whose value, times 40, the
        // gain-reduction test compares with meterState->grDb.
        if (index == 34)
            meterValues.push_back (value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

TEST (BlockPath, GainsPolarityAndOutputSilence)
{
    // One second of a 1 kHz sine. Each case's change is measured as its RMS difference from the
    // default render, from 100 ms on, and must match within 0.005 dB.
    const auto input = sine (2, 48000, 1000.0, 48000.0);
    const auto reference = render ({}, input);
    const int settled = 4800; // well past the 20 ms ramps

    struct Case { Setting setting; double expectedDb; };
    const Case cases[] = {
        { { "inputGain", 6.0f }, 6.0 },
        { { "inputGain", -12.0f }, -12.0 },
        { { "outputGain", -59.4f }, -59.4 },
        { { "outputGain", 10.0f }, 10.0 },
    };

    for (const auto& c : cases)
    {
        const auto out = render ({ c.setting }, input);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (rmsDb (out, ch, settled) - rmsDb (reference, ch, settled), c.expectedDb, 0.005)
                << c.setting.id << " " << c.setting.plain;
    }

    // At -59.4 dB the output is only scaled. At -59.5 dB and below it must be exactly zero from
    // sample 960 (20 ms) on.
    for (float silent : { -59.5f, -60.0f })
    {
        const auto out = render ({ { "outputGain", silent } }, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 960; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), 0.0f) << silent;
    }

    // The inverted render is compared with the negated reference from sample 0, so the polarity
    // flip shows no ramp at all.
    const auto inverted = render ({ { "polarity", 1.0f } }, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (inverted.getSample (ch, i), -reference.getSample (ch, i));
}

TEST (BlockPath, FiltersSwitchAtTheirThresholds)
{
    const auto low = sine (2, 48000, 30.0, 48000.0);
    const auto high = sine (2, 48000, 10000.0, 48000.0);
    const auto lowRef = render ({}, low);
    const auto highRef = render ({}, high);

    // A 20 Hz or 20.5 Hz high-pass, and a 19500 Hz or 20000 Hz low-pass, leave the output bit for
    // bit equal to the default render. The cases at 327 and 328 show that 20.6 Hz and 19499.9 Hz
    // already change it.
    EXPECT_TRUE (identicalBuffers (render ({ { "hpfFreq", 20.0f } }, low), lowRef));
    EXPECT_TRUE (identicalBuffers (render ({ { "hpfFreq", 20.5f } }, low), lowRef));
    EXPECT_TRUE (identicalBuffers (render ({ { "lpfFreq", 19500.0f } }, high), highRef));
    EXPECT_TRUE (identicalBuffers (render ({ { "lpfFreq", 20000.0f } }, high), highRef));

    // 9600 samples is 200 ms at 48 kHz. After that, a 250 Hz high-pass must take a 30 Hz sine down
    // by at least 20 dB, and a 1500 Hz low-pass must take a 10 kHz sine down by at least 30 dB.
    const int settled = 9600;
    EXPECT_LE (rmsDb (render ({ { "hpfFreq", 250.0f } }, low), 0, settled) - rmsDb (lowRef, 0, settled), -20.0);
    EXPECT_LE (rmsDb (render ({ { "lpfFreq", 1500.0f } }, high), 0, settled) - rmsDb (highRef, 0, settled), -30.0);
    EXPECT_FALSE (identicalBuffers (render ({ { "hpfFreq", 20.6f } }, low), lowRef));
    EXPECT_FALSE (identicalBuffers (render ({ { "lpfFreq", 19499.9f } }, high), highRef));
}

TEST (BlockPath, FilterCutoffsStayBelowNyquistAtLowRates)
{
    // At 8 kHz the LPF's lowest cutoff (1000 Hz) and the HPF stay valid; the output stays finite.
    const auto input = sine (2, 8000, 500.0, 8000.0);
    // 19000 Hz lies far above the 4 kHz Nyquist limit of an 8 kHz rate, and a 250 Hz high-pass
    // runs at the same time.
    const auto out = render ({ { "lpfFreq", 19000.0f }, { "hpfFreq", 250.0f } }, input, 8000.0, 256);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (BlockPath, NonFiniteInputActsAsSilence)
{
    auto input = sine (2, 4800, 440.0, 48000.0);
    auto zeroed = input;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Thirty bad samples, one every 97 samples from sample 100 to sample 2913. They alternate
    // channels and cycle through NaN, +inf and -inf, while the reference copy holds 0 at the same
    // places.
    for (int k = 0; k < 30; ++k)
    {
        const int ch = k % 2, i = 100 + k * 97;
        input.setSample (ch, i, bad[k % 3]);
        zeroed.setSample (ch, i, 0.0f);
    }

    // The default, bypassed and high-pass-plus-compressor settings must each treat the bad samples
    // exactly as zeros, bit for bit.
    for (auto settings : { std::initializer_list<Setting> {}, { { "bypass", 1.0f } }, { { "hpfFreq", 100.0f }, { "compOn", 1.0f } } })
        EXPECT_TRUE (identicalBuffers (render (settings, input), render (settings, zeroed)));
}

TEST (BlockPath, OversizedAndEmptyBlocks)
{
    MeridanChannelProcessor p;
    setPlain (p, "compLookAhead", 2.0f);
    p.prepareToPlay (48000.0, 256);
    // Latency after preparing with look-ahead choice 2. Neither the oversized block nor the normal
    // block after it may change it.
    const int latency = p.getLatencySamples();
    juce::MidiBuffer midi;

    // A zero-length block must leave both meters at zero.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.meterState->inputPeak.load(), 0.0f);
    EXPECT_EQ (p.meterState->outputRms.load(), 0.0f);

    // 4096 samples is sixteen times the prepared 256, and every output sample must still be
    // finite.
    auto big = sine (2, 4096, 440.0, 48000.0);
    p.processBlock (big, midi);
    EXPECT_EQ (p.getLatencySamples(), latency);
    for (int i = 0; i < big.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (big.getSample (1, i)));

    auto normal = sine (2, 256, 440.0, 48000.0);
    p.processBlock (normal, midi);
    EXPECT_EQ (p.getLatencySamples(), latency);
}

// A host call longer than the prepared size runs the Bloom engine in pieces of that size, the
// last one exactly the remainder: the output is what calls of the pieces' lengths give, bit for
// bit (also in the call after it), and bloomScope holds the last piece's residual alone.
TEST (BlockPath, LongCallsRunTheBloomEngineInPreparedPiecesTheLastOneTheRemainder)
{
    constexpr int prepared = 256;

    struct Setup
    {
        const char* name;
        std::vector<Setting> settings;
        bool everyStage;
    };

    const Setup setups[] {
        { "Iron Air 4x minimum", { { "bloomMode", 1 }, { "bloomEngine", 0 }, { "osRealtime", 2 } }, false },
        { "Satin Body 2x linear", { { "bloomMode", 2 }, { "bloomEngine", 1 }, { "osRealtime", 1 }, { "osPhase", 1 } }, false },
        { "Off 2x minimum", { { "bloomMode", 0 }, { "osRealtime", 1 } }, false },
        { "Satin Air 1x with every stage", { { "bloomEngine", 1 }, { "osRealtime", 0 } }, true },
    };

    // Whole pieces and a remainder of every kind: one sample, short of a whole piece by a few,
    // and none.
    const int lengths[] { 2 * prepared + 37, 3 * prepared - 5, prepared + 1, 2 * prepared - 1, 4 * prepared };

    for (const auto& setup : setups)
    {
        for (const int length : lengths)
        {
            const auto what = std::string (setup.name) + ", a call of " + std::to_string (length);
            // Enough noise for a prepared-size call, the long call and another prepared-size call,
            // placed one after another.
            const auto input = Signals::onChannels (2, Signals::noise (prepared + length + prepared, 5, 0.4f));

            // Two rigs with the same settings. One gets the long call whole, the other gets it cut
            // into prepared-size pieces.
            ProcessorRig whole, pieces;
            for (auto* rig : { &whole, &pieces })
            {
                if (setup.everyStage)
                    ProcessorSettings::switchEveryStageOn (rig->processor);
                for (const auto& s : setup.settings)
                    rig->set (s.id, s.plain);
                rig->prepare (48000.0, prepared);
            }

            // A prepared-size call before and after; in between, the long call or its pieces.
            auto got = input, expected = input;
            // The view wraps a stretch of the buffer's own channel pointers, so each call
            // processes those samples in place.
            const auto call = [] (ProcessorRig& rig, juce::AudioBuffer<float>& buffer, int start, int n)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, n);
                rig.process (view);
            };

            call (whole, got, 0, prepared);
            call (whole, got, prepared, length);
            const auto scopeAfterLongCall = whole.meters().bloomScopeIndex.load();

            call (pieces, expected, 0, prepared);
            for (int start = 0; start < length; start += prepared)
                call (pieces, expected, prepared + start, std::min (prepared, length - start));

            // The last piece is the remainder, or a whole piece when the length divides evenly.
            // For example, 2 * 256 + 37 = 549 gives 37, and 1024 gives 256.
            const int remainder = length % prepared == 0 ? prepared : length % prepared;
            // After the first call and the long call, the scope index must stand as if only the
            // first call and the last piece had been written. For 549 that is (256 + 37) &
            // ringMask.
            EXPECT_EQ (scopeAfterLongCall, (prepared + remainder) & MeterState::ringMask) << what;
            std::vector<float> gotScope ((size_t) remainder), expectedScope ((size_t) remainder);
            MeterRing::readLatest (whole.meters().bloomScope, whole.meters().bloomScopeIndex, gotScope.data(), remainder);
            MeterRing::readLatest (pieces.meters().bloomScope, pieces.meters().bloomScopeIndex, expectedScope.data(), remainder);
            EXPECT_EQ (gotScope, expectedScope) << what;

            // The call after the long one must match bit for bit as well. So whole and piecewise
            // runs end in the same state, not just the same output.
            call (whole, got, prepared + length, prepared);
            call (pieces, expected, prepared + length, prepared);
            EXPECT_TRUE (identicalBuffers (got, expected)) << what;
        }
    }
}

TEST (BlockPath, MetersForMonoAndStereo)
{
    {
        MeridanChannelProcessor p;
        p.setPlayConfigDetails (1, 1, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        // A 1.5 kHz sine at 0.5 gives a peak of 0.5 and an RMS of 0.5 / sqrt 2, about 0.354. With
        // one channel, every left/right pair must hold equal values.
        auto b = sine (1, 512, 1500.0, 48000.0, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        const auto& m = *p.meterState;
        EXPECT_EQ (m.numChannels.load(), 1);
        EXPECT_NEAR (m.inputPeak.load(), 0.5f, 1e-3f);
        EXPECT_NEAR (m.inputRms.load(), 0.5f / std::sqrt (2.0f), 1e-3f);
        const auto peak = MeterPairs::load (m.inputPeakPair);
        const auto rms = MeterPairs::load (m.outputRmsPair);
        EXPECT_EQ (peak.first, peak.second);
        EXPECT_EQ (rms.first, rms.second);
        EXPECT_EQ (m.inputPeakRight.load(), m.inputPeakLeft.load());
        EXPECT_EQ (m.outputRmsRight.load(), m.outputRmsLeft.load());
        // One 512-sample block moves the scope index to 512, and the last slot holds the block's
        // last processed sample.
        EXPECT_EQ (m.outputScopeIndex.load(), 512);
        EXPECT_EQ (m.outputScope[511].load(), b.getSample (0, 511));
    }
    {
        MeridanChannelProcessor p;
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> b (2, 512);
        // Alternating ±0.5 on the left and ±0.25 on the right gives peaks and RMS of 0.5 and 0.25.
        // inputRms 0.375 is their mean, and each scope slot holds the mid value (L + R) / 2.
        for (int i = 0; i < 512; ++i)
        {
            b.setSample (0, i, (i % 2) ? 0.5f : -0.5f);
            b.setSample (1, i, (i % 2) ? 0.25f : -0.25f);
        }
        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        const auto& m = *p.meterState;
        EXPECT_EQ (m.numChannels.load(), 2);
        EXPECT_FLOAT_EQ (m.inputPeakLeft.load(), 0.5f);
        EXPECT_FLOAT_EQ (m.inputPeakRight.load(), 0.25f);
        EXPECT_FLOAT_EQ (m.inputPeak.load(), 0.5f);
        EXPECT_FLOAT_EQ (m.inputRms.load(), 0.375f);
        // The second value of grHistoryPair carries the input RMS of the block.
        EXPECT_EQ (MeterPairs::load (m.grHistoryPair).second, m.inputRms.load());
        EXPECT_EQ (m.outputScope[100].load(), 0.5f * (b.getSample (0, 100) + b.getSample (1, 100)));
        EXPECT_EQ (m.grDb.load(), 0.0f);
    }
}

TEST (BlockPath, GainReductionParameterSentOnFirstBlockThenOnlyOnChange)
{
    MeridanChannelProcessor p;
    CountingListener listener;
    p.addListener (&listener);
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    for (int k = 0; k < 5; ++k)
    {
        auto b = sine (2, 512, 1000.0, 48000.0);
        p.processBlock (b, midi);
    }

    // Five steady blocks must produce exactly one notification for index 34.
    EXPECT_EQ (listener.parameterChanges[34], 1) << "the first block sends 0 dB once, then nothing while it stays";
    ASSERT_FALSE (listener.meterValues.empty());
    EXPECT_EQ (listener.meterValues.front(), 0.0f);

    // With the compressor working hard the value moves; every sent step exceeds 0.005 dB.
    setPlain (p, "compOn", 1.0f);
    // A -40 dB threshold on a 0.9 sine makes the gain reduction move from block to block over the
    // 40 blocks.
    setPlain (p, "compThresh", -40.0f);
    listener.meterValues.clear();
    for (int k = 0; k < 40; ++k)
    {
        auto b = sine (2, 512, 1000.0, 48000.0, 0.9f);
        p.processBlock (b, midi);
    }

    auto* meter = p.getParameters()[34];
    float previous = 0.0f;
    for (float v : listener.meterValues)
    {
        // A sent value times 40 is dB. Each step must exceed 0.005 dB, which is 0.000125 in
        // parameter units, so tiny changes are never sent.
        EXPECT_GT (std::abs ((v - previous) * 40.0f), 0.005f) << v << " after " << previous;
        previous = v;
    }
    // The last sent value agrees with grDb to within one such step, 0.005 dB plus a little slack.
    EXPECT_NEAR (meter->getValue() * 40.0f, p.meterState->grDb.load(), 0.0051f);
    p.removeListener (&listener);
}

TEST (Latency, ReportedOncePerChange)
{
    MeridanChannelProcessor p;
    CountingListener listener;
    p.addListener (&listener);

    // Oversampling off: the look-ahead is the whole latency.
    setPlain (p, "osRealtime", 0.0f);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (listener.latencyChanges, 0) << "a first total of 0 is never sent";
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (listener.latencyChanges, 0);

    juce::MidiBuffer midi;
    // Each block is a fresh 512-sample 100 Hz sine. Look-ahead changes are picked up and reported
    // inside processBlock.
    auto block = [&] { auto b = sine (2, 512, 100.0, 48000.0); p.processBlock (b, midi); };

    block();
    EXPECT_EQ (listener.latencyChanges, 0);

    setPlain (p, "compLookAhead", 2.0f);
    block();
    // Look-ahead choice 2 gives 480 samples, which is 10 ms at 48 kHz. Choice 3 gives 960 samples,
    // 20 ms.
    EXPECT_EQ (p.getLatencySamples(), 480);
    EXPECT_EQ (listener.latencyChanges, 1);

    block();
    block();
    EXPECT_EQ (listener.latencyChanges, 1) << "nothing changed, nothing reported";

    setPlain (p, "compLookAhead", 3.0f);
    block();
    EXPECT_EQ (p.getLatencySamples(), 960);
    EXPECT_EQ (listener.latencyChanges, 2);

    // At 44.1 kHz the same 20 ms is 882 samples, so a rate change alone is reported once.
    // Preparing again at that rate reports nothing.
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 882);
    EXPECT_EQ (listener.latencyChanges, 3);

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (listener.latencyChanges, 3);
    p.removeListener (&listener);
}

TEST (Latency, OfflineOversamplingChoice)
{
    struct Case { float realtime; float offline; bool nonRealtime; int expected; };
    // osOffline 0 follows the realtime choice. Any other offline choice n gives factor n - 1, but
    // only while the processor runs non-realtime: offline 4 gives 3 and offline 1 gives 0.
    const Case cases[] = {
        { 1, 0, false, 1 }, { 1, 0, true, 1 },  // "Same as Realtime"
        { 1, 4, false, 1 }, { 1, 4, true, 3 },  // offline 8x
        { 3, 1, true, 0 },  { 0, 2, true, 1 },  // offline Off, offline 2x
        { 2, 3, false, 2 }, { 2, 3, true, 2 },
    };

    for (const auto& c : cases)
    {
        MeridanChannelProcessor p;
        setPlain (p, "osRealtime", c.realtime);
        setPlain (p, "osOffline", c.offline);
        p.setNonRealtime (c.nonRealtime);
        p.prepareToPlay (48000.0, 256);
        EXPECT_EQ (p.getOversamplingFactorInUse(), c.expected) << c.realtime << " " << c.offline << " " << c.nonRealtime;

        // The snapshot of every block applies the same rule.
        p.setNonRealtime (! c.nonRealtime);
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
        // The expected factor after flipping the mode, worked the same way. For example, realtime
        // 2 and offline 3 give 2 while realtime, and the flip to non-realtime would give 3 - 1 =
        // 2.
        const int flipped = (! c.nonRealtime && c.offline != 0) ? (int) c.offline - 1 : (int) c.realtime;
        EXPECT_EQ (p.getOversamplingFactorInUse(), flipped);
    }
}

TEST (Preparation, RateClasses)
{
    // Rates map to classes 0 to 5. 22.05 kHz falls in 0, 50 kHz still falls in 48 kHz's class 1,
    // 384 kHz stays in the top class 5, and zero or negative rates fall back to 1.
    const std::pair<double, int> cases[] = {
        { 44100.0, 0 }, { 48000.0, 1 }, { 50000.0, 1 }, { 66000.0, 2 }, { 22050.0, 0 }, { 88200.0, 2 },
        { 96000.0, 3 }, { 176400.0, 4 }, { 192000.0, 5 }, { 384000.0, 5 }, { 0.0, 1 }, { -5.0, 1 },
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ (rateClassForSampleRate (rate), expected) << rate;
}

TEST (Preparation, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    MeridanChannelProcessor p;
    struct Case { Set in, out; bool ok; };
    // Only mono to mono and stereo to stereo are accepted. Mismatched, disabled, 5.1 and LCR
    // layouts are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },       { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },    { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
