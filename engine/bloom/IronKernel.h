#pragma once

#include "engine/SimdPath.h"
#include "engine/bloom/IronSaturator.h"

#include <cstdint>

// The Iron saturation kernel: a biased tanh with feedback of its own smoothed output, between
// an emphasis shelf and the matching de-emphasis shelf, blended with the dry signal; then, at
// the base rate, two tone shelves, an 8 Hz DC blocker and an output scale.
//
// The kernel runs in one of five variants chosen by the oversampling factor and the voicing:
//   0  factor 1x: per sample, single precision;
//   2  factor 8x: first-order antiderivative anti-aliasing;
//   5  factor 2x Body: the residual at twice the kernel rate through 31-tap half-bands;
//   8  factor 2x Air: the residual at four times the kernel rate (31 then 27 taps);
//   9  factor 4x: the residual at twice the kernel rate through 15-tap half-bands.
// Variants 5, 8 and 9 run the linear part at the kernel rate on a delayed copy and carry their
// inner latency: 22 kernel-rate samples at 2x, 8 at 4x.
//
// Variants 2, 5, 8 and 9 and the base-rate stage run both channels in two lanes of doubles,
// compiled for SSE2 and again for AVX2 with fused multiply-adds (IronKernelLoops.h). The split variants go through a block in chunks, one pass per filter: emphasis, up
// to the inner rate, the serial saturator cells, down again, linear part and mix; each pass
// reads a linear buffer that the state's rings are unrolled into at the start of the block and
// rolled back into at its end.
//
// A state at rest (just cleared) given digital silence stays at rest and gives silence, so such
// blocks run one priming sample only; a tail in digital silence is cleared once every state is
// below settledLevel.
//
// This object holds what is shared by both engine instances (coefficients, constants, the
// block's drive, mix and scale); each instance's history is an IronKernelState.
class IronKernel
{
public:
    IronCoefficients coefficients;

    // The 20 engine constants E0 .. E19.
    float constants[20] {};

    // The kernel rate's 20 Hz tracker coefficient (single precision) and the base rate's 8 Hz
    // DC blocker pole.
    double dcTrackerCoefficient = 0.0;
    double dcCoefficient = 0.999;

    // The form of the vector loops in use (AVX2 + FMA where the processor has both).
    SimdPath simdPath = SimdPath::sse2;

    // tanh (E6 E5) in single precision, for the 1x variant.
    float plainTanhBias = 0.0f;

    // The block's settings from the ramped amount.
    float drive = 1.0f;
    float scale = 1.0f;
    float mix = 0.0f;

    // While the amount glides: the drive and the mix of every kernel-rate sample and the
    // output scale of every base-rate sample of the block being processed (index 0 is the
    // block's first sample). Null while the amount is still: the block's settings hold.
    const float* driveCurve = nullptr;
    const float* mixCurve = nullptr;
    const float* scaleCurve = nullptr;

    // The feedback smoothing was voiced per sample at this kernel rate; other rates use the
    // power of it that keeps the same time constant.
    static constexpr double smoothingReferenceRate = 96000.0;

    // States below this, with silence coming in, count as at rest.
    static constexpr double settledLevel = 1.0e-20;

    // Shelf frequencies stay below this fraction of the rate they are designed at.
    static constexpr double maxShelfFraction = 0.45;

    void setConstants (const float* values) noexcept;

    // 0, 2, 5, 8 or 9 for factor index 0..3 and mode 1 (Air) or 2 (Body).
    static int32_t variant (int32_t factorIndex, int32_t mode) noexcept;

    // Fills the coefficient block and the tracker coefficient for a kernel rate.
    void updateCoefficients (double kernelRate) noexcept;

    // The emphasis shelves of `state` at the kernel rate; states stay.
    void updateShelves (IronKernelState& state, double kernelRate) const noexcept;

    // The base-rate tone shelves and the DC blocker pole (once per prepare); also chooses the
    // vector loops for this processor.
    void designToneFilters (IronKernelState& state, double baseRate) noexcept;

    // Feedback, trackers, DC blocker and every shelf state.
    static void resetFilters (IronKernelState& state) noexcept;

    // Anti-aliasing records, linear models, half-band histories and delays.
    static void resetState (IronKernelState& state) noexcept;

    // Drive, output scale and mix for a block from the ramped amount 0..1 (still).
    void beginBlock (float amount) noexcept;

    // Drive, mix and output scale that follow the amount through a block of `count` base-rate
    // samples: `from` is the amount before the block, amounts[k] the amount after its sample k,
    // and the kernel runs `oversampling` samples per base-rate sample, between which the amount
    // moves in equal steps. Writes the curves into the given storage (count x oversampling
    // entries for drive and mix, count for the scale); the block's settings become those of
    // its last sample.
    void beginGlide (float from, const float* amounts, int32_t count, int32_t oversampling,
                     float* driveStorage, float* mixStorage, float* scaleStorage) noexcept;

    // The settings of one amount (clamped to 0..1), as beginBlock computes them.
    float driveFor (float amount) const noexcept;
    float mixFor (float amount) const noexcept;
    float scaleFor (float amount) const noexcept;

    // Processes channels 0 and 1 (at most `numChannels`) in place at the kernel rate.
    void process (IronKernelState& state, int32_t variantNumber, float* const* channels,
                  int32_t numChannels, int32_t numSamples) const noexcept;

    // Tone shelves, DC blocker and output scale at the base rate.
    void finish (IronKernelState& state, float* const* channels, int32_t numChannels,
                 int32_t numSamples) const noexcept;

    // Variant 0's saturator with its feedback and DC tracker, one sample of channel k.
    double feedbackSample (IronKernelState& state, float g, int32_t k) const noexcept;

private:
    void run (IronKernelState& state, int32_t variantNumber, float* const* channels, int32_t numChannels,
              int32_t numSamples) const noexcept;
    template <int NC> void processPlain (IronKernelState&, float* const*, int32_t) const noexcept;
    // The oversampled variants run both channels in two lanes, a chunk of kernel-rate samples
    // at a time.
    static constexpr int chunkLength = 16;
    template <SimdPath> void processAdaa (IronKernelState&, float* const*, bool stereo, int32_t) const noexcept;
    template <int Variant, SimdPath> void processSplit (IronKernelState&, float* const*, bool stereo, int32_t) const noexcept;
    template <SimdPath> void finishLanes (IronKernelState&, float* const*, bool stereo, int32_t) const noexcept;
};
