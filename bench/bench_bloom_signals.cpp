// The Bloom engine's cost by input level: -12 dBFS noise (programme), -100 dBFS noise (a quiet
// track's floor), digital silence, and the first half second of silence after programme (the
// tails of every state decaying), for Iron and Satin, Air and Body, at 2x and 8x minimum phase
// (stereo, 48 kHz, 512-sample blocks, denormals flushed as the processor does). A quiet input
// should cost no more than programme. Level 4 is noise held at +50 dBFS (hot gain staging: the
// overload guard runs its sample loop on every block).

#include "engine/bloom/BloomEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int sourceBlocks = 16;
constexpr double rate = 48000.0;

enum Level { programme = 0, quietFloor = 1, silence = 2, afterProgramme = 3, hot = 4 };

// Sixteen blocks of white noise at the level's peak (none for silence), cycled through.
juce::AudioBuffer<float> makeSource (int level)
{
    juce::AudioBuffer<float> source (2, blockSize * sourceBlocks);
    source.clear();
    const auto peak = level == hot ? 316.2278f
                      : level == programme || level == afterProgramme ? 0.2511886f : (level == quietFloor ? 1.0e-5f : 0.0f);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-peak, peak);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, uniform (random));

    return source;
}

// Arguments: engine (0 Iron, 1 Satin), mode (1 Air, 2 Body), factor index, level.
void BloomByLevel (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;

    BloomEngine engine;
    engine.factor = (int32_t) state.range (2);
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
    engine.mode = (int32_t) state.range (1);
    engine.engineKind = (int32_t) state.range (0);
    engine.linearPhase = false;
    engine.latency = engine.minPhaseLatency;
    engine.amountTarget = 0.6f;
    engine.amount.setTargetValue (0.6f);

    const auto level = (int) state.range (3);
    const auto source = makeSource (level);
    juce::AudioBuffer<float> buffer (2, blockSize);
    int next = 0;

    const auto processNext = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, next * blockSize, blockSize);
        next = (next + 1) % sourceBlocks;
        engine.process (juce::dsp::AudioBlock<float> (buffer));
    };

    const auto processSilence = [&]
    {
        buffer.clear();
        engine.process (juce::dsp::AudioBlock<float> (buffer));
    };

    // Two seconds first, so that silence has settled every state.
    for (int i = 0; i < (int) (2.0 * rate) / blockSize; ++i)
        processNext();

    // After programme: each iteration times the first half second of silence, untimed
    // programme in between.
    const int blocksPerIteration = level == afterProgramme ? (int) (0.5 * rate) / blockSize : 1;

    for (auto _ : state)
    {
        if (level == afterProgramme)
        {
            state.PauseTiming();
            for (int i = 0; i < sourceBlocks; ++i)
                processNext();
            state.ResumeTiming();

            for (int i = 0; i < blocksPerIteration; ++i)
                processSilence();
        }
        else
        {
            processNext();
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["us_per_block"] = benchmark::Counter ((double) blocksPerIteration * 1.0e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BloomByLevel)->ArgNames ({ "satin", "mode", "factor", "level" })->ArgsProduct ({ { 0, 1 }, { 1, 2 }, { 1, 3 }, { 0, 1, 2, 3, 4 } });
