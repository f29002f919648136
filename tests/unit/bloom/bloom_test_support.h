#pragma once

#include "engine/bloom/BloomEngine.h"

#include <cmath>
#include <vector>

// A Bloom engine driven the way the processor drives it, and the signals its tests use.
namespace BloomTest
{
struct Choice
{
    int mode = 1;        // 0 Off, 1 Air, 2 Body
    int engineKind = 1;  // 0 Iron, 1 Satin
    bool linearPhase = false;
};

struct Rig
{
    Rig (double rate, int maxBlock, int channels, int factorIndex)
    {
        engine.factor = factorIndex;
        engine.prepare ({ rate, (juce::uint32) maxBlock, (juce::uint32) channels });
    }

    void set (const Choice& c)
    {
        engine.mode = c.mode;
        engine.engineKind = c.engineKind;
        engine.linearPhase = c.linearPhase;
        engine.latency = c.linearPhase ? engine.linearPhaseLatency : engine.minPhaseLatency;
    }

    void setAmount (float a)
    {
        engine.amountTarget = a;
        engine.amount.setTargetValue (a);
    }

    // Processes `buffer` from `start` for `count` samples in blocks of `blockSize`.
    void run (juce::AudioBuffer<float>& buffer, int start, int count, int blockSize)
    {
        juce::dsp::AudioBlock<float> all (buffer);

        for (int i = start; i < start + count; i += blockSize)
        {
            const int n = std::min (blockSize, start + count - i);
            engine.process (all.getSubBlock ((size_t) i, (size_t) n));
        }
    }

    BloomEngine engine;
};

inline juce::AudioBuffer<float> sine (int channels, int samples, double hz, double rate, float level = 0.5f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + 0.3 * ch));
    return b;
}

// Phase delay in samples of `out` against `in` at `hz`, measured over [start, start + length)
// (a whole number of periods), taking the whole periods nearest to `expected`.
inline double phaseDelay (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int ch,
                          double hz, double rate, int start, int length, double expected)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    double inRe = 0, inIm = 0, outRe = 0, outIm = 0;

    for (int i = start; i < start + length; ++i)
    {
        inRe += in.getSample (ch, i) * std::cos (w * i);
        inIm -= in.getSample (ch, i) * std::sin (w * i);
        outRe += out.getSample (ch, i) * std::cos (w * i);
        outIm -= out.getSample (ch, i) * std::sin (w * i);
    }

    double phase = std::atan2 (inIm, inRe) - std::atan2 (outIm, outRe);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    phase = std::fmod (phase + 10.0 * twoPi, twoPi);
    const double period = rate / hz;
    const double delay = phase / w;
    return delay + period * std::round ((expected - delay) / period);
}

// Largest absolute step between consecutive samples of a channel in [start, end).
inline float largestStep (const juce::AudioBuffer<float>& b, int ch, int start, int end)
{
    float step = 0.0f;
    for (int i = std::max (start, 1); i < end; ++i)
        step = std::max (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return step;
}
} // namespace BloomTest
