#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// One factory preset: a name, the category it is listed under, and its settings in plain
// parameter units, applied in order. Every parameter a preset does not name goes back to its
// default when the preset loads.
struct FactoryPreset
{
    juce::String name;
    juce::String category;
    std::vector<std::pair<const char*, float>> values;
};

// The 31 factory presets in list order, built afresh on every call. Every row ends with
// "bloomEngine" 0, so every factory preset selects the Iron engine.
std::vector<FactoryPreset> makeFactoryPresets();
