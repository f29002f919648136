#include "engine/bloom/BloomEngine.h"

#include <algorithm>

void BloomEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maxBlockSize = std::max<uint64_t> (1, spec.maximumBlockSize);
    numChannels = (int32_t) std::clamp<uint32_t> (spec.numChannels, 1, 2);
    amount.reset (sampleRate, 0.02);
    amount.setCurrentAndTargetValue (amountTarget);
    residual.assign ((size_t) maxBlockSize, 0.0f);
    prepared = true;
    reset();
}

void BloomEngine::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto n = (int32_t) block.getNumSamples();
    amount.skip (n);
    std::fill (residual.begin(), residual.begin() + std::min<size_t> ((size_t) n, residual.size()), 0.0f);
    residualCount = std::min<int32_t> (n, (int32_t) residual.size());
}

void BloomEngine::setOversamplingFactor (int32_t newFactor)
{
    factor = std::clamp (newFactor, 0, 3);
    minPhaseLatency = 0;
    linearPhaseLatency = 0;
    latency = linearPhase ? linearPhaseLatency : minPhaseLatency;
}

void BloomEngine::reset()
{
    residualCount = 0;
}
