#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

// The oversampled Bloom saturation stage. This build carries its interface only: the engine
// passes audio through, reports no latency at any factor and adds nothing to the signal.
class BloomEngine
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::AudioBlock<float>& block);
    void setOversamplingFactor (int32_t newFactor);
    void reset();

    bool isPrepared() const noexcept { return prepared; }

    double sampleRate = 44100.0;
    int32_t latency = 0;
    int32_t mode = 0;
    float amountTarget = 0.3f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.3f };
    bool linearPhase = false;
    int32_t minPhaseLatency = 0;
    int32_t linearPhaseLatency = 0;
    int32_t engineKind = 0;
    int32_t factor = 1;
    int32_t numChannels = 2;
    uint64_t maxBlockSize = 512;
    std::vector<float> residual;
    int32_t residualCount = 0;

private:
    bool prepared = false;
};
