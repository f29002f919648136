/*
 * Holds the combined list of factory rows and user files, plus the current-preset state, and
 * applies entries to the processor's parameters. A factory entry first resets every non-exempt
 * parameter to its default and then sets the row's values. A user entry is checked and cleaned by
 * readPresetText and then replaces the whole tree state. Every successful load, reset or save ends
 * in makeCurrent, which sets the current and step indexes and the name and publishes the name.
 * Failures go through report, which logs first and then calls onProblem.
 */
#include "editor/presets/PresetManager.h"
#include "editor/presets/FactoryPresets.h"
#include "plugin/MeridanChannelProcessor.h"

namespace
{
// One text serves both the log line and the reason shown to the user, so the two always agree.
const juce::String rejectedReason ("Preset file rejected: malformed or unsafe content.");

juce::String rejectedLogLine (const juce::String& name)
{
    return "TolvaToolbar: rejected \"" + name + "\" -- " + rejectedReason;
}

juce::String failedLoadLogLine (const juce::String& name, const juce::String& reason)
{
    return "TolvaToolbar: could not load \"" + name + "\" -- " + reason;
}

juce::String failedSaveLogLine (const juce::String& name, const juce::String& reason)
{
    return "TolvaToolbar: could not save \"" + name + "\" -- " + reason;
}

// A parameter without an ID gives an empty string, so resetToInit still resets it: it can never
// match bypass.
juce::String idOf (const juce::AudioProcessorParameter* param)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (param))
        return withId->paramID;

    return {};
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, MeridanChannelProcessor& owner)
    : folder (PresetStore::getUserPresetFolder()), apvts (state), processor (owner)
{
}

void PresetManager::rebuildPresetList()
{
    presets.clear();

    const auto factory = makeFactoryPresets();

    for (size_t i = 0; i < factory.size(); ++i)
    {
        PresetEntry entry;
        entry.name = factory[i].name;
        entry.category = factory[i].category;
        // The row number lets loadPreset tell factory entries from user entries, which keep -1.
        entry.factoryIndex = (int) i;
        presets.push_back (std::move (entry));
    }

    for (const auto& userFile : PresetStore::listUserFiles (folder))
    {
        PresetEntry entry;
        entry.name = userFile.name;
        entry.category = "User";
        entry.isUser = true;
        entry.file = userFile.file;
        // An oversized file is never read. Its xmlText stays empty and tooLarge is caught in
        // applyUserPreset before any parsing.
        entry.readStatus = userFile.size > PresetLimits::maxFileBytes
                               ? PresetStore::ReadStatus::tooLarge
                               : PresetStore::readText (userFile.file, entry.xmlText);
        presets.push_back (std::move (entry));
    }
}

void PresetManager::restoreCurrentPreset()
{
    rebuildPresetList();

    // A missing stored name counts as empty. The selection is then left as it is and only
    // republished.
    const auto stored = processor.getPresetName().value_or (juce::String());

    if (stored.isNotEmpty())
        selectByName (stored);

    publishCurrentPreset();
}

void PresetManager::selectByName (const juce::String& name)
{
    // The name is kept even when no entry matches. The index becomes -1, so a name whose file is
    // gone still shows, and stepping starts from the first entry.
    currentPresetName = name;
    currentPresetIndex = -1;

    // The first match wins. Factory rows come first, so a user file named like a factory preset
    // resolves to the factory row.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].name == name)
        {
            currentPresetIndex = (int) i;
            break;
        }
    }

    stepIndex = currentPresetIndex;
}

void PresetManager::makeCurrent (int index, const juce::String& name)
{
    currentPresetIndex = index;
    stepIndex = index;
    currentPresetName = name;
    publishCurrentPreset();
}

void PresetManager::followStoredName()
{
    const auto stored = processor.getPresetName().value_or (juce::String());

    // Returning early here avoids calling setPresetName and the change callback again for the same
    // name.
    if (stored == currentPresetName)
        return;

    selectByName (stored);
    publishCurrentPreset();
}

void PresetManager::publishCurrentPreset()
{
    processor.setPresetName (currentPresetName);

    if (onCurrentPresetChanged)
        onCurrentPresetChanged();
}

bool PresetManager::isCurrentUserPreset() const noexcept
{
    // The index is -1 after Init or an unmatched name, hence the range check.
    return currentPresetIndex >= 0 && currentPresetIndex < (int) presets.size()
        && presets[(size_t) currentPresetIndex].isUser;
}

//==============================================================================
void PresetManager::loadPreset (int k)
{
    if (k < 0 || k >= (int) presets.size())
        return;

    const auto& entry = presets[(size_t) k];

    if (entry.factoryIndex >= 0)
    {
        applyFactoryPreset (entry.factoryIndex);
    }
    else if (! applyUserPreset (entry))
    {
        // The user may mean to keep or mend the file: it does not become current, so SAVE
        // cannot write over it. Stepping goes on from it.
        stepIndex = k;
        return;
    }

    makeCurrent (k, entry.name);
}

void PresetManager::loadNextPreset()
{
    const int n = (int) presets.size();

    if (n == 0)
        return;

    const int c = stepIndex;
    // Example with n = 5: stepIndex 4 gives (5 + 5) % 5 = 0, which wraps to the start. With
    // stepIndex -1 the first entry loads. For previous, c = 0 gives (5 - 1) % 5 = 4; adding n
    // keeps the operand non-negative.
    loadPreset ((n + (c >= 0 ? c + 1 : 0)) % n);
}

