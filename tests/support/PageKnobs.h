#pragma once

#include "widgets/ConsolePalette.h"
#include "widgets/controls/LabeledKnob.h"

#include <array>
#include <memory>

// The fifteen knobs of the channel page with the settings the page gives them, for the tests,
// the gallery and the benchmarks, which build knobs on their own without the editor.
namespace PageKnobs
{
struct Spec
{
    const char* paramId;
    const char* caption;
    juce::Colour accent;
    int stepKind;
    bool hasOffZone;
    double offZoneThreshold;
    bool offZoneUpper;
};

inline const std::array<Spec, 15>& all()
{
    static const std::array<Spec, 15> specs { {
        { "inputGain",   "TRIM",     ConsolePalette::brass, 1, false, 0.0,     false },
        { "outputGain",  "TRIM",     ConsolePalette::brass, 1, true,  -59.5,   false },
        { "hpfFreq",     "HPF",      ConsolePalette::blue,  4, true,  20.5,    false },
        { "lpfFreq",     "LPF",      ConsolePalette::blue,  4, true,  19500.0, true  },
        { "lfGain",      "LF GAIN",  ConsolePalette::brass, 1, false, 0.0,     false },
        { "hfGain",      "HF GAIN",  ConsolePalette::brass, 1, false, 0.0,     false },
        { "mfGain",      "MID GAIN", ConsolePalette::brass, 1, false, 0.0,     false },
        { "mfFreq",      "MID FREQ", ConsolePalette::blue,  4, false, 0.0,     false },
        { "compThresh",  "THRESH",   ConsolePalette::brass, 1, false, 0.0,     false },
        { "compRelease", "RELEASE",  ConsolePalette::green, 2, true,  500.5,   true  },
        { "compMakeup",  "MAKEUP",   ConsolePalette::brass, 1, false, 0.0,     false },
        { "compScHpf",   "SC HPF",   ConsolePalette::blue,  4, false, 0.0,     false },
        { "silkTexture", "AMOUNT",   ConsolePalette::green, 3, false, 0.0,     false },
        { "stWidth",     "WIDTH",    ConsolePalette::green, 3, false, 0.0,     false },
        { "monoMakerHz", "MONO",     ConsolePalette::blue,  4, true,  20.5,    false },
    } };
    return specs;
}

inline const Spec* find (const juce::String& paramId)
{
    for (const auto& spec : all())
        if (paramId == spec.paramId)
            return &spec;
    return nullptr;
}

// A knob bound to the tree and set up as the page sets it up: strip by accent, step table,
// off zone, and the low-pass filter's scale captions.
inline std::unique_ptr<LabeledKnob> make (juce::AudioProcessorValueTreeState& state, const Spec& spec)
{
    auto knob = std::make_unique<LabeledKnob> (state, spec.paramId, spec.caption, spec.accent);

    if (spec.accent == ConsolePalette::brass)
        knob->slider.getProperties().set ("filmstrip", "gain");
    else if (spec.accent == ConsolePalette::blue)
        knob->slider.getProperties().set ("filmstrip", "freq");
    else if (spec.accent == ConsolePalette::green)
        knob->slider.getProperties().set ("filmstrip", "other");

    if (juce::String (spec.paramId) == "lpfFreq")
    {
        knob->slider.getProperties().set ("scaleLo", "1.5k");
        knob->slider.getProperties().set ("scaleHi", "OFF");
    }

    knob->slider.setStepTable (spec.stepKind, {}, {});

    if (spec.hasOffZone)
        knob->slider.setOffZone (spec.offZoneThreshold, spec.offZoneUpper);

    return knob;
}

// Runs the caption animation to its end, so the knob shows its caption again.
inline void settleCaption (LabeledKnob& knob)
{
    for (int i = 0; i < 200 && knob.isAnimating(); ++i)
        knob.timerCallback();
}
} // namespace PageKnobs
