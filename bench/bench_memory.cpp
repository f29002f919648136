#include "tests/support/ProcessorRig.h"
#include "tests/support/ProcessorSettings.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
// Resident set size of this process in bytes, from /proc/self/statm (pages).
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long long sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    return (double) residentPages * (double) sysconf (_SC_PAGESIZE);
}

enum class Load { prepared, everyStageRunning };

// What one more instance adds to the resident memory of a host: several instances are created
// (no editor), prepared at 48 kHz for 512-sample stereo blocks, and - for everyStageRunning - run
// for a second with every stage on, so that every buffer the block path uses has been touched.
// The growth divided by the count is the figure; the first instance is made before the baseline so
// that process-wide tables loaded once do not count against every instance.
void residentMemoryPerInstance (benchmark::State& state, Load load)
{
    constexpr int count = 16;
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;

    const auto makeInstance = [&]
    {
        auto rig = std::make_unique<ProcessorRig>();
        if (load == Load::everyStageRunning)
            ProcessorSettings::switchEveryStageOn (rig->processor);
        rig->prepare (rate, blockSize);

        if (load == Load::everyStageRunning)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int b = 0; b < (int) (rate / blockSize); ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.3f * std::sin (0.031f * (float) (b * blockSize + i) + (float) ch));
                rig->process (buffer);
            }
        }
        return rig;
    };

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<ProcessorRig>> instances;
        instances.push_back (makeInstance());

        // Free pages left by earlier cases go back to the system, so they are not reused unseen.
        malloc_trim (0);
        const double before = residentBytes();
        const double heapBefore = (double) mallinfo2().uordblks;
        for (int i = 1; i <= count; ++i)
            instances.push_back (makeInstance());
        const double after = residentBytes();
        const double heapAfter = (double) mallinfo2().uordblks;

        state.counters["resident_KiB_per_instance"] = (after - before) / count / 1024.0;
        state.counters["heap_KiB_per_instance"] = (heapAfter - heapBefore) / count / 1024.0;
        state.counters["process_MiB"] = after / (1024.0 * 1024.0);
    }
}
} // namespace

BENCHMARK_CAPTURE (residentMemoryPerInstance, prepared_defaults, Load::prepared)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (residentMemoryPerInstance, every_stage_after_one_second, Load::everyStageRunning)->Iterations (1)->Unit (benchmark::kMillisecond);
