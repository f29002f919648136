#pragma once

#include "engine/eq/BandShape.h"
#include "engine/eq/EqBiquadDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <cstdint>

// What the block path hands the equaliser each block.
struct EqBandInputs
{
    int32_t lfHigh = 0;       // 1 while "lfFreqHi" is on
    float lfGainDb = 0.0f;
    float mfFreqHz = 1000.0f; // already limited to 0.49 of the sample rate
    float mfGainDb = 0.0f;
    int32_t hfHigh = 0;       // 1 while "hfFreqHi" is on
    float hfGainDb = 0.0f;
};

// One second-order section for one channel: coefficients in use and of the last design (order
// b0, b1, b2, a1, a2) and the transposed direct form II state. A view for tests and diagnostics:
// the equaliser keeps the coefficients once for both channels.
struct EqSectionState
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
//
// Both channels run together through shared coefficients. A glide that has come within a hair of
// its target snaps to it and stops; a settled section whose response is exactly flat (b0 = 1,
// b1 = a1, b2 = a2) and whose states have died away is skipped until its next design.
class ThreeBandEq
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
    EqSectionState getSection (int section, int channel) const noexcept;
    // Sections that filtered the last block (skipped flat sections do not count).
    size_t getRunningCount() const noexcept { return runCount; }
    uint64_t getDesignCount() const noexcept { return designCount; }

private:
    double sampleRate = 44100.0;
    int32_t rateClass = 1;
    size_t numChannels = 2;
    EqBandInputs cachedInputs;
    float cachedFreqFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    float cachedGainFactor[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    bool designed = false;
    struct Section
    {
        double current[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
        double target[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
        double s1[2] {};
        double s2[2] {};
        bool targetSet = false;
        bool gliding = false;
    };

    // Snaps converged glides and lists the sections this block runs, in signal order.
    void planBlock() noexcept;
    template <bool glide>
    void run (float* left, float* right, size_t numSamples) noexcept;
    void runSettledChain (float* left, float* right, size_t numSamples) noexcept;

    Section sections[numSections];
    double smoothing = 0.0;
    size_t runList[numSections] {};
    size_t runCount = 0;
    bool runGlides = false;
    size_t activeSections[numSections] { 0, 1, 2, 5, 6, 7, 10, 11, 12, 3, 4, 8, 9, 13, 14 };
    size_t activeCount = 9;
    bool wasOn = false;
    uint64_t designCount = 0;
};
