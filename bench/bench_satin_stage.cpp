/*
 * Times the Satin stage alone, fed buffers already at the 2x or 8x rate, so neither up- nor
 * down-sampling is in its figure. Beside it, a JUCE half-band IIR oversampler makes the round trip
 * at the same factors with nothing between up and down. Both figures are scaled to the 512
 * base-rate samples per iteration, so they can be compared directly.
 */
#include "engine/bloom/BloomStage.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The Satin stage on its own at the oversampled rate, and the bare framework oversampler round
// trip it is compared with. Stereo, 48 kHz base rate, 512-sample blocks; the counter
// ns_per_stereo_sample is per base-rate stereo sample.
namespace
{
constexpr int blockSize = 512;
constexpr double baseRate = 48000.0;

void fillSine (juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i + (float) ch));
}

void satinStageAlone (benchmark::State& state, int32_t kernel, int factor)
{
    // The factor is a shift: 1 gives 1024 samples at 96 kHz and 3 gives 4096 samples at 384 kHz.
    const int n = blockSize << factor;
    BloomStage stage;
    loadStageConstants (stage.constants.data());
    // The record is given 8 base blocks, 4096 zeroed floats.
    stage.record.assign ((size_t) blockSize * 8, 0.0f);
    stage.prepare (baseRate * (double) (1 << factor));

    juce::AudioBuffer<float> source (2, n), buffer (2, n);
    fillSine (source);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        // Coefficients are updated inside the loop, so their cost is part of each timed block.
        stage.updateCoefficients (kernel, 0.8f);
        stage.process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // The rate counter divides 512e-9 per iteration by the elapsed time, and kInvert flips it into
    // nanoseconds per base-rate sample. An iteration of 5.12 µs therefore reads as 10.
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) blockSize * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bareOversamplerRoundTrip (benchmark::State& state, int factor)
{
    // The factor is the number of 2x stages (1 gives 2x, 3 gives 8x); the two flags ask for
    // maximum quality and integer latency.
    juce::dsp::Oversampling<float> oversampler (2, (size_t) factor, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler.initProcessing ((size_t) blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    fillSine (buffer);

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        // Down-sampling writes back into buffer, so each round trip starts from the previous one's
        // output.
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) blockSize * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (satinStageAlone, air_2x, BloomStage::air, 1);
BENCHMARK_CAPTURE (satinStageAlone, body_2x, BloomStage::body, 1);
BENCHMARK_CAPTURE (satinStageAlone, air_8x, BloomStage::air, 3);
BENCHMARK_CAPTURE (satinStageAlone, body_8x, BloomStage::body, 3);
BENCHMARK_CAPTURE (bareOversamplerRoundTrip, juce_2x, 1);
BENCHMARK_CAPTURE (bareOversamplerRoundTrip, juce_8x, 3);
