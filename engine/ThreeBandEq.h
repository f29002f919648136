#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

// What the block path hands the equaliser each block.
struct EqBandInputs
{
    int32_t lfHigh = 0;
    float lfGainDb = 0.0f;
    float mfFreqHz = 1000.0f;
    float mfGainDb = 0.0f;
    int32_t hfHigh = 0;
    float hfGainDb = 0.0f;
};

// Three-band console equaliser (placeholder: passes audio through until the table-driven
// design lands).
class ThreeBandEq
{
public:
    void prepare (double sampleRate, int32_t rateClass, int32_t channels);
    void updateBands (const EqBandInputs& inputs);
    void reset();
    void process (bool eqOn, const juce::dsp::AudioBlock<float>& block);

    float freqFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    float gainFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
};
