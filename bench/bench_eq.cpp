// The three-band equaliser: per-block processing at the rate classes with 9 and 15 sections, and
// the cost of one redesign (four table rows, fifteen section designs).

#include "engine/RateClass.h"
#include "engine/eq/ThreeBandEq.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
EqBandInputs busyBands()
{
    EqBandInputs in;
    in.lfHigh = 1;
    in.lfGainDb = 4.5f;
    in.mfFreqHz = 2700.0f;
    in.mfGainDb = -6.0f;
    in.hfGainDb = 3.0f;
    return in;
}

void prepareWithChannelFactors (ThreeBandEq& eq, int rateClass)
{
    eq.prepare (sampleRateClasses[rateClass], rateClass, 2);
    const float factors[4] = { 0.986f, 1.011f, 0.991f, 1.018f };
    for (int i = 0; i < 4; ++i)
    {
        eq.freqFactor[i] = factors[i];
        eq.gainFactor[i] = 2.0f - factors[i];
    }
}

// Stereo 512-sample blocks, "eqOn" on; argument: rate class (1 runs 9 sections, others 15).
void EqProcessStereoBlock (benchmark::State& state)
{
    const int rateClass = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals;
    ThreeBandEq eq;
    prepareWithChannelFactors (eq, rateClass);
    eq.updateBands (busyBands());

    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, noise (random));

    juce::dsp::AudioBlock<float> block (buffer);
    for (auto _ : state)
    {
        eq.process (true, block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (EqProcessStereoBlock)->Arg (0)->Arg (1)->Arg (5);

// One redesign per iteration (the mid gain alternates so every call designs).
void EqRedesign (benchmark::State& state)
{
    ThreeBandEq eq;
    prepareWithChannelFactors (eq, 0);
    auto in = busyBands();
    float gains[2] = { -6.0f, 6.0f };
    int i = 0;

    for (auto _ : state)
    {
        in.mfGainDb = gains[i ^= 1];
        eq.updateBands (in);
        benchmark::DoNotOptimize (eq);
    }
}
BENCHMARK (EqRedesign);

// The common case: a block whose inputs equal the last design's.
void EqUnchangedInputs (benchmark::State& state)
{
    ThreeBandEq eq;
    prepareWithChannelFactors (eq, 0);
    const auto in = busyBands();
    eq.updateBands (in);

    for (auto _ : state)
    {
        eq.updateBands (in);
        benchmark::DoNotOptimize (eq);
    }
}
BENCHMARK (EqUnchangedInputs);
} // namespace
