#pragma once

#include <cstddef>

// The high- and low-pass filters of the block path: the framework's topology-preserving
// state-variable filter (juce::dsp::StateVariableTPTFilter) with the same coefficients, the same
// single-precision arithmetic in the same order and the same snap of tiny states after each
// block, so its output is bit for bit the framework's. It runs both channels at once with its
// state in registers instead of calling out per sample and channel.
class TptFilter
{
public:
    enum class Type { lowpass, highpass };

    explicit TptFilter (Type filterType) noexcept;

    // Takes the rate and clears the state.
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;
    void setCutoffFrequency (float hz) noexcept;
    void setResonance (float newResonance) noexcept;

    // Filters one or two channels in place (right may be null).
    void process (float* left, float* right, size_t numSamples) noexcept;

    // first.process, then second.process on its output, in one pass: at each step the second
    // filter takes the sample the first one produced at the step before, so the two filters'
    // recursions run side by side in one register. Bit for bit the two calls one after the other.
    static void processCascade (TptFilter& first, TptFilter& second, float* left, float* right,
                                size_t numSamples) noexcept;

private:
    void update() noexcept;
    void snapState() noexcept;

    Type type;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = 0.70710678118654752f;
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1[2] {}, s2[2] {};
};
