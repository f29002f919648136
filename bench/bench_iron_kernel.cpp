// The Iron kernel on its own (no resampling): stereo, 512 base-rate samples at 48 kHz per
// iteration, each variant at its kernel rate, plus the base-rate stage, on the best vector path
// the processor has and on the SSE2 reference path. Reports nanoseconds per stereo base-rate
// sample.

#include "engine/ConstantTables.h"
#include "engine/SimdPath.h"
#include "engine/bloom/IronKernel.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace
{
void IronKernelStereo (benchmark::State& state)
{
    const auto factorIndex = (int) state.range (0);
    const auto mode = (int) state.range (1);
    constexpr int baseBlock = 512;
    const int kernelBlock = baseBlock << factorIndex;

    juce::ScopedNoDenormals noDenormals;
    float constants[20];
    loadConstantTable (ConstantTable::bloomEngine, constants, 20);

    IronKernel kernel;
    IronKernelState ironState;
    kernel.setConstants (constants);
    ironState.prepare();
    ironState.mode = mode;
    forceReferenceSimdPath (state.range (2) != 0);
    kernel.designToneFilters (ironState, 48000.0);
    forceReferenceSimdPath (false);
    kernel.updateCoefficients (48000.0 * (1 << factorIndex));
    kernel.updateShelves (ironState, 48000.0 * (1 << factorIndex));
    kernel.beginBlock (0.7f);

    std::vector<float> source ((size_t) kernelBlock), left ((size_t) kernelBlock), right ((size_t) kernelBlock);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0.5f * std::sin (0.013f * (float) i / (float) (1 << factorIndex));

    const auto variant = IronKernel::variant (factorIndex, mode);
    for (auto _ : state)
    {
        left = source;
        right = source;
        float* channels[2] = { left.data(), right.data() };
        kernel.process (ironState, variant, channels, 2, kernelBlock);
        kernel.finish (ironState, channels, 2, baseBlock);
        benchmark::DoNotOptimize (left.data());
    }

    state.counters["ns_per_stereo_sample"] = benchmark::Counter (
        (double) baseBlock * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

// Arguments: factor index, mode (1 Air, 2 Body), SSE2 path (1) or the best one (0).
BENCHMARK (IronKernelStereo)->ArgNames ({ "factor", "mode", "sse2" })
    ->Args ({ 0, 1, 0 })->Args ({ 1, 1, 0 })->Args ({ 1, 2, 0 })->Args ({ 2, 1, 0 })->Args ({ 3, 1, 0 })
    ->Args ({ 1, 1, 1 })->Args ({ 1, 2, 1 })->Args ({ 2, 1, 1 })->Args ({ 3, 1, 1 });
