// The meters fed from a real processor while its audio thread runs.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/widgets/meters/MeterTestSupport.h"
#include "widgets/meters/GRHistoryDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

class MeterFeedWithProcessor : public MeterTest::WithImageCache {};

TEST_F (MeterFeedWithProcessor, NeedleSettlesOnAMinus18DbSineAndTicksAllocateNothing)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // A stereo processor at 48 kHz with 512-sample blocks, prepared before the audio thread
    // starts.
    MeridanChannelProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // 375 Hz: four whole periods per block, so every block measures the same RMS, -18 dBFS.
    const float amplitude = std::pow (10.0f, -18.0f / 20.0f) * std::sqrt (2.0f);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // The audio thread refills the buffer before each block, because processBlock works on it in
    // place.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * 375.0f * (float) i / (float) sampleRate));

            processor.processBlock (buffer, midi);
            ++blocks;
            // The sleep paces the blocks, so the ticks below run alongside them rather than after
            // them.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Waits for two processed blocks, so the meter state holds measured values before the first
    // tick.
    while (blocks.load() < 2)
        std::this_thread::yield();

    BarMeter inMeter ("IN", -60.0f, 6.0f), outMeter ("OUT", -60.0f, 6.0f);
    GRMeter grMeter ("GR");
    AnalogVU vu;
    vu.setSize (187, 200);
    GRHistoryDisplay history (processor.meterState);

    // The first tick lays the VU out for stereo; the steady ticks after it must not allocate.
    feedMeters (*processor.meterState, processor.apvts, inMeter, outMeter, grMeter, &vu);
    history.timerCallback();

    int allocations = 0;
    for (int tick = 0; tick < 100; ++tick)
    {
        {
            // Allocations are counted only around the tick calls, not during the sleeps between
            // them.
            AllocationCounter::Scope counting;
            feedMeters (*processor.meterState, processor.apvts, inMeter, outMeter, grMeter, &vu);
            history.timerCallback();
            allocations += counting.count();
        }
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    // The audio thread is stopped and joined before the assertions, so the values read are no
    // longer changing.
    stop = true;
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (vu.stereo && inMeter.stereo);
    for (int side = 0; side < 2; ++side)
    {
        // At the default calibration of -18, a -18 dBFS RMS is 0 VU, whose law angle is 0.3371
        // rad.
        EXPECT_NEAR (AnalogVU::needleAngleForDb (vu.needleValue (vu.needleDb[side])), 0.3371f, 2e-4f) << side;
        EXPECT_NEAR (inMeter.rmsDb[side], -18.0f, 0.02f) << side;
    }
    EXPECT_NEAR (history.levelHistoryDb.back(), -18.0f, 0.02f);
    EXPECT_EQ (vu.getValueText(), "IN L 0.0 VU, R 0.0 VU");
}
