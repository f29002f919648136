#include "engine/eq/ThreeBandEq.h"

#include <cmath>

void ThreeBandEq::prepare (double rate, int32_t newRateClass, int32_t channels)
{
    sampleRate = rate;
    rateClass = newRateClass < 0 ? 0 : (newRateClass > 5 ? 5 : newRateClass);
    numChannels = channels < 1 ? 1 : (channels > 2 ? 2 : (size_t) channels);

    // The 48 kHz class runs three sections per band, every other class five.
    const size_t perBand = rateClass == 1 ? 3 : 5;
    activeCount = 0;
    for (size_t band = 0; band < 3; ++band)
        for (size_t i = 0; i < perBand; ++i)
            activeSections[activeCount++] = 5 * band + i;

    for (int i = 0; i < 4; ++i)
    {
        freqFactor[i] = 1.0f;
        gainFactor[i] = 1.0f;
    }

    const double smoothing = std::exp (-1.0 / ((sampleRate > 1.0 ? sampleRate : 1.0) * 0.005));
    for (auto& section : sections)
        for (auto& state : section)
        {
            state.smoothing = smoothing;
            state.targetSet = false;
        }

    designed = false;
    reset();
    wasOn = false;
}

void ThreeBandEq::setBandSections (int32_t band, const BandShape& shape, const int32_t sectionTypes[5], float ff,
                                   float gf)
{
    float hi = (float) (sampleRate * 0.49);
    if (sampleRate <= 48000.0 && hi > 20900.0f)
        hi = 20900.0f;
    const float lo = hi < 20.0f ? hi : 20.0f;

    for (int i = 0; i < 5; ++i)
    {
        float f = ff * shape.frequencyHz[i];
        f = f < lo ? lo : (f > hi ? hi : f);
        const double g = (double) (gf * shape.gainDb[i]);

        const auto k = designBiquad ((SectionType) sectionTypes[i], f, shape.q[i], g, sampleRate);
        const double coefficients[5] { k.b0, k.b1, k.b2, k.a1, k.a2 };

        for (auto& state : sections[5 * band + i])
        {
            for (int c = 0; c < 5; ++c)
                state.target[c] = coefficients[c];

            // The first design after construction or preparation takes effect at once.
            if (! state.targetSet)
            {
                for (int c = 0; c < 5; ++c)
                    state.current[c] = coefficients[c];
                state.targetSet = true;
            }
        }
    }
}

void ThreeBandEq::updateBands (const EqBandInputs& inputs)
{
    if (designed && inputs.lfHigh == cachedInputs.lfHigh && inputs.hfHigh == cachedInputs.hfHigh
        && inputs.lfGainDb == cachedInputs.lfGainDb && inputs.mfFreqHz == cachedInputs.mfFreqHz
        && inputs.mfGainDb == cachedInputs.mfGainDb && inputs.hfGainDb == cachedInputs.hfGainDb)
    {
        bool factorsEqual = true;
        for (int i = 0; i < 4; ++i)
            factorsEqual = factorsEqual && freqFactor[i] == cachedFreqFactor[i] && gainFactor[i] == cachedGainFactor[i];

        if (factorsEqual)
            return;
    }

    cachedInputs = inputs;
    for (int i = 0; i < 4; ++i)
    {
        cachedFreqFactor[i] = freqFactor[i];
        cachedGainFactor[i] = gainFactor[i];
    }
    designed = true;
    ++designCount;

    setBandSections (0, lookupBandShape (lowBandView (rateClass, inputs.lfHigh != 0 ? 1 : 0), inputs.lfGainDb),
                     lfSectionTypes, freqFactor[0], gainFactor[0]);
    setBandSections (1, lookupMidBandShape (inputs.mfFreqHz, inputs.mfGainDb, rateClass), mfSectionTypes,
                     freqFactor[1], gainFactor[1]);
    setBandSections (2, lookupBandShape (highBandView (rateClass, inputs.hfHigh != 0 ? 1 : 0), inputs.hfGainDb),
                     hfSectionTypes, freqFactor[3], gainFactor[3]);
}

void ThreeBandEq::reset()
{
    for (auto& section : sections)
        for (auto& state : section)
        {
            state.s1 = 0.0;
            state.s2 = 0.0;
            for (int c = 0; c < 5; ++c)
                state.current[c] = state.target[c];
        }
}

void ThreeBandEq::process (bool eqOn, const juce::dsp::AudioBlock<float>& block)
{
    if (eqOn && ! wasOn)
        reset();

    wasOn = eqOn;

    if (! eqOn)
        return;

    const size_t channels = juce::jmin (numChannels, block.getNumChannels());
    const size_t numSamples = block.getNumSamples();

    for (size_t ch = 0; ch < channels; ++ch)
    {
        float* samples = block.getChannelPointer (ch);

        for (size_t n = 0; n < numSamples; ++n)
        {
            float x = samples[n];

            for (size_t a = 0; a < activeCount; ++a)
            {
                auto& st = sections[activeSections[a]][ch];
                const double m = st.smoothing;
                const double rest = 1.0 - m;
                double* k = st.current;

                for (int c = 0; c < 5; ++c)
                    k[c] = rest * st.target[c] + m * k[c];

                const double in = x;
                const double y = k[0] * in + st.s1;
                st.s1 = k[1] * in - k[3] * y + st.s2;
                st.s2 = k[2] * in - k[4] * y;
                x = (float) y;
            }

            samples[n] = x;
        }
    }
}
