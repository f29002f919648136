// Counts heap allocations and releases (malloc, calloc, realloc, free, operator new and delete)
// made on the calling thread while processBlock runs, with a host listener attached so that the
// "Comp GR" and latency notifications run as they do in a host.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ProcessorSettings::setPlain;

// A host's listener: it sees parameter and latency notifications and does nothing that allocates.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }

    int parameterChanges = 0;
    int latencyChanges = 0;
};

struct Counts
{
    int allocations = 0;
    int releases = 0;
};

Counts countWhileProcessing (MeridanChannelProcessor& p, int channels, int blockSize, int blocks)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Counts total;

    for (int k = 0; k < blocks; ++k)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + k * blockSize) + (float) ch));

        // Parameter changes between blocks exercise redesigns, latency changes and ramps.
        if (k == blocks / 2)
        {
            setPlain (p, "mfGain", -6.0f);
            setPlain (p, "compLookAhead", 1.0f);
            setPlain (p, "bypass", 1.0f);
            setPlain (p, "tmtChannel", 40.0f);
        }

        AllocationCounter::Scope counting;
        p.processBlock (buffer, midi);
        total.allocations += counting.count();
        total.releases += counting.releases();
    }

    return total;
}
} // namespace

TEST (RealtimeSafety, NoAllocationInProcessBlockAtOrBelowPreparedSize)
{
    // The counter sees the C allocation functions, not only operator new.
    {
        AllocationCounter::Scope counting;
        juce::HeapBlock<float> block (64);
        EXPECT_GE (counting.count(), 1);
        block.free();
        EXPECT_GE (counting.releases(), 1);
    }

    struct Case { int channels; int blockSize; bool everyStage; };
    const Case cases[] = { { 2, 512, false }, { 2, 512, true }, { 1, 256, true }, { 2, 64, true } };

    for (const auto& c : cases)
    {
        MeridanChannelProcessor p;
        HostListener host;
        p.addListener (&host);
        p.setPlayConfigDetails (c.channels, c.channels, 48000.0, 512);

        if (c.everyStage)
            ProcessorSettings::switchEveryStageOn (p);

        p.prepareToPlay (48000.0, 512);
        const auto counts = countWhileProcessing (p, c.channels, c.blockSize, 40);
        EXPECT_EQ (counts.allocations, 0) << c.channels << " channels, " << c.blockSize << " samples, every stage " << c.everyStage;
        EXPECT_EQ (counts.releases, 0) << c.channels << " channels, " << c.blockSize << " samples, every stage " << c.everyStage;

        // The listener heard the meter and the latency change, so their paths were counted too.
        EXPECT_GT (host.parameterChanges, 0);
        EXPECT_GT (host.latencyChanges, 0);
        p.removeListener (&host);
    }
}

// A block longer than the prepared maximum may allocate: the dry and key buffers grow to it (and
// stay grown). The next block of that length then allocates nothing.
TEST (RealtimeSafety, OversizedBlockGrowsBuffersOnce)
{
    MeridanChannelProcessor p;
    ProcessorSettings::switchEveryStageOn (p);
    p.prepareToPlay (48000.0, 256);

    const auto first = countWhileProcessing (p, 2, 1024, 1);
    const auto next = countWhileProcessing (p, 2, 1024, 4);
    EXPECT_GT (first.allocations, 0);  // AudioBuffer grows with malloc
    EXPECT_EQ (next.allocations, 0);
    EXPECT_EQ (next.releases, 0);
}

TEST (RealtimeSafety, NoAllocationThroughBloomFadesAndFactorChanges)
{
    // 8x linear phase, then a fade to another kernel, a phase fade and two factor changes,
    // one of them in the middle of a fade.
    MeridanChannelProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    setPlain (p, "osRealtime", 3.0f);
    setPlain (p, "osPhase", 1.0f);
    setPlain (p, "bloomMode", 1.0f);
    p.prepareToPlay (48000.0, 512);

    struct Change { int block; const char* id; float plain; };
    const Change changes[] = {
        { 3, "bloomMode", 2.0f },  { 4, "bloomEngine", 0.0f }, { 10, "osPhase", 0.0f },
        { 11, "osRealtime", 1.0f }, { 14, "silkTexture", 80.0f }, { 15, "bloomMode", 0.0f },
        { 20, "osRealtime", 2.0f }, { 21, "osPhase", 1.0f },
    };

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int total = 0;

    for (int k = 0; k < 30; ++k)
    {
        for (const auto& c : changes)
            if (c.block == k)
                setPlain (p, c.id, c.plain);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + k * 512) + (float) ch));

        AllocationCounter::Scope counting;
        p.processBlock (buffer, midi);
        total += counting.count();
    }

    EXPECT_EQ (total, 0);
}

TEST (RealtimeSafety, NoAllocationWithSatinAtEveryFactorAndPhase)
{
    for (int factor = 0; factor <= 3; ++factor)
    {
        for (float phase : { 0.0f, 1.0f })
        {
            MeridanChannelProcessor p;
            p.setPlayConfigDetails (2, 2, 48000.0, 512);
            setPlain (p, "bloomEngine", 1.0f);
            setPlain (p, "bloomMode", 1.0f);
            setPlain (p, "silkTexture", 100.0f);
            setPlain (p, "osRealtime", (float) factor);
            setPlain (p, "osPhase", phase);
            p.prepareToPlay (48000.0, 512);

            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            int total = 0;

            // Air, then a fade to Body and an amount change while it runs.
            for (int k = 0; k < 16; ++k)
            {
                if (k == 5)
                    setPlain (p, "bloomMode", 2.0f);
                if (k == 7)
                    setPlain (p, "silkTexture", 40.0f);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, 0.7f * std::sin (0.05f * (float) (i + k * 512) + (float) ch));

                AllocationCounter::Scope counting;
                p.processBlock (buffer, midi);
                total += counting.count();
            }

            EXPECT_EQ (total, 0) << "factor " << factor << " phase " << phase;
        }
    }
}
