/*
 * Helpers for tests that measure what the processor's Bloom stage does to a signal. render builds
 * a fresh MeridanChannelProcessor, applies settings, prepares it, and feeds a sample generator in
 * blocks on both channels, keeping channel 0. The analysis helpers read the tail of that output.
 * powerSpectrum and bandPower feed thdDb, while tone and meanOf correlate or average directly over
 * the last samples.
 */
#pragma once

#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

// Rendering a signal through the whole processor and measuring what the Bloom stage did to it.
namespace BloomAnalysis
{
constexpr double pi = 3.14159265358979323846;
// Order 15 gives a 32768-point FFT; at 48 kHz each bin is about 1.46 Hz wide.
constexpr int fftOrder = 15;
constexpr int fftSize = 1 << fftOrder;

using Settings = std::vector<std::pair<const char*, float>>;

// Renders `length` samples of `source` (the same on both channels) through a processor with
// the given settings at `rate`; returns channel 0.
inline std::vector<float> render (const Settings& settings, const std::function<float (size_t)>& source,
                                  size_t length, double rate = 48000.0, int blockSize = 512)
{
    // A new processor for each call, so no filter state carries from one render to the next.
    MeridanChannelProcessor p;
    for (const auto& [id, value] : settings)
        ProcessorSettings::setPlain (p, id, value);
    p.setPlayConfigDetails (2, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    std::vector<float> out (length);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < length; start += (size_t) blockSize)
    {
        const auto n = (int) std::min<size_t> ((size_t) blockSize, length - start);
        // Shrinks the buffer to the block's n samples (only the last block can be shorter) without
        // reallocating, and without keeping old content.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            // The same sample goes to both channels; only channel 0 is read back.
            const auto x = source (start + (size_t) i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out[start + (size_t) i] = buffer.getSample (0, i);
    }
    return out;
}

inline std::function<float (size_t)> sine (double frequency, double amplitude, double rate = 48000.0)
{
    // Captures by value, so the generator outlives its arguments. Sample i has phase 2 pi f i /
    // rate, counted from sample 0.
    return [=] (size_t i) { return (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / rate)); };
}

// Power spectrum of the last fftSize samples (Blackman-Harris window, or none for signals that
// repeat exactly every fftSize samples).
inline std::vector<double> powerSpectrum (const std::vector<float>& signal, bool window)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    // The signal must hold at least fftSize samples; only its final fftSize samples are analysed.
    const auto start = signal.size() - fftSize;
    for (int i = 0; i < fftSize; ++i)
    {
        double w = 1.0;
        if (window)
        {
            const auto t = 2.0 * pi * i / fftSize;
            // The four-term Blackman-Harris window; with window false every sample keeps weight 1.
            w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        }
        data[(size_t) i] = (float) (w * signal[start + (size_t) i]);
    }
    // The frequency-only transform needs the 2 * fftSize buffer and leaves magnitudes in its first
    // half. Squaring them gives power for bins 0 to fftSize/2 - 1.
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<double> power ((size_t) fftSize / 2);
    for (size_t i = 0; i < power.size(); ++i)
        power[i] = (double) data[i] * (double) data[i];
    return power;
}

inline double bandPower (const std::vector<double>& power, double frequency, double rate, int halfWidth = 5)
{
    // The centre bin is round(f * fftSize / rate). For example, 1 kHz at 48 kHz gives 682.67,
    // which rounds to 683. The sum covers ±halfWidth bins, 11 by default, never the DC bin, and is
    // clamped at the top bin.
    const auto centre = (int) std::lround (frequency * fftSize / rate);
    double sum = 0.0;
    for (int b = std::max (1, centre - halfWidth); b <= std::min ((int) power.size() - 1, centre + halfWidth); ++b)
        sum += power[(size_t) b];
    return sum;
}

// Harmonics 2 to 10 against the fundamental, dB.
inline double thdDb (const std::vector<float>& out, double frequency, double rate = 48000.0)
{
    const auto power = powerSpectrum (out, true);
    double harmonics = 0.0;
    // Only harmonics at least 200 Hz below Nyquist count. For 3 kHz at 48 kHz, harmonics 2 to 7
    // count (21 kHz), and the 8th, at 24 kHz, is dropped.
    for (int h = 2; h <= 10; ++h)
        if (h * frequency < rate / 2 - 200.0)
            harmonics += bandPower (power, h * frequency, rate);
    // The 1e-30 keeps log10 finite when no harmonic power was found.
    return 10.0 * std::log10 (harmonics / bandPower (power, frequency, rate) + 1e-30);
}

// Amplitude and phase of `frequency` over the last `count` samples.
inline std::pair<double, double> tone (const std::vector<float>& out, double frequency, size_t count, double rate = 48000.0)
{
    // Correlates with cosine and sine over the last count samples. For A sin(w i + phi), s tends
    // to A count cos(phi) / 2 and c to A count sin(phi) / 2. The amplitude is therefore 2|(c, s)|
    // / count, and the phase atan2(c, s) is measured against sample 0, not against the window
    // start.
    double c = 0.0, s = 0.0;
    for (size_t i = out.size() - count; i < out.size(); ++i)
    {
        const auto phase = 2.0 * pi * frequency * (double) i / rate;
        c += out[i] * std::cos (phase);
        s += out[i] * std::sin (phase);
    }
    return { 2.0 * std::sqrt (c * c + s * s) / (double) count, std::atan2 (c, s) };
}

inline double meanOf (const std::vector<float>& out, size_t count)
{
    // The DC level of the output's last count samples.
    double sum = 0.0;
    for (size_t i = out.size() - count; i < out.size(); ++i)
        sum += out[i];
    return sum / (double) count;
}
} // namespace BloomAnalysis
