#pragma once

// Bloom's overload guard through the whole processor, as a user meets it: trims at 0 dB and the
// equaliser off, so the input is Bloom's input; the amount at its strongest; every kernel
// (Iron and Satin, Air and Body) at every factor and, above 1x, in both phases.
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tests/unit/bloom/bloom_overload_support.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace BloomGuard
{
using Signals::Signal;

struct Setup
{
    std::string name;
    float mode = 1, engine = 0;
    int factor = 0;
    bool linear = false;
};

inline std::vector<Setup> everySetup()
{
    const struct
    {
        const char* name;
        float mode, engine;
    } kernels[] { { "Iron Air", 1, 0 }, { "Iron Body", 2, 0 }, { "Satin Air", 1, 1 }, { "Satin Body", 2, 1 } };

    std::vector<Setup> list;
    for (const auto& k : kernels)
        for (int factor = 0; factor < 4; ++factor)
            for (bool linear : { false, true })
                if (factor > 0 || ! linear)
                    list.push_back ({ std::string (k.name) + " " + std::to_string (1 << factor) + "x" + (factor == 0 ? "" : linear ? " linear" : " minimum"),
                                      k.mode, k.engine, factor, linear });
    return list;
}

// Every kernel at 1x, 2x minimum phase and 8x linear phase: no look-ahead, the shortest and the
// longest.
inline std::vector<Setup> someSetups()
{
    std::vector<Setup> list;
    for (const auto& s : everySetup())
        if (s.factor == 0 || (s.factor == 1 && ! s.linear) || (s.factor == 3 && s.linear))
            list.push_back (s);
    return list;
}

// A block size by factor and phase (so that one Off render serves every kernel): 32, 512 and
// 4096 in turn.
inline int blockSizeOf (const Setup& s)
{
    const int sizes[] { 32, 512, 4096 };
    return sizes[(s.factor * 2 + (s.linear ? 1 : 0)) % 3];
}

inline Setup offAt (const Setup& s)
{
    Setup off = s;
    off.name = "Off";
    off.mode = 0;
    return off;
}

struct Render
{
    Signal out[2];
    int latency = 0;
};

inline Render renderStereo (const Setup& s, const Signal& left, const Signal& right, double rate, int blockSize,
                            std::initializer_list<ProcessorRig::Setting> extra = {})
{
    ProcessorRig rig { { "bloomMode", s.mode }, { "bloomEngine", s.engine }, { "osRealtime", (float) s.factor },
                       { "osPhase", s.linear ? 1.0f : 0.0f }, { "silkTexture", 100 } };
    rig.set (extra);
    rig.prepare (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, (int) left.size());
    std::copy (left.begin(), left.end(), buffer.getWritePointer (0));
    std::copy (right.begin(), right.end(), buffer.getWritePointer (1));
    rig.run (buffer);

    Render r;
    for (int ch = 0; ch < 2; ++ch)
        r.out[ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    r.latency = rig.processor.getLatencySamples();
    return r;
}

// Channel 0 of the same signal on both channels.
inline Render render (const Setup& s, const Signal& input, double rate, int blockSize,
                      std::initializer_list<ProcessorRig::Setting> extra = {})
{
    return renderStereo (s, input, input, rate, blockSize, extra);
}

inline float gainOf (double dbfs)
{
    return (float) std::pow (10.0, dbfs / 20.0);
}

// An ordinary programme: 440 Hz at -12 dBFS and 3 kHz at -24 dBFS.
inline Signal programme (int length, double rate)
{
    Signal x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = gainOf (-12) * (float) std::sin (2.0 * Signals::pi * 440.0 * i / rate)
                        + gainOf (-24) * (float) std::sin (2.0 * Signals::pi * 3000.0 * i / rate);
    return x;
}

// A tone of `hz` at `dbfs` from `at` on (silence before), starting at phase 0.
inline Signal note (int length, double rate, int at, double hz, double dbfs)
{
    Signal x ((size_t) length, 0.0f);
    for (int i = at; i < length; ++i)
        x[(size_t) i] = gainOf (dbfs) * (float) std::sin (2.0 * Signals::pi * hz * (i - at) / rate);
    return x;
}

inline float peakOf (const Signal& x, int from = 0, int to = -1)
{
    float p = 0.0f;
    const int end = to < 0 ? (int) x.size() : std::min (to, (int) x.size());
    for (int i = std::max (from, 0); i < end; ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

inline int countBeyond (const Signal& x, float level, int from = 0, int to = -1)
{
    int count = 0;
    const int end = to < 0 ? (int) x.size() : std::min (to, (int) x.size());
    for (int i = std::max (from, 0); i < end; ++i)
        count += std::abs (x[(size_t) i]) > level ? 1 : 0;
    return count;
}

inline double furthestApart (const Signal& a, const Signal& b, int from, int to)
{
    double d = 0.0;
    const int end = std::min ({ to, (int) a.size(), (int) b.size() });
    for (int i = std::max (from, 0); i < end; ++i)
        d = std::max (d, (double) std::abs (a[(size_t) i] - b[(size_t) i]));
    return d;
}

// The largest step between consecutive samples over [from, to).
inline double largestStep (const Signal& x, int from, int to)
{
    double s = 0.0;
    const int end = std::min (to, (int) x.size());
    for (int i = std::max (from, 1); i < end; ++i)
        s = std::max (s, (double) std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return s;
}

// How many samples of [from, to) are exactly Off's where Off is not silent (beyond `silent`),
// and how many of those there are.
struct PlainShare
{
    int plain = 0, audible = 0;
    double fraction() const { return audible > 0 ? (double) plain / audible : 0.0; }
};

inline PlainShare plainShare (const Signal& out, const Signal& off, int from, int to, float silent = 1.0e-3f)
{
    PlainShare s;
    const int end = std::min (to, (int) out.size());
    for (int i = std::max (from, 0); i < end; ++i)
    {
        if (std::abs (off[(size_t) i]) <= silent)
            continue;
        ++s.audible;
        s.plain += out[(size_t) i] == off[(size_t) i] ? 1 : 0;
    }
    return s;
}

// Recurring short hot hits: 1 ms of noise with a 0.6 ms decay after it, 8 a second, at levels
// cycling through +38 .. +46 dBFS.
inline Signal hotHits (int length, double rate)
{
    const double levels[] { 46, 38, 42, 44, 40, 45, 39, 43 };
    Signal x ((size_t) length, 0.0f);
    juce::Random random (4711);
    const int period = (int) std::lround (rate / 8.0);
    const int body = (int) std::lround (0.001 * rate);
    const double tau = 0.0006 * rate;
    int hit = 0;
    for (int start = 0; start < length; start += period, ++hit)
    {
        const float peak = gainOf (levels[hit % 8]);
        for (int i = 0; i < period && start + i < length; ++i)
        {
            const double envelope = i < body ? 1.0 : std::exp (-(i - body) / tau);
            x[(size_t) (start + i)] = (float) (peak * envelope * (2.0 * random.nextFloat() - 1.0));
        }
    }
    return x;
}

// A 100 Hz narrow-pulse wave: 0.5 ms at `dbfs` in each 10 ms, silence between.
inline Signal pulseWave (int length, double rate, double dbfs)
{
    Signal x ((size_t) length, 0.0f);
    const int width = (int) std::lround (0.0005 * rate);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (int) std::fmod ((double) i, rate / 100.0) < width ? gainOf (dbfs) : 0.0f;
    return x;
}
// Garbage bursts from one sample to 10 ms between +40 and +80 dBFS, the same at every call.
struct Burst
{
    std::string name;
    Signal samples;
};

inline std::vector<Burst> bursts (double rate)
{
    juce::Random random (44);
    auto randomSign = [&] (int n) {
        Signal s ((size_t) n);
        for (auto& v : s)
            v = random.nextBool() ? 9.0e3f : -9.0e3f;
        return s;
    };
    const int ms = (int) (0.001 * rate);
    return { { "one 9e3 sample", { 9.0e3f } },
             { "13 samples of random-sign 9e3", randomSign (13) },
             { "1 ms of random-sign 9e3", randomSign (ms) },
             { "10 ms of random-sign 9e3", randomSign (10 * ms) },
             { "10 ms of +60 dBFS noise", Signals::noise (10 * ms, 8, 1000.0f) },
             { "10 ms of +79 dBFS", Signal ((size_t) (10 * ms), gainOf (79)) } };
}

using BloomOverload::withSamples;

// The largest sample step at block starts and where the channel restarts (after the last sample
// of a block beyond the +80 dBFS bound), and the largest elsewhere, from `from` on.
struct BlockStartSteps
{
    double atStarts = 0.0;
    double elsewhere = 0.0;
};

inline BlockStartSteps blockStartSteps (const Signal& input, const Signal& out, int blockSize, int from)
{
    const int length = (int) input.size();
    std::vector<bool> restartsHere ((size_t) length + 1, false);
    for (int start = 0; start < length; start += blockSize)
    {
        restartsHere[(size_t) start] = true;
        int end = 0;
        for (int i = start; i < std::min (start + blockSize, length); ++i)
            end = std::abs (input[(size_t) i]) > 1.0e4f ? i + 1 : end;
        restartsHere[(size_t) end] = true;
    }

    BlockStartSteps steps;
    for (int i = std::max (from, 1); i < length; ++i)
    {
        const double step = std::abs ((double) out[(size_t) i] - (double) out[(size_t) i - 1]);
        double& worst = restartsHere[(size_t) i] ? steps.atStarts : steps.elsewhere;
        worst = std::max (worst, step);
    }
    return steps;
}
} // namespace BloomGuard
