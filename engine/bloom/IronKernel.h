#pragma once

// The Iron kernel of the Bloom engine: its coefficient block and its per-instance state. The
// engine operations that run it (BloomEngine::beginIronBlock, processIronKernel,
// finishIronBlock, ironVariant, updateIronShelves, designIronToneFilters,
// updateIronCoefficients, resetIronFilters, resetIronState, clearIronFactorStates) are
// declared in BloomEngine.h and defined in IronKernel.cpp.
//
// This is the identity stand-in: the kernel passes audio unchanged, and the variants that run
// an inner oversampling (5 and 8 at 2x, 9 at 4x) delay it by that inner latency (22 or 8
// kernel-rate samples) so that the engine's alignment is exercised as it will be.
// A real Iron kernel replaces this file and IronKernel.cpp and must provide:
//   - `IronCoefficients`: the coefficient block (the engine holds one as its first member,
//     `iron`), including the block's drive, mix and scale set by beginIronBlock;
//   - `IronKernelState` with `mode` (1 Air, 2 Body) and prepare() (allocates its rings and
//     designs its inner filters; called from the engine's prepare for both instances);
//   - the BloomEngine operations above. They work on `*currentIron`, and may read
//     `engineConstants`, `sampleRate`, `oversampledRate`, `factor`, `dcTrackerCoefficient`,
//     `dcCoefficient`, `ironStates` and `activeInstance`;
//   - ironVariant() returning 5, 8 or 9 exactly when the kernel carries its inner latency (then
//     the engine skips its 11-sample (2x) or 2-sample (4x) alignment), which must equal that
//     alignment: 22 kernel-rate samples at 2x, 8 at 4x.
// processIronKernel runs at the kernel rate on channels 0 and 1 in place; finishIronBlock runs
// at the base rate on the down-sampled block. Neither may allocate.

#include "engine/bloom/SampleDelay.h"

#include <cstdint>

struct IronCoefficients
{
    double smoothing4x = 0.0;
    double dcCoefficient4x = 0.0;
    double scale = 0.0;
    double bias = 0.0;
    double tanhBias = 0.0;
    double slope = 1.0;
    double feedback = 0.0;
    double smoothing = 0.0;
    double smoothing2x = 0.0;
    double dcCoefficient2x = 0.0;

    // Set per block by beginIronBlock.
    float drive = 1.0f;
    float mix = 0.0f;
    float outputScale = 1.0f;
};

struct IronKernelState
{
    void prepare();

    int32_t mode = 1;
    SampleDelay innerDelay22[2];
    SampleDelay innerDelay8[2];
};
