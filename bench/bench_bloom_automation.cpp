// The Bloom engine while its amount never rests: every block sets a new target, so the whole
// block glides sample by sample (stereo, 48 kHz, 512-sample blocks, minimum phase). Compare with
// the BloomIron and bloomSatin cases, whose amount is still.

#include "engine/bloom/BloomEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Arguments: engine (0 Iron, 1 Satin), factor index 1..3.
void BloomAmountGliding (benchmark::State& state)
{
    constexpr int blockSize = 512;
    juce::ScopedNoDenormals noDenormals;

    BloomEngine engine;
    engine.factor = (int32_t) state.range (1);
    engine.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    engine.mode = 1;
    engine.engineKind = (int32_t) state.range (0);
    engine.latency = engine.minPhaseLatency;

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.4f * std::sin (0.031f * (float) i + (float) ch));

    int64_t blocks = 0;
    for (auto _ : state)
    {
        // A new target every block, alternating, so that the ramp is always running.
        const float target = (blocks++ % 2 == 0) ? 0.9f : 0.1f;
        engine.amountTarget = target;
        engine.amount.setTargetValue (target);
        buffer.makeCopyOf (source, true);
        engine.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BloomAmountGliding)->ArgNames ({ "engine", "factor" })->Args ({ 0, 1 })->Args ({ 0, 3 })->Args ({ 1, 1 })->Args ({ 1, 3 });
