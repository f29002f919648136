// Counts heap allocations made on the calling thread while processBlock runs.
#include "engine/MeridanChannelProcessor.h"
#include "tests/support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        allocationCount.fetch_add (1);

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
using ProcessorSettings::setPlain;

int allocationsWhileProcessing (MeridanChannelProcessor& p, int channels, int blockSize, int blocks)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int total = 0;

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

        allocationCount = 0;
        countingAllocations = true;
        p.processBlock (buffer, midi);
        countingAllocations = false;
        total += allocationCount.load();
    }

    return total;
}
} // namespace

TEST (RealtimeSafety, NoAllocationInProcessBlockAtOrBelowPreparedSize)
{
    struct Case { int channels; int blockSize; bool everyStage; };
    const Case cases[] = { { 2, 512, false }, { 2, 512, true }, { 1, 256, true }, { 2, 64, true } };

    for (const auto& c : cases)
    {
        MeridanChannelProcessor p;
        p.setPlayConfigDetails (c.channels, c.channels, 48000.0, 512);

        if (c.everyStage)
            ProcessorSettings::switchEveryStageOn (p);

        p.prepareToPlay (48000.0, 512);
        EXPECT_EQ (allocationsWhileProcessing (p, c.channels, c.blockSize, 40), 0)
            << c.channels << " channels, " << c.blockSize << " samples, every stage " << c.everyStage;
    }
}
