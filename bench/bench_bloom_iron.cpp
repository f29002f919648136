// The Bloom engine running Iron Air and Body at every factor and phase (stereo, 48 kHz,
// 512-sample blocks), and the bare framework oversampler's round trip at the same factors for
// comparison. Reports nanoseconds per stereo sample.

#include "engine/bloom/BloomEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

void perStereoSample (benchmark::State& state)
{
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (
        (double) blockSize * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: mode (1 Air, 2 Body), factor index 0..3, phase (0 minimum, 1 linear).
void BloomIron (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    BloomEngine engine;
    engine.factor = (int32_t) state.range (1);
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.mode = (int32_t) state.range (0);
    engine.engineKind = 0;
    engine.linearPhase = state.range (2) != 0;
    engine.latency = engine.linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;
    engine.amountTarget = 0.6f;
    engine.amount.setTargetValue (0.6f);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSource (source);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        engine.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    perStereoSample (state);
}

// The framework's minimum-phase oversampler up and down again, nothing in between.
// Argument: factor index 1..3.
void JuceOversamplingRoundTrip (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    juce::dsp::Oversampling<float> oversampler (2, (size_t) state.range (0),
                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler.initProcessing ((size_t) blockSize);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSource (source);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    perStereoSample (state);
}
} // namespace

BENCHMARK (BloomIron)->ArgNames ({ "mode", "factor", "linear" })->ArgsProduct ({ { 1, 2 }, { 0, 1, 2, 3 }, { 0, 1 } });
BENCHMARK (JuceOversamplingRoundTrip)->ArgName ("factor")->DenseRange (1, 3);
