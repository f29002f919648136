// Counts heap allocations made on the calling thread while processBlock runs.
#include "engine/MeridanChannelProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ProcessorSettings::setPlain;

// Fills each block with a sine, changes four parameters once at block blocks / 2, and sums the
// allocations counted inside processBlock across all blocks.
int allocationsWhileProcessing (MeridanChannelProcessor& p, int channels, int blockSize, int blocks)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int total = 0;

    for (int k = 0; k < blocks; ++k)
    {
        // The buffer is refilled every block because processBlock works in place. The phase
        // advances by k * blockSize, so the sine runs on across blocks, and each channel gets its
        // own phase offset.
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

        // The scope opens after the refill and any setPlain calls, so only allocations made during
        // processBlock are counted. It closes at the end of each loop pass.
        AllocationCounter::Scope counting;
        p.processBlock (buffer, midi);
        total += counting.count();
    }

    return total;
}
} // namespace

TEST (RealtimeSafety, NoAllocationInProcessBlockAtOrBelowPreparedSize)
{
    struct Case { int channels; int blockSize; bool everyStage; };
    // Every block size is at or below the 512 used in prepareToPlay. For example, {2, 64, true}
    // runs 64-sample blocks through a processor prepared for 512.
    const Case cases[] = { { 2, 512, false }, { 2, 512, true }, { 1, 256, true }, { 2, 64, true } };

    for (const auto& c : cases)
    {
        MeridanChannelProcessor p;
        p.setPlayConfigDetails (c.channels, c.channels, 48000.0, 512);

        if (c.everyStage)
            ProcessorSettings::switchEveryStageOn (p);

        p.prepareToPlay (48000.0, 512);
        // With 40 blocks, the parameter changes land at block 20, and 19 more blocks follow them.
        EXPECT_EQ (allocationsWhileProcessing (p, c.channels, c.blockSize, 40), 0)
            << c.channels << " channels, " << c.blockSize << " samples, every stage " << c.everyStage;
    }
}

TEST (RealtimeSafety, NoAllocationThroughBloomFadesAndFactorChanges)
{
    // 8x linear phase, then a fade to another kernel, a phase fade and two factor changes,
    // one of them in the middle of a fade.
    MeridanChannelProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    // These three settings are made before prepareToPlay, so the first block already runs with
    // them.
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
        // Each change is applied at the start of its block, before the refill, so the counted
        // processBlock call is the first one to see it.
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

    // The last change comes at block 21, so the final eight blocks run with no new changes.
    EXPECT_EQ (total, 0);
}