void PresetManager::loadPreviousPreset()
{
    const int n = (int) presets.size();

    if (n == 0)
        return;

    const int c = stepIndex;
    loadPreset ((n + (c >= 0 ? c - 1 : 0)) % n);
}

void PresetManager::setToDefault (juce::RangedAudioParameter& param)
{
    param.setValueNotifyingHost (param.getDefaultValue());
}

void PresetManager::applyFactoryPreset (int row)
{
    // Resetting first sends every parameter the row does not name back to its default. Exempt
    // parameters keep their values.
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! isPresetExemptParameter (ranged->paramID))
                setToDefault (*ranged);

    const auto factory = makeFactoryPresets();

    // An out-of-range row returns here, after the reset has already been applied.
    if (row < 0 || row >= (int) factory.size())
        return;

    for (const auto& [id, value] : factory[(size_t) row].values)
    {
        if (isPresetExemptParameter (id))
            continue;

        // IDs not found in the tree are skipped. Row values are in plain units, so they are
        // converted to the normalised range.
        if (auto* param = apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

ParameterValues PresetManager::currentValues() const
{
    // Value-initialised, so a parameter without a raw value reads as 0.
    ParameterValues values {};

    for (int i = 0; i < ParamIds::numTreeParameters; ++i)
        if (auto* raw = apvts.getRawParameterValue (ParamIds::treeOrder[i]))
            values[(size_t) i] = raw->load();

    return values;
}

bool PresetManager::applyUserPreset (const PresetEntry& entry)
{
    const auto fileName = entry.file.getFileName();

    if (entry.readStatus == PresetStore::ReadStatus::tooLarge)
    {
        report (rejectedLogLine (entry.name), fileName, "The file is larger than 1 MiB.");
        return false;
    }

    if (entry.readStatus == PresetStore::ReadStatus::unreadable)
    {
        const juce::String reason ("The file could not be read.");
        report (failedLoadLogLine (entry.name, reason), fileName, reason);
        return false;
    }

    // Passing the current values means any tree parameter that the file omits, or gives no usable
    // number for, keeps its present value in the cleaned tree.
    const auto result = readPresetText (entry.xmlText, currentValues());

    switch (result.status)
    {
        case PresetReadResult::Status::applied:
            // replaceState takes the tree's lock; every parameter follows the new tree.
            apvts.replaceState (result.tree);
            return true;

        case PresetReadResult::Status::rejected:
            report (rejectedLogLine (entry.name), fileName, rejectedReason);
            return false;

        case PresetReadResult::Status::empty:
        {
            const juce::String reason ("The file is empty.");
            report (failedLoadLogLine (entry.name, reason), fileName, reason);
            return false;
        }

        case PresetReadResult::Status::unparsable:
        {
            const juce::String reason ("The file is not readable XML.");
            report (failedLoadLogLine (entry.name, reason), fileName, reason);
            return false;
        }
    }

    // This is reached only for a status value that the switch does not list.
    return false;
}

void PresetManager::resetToInit()
{
    // Unlike factory loading, only bypass is spared here. Other exempt parameters also go back to
    // their defaults.
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (idOf (ranged) != ParamIds::bypass)
                setToDefault (*ranged);

    // Index -1 means Init is not a list entry. Next or previous from it loads entry 0.
    makeCurrent (-1, "Init");
}

bool PresetManager::savePreset (const juce::String& name)
{
    auto copy = processor.copyParameterState();
    // The stored preset name is removed, so the saved file does not carry the name of the preset
    // it was made from.
    copy.removeProperty ("tolvaPresetName", nullptr);

    juce::String error;

    if (auto xml = copy.createXml())
        error = PresetStore::writePreset (folder, name, xml->toString());
    else
        error = "The settings could not be turned into XML.";

    if (error.isNotEmpty())
    {
        // No file exists to name yet, so the reported file name is built from the preset name plus
        // the extension.
        report (failedSaveLogLine (name, error), name + PresetStore::fileExtension, error);
        return false;
    }

    // The list is rebuilt so the new file appears in it and can be found by name.
    rebuildPresetList();

    // If no user entry has that name, the previous index is kept.
    int saved = currentPresetIndex;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].isUser && presets[i].name == name)
        {
            saved = (int) i;
            break;
        }
    }

    makeCurrent (saved, name);
    return true;
}

bool PresetManager::wouldReplaceAnotherPreset (const juce::String& name) const
{
    // With no folder or an invalid name, nothing can be replaced.
    if (folder == juce::File() || ! PresetStore::isValidPresetName (name))
        return false;

    const auto target = folder.getChildFile (name + PresetStore::fileExtension);

    // A folder in the way is not replaced: the save refuses it.
    if ((! target.exists() && ! target.isSymbolicLink()) || target.isDirectory())
        return false;

    // Writing over the current user preset's own file is an update, not a replacement of another
    // preset.
    return ! (isCurrentUserPreset() && presets[(size_t) currentPresetIndex].file == target);
}

void PresetManager::report (const juce::String& logLine, const juce::String& fileName, const juce::String& reason)
{
    // The log line is written before onProblem runs, as its contract states.
    juce::Logger::writeToLog (logLine);

    if (onProblem)
        onProblem (fileName, reason);
}
