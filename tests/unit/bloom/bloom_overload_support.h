/*
 * Builds the cases, inputs and measurements that the Bloom overload and hot-signal tests share.
 * makeSetup and everySetup turn a kernel choice and a factor into a named Setup, and offAt gives
 * the Off setup at the same factor and phase to compare against. tone, burst, held and withSamples
 * build input signals, and renderStereo or render run them through a fresh Rig at a fixed amount.
 * peakOf, countBeyond and furthestApart then measure the rendered outputs over sample ranges.
 */
#pragma once

#include "tests/support/Signals.h"
#include "tests/unit/bloom/bloom_test_support.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Overloads in a tone through the Bloom engine alone: every kernel, factor and phase, the same
// mono signal on both channels, processed in blocks as the processor hands them over.
namespace BloomOverload
{
struct Setup
{
    // Label for failure messages, e.g. "Satin Body 4x linear".
    std::string name;
    BloomTest::Choice choice;
    int factor = 0;
};

inline const char* kernelName (const BloomTest::Choice& c)
{
    // Mode 0 is Off whatever the engine kind. Otherwise engine kind 0 is Iron and any other kind
    // is Satin, while mode 1 is Air and any other mode is Body.
    if (c.mode == 0)
        return "Off";
    if (c.engineKind == 0)
        return c.mode == 1 ? "Iron Air" : "Iron Body";
    return c.mode == 1 ? "Satin Air" : "Satin Body";
}

inline Setup makeSetup (BloomTest::Choice choice, int factor)
{
    const std::string phase = choice.linearPhase ? " linear" : " minimum";
    // E.g. mode 2, engine kind 1, linear phase at factor 2 gives "Satin Body 4x linear".
    return { std::string (kernelName (choice)) + " " + std::to_string (1 << factor) + "x" + phase, choice, factor };
}

// Iron and Satin, Air and Body, at every factor in both phases.
inline std::vector<Setup> everySetup()
{
    // 2 engine kinds x 2 modes x 4 factors x 2 phases gives 32 setups, and Off is not among them.
    std::vector<Setup> list;
    for (int engineKind : { 0, 1 })
        for (int mode : { 1, 2 })
            for (int factor = 0; factor < 4; ++factor)
                for (bool linear : { false, true })
                    list.push_back (makeSetup ({ mode, engineKind, linear }, factor));
    return list;
}

inline Setup offAt (const Setup& s)
{
    // Only the mode changes, to Off; engine kind, phase and factor stay as in s.
    return makeSetup ({ 0, s.choice.engineKind, s.choice.linearPhase }, s.factor);
}

inline std::vector<float> tone (int length, double rate, float level = 0.5f, double hz = 220.0)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    return x;
}

// An unstable stage upstream: 150 finite samples growing from 0.3 to 4e36, alternating in sign.
inline std::vector<float> burst()
{
    std::vector<float> b (150);
    // Geometric growth by a constant ratio: sample 0 is 0.3 and sample 149 is 4e36, still finite
    // as a float. Even indices are positive and odd ones negative.
    for (int i = 0; i < 150; ++i)
        b[(size_t) i] = (i % 2 == 0 ? 1.0f : -1.0f) * (float) (0.3 * std::pow (4.0e36 / 0.3, i / 149.0));
    return b;
}

// A held overload: 10 ms of 1e30 at 48 kHz.
inline std::vector<float> held()
{
    // 480 samples are 10 ms only at 48 kHz, the rate the callers render at.
    return std::vector<float> (480, 1.0e30f);
}

inline std::vector<float> withSamples (std::vector<float> x, int at, const std::vector<float>& samples)
{
    // There is no bounds check, so at plus samples.size() must not pass x.size(). x is taken by
    // value, so the caller's vector stays unchanged.
    std::copy (samples.begin(), samples.end(), x.begin() + at);
    return x;
}

struct Render
{
    std::vector<float> out; // channel 0
    int latency = 0;
};

struct StereoRender
{
    std::vector<float> out[2];
    int latency = 0;
};

inline StereoRender renderStereo (const Setup& s, const std::vector<float>& left, const std::vector<float>& right, double rate,
                                  float amount = 0.3f, int blockSize = 512)
{
    // A fresh Rig is built for each call, so no engine state carries from one render into the
    // next.
    BloomTest::Rig rig (rate, blockSize, 2, s.factor);
    rig.set (s.choice);
    // Both the target and the smoothed current value are set, so the amount holds its value from
    // the first sample instead of ramping to it.
    rig.engine.amountTarget = amount;
    rig.engine.amount.setCurrentAndTargetValue (amount);

    // The buffer takes its length from left, so right must be at least as long.
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    std::copy (left.begin(), left.end(), buffer.getWritePointer (0));
    std::copy (right.begin(), right.end(), buffer.getWritePointer (1));

    rig.run (buffer, 0, buffer.getNumSamples(), blockSize);

    StereoRender r;
    for (int ch = 0; ch < 2; ++ch)
        r.out[ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    // Read after processing, for the setup that was rendered.
    r.latency = rig.engine.latency;
    return r;
}

inline Render render (const Setup& s, const std::vector<float>& input, double rate, float amount = 0.3f, int blockSize = 512)
{
    // The same mono input goes to both channels, and only the left output is kept.
    auto stereo = renderStereo (s, input, input, rate, amount, blockSize);
    return { std::move (stereo.out[0]), stereo.latency };
}

inline float peakOf (const std::vector<float>& x, int from = 0, int to = -1)
{
    float p = 0.0f;
    // A negative to means the end of x; to is capped at the size and from at zero, and an empty
    // range gives 0. A NaN sample never replaces p, because std::max keeps its first argument when
    // the comparison is false.
    const int end = to < 0 ? (int) x.size() : std::min (to, (int) x.size());
    for (int i = std::max (from, 0); i < end; ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

// How many samples of [from, to) lie beyond `level`.
inline int countBeyond (const std::vector<float>& x, float level, int from = 0, int to = -1)
{
    int count = 0;
    const int end = to < 0 ? (int) x.size() : std::min (to, (int) x.size());
    for (int i = std::max (from, 0); i < end; ++i)
        count += std::abs (x[(size_t) i]) > level ? 1 : 0;
    return count;
}

// The largest |a - b| over [from, to).
inline double furthestApart (const std::vector<float>& a, const std::vector<float>& b, int from, int to)
{
    double d = 0.0;
    // The range is bounded by a's length only, so b must be at least as long. Each difference is
    // taken in float and then widened to double.
    for (int i = std::max (from, 0); i < std::min (to, (int) a.size()); ++i)
        d = std::max (d, (double) std::abs (a[(size_t) i] - b[(size_t) i]));
    return d;
}
} // namespace BloomOverload
