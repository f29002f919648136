/*
 * Times three output-stage processors on their own at 48 kHz in 512-sample stereo blocks: the
 * width stage with its mono maker, the tolerance gain while it ramps, and the bypass delay line.
 * Every case reports throughput through SetItemsProcessed as samples per iteration, and the noise
 * input comes from a fixed seed, so runs are comparable.
 */
#include "engine/BypassDelayLine.h"
#include "engine/StereoWidth.h"
#include "engine/ToleranceGain.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    // Seed 1 makes the noise the same on every run; the values lie in -0.5..0.5.
    juce::Random random (1);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

void BM_StereoWidthWithMonoMaker (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    StereoWidth width;
    width.prepare (sampleRate);
    // The third argument is 0.49 times the rate, 23 520 Hz at 48 kHz.
    width.update (100.0f, 120.0f, 0.49f * (float) sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillNoise (buffer);

    for (auto _ : state)
    {
        // The buffer is processed in place again and again; ClobberMemory keeps the writes from
        // being optimised away.
        width.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_StereoWidthWithMonoMaker);

void BM_ToleranceGainRamping (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ToleranceGain gain;
    gain.prepare (sampleRate);
    float sum = 0.0f;
    bool up = false;

    for (auto _ : state)
    {
        // The target flips between +0.2 and -0.2 dB every block, so getNextValue is always
        // ramping.
        gain.setToleranceDb ((up = ! up) ? 0.2f : -0.2f);
        for (int i = 0; i < blockSize; ++i)
            sum += gain.getNextValue();
        // The sum builds up across all iterations and is handed to DoNotOptimize, so the gain
        // reads cannot be removed.
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ToleranceGainRamping);

// Arg 0: bypass off (steady), 1: bypass on (steady), 2: fading back and forth.
void BM_BypassDelayLine (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    BypassDelayLine line;
    const int latency = 1200;
    // The capacity is latency + 960 + 1, which is 2161 samples for the 1200-sample latency.
    line.prepare (2, latency + 960 + 1, blockSize, sampleRate, latency);
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    fillNoise (input);
    const int mode = (int) state.range (0);
    bool bypass = mode == 1;

    // Eight untimed blocks, 4096 samples, pass through first, more than the 1200-sample delay.
    for (int i = 0; i < 8; ++i)
    {
        line.copyDry (input, blockSize);
        line.process (buffer, blockSize, bypass);
    }

    for (auto _ : state)
    {
        // In mode 2 bypass toggles every block, so every timed block is a fade.
        if (mode == 2)
            bypass = ! bypass;

        line.copyDry (input, blockSize);
        line.process (buffer, blockSize, bypass);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_BypassDelayLine)->Arg (0)->Arg (1)->Arg (2);
} // namespace
