// The Bloom engine's Iron operations: they run the Iron kernel (IronKernel) on the state that
// currentIron points at, with the engine's constants and rates.

#include "engine/bloom/BloomEngine.h"

#include <algorithm>

int32_t BloomEngine::ironVariant() const noexcept
{
    return IronKernel::variant (factor, currentIron->mode);
}

void BloomEngine::beginIronBlock (float amountValue)
{
    iron.beginBlock (amountValue);
}

void BloomEngine::beginIronPart (int32_t baseSamples)
{
    if (gliding)
        iron.beginGlide (glideFrom, glideAmounts.data(), baseSamples, 1 << factor, glideDrive.data(), glideMix.data(),
                         glideScale.data());
    else
        beginIronBlock (blockAmount);
}

void BloomEngine::processIronKernel (const juce::dsp::AudioBlock<float>& block)
{
    const auto c = (int32_t) std::min<size_t> (block.getNumChannels(), 2);
    float* channels[2] = { block.getChannelPointer (0), c > 1 ? block.getChannelPointer (1) : nullptr };
    iron.process (*currentIron, ironVariant(), channels, c, (int32_t) block.getNumSamples());
}

void BloomEngine::finishIronBlock (const juce::dsp::AudioBlock<float>& block)
{
    const auto c = (int32_t) std::min<size_t> (block.getNumChannels(), 2);
    float* channels[2] = { block.getChannelPointer (0), c > 1 ? block.getChannelPointer (1) : nullptr };
    iron.finish (*currentIron, channels, c, (int32_t) block.getNumSamples());
}

void BloomEngine::updateIronShelves()
{
    iron.setConstants (engineConstants.data());
    iron.updateShelves (*currentIron, oversampledRate);
}

void BloomEngine::designIronToneFilters()
{
    iron.setConstants (engineConstants.data());

    for (auto& state : ironStates)
        iron.designToneFilters (state, sampleRate);

    iron.dcCoefficient = dcCoefficient;
}

void BloomEngine::updateIronCoefficients()
{
    iron.setConstants (engineConstants.data());
    iron.updateCoefficients (oversampledRate);
    iron.dcTrackerCoefficient = dcTrackerCoefficient;

    for (auto& state : ironStates)
    {
        currentIron = &state;
        resetIronState();
    }

    currentIron = &ironStates[activeInstance];
}

void BloomEngine::resetIronFilters()
{
    IronKernel::resetFilters (*currentIron);
}

void BloomEngine::resetIronState()
{
    IronKernel::resetState (*currentIron);
}

void BloomEngine::clearIronFactorStates()
{
    // A factor change restarts every filter of the active state: emphasis and tone shelves,
    // feedback, trackers and the DC blocker alike.
    IronKernel::resetFilters (*currentIron);
}
