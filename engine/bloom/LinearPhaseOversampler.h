#pragma once

#include "engine/SimdPath.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// Linear-phase resampling by 2, 4 or 8 through one to three FIR half-rate stages. The
// interpolator runs in polyphase form (each output phase uses only its own taps) and the
// decimator computes only the samples it keeps; where most of a phase's taps are zero only the
// others are summed. A pad delay at the top rate makes the round trip a whole number of
// base-rate samples: 129, 139 or 142.
//
// Histories and work buffers hold both channels interleaved, so that a stereo block runs both
// channels in the two lanes of one register, two outputs at a time sharing each tap; a block
// of one channel runs that channel's lane alone. Either way every output is summed in the same
// order (four partial sums over the dense tap runs), so the result does not depend on the path.
// On the AVX2 path a stereo block sums in four lanes with fused multiply-adds instead, in
// another order: there the outputs differ from the one-lane sums by far less than -120 dBFS.
class LinearPhaseOversampler
{
public:
    // Allocates every buffer for blocks of up to `maxBlockSize` base-rate samples.
    void prepare (int32_t channels, int32_t stageCount, int32_t maxBlockSize);
    void reset() noexcept;

    // Up-samples channels below min(block channels, numChannels) into `output`; returns the
    // oversampled block (n x factor samples) the kernel works on.
    juce::dsp::AudioBlock<float> processUp (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Down-samples `output` back into the same channels of `block`.
    void processDown (const juce::dsp::AudioBlock<float>& block) noexcept;

    int32_t getFactor() const noexcept { return factor; }
    int32_t getLatency() const noexcept { return latency; }
    int32_t getPad() const noexcept { return pad; }

private:
    struct Stage
    {
        const double* coefficients = nullptr;
        int32_t taps = 0;
        std::vector<double> upHistory;   // interleaved (left, right) pairs
        std::vector<double> downHistory; // interleaved (left, right) pairs

        // Each interpolation phase and the decimator: either a dense run of taps (reversed, so
        // that the sum walks the history forwards) or, where most taps are zero, a sparse list.
        struct Phase
        {
            bool dense = false;
            int32_t first = 0;            // dense: the history offset of the first tap
            std::vector<double> taps;     // dense: reversed taps; sparse: the non-zero taps
            std::vector<double> pairs;    // the same taps, each twice (one per lane)
            std::vector<int32_t> offsets; // sparse: history offset of each tap
        };

        // Shared by every resampler: the two interpolation phases, then the decimator.
        const Phase* up[2] {};
        const Phase* down = nullptr;
    };

    static Stage::Phase makePhase (const double* coefficients, int32_t count, int32_t phase, int32_t stride, double gain);

    // The phases of stage s (interpolation phases 0 and 1, then the decimator), made once.
    static const Stage::Phase* sharedPhases (int32_t stage);
    static void runPhaseStereo (const Stage::Phase& phase, const double* at, int32_t step, int32_t count, double* out,
                                int32_t outStride) noexcept;
    static void runPhaseStereoAvx2 (const Stage::Phase& phase, const double* at, int32_t step, int32_t count, double* out,
                                    int32_t outStride) noexcept;
    void runPhase (const Stage::Phase& phase, const double* at, int32_t step, int32_t count, double* out,
                   int32_t outStride) const noexcept
    {
        if (simdPath == SimdPath::avx2 && phase.dense)
            runPhaseStereoAvx2 (phase, at, step, count, out, outStride);
        else
            runPhaseStereo (phase, at, step, count, out, outStride);
    }
    static void runPhaseLane (const Stage::Phase& phase, const double* at, int32_t step, int32_t count, double* out,
                              int32_t outStride) noexcept;

    // `lane` 0 or 1 alone, or both (`lane` -1).
    void upSample (const juce::dsp::AudioBlock<float>& block, int32_t n, int32_t lane) noexcept;
    void downSample (const juce::dsp::AudioBlock<float>& block, int32_t n, int32_t lane) noexcept;

    static constexpr int32_t maxStages = 3;
    static constexpr int32_t padRingSize = 8;

    Stage stages[maxStages];
    std::vector<double> work[2]; // ping-pong buffers A and B, interleaved pairs
    double padRing[2][padRingSize] {};
    int32_t padIndex[2] {};
    juce::AudioBuffer<float> output;
    int32_t numChannels = 2;
    int32_t numStages = 1;
    int32_t factor = 2;
    int32_t maxBlock = 1;
    int32_t pad = 0;
    int32_t latency = 0;
    SimdPath simdPath = SimdPath::sse2; // chosen in prepare
};
