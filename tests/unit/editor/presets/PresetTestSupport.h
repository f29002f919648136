/*
 * Helpers shared by the preset tests: parameter lookup by ID, plain and default values, a bulk
 * move off defaults, a snapshot of every ranged parameter, and a rig that owns a temporary preset
 * folder, a processor and a toolbar built on demand. Tests write user preset files first, then
 * call buildToolbar, which lists them. Problems the toolbar reports are collected on the rig for
 * the tests to read.
 */
#pragma once

#include "editor/TolvaToolbar.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/TemporaryPresetFolder.h"
#include "tests/support/CapturedLog.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace PresetTest
{

// Linear scan of the processor's parameters; nullptr when no ranged parameter has this ID.
inline juce::RangedAudioParameter* ranged (MeridanChannelProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (r->paramID == id)
                return r;
    return nullptr;
}

// Plain value of any host parameter, "compGrMeter" included.
inline float plain (MeridanChannelProcessor& p, const juce::String& id)
{
    // The ID must name an existing ranged parameter.
    auto* param = ranged (p, id);
    return param->convertFrom0to1 (param->getValue());
}

inline float defaultPlain (MeridanChannelProcessor& p, const juce::String& id)
{
    auto* param = ranged (p, id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// Every host parameter, "compGrMeter" included, moved away from its default.
inline void moveEverythingOffDefaults (MeridanChannelProcessor& p)
{
    // A normalised default below 0.5 moves to 0.8 and any other default moves to 0.2, so a switch
    // that defaults off ends up on.
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            r->setValueNotifyingHost (r->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
}

inline std::map<juce::String, float> snapshot (MeridanChannelProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[r->paramID] = r->convertFrom0to1 (r->getValue());
    return values;
}

// A processor and a toolbar over a temporary preset folder; user files written before the
// toolbar is built are in its list.
struct PresetRig
{
    void buildToolbar()
    {
        toolbar = std::make_unique<TolvaToolbar> (processor.apvts, processor, processor.meterState);
        // Each reported problem is kept as "file: reason".
        toolbar->showPresetProblem = [this] (const juce::String& file, const juce::String& reason) {
            problems.add (file + ": " + reason);
        };
    }

    PresetManager& manager() { return toolbar->getPresetManager(); }

    int indexOf (const juce::String& name, bool user)
    {
        const auto& presets = manager().getPresets();
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name && presets[i].isUser == user)
                return (int) i;
        return -1;
    }

    // Declared first, so the folder exists before the processor and toolbar are built and is
    // destroyed after them.
    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    std::unique_ptr<TolvaToolbar> toolbar;
    juce::StringArray problems;
};

// Every file below a folder, as relative paths.
inline juce::StringArray filesBelow (const juce::File& root)
{
    juce::StringArray files;
    // Recursive, and lists folders as well as files; the case-sensitive sort keeps comparisons
    // independent of iteration order.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        files.add (entry.getFile().getRelativePathFrom (root));
    files.sort (false);
    return files;
}
} // namespace PresetTest
