#pragma once

// The Satin kernel of the Bloom engine, one per engine instance, run at the kernel rate.
//
// This is the identity stand-in: it passes audio unchanged and records that it added nothing.
// A real Satin kernel replaces this file and BloomStage.cpp and must provide:
//   - `constants` (57 doubles with data(); the engine fills them with loadStageConstants in its
//     prepare, before calling prepare (rate));
//   - `record` / `recordCount`: what the generated parts added, one float per processed sample
//     (channel average). The engine sizes `record` to max(1, 8 x its maximum block) zeros in its
//     prepare, and averages 2^factor entries per base-rate sample for its residual;
//   - prepare (rate): called by the engine's prepare at the base rate and by every factor change
//     at the oversampled rate; it also resets the running state;
//   - reset(): clears the running state (filters, followers), keeping coefficients;
//   - updateCoefficients (kernel, amount): kernel 1 (Air) or 2 (Body), amount the block's ramped
//     value; called before every use of the stage;
//   - process (block): channels 0 and 1 in place at the stage's rate, filling `record`.
// The engine's latency accounting assumes the kernel itself adds no delay.

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

class BloomStage
{
public:
    void prepare (double rate);
    void reset();
    void updateCoefficients (int32_t kernel, float amountValue);
    void process (const juce::dsp::AudioBlock<float>& block);

    std::array<double, 57> constants {};
    double sampleRate = 96000.0;
    std::vector<float> record;
    int32_t recordCount = 0;
};
