// Latency as the host learns it: reported once per change, never for a change that leaves it
// equal, following the look-ahead, the oversampling factor and phase, and offline rendering.
#include "tests/host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
constexpr int blockSize = 512;

struct LatencyRig
{
    explicit LatencyRig (double sampleRate, const Host::Settings& initial)
        : rate (sampleRate), instance (Host::createInstance (sampleRate, blockSize))
    {
        if (instance == nullptr)
            return;

        counter = std::make_unique<Host::LatencyCounter> (*instance);
        Host::apply (*instance, initial);
        instance->prepareToPlay (rate, blockSize);
        runBlocks (2);
    }

    ~LatencyRig()
    {
        counter.reset();

        if (instance != nullptr)
            instance->releaseResources();
    }

    void runBlocks (int count)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
        {
            block.clear();
            instance->processBlock (block, midi);
        }
    }

    // Applies the settings, lets a few blocks run and waits for the host to learn the latency.
    bool change (const Host::Settings& settings, int expected)
    {
        Host::apply (*instance, settings);
        runBlocks (2);
        return Host::pumpUntil ([&] { return instance->getLatencySamples() == expected; });
    }

    // Runs blocks and the message loop long enough for any pending notification to arrive.
    void settle()
    {
        runBlocks (4);
        Host::pump (150);
        runBlocks (4);
        Host::pump (150);
    }

    int latency() const { return instance->getLatencySamples(); }

    double rate;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<Host::LatencyCounter> counter;
};
} // namespace

TEST (HostLatency, LookAheadIsReportedOncePerChange)
{
    // Oversampling off, so the engine adds nothing and the look-ahead is the whole latency.
    LatencyRig rig (48000.0, { { "osRealtime", 0.0f } });
    ASSERT_NE (rig.instance, nullptr);
    ASSERT_TRUE (rig.change ({}, 0)) << "latency " << rig.latency();
    rig.settle();

    struct Step
    {
        float lookAheadChoice;
        int expected;
    };

    const Step steps[] = { { 2.0f, 480 }, { 1.0f, 240 }, { 3.0f, 960 }, { 0.0f, 0 }, { 2.0f, 480 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.expected);
        const int before = rig.counter->count();
        EXPECT_TRUE (rig.change ({ { "compLookAhead", step.lookAheadChoice } }, step.expected))
            << "latency " << rig.latency();
        rig.settle();
        EXPECT_EQ (rig.counter->count(), before + 1);
    }

    // Changes that leave the total equal are never reported.
    const int before = rig.counter->count();
    Host::apply (*rig.instance, { { "compOn", 1.0f }, { "compTopology", 1.0f }, { "osPhase", 1.0f }, { "bypass", 1.0f } });
    rig.settle();
    Host::apply (*rig.instance, { { "compOn", 0.0f }, { "bypass", 0.0f } });
    rig.settle();
    EXPECT_EQ (rig.latency(), 480);
    EXPECT_EQ (rig.counter->count(), before);

    // Preparing again with the same arguments reports nothing new.
    rig.instance->releaseResources();
    rig.instance->prepareToPlay (48000.0, blockSize);
    rig.settle();
    EXPECT_EQ (rig.latency(), 480);
    EXPECT_EQ (rig.counter->count(), before);

    // At 44.1 kHz the same 10 ms are 441 samples.
    rig.instance->releaseResources();
    rig.instance->prepareToPlay (44100.0, blockSize);
    rig.settle();
    EXPECT_EQ (rig.latency(), 441);
    EXPECT_EQ (rig.counter->count(), before + 1);
}

