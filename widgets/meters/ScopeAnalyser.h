#pragma once

#include "engine/MeterState.h"

#include <juce_dsp/juce_dsp.h>

// The smoothed magnitude spectrum of one MeterState ring: the latest 2048 samples (oldest first,
// from one load of the write index) through a normalised Hann window and a 2048-point transform,
// magnitude / 1024 in dB (floor -100), each update moving 40 % of the way to the new value.
// Samples that are not finite count as 0. No allocation after construction; message thread.
class ScopeAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder; // 2048
    static constexpr int numBins = fftSize / 2;   // 1024

    ScopeAnalyser();

    void update (const std::array<std::atomic<float>, MeterState::ringSize>& ring, const std::atomic<int32_t>& index,
                 const juce::dsp::FFT& fft, const juce::dsp::WindowingFunction<float>& window) noexcept;

    const float* getSpectrumDb() const noexcept { return spectrumDb; }

private:
    float fftData[2 * fftSize] {};
    float spectrumDb[numBins];
    bool restingOnFloor = false;
};
