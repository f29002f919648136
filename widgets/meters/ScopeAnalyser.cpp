#include "widgets/meters/ScopeAnalyser.h"

#include <algorithm>
#include <cmath>
#include <limits>

ScopeAnalyser::ScopeAnalyser()
{
    std::fill (std::begin (spectrumDb), std::end (spectrumDb), -100.0f);
}

void ScopeAnalyser::update (const std::array<std::atomic<float>, MeterState::ringSize>& ring,
                            const std::atomic<int32_t>& index, const juce::dsp::FFT& fft,
                            const juce::dsp::WindowingFunction<float>& window) noexcept
{
    const int32_t i0 = index.load (std::memory_order_relaxed);
    bool silent = true;

    for (int i = 0; i < fftSize; ++i)
    {
        const float v = ring[(size_t) ((i0 + i - fftSize) & MeterState::ringMask)].load (std::memory_order_relaxed);
        fftData[i] = std::isfinite (v) ? v : 0.0f;
        silent = silent && fftData[i] == 0.0f;
    }

    // Silence transforms to zeros, whose level is the floor in every bin: the same values without
    // the transform, and nothing at all once the spectrum rests on the floor.
    if (silent)
    {
        if (! restingOnFloor)
        {
            restingOnFloor = true;
            for (auto& db : spectrumDb)
            {
                const float next = 0.6f * db + 0.4f * -100.0f;
                restingOnFloor = restingOnFloor && next == db;
                db = next;
            }
        }
        return;
    }

    restingOnFloor = false;

    window.multiplyWithWindowingTable (fftData, (size_t) fftSize);
    std::fill (fftData + fftSize, fftData + 2 * fftSize, 0.0f);
    // Only bins 0..1023 are read: the magnitudes of the mirrored upper half are not computed.
    fft.performFrequencyOnlyForwardTransform (fftData, true);

    for (int k = 0; k < numBins; ++k)
    {
        // Huge finite samples can still sum past the float range: the magnitude is held at the
        // largest float, so no bin leaves the finite range.
        const float v = std::min (fftData[k] / 1024.0f + 1.0e-9f, std::numeric_limits<float>::max());
        const float d = v > 0.0f ? std::max (20.0f * std::log10 (v), -100.0f) : -100.0f;
        spectrumDb[k] = 0.6f * spectrumDb[k] + 0.4f * d;
    }
}
