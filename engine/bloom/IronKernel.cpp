#include "engine/bloom/BloomEngine.h"

void IronKernelState::prepare()
{
    for (auto& d : innerDelay22)
        d.prepare (22);

    for (auto& d : innerDelay8)
        d.prepare (8);
}

int32_t BloomEngine::ironVariant() const noexcept
{
    switch (factor)
    {
        case 1: return currentIron->mode == 1 ? 8 : 5;
        case 2: return 9;
        case 3: return 2;
        default: return 0;
    }
}

void BloomEngine::beginIronBlock (float)
{
    iron.drive = 1.0f;
    iron.mix = 0.0f;
    iron.outputScale = 1.0f;
}

void BloomEngine::processIronKernel (const juce::dsp::AudioBlock<float>& block)
{
    const int32_t variant = ironVariant();
    if (variant != 5 && variant != 8 && variant != 9)
        return;

    const auto channels = std::min<size_t> (block.getNumChannels(), 2);

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto& delay = variant == 9 ? currentIron->innerDelay8[ch] : currentIron->innerDelay22[ch];
        float* x = block.getChannelPointer (ch);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            x[i] = (float) delay.process ((double) x[i]);
    }
}

void BloomEngine::finishIronBlock (const juce::dsp::AudioBlock<float>&) {}

void BloomEngine::updateIronShelves() {}

void BloomEngine::designIronToneFilters() {}

void BloomEngine::updateIronCoefficients()
{
    for (auto& state : ironStates)
    {
        currentIron = &state;
        resetIronState();
    }

    currentIron = &ironStates[activeInstance];
}

void BloomEngine::resetIronFilters() {}

void BloomEngine::resetIronState()
{
    for (auto& d : currentIron->innerDelay22)
        d.clear();

    for (auto& d : currentIron->innerDelay8)
        d.clear();
}

void BloomEngine::clearIronFactorStates() {}
