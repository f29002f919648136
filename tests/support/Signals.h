#pragma once

// Test signals for the unit tests and the benchmarks: one channel as a vector of floats, and the
// same signal on every channel of a buffer.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Signals
{
using Signal = std::vector<float>;

inline constexpr double pi = 3.14159265358979323846;

inline Signal sine (int n, double hz, double rate, float amplitude)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
    return s;
}

// +amplitude for `halfPeriod` samples, then -amplitude for as many, starting high.
inline Signal square (int n, int halfPeriod, float amplitude)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = ((i / halfPeriod) % 2 == 0) ? amplitude : -amplitude;
    return s;
}

inline Signal dc (int n, float value)
{
    return Signal ((size_t) n, value);
}

inline Signal impulse (int n, float amplitude, int at = 0)
{
    Signal s ((size_t) n, 0.0f);
    if (at >= 0 && at < n)
        s[(size_t) at] = amplitude;
    return s;
}

// Uniform noise in -amplitude..amplitude; the same seed gives the same samples.
inline Signal noise (int n, juce::int64 seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    Signal s ((size_t) n);
    for (auto& v : s)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return s;
}

// `signal` copied onto every channel of a new buffer.
inline juce::AudioBuffer<float> onChannels (int channels, const Signal& signal)
{
    juce::AudioBuffer<float> b (channels, (int) signal.size());
    for (int ch = 0; ch < channels; ++ch)
        std::copy (signal.begin(), signal.end(), b.getWritePointer (ch));
    return b;
}

// Root mean square of samples from .. end.
inline double rms (const Signal& s, int from = 0)
{
    double sum = 0.0;
    for (size_t i = (size_t) from; i < s.size(); ++i)
        sum += (double) s[i] * s[i];
    return std::sqrt (sum / (double) (s.size() - (size_t) from));
}

// Root mean square of samples [from, to) (0 for none).
inline double rms (const Signal& s, int from, int to)
{
    double sum = 0.0;
    const int end = std::min (to, (int) s.size());
    for (int i = std::max (from, 0); i < end; ++i)
        sum += (double) s[(size_t) i] * s[(size_t) i];
    return end > from ? std::sqrt (sum / (end - from)) : 0.0;
}

// The quietest of the consecutive windows of `window` samples in [from, to) (root mean square).
// A range that holds fewer than two windows (or reaches outside the signal) measures nothing
// and is an error: it throws std::invalid_argument.
inline double quietestWindow (const Signal& s, int from, int to, int window)
{
    if (window < 1 || from < 0 || to > (int) s.size() || to - from < 2 * window)
        throw std::invalid_argument ("quietestWindow: the range holds fewer than two windows");

    double quietest = rms (s, from, from + window);
    for (int i = from + window; i + window <= to; i += window)
        quietest = std::min (quietest, rms (s, i, i + window));
    return quietest;
}
} // namespace Signals
