#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
enum class Settings { defaults, everyStage, everyStageBloomOff };

// Stereo, 48 kHz, 512-sample blocks; reports seconds of audio processed per CPU second.
void processBlockBenchmark (benchmark::State& state, Settings settings)
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;

    ProcessorRig rig;
    if (settings != Settings::defaults)
        ProcessorSettings::switchEveryStageOn (rig.processor);
    if (settings == Settings::everyStageBloomOff)
        rig.set ("bloomMode", 0.0f);

    rig.prepare (rate, blockSize);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i + (float) ch));

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        rig.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime_factor"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_defaults, Settings::defaults);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_every_stage, Settings::everyStage);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_every_stage_bloom_off, Settings::everyStageBloomOff);
