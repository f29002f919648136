#include "engine/bloom/BloomEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

// The Bloom engine running the Satin kernels, driven as the processor drives it: stereo,
// 48 kHz, 512-sample blocks. ns_per_stereo_sample is per base-rate stereo sample;
// ratio_to_juce_8x divides the processor time per block by that of the bare framework
// oversampler round trip at 8x (same channels, rate and block size).
namespace
{
constexpr int blockSize = 512;
constexpr double baseRate = 48000.0;

// Processor seconds per block of the bare framework round trip at 8x, measured once.
double roundTripSecondsPerBlock()
{
    static const double seconds = []
    {
        juce::dsp::Oversampling<float> os (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        os.initProcessing ((size_t) blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        constexpr int runs = 4000;
        const auto start = std::clock();

        for (int i = 0; i < runs; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, 0.3f * std::sin (0.031f * (float) k + (float) ch));

            juce::dsp::AudioBlock<float> block (buffer);
            os.processSamplesUp (block);
            os.processSamplesDown (block);
        }

        return (double) (std::clock() - start) / CLOCKS_PER_SEC / runs;
    }();

    return seconds;
}

void bloomSatin (benchmark::State& state, int mode, int factor, bool linearPhase)
{
    BloomEngine engine;
    engine.factor = factor;
    engine.mode = mode;
    engine.engineKind = 1;
    engine.amountTarget = 0.8f;
    engine.prepare ({ baseRate, (juce::uint32) blockSize, 2 });
    engine.linearPhase = linearPhase;
    engine.latency = linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i + (float) ch));

    roundTripSecondsPerBlock();
    const auto start = std::clock();

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        engine.amount.setTargetValue (engine.amountTarget);
        juce::dsp::AudioBlock<float> block (buffer);
        engine.process (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double seconds = (double) (std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) blockSize * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ratio_to_juce_8x"] = seconds / (double) std::max<benchmark::IterationCount> (1, state.iterations())
                                         / roundTripSecondsPerBlock();
}
} // namespace

BENCHMARK_CAPTURE (bloomSatin, air_2x_minimum, 1, 1, false);
BENCHMARK_CAPTURE (bloomSatin, air_2x_linear, 1, 1, true);
BENCHMARK_CAPTURE (bloomSatin, air_8x_minimum, 1, 3, false);
BENCHMARK_CAPTURE (bloomSatin, air_8x_linear, 1, 3, true);
BENCHMARK_CAPTURE (bloomSatin, body_2x_minimum, 2, 1, false);
BENCHMARK_CAPTURE (bloomSatin, body_2x_linear, 2, 1, true);
BENCHMARK_CAPTURE (bloomSatin, body_8x_minimum, 2, 3, false);
BENCHMARK_CAPTURE (bloomSatin, body_8x_linear, 2, 3, true);
BENCHMARK_CAPTURE (bloomSatin, off_8x_minimum, 0, 3, false);
