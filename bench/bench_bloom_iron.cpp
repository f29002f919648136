// The Bloom engine running Iron Air and Body at every factor and phase (stereo, 48 kHz,
// 512-sample blocks). Besides the time, each reports nanoseconds per stereo sample and its
// ratio to the bare framework oversampler's round trip at the same factor (processor time,
// so that the ratio holds on a busy machine; 1x is compared with the 2x round trip).

#include "engine/bloom/BloomEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void fillSource (juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.4f * std::sin (0.031f * (float) i + (float) ch));
}

double cpuSecondsSince (std::clock_t start)
{
    return (double) (std::clock() - start) / (double) CLOCKS_PER_SEC;
}

// Processor seconds per block of the framework's minimum-phase oversampler up and down again.
double roundTripSecondsPerBlock (int factorIndex)
{
    juce::ScopedNoDenormals noDenormals;
    juce::dsp::Oversampling<float> oversampler (2, (size_t) std::max (1, factorIndex),
                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler.initProcessing ((size_t) blockSize);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSource (source);
    constexpr int warm = 200, runs = 3000;
    std::clock_t start = 0;

    for (int i = 0; i < warm + runs; ++i)
    {
        if (i == warm)
            start = std::clock();

        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    }

    return cpuSecondsSince (start) / runs;
}

// Arguments: mode (1 Air, 2 Body), factor index 0..3, phase (0 minimum, 1 linear).
void BloomIron (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto factorIndex = (int32_t) state.range (1);
    const auto reference = roundTripSecondsPerBlock (factorIndex);

    BloomEngine engine;
    engine.factor = factorIndex;
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.mode = (int32_t) state.range (0);
    engine.engineKind = 0;
    engine.linearPhase = state.range (2) != 0;
    engine.latency = engine.linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;
    engine.amountTarget = 0.6f;
    engine.amount.setTargetValue (0.6f);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSource (source);

    const auto start = std::clock();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        engine.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const auto secondsPerBlock = cpuSecondsSince (start) / (double) std::max<benchmark::IterationCount> (1, state.iterations());

    state.counters["ns_per_stereo_sample"] = secondsPerBlock / blockSize * 1e9;
    state.counters["ratio_to_juce_round_trip"] = secondsPerBlock / reference;
}
} // namespace

BENCHMARK (BloomIron)->ArgNames ({ "mode", "factor", "linear" })->ArgsProduct ({ { 1, 2 }, { 0, 1, 2, 3 }, { 0, 1 } });
