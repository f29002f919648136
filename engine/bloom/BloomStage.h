#pragma once

#include "engine/SimdPath.h"
#include "engine/ConstantTables.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

// The Satin kernel of the Bloom engine: a level-aware tone and harmonic stage that runs at the
// engine's oversampled rate. The signal keeps a filtered dry path (voicing Air or Body) and
// gains two generated parts: an even-order part (the product of two low-passed copies of the
// input, DC-blocked) and an odd-order part (a cubic product normalised by a peak envelope).
// The amount moves gains and filter settings along polynomial curves of the 57 constants.
//
// The stage records, per processed sample, the channel mean of what the two generated parts
// added; the engine averages that record down to the base rate for its residual.
class BloomStage
{
public:
    // Kernel numbers as the engine names them.
    static constexpr int32_t air = 1;
    static constexpr int32_t body = 2;

    // One transposed direct form II section: y = b0 x + s1; s1 = b1 x - a1 y + s2;
    // s2 = b2 x - a2 y. A new section passes the signal unchanged.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        void setCoefficientsFrom (const Biquad& prototype) noexcept
        {
            b0 = prototype.b0;
            b1 = prototype.b1;
            b2 = prototype.b2;
            a1 = prototype.a1;
            a2 = prototype.a2;
        }

        bool hasSameCoefficients (const Biquad& other) const noexcept
        {
            return b0 == other.b0 && b1 == other.b1 && b2 == other.b2 && a1 == other.a1 && a2 == other.a2;
        }
    };

    // Indices of the six sections in `prototypes` and in each channel's `filters`.
    enum Section
    {
        inputHighPass = 0,   // A
        airHighShelf,        // B
        firstLowPass,        // C: Air's shelf-path low-pass or Body's first low-pass
        secondLowPass,       // D: Body only
        evenLowPass,         // E
        oddLowPass,          // F: Butterworth
        numSections
    };

    struct ChannelState
    {
        std::array<Biquad, numSections> filters {};
        double meanSquare = 0.0;
        double evenLow = 0.0;
        double oddLow = 0.0;
        double peak = 0.0;
        double lastProduct = 0.0;
        double evenHigh = 0.0;
        double weight = 1.0;
        int32_t countdown = 0;
    };

    // Sets the stage's rate and forces a full redesign at the next updateCoefficients.
    void prepare (double newSampleRate);

    // Clears the running state of both channels; coefficients stay.
    void reset();

    // Recomputes what the kernel (air or body) and the amount (clamped to 0..1) need. With
    // `glide`, an amount move within the same kernel is not taken at once: the next process
    // call moves every amount-dependent gain and coefficient in equal steps from the values in
    // use to the new ones, arriving at its last sample.
    void updateCoefficients (int32_t kernel, float amountValue, bool glide = false);

    // Processes channels 0 and 1 of the block in place and writes `record`.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Even-path and odd-path settings from the constants at the seven given indices: even
    // one-pole cutoff, even low-pass cutoff and Q, odd one-pole cutoff, odd Butterworth
    // cutoff, normalisation exponent and floor.
    void designHarmonicFilters (int evenFollowIndex, int evenCutoffIndex, int evenQIndex,
                                int oddFollowIndex, int oddCutoffIndex, int exponentIndex, int floorIndex);

    // Filter designs at a rate; each returns a section with zero state.
    static Biquad makeHighPass (double rate, double cutoff, double q) noexcept;
    static Biquad makeLowPass (double rate, double cutoff, double q) noexcept;
    static Biquad makeButterworthLowPass (double rate, double cutoff) noexcept;
    static Biquad makeHighShelf (double rate, double cutoff, double q, double gainFactor) noexcept;
    static double onePoleCoefficient (double rate, double cutoff) noexcept;

    // A cutoff limited to 1 Hz .. 0.49 of the rate.
    static double clampCutoff (double rate, double cutoff) noexcept;

    std::array<double, numStageConstants> constants {};
    double sampleRate = 96000.0;
    int32_t lastKernel = -1;
    double lastAmount = -1.0;
    double rmsCoefficient = 0.0;
    double peakDecay = 0.0;
    double dcLeak = 0.0;
    double evenFollow = 0.0;
    double oddFollow = 0.0;
    double oddExponent = 1.0;
    double oddFloor = 0.0001;
    double dryGain = 1.0;
    double airShelfWeight = 0.0;
    double bodyLowWeight1 = 0.0;
    double bodyLowWeight2 = 0.0;
    double evenGain = 0.0;
    double oddGain = 0.0;
    std::array<Biquad, numSections> prototypes {};
    std::array<ChannelState, 2> channels {};
    std::vector<float> record;
    int32_t recordCount = 0;

    // The amount-dependent values a glide starts from (those in use before the last
    // updateCoefficients), and whether the next process call glides.
    struct GlideStart
    {
        double dryGain = 1.0, airShelfWeight = 0.0, bodyLowWeight1 = 0.0, bodyLowWeight2 = 0.0;
        double evenGain = 0.0, oddGain = 0.0;
        Biquad inputHighPass, airHighShelf;
    };
    GlideStart glideStart;
    bool glidePending = false;

    // The form of the vector loops in use, chosen in prepare (AVX2 + FMA where the processor
    // has both).
    SimdPath simdPath = SimdPath::sse2;

private:
    template <SimdPath Path>
    void processOnPath (float* left, float* right, int numSamples, float inverseChannels, bool isAir, bool plainNumerators,
                        bool glide) noexcept;
    template <bool isAir, bool stereo, bool plainNumerators, SimdPath Path, bool glide = false>
    void processChannels (float* left, float* right, int numSamples, float inverseChannels) noexcept;
};
