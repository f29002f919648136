#pragma once

// The equaliser as first written: every active section glides its coefficients and filters every
// sample, one channel after the other. Kept as the reference the optimised equaliser is proven
// against (same arithmetic, no shortcuts).

#include "engine/eq/ThreeBandEq.h"

#include <cmath>

// One second-order section for one channel: coefficients in use and of the last design (order
// b0, b1, b2, a1, a2), the transposed direct form II state and the per-sample glide.
struct ReferenceEqSectionState
{
    double current[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
    double target[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
    double s1 = 0.0;
    double s2 = 0.0;
    double smoothing = 0.0;
    bool targetSet = false;
};

// Three-band console equaliser: LF shelf, MF peak and HF shelf, each a chain of second-order
// sections read from the band-shape tables of the sample-rate class and scaled by the channel's
// tolerance factors. Bands are redesigned only when an input or a factor changed; every
// coefficient then glides to its new value with a 5 ms one-pole, per sample.
class ReferenceThreeBandEq
{
public:
    static constexpr int numSections = 15; // LF 0-4, MF 5-9, HF 10-14

    void prepare (double sampleRate, int32_t rateClass, int32_t channels);

    // band 0 LF, 1 MF, 2 HF; sets the targets of the band's five sections on both channels.
    void setBandSections (int32_t band, const BandShape& shape, const int32_t sectionTypes[5], float freqFactor,
                          float gainFactor);

    // Call after storing the tolerance factors; designs only when something differs from the last design.
    void updateBands (const EqBandInputs& inputs);

    void reset();

    // Processes the block in place while eqOn; leaves it (and the filter states) untouched otherwise.
    void process (bool eqOn, const juce::dsp::AudioBlock<float>& block);

    // Tolerance factors by band slot (0 LF, 1 MF, 2 spare, 3 HF), set by the block path.
    float freqFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    float gainFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };

    // Read-only views for tests and diagnostics.
    size_t getActiveCount() const noexcept { return activeCount; }
    size_t getActiveSection (size_t index) const noexcept { return activeSections[index]; }
    const ReferenceEqSectionState& getSection (int section, int channel) const noexcept { return sections[section][channel]; }
    uint64_t getDesignCount() const noexcept { return designCount; }

private:
    double sampleRate = 44100.0;
    int32_t rateClass = 1;
    size_t numChannels = 2;
    EqBandInputs cachedInputs;
    float cachedFreqFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    float cachedGainFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    bool designed = false;
    ReferenceEqSectionState sections[numSections][2];
    size_t activeSections[numSections] { 0, 1, 2, 5, 6, 7, 10, 11, 12, 3, 4, 8, 9, 13, 14 };
    size_t activeCount = 9;
    bool wasOn = false;
    uint64_t designCount = 0;
};

inline void ReferenceThreeBandEq::prepare (double rate, int32_t newRateClass, int32_t channels)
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

inline void ReferenceThreeBandEq::setBandSections (int32_t band, const BandShape& shape, const int32_t sectionTypes[5], float ff,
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

inline void ReferenceThreeBandEq::updateBands (const EqBandInputs& inputs)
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

inline void ReferenceThreeBandEq::reset()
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

inline void ReferenceThreeBandEq::process (bool eqOn, const juce::dsp::AudioBlock<float>& block)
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
