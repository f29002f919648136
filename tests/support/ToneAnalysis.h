#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// Measurements of steady tones: amplitudes at exact frequencies through a Blackman-Harris
// window (sidelobes below -92 dB), harmonic distortion, mean, and the strongest spectral line
// apart from a tone. Shared by the unit tests and the tuning tools.
namespace ToneAnalysis
{
inline double blackmanHarris (int i, int length) noexcept
{
    const double t = 2.0 * juce::MathConstants<double>::pi * (double) i / (double) (length - 1);
    return 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
}

// Peak amplitude of the component at `frequency` in samples [start, start + length).
inline double amplitudeAt (const float* samples, int start, int length, double frequency, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> phasor (1.0, 0.0);
    std::complex<double> sum (0.0, 0.0);
    double windowSum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double win = blackmanHarris (i, length);
        sum += phasor * (win * (double) samples[start + i]);
        windowSum += win;
        phasor *= step;

        if ((i & 1023) == 1023)
            phasor /= std::abs (phasor);
    }

    return 2.0 * std::abs (sum) / windowSum;
}

struct Harmonics
{
    double fundamental = 0.0;   // peak amplitude
    double distortion = 0.0;    // root sum square of harmonics 2..10 (those below 0.45 fs)

    double thdDb() const { return 20.0 * std::log10 (std::max (distortion, 1e-300) / std::max (fundamental, 1e-300)); }
};

inline Harmonics measureHarmonics (const float* samples, int start, int length, double frequency, double sampleRate)
{
    Harmonics h;
    h.fundamental = amplitudeAt (samples, start, length, frequency, sampleRate);
    double power = 0.0;

    for (int k = 2; k <= 10; ++k)
        if (k * frequency < 0.45 * sampleRate)
            power += std::pow (amplitudeAt (samples, start, length, k * frequency, sampleRate), 2.0);

    h.distortion = std::sqrt (power);
    return h;
}

inline double mean (const float* samples, int start, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) samples[start + i];
    return sum / (double) length;
}

// The strongest line between lowHz and highHz, at least `guardBins` bins away from the tone,
// relative to the tone, in dB: a Blackman-Harris windowed FFT of 2^order samples from `start`.
inline double strongestOtherLineDb (const float* samples, int start, int order, double toneHz, double sampleRate,
                                    double lowHz = 20.0, double highHz = 20000.0, int guardBins = 8)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);

    for (int i = 0; i < size; ++i)
        data[(size_t) i] = (float) (blackmanHarris (i, size) * (double) samples[start + i]);

    fft.performFrequencyOnlyForwardTransform (data.data());

    const double binHz = sampleRate / (double) size;
    const int toneBin = (int) std::lround (toneHz / binHz);
    double tone = 0.0;

    for (int b = std::max (0, toneBin - 2); b <= std::min (size / 2, toneBin + 2); ++b)
        tone = std::max (tone, (double) data[(size_t) b]);

    double other = 0.0;
    for (int b = (int) std::ceil (lowHz / binHz); b <= std::min (size / 2, (int) (highHz / binHz)); ++b)
        if (std::abs (b - toneBin) > guardBins)
            other = std::max (other, (double) data[(size_t) b]);

    return 20.0 * std::log10 (std::max (other, 1e-300) / std::max (tone, 1e-300));
}

inline double peakAbs (const float* samples, int start, int length)
{
    double peak = 0.0;
    for (int i = 0; i < length; ++i)
        peak = std::max (peak, (double) std::abs (samples[start + i]));
    return peak;
}

inline bool allFinite (const float* samples, int length)
{
    for (int i = 0; i < length; ++i)
        if (! std::isfinite (samples[i]))
            return false;
    return true;
}
} // namespace ToneAnalysis