TEST (HostLatency, LinearPhaseOversamplingAddsItsFixedLatency)
{
    LatencyRig rig (48000.0, { { "osRealtime", 0.0f }, { "osPhase", 1.0f } });
    ASSERT_NE (rig.instance, nullptr);
    ASSERT_TRUE (rig.change ({}, 0)) << "latency " << rig.latency();

    struct Step
    {
        Host::Settings settings;
        int expected;
    };

    const Step steps[] = {
        { { { "osRealtime", 1.0f } }, 140 },
        { { { "osRealtime", 2.0f } }, 141 },
        { { { "osRealtime", 3.0f } }, 142 },
        { { { "compLookAhead", 3.0f } }, 142 + 960 },
        { { { "osRealtime", 0.0f } }, 960 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.expected);
        EXPECT_TRUE (rig.change (step.settings, step.expected)) << "latency " << rig.latency();
    }

    // Minimum phase: whatever the engine's own latency, the look-ahead adds exactly its samples.
    Host::apply (*rig.instance, { { "compLookAhead", 0.0f }, { "osPhase", 0.0f }, { "osRealtime", 1.0f } });
    rig.settle();
    const int minimumPhase2x = rig.latency();
    EXPECT_TRUE (rig.change ({ { "compLookAhead", 2.0f } }, minimumPhase2x + 480)) << "latency " << rig.latency();
}

TEST (HostLatency, OfflineRenderingUsesTheOfflineFactor)
{
    // Linear phase makes each factor's latency known: 0 at 1x, 140 at 2x, 142 at 8x.
    LatencyRig rig (48000.0, { { "osRealtime", 0.0f }, { "osPhase", 1.0f }, { "osOffline", 4.0f } });
    ASSERT_NE (rig.instance, nullptr);
    ASSERT_TRUE (rig.change ({}, 0)) << "realtime uses \"osRealtime\": latency " << rig.latency();

    struct Step
    {
        bool offline;
        Host::Settings settings;
        int expected;
    };

    const Step steps[] = {
        { true, {}, 142 },                                              // "8x" offline
        { true, { { "osOffline", 0.0f } }, 0 },                         // "Same as Realtime": Off
        { true, { { "osRealtime", 1.0f } }, 140 },                      // follows the realtime 2x
        { true, { { "osOffline", 1.0f } }, 0 },                         // offline "Off"
        { false, {}, 140 },                                             // realtime again: 2x
        { false, { { "osOffline", 4.0f } }, 140 },                      // the offline choice is ignored
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.offline ? "offline " : "realtime ") + juce::String (step.expected));
        rig.instance->setNonRealtime (step.offline);
        EXPECT_TRUE (rig.change (step.settings, step.expected)) << "latency " << rig.latency();
    }
}

TEST (HostLatency, EveryFactorPhaseModeAndEngineReportsItsTable)
{
    // Minimum phase: the framework oversampler's 4, 6, 6 samples, the band-limit pair padded to
    // 4, 5, 5 and the alignment of 11 and 2 samples. Linear phase: the FIR stages and the same
    // alignment. Neither depends on the mode, the engine or the amount.
    const int minimumPhase[] = { 0, 19, 13, 11 };
    const int linearPhase[] = { 0, 140, 141, 142 };

    LatencyRig rig (48000.0, { { "osRealtime", 0.0f } });
    ASSERT_NE (rig.instance, nullptr);

    for (int lookAhead : { 0, 3 })
    {
        const int extra = lookAhead == 3 ? 960 : 0;

        for (int factor = 0; factor <= 3; ++factor)
        {
            for (int phase = 0; phase <= 1; ++phase)
            {
                for (int mode = 0; mode <= 2; ++mode)
                {
                    for (int engine = 0; engine <= 1; ++engine)
                    {
                        const int expected = (phase == 1 ? linearPhase : minimumPhase)[factor] + extra;
                        SCOPED_TRACE (juce::String::formatted ("factor %d phase %d mode %d engine %d look-ahead %d",
                                                               factor, phase, mode, engine, lookAhead));
                        EXPECT_TRUE (rig.change ({ { "osRealtime", (float) factor }, { "osPhase", (float) phase },
                                                   { "bloomMode", (float) mode }, { "bloomEngine", (float) engine },
                                                   { "compLookAhead", (float) lookAhead } },
                                                 expected))
                            << "latency " << rig.latency();
                    }
                }
            }
        }
    }
}
