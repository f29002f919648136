#pragma once

#include "engine/SimdPath.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Minimum-phase resampling by 2, 4 or 8 through cascaded half-band polyphase allpass stages: the
// framework's juce::dsp::Oversampling<float> with filterHalfBandPolyphaseIIR, maximum quality and
// integer latency, computed the same way sample for sample (same coefficients from the
// framework's designer, same float operations in the same order, the same state flushing and
// the same Thiran delay that makes the latency whole), so its output is bit for bit the
// framework's. What differs is only how: both channels and both allpass branches of a stage run
// together in one four-float vector, with no virtual call or buffer lookup per sample. On the
// AVX2 path each section's multiply and add fuse, which rounds once where the framework rounds
// twice; its output then differs from the framework's by far less than -120 dBFS.
//
// A block with fewer channels than were prepared is handled as the framework handles it too:
// the base-rate stage leaves the missing channels alone, the inner stages run over what their
// buffers hold.
class PolyphaseIirOversampler
{
public:
    // Designs the stages for `numChannels` (1 or 2) and 2^`factorLog2` times (1..3); allocates.
    PolyphaseIirOversampler (size_t numChannels, size_t factorLog2);
    ~PolyphaseIirOversampler();

    // Sizes every buffer for blocks of up to `maximumBlockSize` base-rate samples; allocates.
    void initProcessing (size_t maximumBlockSize);
    void reset() noexcept;

    // Up-samples the block's channels into the top-rate buffer and returns it (every prepared
    // channel, block samples x factor long).
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept;

    // Down-samples the top-rate buffer into the block's channels.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

    // The latency in base-rate samples, as the framework reports it (a whole number).
    float getLatencyInSamples() const noexcept { return latency; }
    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << numStages; }
    size_t getNumChannels() const noexcept { return numChannels; }

    static constexpr int maxStages = 3;
    static constexpr int maxSections = 8; // per branch

    // One direction of one 2x stage: the allpass coefficients of the direct branch (`direct`
    // of them) followed by those of the delayed branch, as the framework orders them.
    struct Branches
    {
        std::vector<float> coefficients;
        int direct = 0;
        int delayed = 0;
    };

    // Direction `up` or down of stage `index` (0 runs between the base rate and twice it), as
    // designed for this factor.
    const Branches& getBranches (int index, bool up) const noexcept { return up ? stages[index].up : stages[index].down; }

private:
    struct alignas (16) Lanes
    {
        float v[4];
    };

    struct Stage
    {
        Branches up, down;
        // Per section, lanes (direct left, direct right, delayed left, delayed right): the
        // coefficient and the state; sections the delayed branch lacks hold 0 in its lanes.
        Lanes upAlpha[maxSections] {}, upState[maxSections] {};
        Lanes downAlpha[maxSections] {}, downState[maxSections] {};
        Lanes downDelay {}; // lanes 2 and 3: the delayed branch's last output per channel
    };

    void prepareStage (Stage& stage, int index);

    template <SimdPath Path>
    void processUpOnPath (const juce::dsp::AudioBlock<const float>& block) noexcept;
    template <SimdPath Path>
    void processDownOnPath (juce::dsp::AudioBlock<float>& block) noexcept;

    // The loops' form, chosen in initProcessing (AVX2 + FMA where the processor has both).
    SimdPath simdPath = SimdPath::sse2;

    size_t numChannels = 2;
    int numStages = 1;
    size_t maxBlock = 0;
    Stage stages[maxStages];

    // Interleaved (left, right) buffers between stages: stage s < numStages - 1 writes
    // inner[s] on the way up and stage s + 1 writes it on the way down.
    std::vector<Lanes> inner[maxStages - 1];
    juce::AudioBuffer<float> top;

    // Whether every stage of a direction can run in one fused pass (the section counts match
    // those the fused passes are built for).
    bool fusedUp = false;
    bool fusedDown = false;

    // The Thiran allpass that pads the latency to whole samples.
    bool useThiran = false;
    float thiranAlpha = 0.0f;
    float thiranLastIn[2] {};
    float thiranLastOut[2] {};
    float latency = 0.0f;
};
