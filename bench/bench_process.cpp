/*
 * Times the whole processor's block path on a stereo sine at 44.1, 48 and 96 kHz. It runs with
 * defaults, with every stage on, and with every stage on and bloomMode set to 0. Settings go in
 * before prepare. Each iteration copies a fixed source into a working buffer and processes that
 * copy, and the realtime_factor counter turns iterations into seconds of audio per second of run
 * time.
 */
#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
enum class Settings { defaults, everyStage, everyStageBloomOff };

// Stereo, 512-sample blocks at the given rate (48 kHz unless named otherwise); reports seconds of
// audio processed per CPU second.
void processBlockBenchmark (benchmark::State& state, Settings settings, double rate = 48000.0)
{
    constexpr int blockSize = 512;

    ProcessorRig rig;
    // Both non-default cases switch every stage on; the bloom-off case then sets bloomMode to 0.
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
        // A fresh copy each iteration means the processor always sees the same input rather than
        // its own output.
        buffer.makeCopyOf (source, true);
        rig.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Each iteration counts as 512 / rate seconds of audio, about 10.7 ms at 48 kHz. For example,
    // 1000 blocks in 0.1 s reads as about 107.
    state.counters["realtime_factor"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_defaults, Settings::defaults);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_every_stage, Settings::everyStage);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo48k_every_stage_bloom_off, Settings::everyStageBloomOff);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo44k1_defaults, Settings::defaults, 44100.0);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo44k1_every_stage, Settings::everyStage, 44100.0);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo44k1_every_stage_bloom_off, Settings::everyStageBloomOff, 44100.0);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo96k_defaults, Settings::defaults, 96000.0);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo96k_every_stage, Settings::everyStage, 96000.0);
BENCHMARK_CAPTURE (processBlockBenchmark, stereo96k_every_stage_bloom_off, Settings::everyStageBloomOff, 96000.0);
