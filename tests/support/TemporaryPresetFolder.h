#pragma once

#include "editor/presets/PresetStore.h"
#include "tests/support/UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points the user preset folder at a fresh temporary root for the lifetime of the object (through
// XDG_CONFIG_HOME, as a user would), so that no test reads or writes the real one.
class TemporaryPresetFolder
{
public:
    TemporaryPresetFolder()
        : root (makeUniqueTempFolder ("meridan-presets"))
    {

        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
        {
            hadOld = true;
            oldValue = old;
        }

        ::setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryPresetFolder()
    {
        if (hadOld)
            ::setenv ("XDG_CONFIG_HOME", oldValue.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        root.setReadOnly (false, true);
        root.deleteRecursively();
    }

    // The folder the presets go to (not created).
    juce::File folder() const { return PresetStore::getUserPresetFolder(); }

    // Writes a user preset file with the given bytes, creating the folder.
    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        folder().createDirectory();
        const auto file = folder().getChildFile (name + PresetStore::fileExtension);
        if (bytes.isEmpty())
            file.create(); // replaceWithData would delete it
        else
            file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File writeFile (const juce::String& name, const juce::String& text) const
    {
        return writeFile (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    const juce::File root;

private:
    bool hadOld = false;
    juce::String oldValue;
};
