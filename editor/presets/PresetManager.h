#pragma once

#include "editor/presets/PresetReader.h"
#include "editor/presets/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

class MeridanChannelProcessor;

// One entry of the preset list: a factory row or a user file.
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::String xmlText;       // user: the file's text as read when the list was built
    bool isUser = false;
    int factoryIndex = -1;      // factory: the row in makeFactoryPresets(); user: -1
    juce::File file;            // user: the file
    PresetStore::ReadStatus readStatus = PresetStore::ReadStatus::ok;
};

// The preset list behind the toolbar's preset controls: the factory presets followed by the user
// files, the current preset, and loading, stepping, resetting and saving. Works only through the
// parameter tree and the processor's parameter list; the current name goes to the processor,
// which saves it with the state. Message thread only.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts, MeridanChannelProcessor& processor);

    // Everything that failed, for the user: the file name and the reason. The log line is already
    // written when this is called.
    std::function<void (const juce::String& fileName, const juce::String& reason)> onProblem;
    // Called after every publish of the current preset (the PRESET button shows the name).
    std::function<void()> onCurrentPresetChanged;

    // Fills the list: factory rows, then the user files sorted by name. Files over 1 MiB are
    // listed but not read.
    void rebuildPresetList();
    // The list is built and the current preset taken from the processor's stored name.
    void restoreCurrentPreset();
    void publishCurrentPreset();
    // Takes over the processor's stored name when it differs from the current one (a state the
    // host restored): the name, and the first entry of that name as the current entry.
    void followStoredName();

    // Applies an entry and makes it current. A user file that is refused (malformed, unsafe, over
    // 1 MiB, empty, unreadable) changes nothing but the place next and previous step from: the
    // current entry and its name stay, so SAVE never writes over the refused file.
    void loadPreset (int index);
    void loadNextPreset();
    void loadPreviousPreset();
    void resetToInit();
    // Saves the current settings as a user file; false when nothing was written (the current
    // preset is then unchanged).
    bool savePreset (const juce::String& name);
    // True when saving under name would write over an existing file other than the current user
    // preset's (a name that cannot become a file replaces nothing).
    bool wouldReplaceAnotherPreset (const juce::String& name) const;

    const std::vector<PresetEntry>& getPresets() const noexcept { return presets; }
    int getCurrentPresetIndex() const noexcept { return currentPresetIndex; }
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }
    bool isCurrentUserPreset() const noexcept;

    // Where user files are read and written; getUserPresetFolder() unless a test points it
    // elsewhere.
    juce::File folder;

private:
    ParameterValues currentValues() const;
    void applyFactoryPreset (int row);
    // True when the file's settings were applied.
    bool applyUserPreset (const PresetEntry& entry);
    void makeCurrent (int index, const juce::String& name);
    void setToDefault (juce::RangedAudioParameter& param);
    void selectByName (const juce::String& name);
    void report (const juce::String& logLine, const juce::String& fileName, const juce::String& reason);

    juce::AudioProcessorValueTreeState& apvts;
    MeridanChannelProcessor& processor;

    std::vector<PresetEntry> presets;
    int currentPresetIndex = -1;
    juce::String currentPresetName;
    // Where next and previous step from: the current entry, or an entry refused since.
    int stepIndex = -1;
};
