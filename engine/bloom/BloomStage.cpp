#include "engine/bloom/BloomStage.h"

#include <algorithm>

void BloomStage::prepare (double rate)
{
    sampleRate = rate;
    reset();
}

void BloomStage::reset() {}

void BloomStage::updateCoefficients (int32_t, float) {}

void BloomStage::process (const juce::dsp::AudioBlock<float>& block)
{
    recordCount = (int32_t) std::min (record.size(), block.getNumSamples());
    std::fill (record.begin(), record.begin() + recordCount, 0.0f);
}
