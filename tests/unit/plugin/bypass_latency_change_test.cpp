// The bypass path when the latency changes while playing: the bypassed output must follow the
// new latency, not the one the processor was prepared with.

#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Index of the first sample from `from` on whose bits differ from the input `delay` samples
// earlier, or -1.
int firstMisaligned (const Signals::Signal& output, const Signals::Signal& input, int delay, int from)
{
    for (int i = std::max (from, delay); i < (int) output.size(); ++i)
        if (std::memcmp (&output[(size_t) i], &input[(size_t) (i - delay)], sizeof (float)) != 0)
            return i;
    return -1;
}

// Bypassed from the start with no look-ahead, then the 10 ms look-ahead switched on mid-stream
// (and off again): once the delay has glided to the new latency, the output is the input
// delayed by exactly the latency the processor now reports.
TEST (BypassLatencyChange, BypassedOutputFollowsTheLatencySetWhilePlaying)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    ProcessorRig rig { { "bypass", 1.0f }, { "compLookAhead", 0.0f } };
    rig.prepare (rate, block);
    const int before = rig.processor.getLatencySamples();

    const auto input = Signals::noise (48000, 77);
    Signals::Signal output;
    const auto play = [&] (int from, int to)
    {
        for (int start = from; start < to; start += block)
        {
            juce::AudioBuffer<float> buffer (2, std::min (block, to - start));
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, buffer.getNumSamples());
            rig.process (buffer);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
    };

    // The first 15 ms fade into the bypass.
    play (0, 4096);
    EXPECT_EQ (firstMisaligned (output, input, before, 721), -1) << "prepared latency " << before;

    rig.set ("compLookAhead", 2.0f); // 10 ms
    play (4096, 16384);
    const int longer = rig.processor.getLatencySamples();
    ASSERT_EQ (longer, before + 480);
    // Growing the delay by 480 samples takes 480 samples of glide.
    EXPECT_EQ (firstMisaligned (output, input, longer, 4096 + 480 + block), -1) << "after the switch on";

    rig.set ("compLookAhead", 0.0f);
    play (16384, 32768);
    ASSERT_EQ (rig.processor.getLatencySamples(), before);
    EXPECT_EQ (firstMisaligned (output, input, before, 16384 + 480 + block), -1) << "after the switch off";
}
} // namespace
