/*
 * Describes, by hand, the parameters a host sees, listed in host order: kind, plain range, step,
 * skew, default and automation flag. indexOf finds a row by id. normalise and denormalise convert
 * between plain values and the 0..1 values a host sends. Floating parameters go through a
 * NormalisableRange with snapping and skew; switches and choices use a clamped linear map that
 * rounds on the way back. The Host helpers use the row index from indexOf directly as an index
 * into the instance's getParameters(), so the rows must keep the order the hosted plug-in reports.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// What a host must see of the plug-in's parameters, written out independently of the plug-in's
// own sources: host order, display names, ranges in plain units, defaults and automation flags.
namespace HostTable
{
// Only floating parameters are snapped to their interval and skewed; toggle and choice are both
// handled as evenly spaced whole steps.
enum class Kind
{
    floating,
    toggle,
    choice
};

struct Param
{
    const char* id;
    const char* name;
    Kind kind;
    // start and end are the plain range. For switches and choices the interval and skew are
    // ignored by the conversions below.
    float start;
    float end;
    float interval;
    // Skew passed to NormalisableRange: values below 1 give the lower part of the range more of
    // the 0..1 travel, and 1 is linear.
    float skew;
    float defaultPlain;  // plain value; the entry index for choices, 0 or 1 for switches
    // Whether a host may automate the parameter; the conversions below do not read it.
    bool automatable;
};

// One-letter aliases keep the table rows narrow.
constexpr Kind F = Kind::floating;
constexpr Kind B = Kind::toggle;
constexpr Kind C = Kind::choice;

inline constexpr int numTreeParameters = 34;
// The array's bound, so it must equal the number of rows. A row left out would be zero-filled with
// a null id that indexOf passes to strcmp.
inline constexpr int numHostParameters = 35;

// A choice of n entries is stored as start 0, end n - 1; a switch as 0..1.
inline constexpr Param params[numHostParameters] = {
    { "inputGain",     "Input Trim",             F, -12.0f,  24.0f,   0.1f,  1.0f,   0.0f,     true },
    { "polarity",      "Polarity",               B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "outputGain",    "Output Trim",            F, -60.0f,  10.0f,   0.1f,  1.0f,   0.0f,     true },
    { "hpfFreq",       "HPF",                    F,  20.0f, 250.0f,   0.1f,  0.25f,  20.0f,    true },
    { "lpfFreq",       "LPF",                    F, 1500.0f, 20000.0f, 0.1f, 0.25f,  20000.0f, true },
    { "eqOn",          "EQ On",                  B,   0.0f,   1.0f,   1.0f,  1.0f,   1.0f,     true },
    { "lfGain",        "LF Gain",                F, -12.0f,  12.0f,   0.1f,  1.0f,   0.0f,     true },
    { "lfFreqHi",      "LF Freq",                B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "mfFreq",        "MF Freq",                F, 220.0f, 7000.0f,  0.1f,  0.25f,  1000.0f,  true },
    { "mfGain",        "MF Gain",                F, -12.0f,  12.0f,   0.1f,  1.0f,   0.0f,     true },
    { "hfGain",        "HF Gain",                F, -12.0f,  12.0f,   0.1f,  1.0f,   0.0f,     true },
    { "hfFreqHi",      "HF Freq",                B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compOn",        "Comp On",                B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compThresh",    "Comp Threshold",         F, -50.0f,  20.0f,   0.1f,  1.0f,   20.0f,    true },
    { "compRelease",   "Comp Release",           F,  50.0f, 560.0f,   1.0f,  0.6f,   200.0f,   true },
    { "compMakeup",    "Comp Makeup",            F,  -6.0f,  20.0f,   0.1f,  1.0f,   0.0f,     true },
    { "compScHpf",     "Comp SC HPF",            F,   0.0f, 300.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compPreEq",     "Comp Pre-EQ",            B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compLink",      "Comp Stereo Link",       B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compDetect",    "Comp Detect",            C,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compTopology",  "Comp Topology",          C,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "compLookAhead", "Look-Ahead",             C,   0.0f,   3.0f,   1.0f,  1.0f,   0.0f,     false },
    { "bloomMode",     "Bloom",                  C,   0.0f,   2.0f,   1.0f,  1.0f,   0.0f,     true },
    { "silkTexture",   "Amount",                 F,   0.0f, 100.0f,   1.0f,  1.0f,   30.0f,    true },
    { "tmtChannel",    "Channel",                F,   1.0f,  72.0f,   1.0f,  1.0f,   1.0f,     true },
    { "stWidth",       "Width",                  F,   0.0f, 200.0f,   1.0f,  1.0f,   100.0f,   true },
    { "monoMakerHz",   "Mono Maker",             F,  20.0f, 500.0f,   0.1f,  0.25f,  20.0f,    true },
    { "vuSource",      "VU Source",              C,   0.0f,   2.0f,   1.0f,  1.0f,   0.0f,     true },
    { "vuCalibration", "VU Calibration",         C,   0.0f,   2.0f,   1.0f,  1.0f,   0.0f,     true },
    { "osRealtime",    "Oversampling",           C,   0.0f,   3.0f,   1.0f,  1.0f,   1.0f,     false },
    { "osOffline",     "Oversampling (Offline)", C,   0.0f,   4.0f,   1.0f,  1.0f,   0.0f,     false },
    { "bypass",        "Bypass",                 B,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     true },
    { "bloomEngine",   "Bloom Engine",           C,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     false },
    { "osPhase",       "Oversampling Phase",     C,   0.0f,   1.0f,   1.0f,  1.0f,   0.0f,     false },
    { "compGrMeter",   "Comp GR",                F,   0.0f,  40.0f,   0.01f, 1.0f,   0.0f,     false },
};

// Linear search by exact, case-sensitive id. An unknown id fires jassertfalse in debug builds and
// returns -1.
inline int indexOf (const char* id)
{
    for (int i = 0; i < numHostParameters; ++i)
        if (std::strcmp (params[i].id, id) == 0)
            return i;

    jassertfalse;
    return -1;
}

// Plain value to the normalised value a host sends, snapped to the parameter's step.
inline float normalise (const Param& p, float plain)
{
    // Floating values are first snapped to the interval and clamped to the range, then skewed. For
    // example, inputGain 6 in -12..24 with skew 1 gives 18 / 36 = 0.5, and hpfFreq 250 gives 1.0.
    if (p.kind == Kind::floating)
    {
        const juce::NormalisableRange<float> range (p.start, p.end, p.interval, p.skew);
        return range.convertTo0to1 (range.snapToLegalValue (plain));
    }

    // Switches and choices are clamped, then mapped linearly. For example, compLookAhead 2 in 0..3
    // gives 0.667, and 5 clamps to 3, giving 1.
    const float clamped = juce::jlimit (p.start, p.end, plain);
    return (clamped - p.start) / (p.end - p.start);
}

// Indexes params with indexOf's result unchecked, so the id must be one of the table's rows.
inline float normalise (const char* id, float plain)
{
    return normalise (params[indexOf (id)], plain);
}

// The inverse of normalise. Floating values are converted, then snapped to the interval.
inline float denormalise (const Param& p, float normalised)
{
    if (p.kind == Kind::floating)
    {
        const juce::NormalisableRange<float> range (p.start, p.end, p.interval, p.skew);
        return range.snapToLegalValue (range.convertFrom0to1 (normalised));
    }

    // std::round moves halves away from zero. For example, 0.5 on osOffline (0..4) gives 2, and
    // 0.5 on a switch gives 1.
    return std::round (p.start + normalised * (p.end - p.start));
}
} // namespace HostTable
