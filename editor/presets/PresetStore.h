#pragma once

// The user preset folder and its files: where it is, which names may become files, listing,
// bounded reading and safe writing. Needs only juce_core.

#include <juce_core/juce_core.h>

#include <vector>

namespace PresetStore
{
inline constexpr const char* fileExtension = ".mdanpreset";
inline constexpr size_t maxNameBytes = 200;

// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config, then
// "Tolva Audio/Meridan Channel/Presets". No usable base gives an empty File (no folder).
juce::File folderFor (const juce::String& xdgConfigHome, const juce::String& home);
juce::File getUserPresetFolder();

// A name that may become a file directly in the folder: not empty, no path separator or control
// character, not starting with '.' or '~', at most maxNameBytes of UTF-8.
bool isValidPresetName (const juce::String& name);

struct UserFile
{
    juce::File file;
    juce::String name;   // the file name without its extension
    juce::int64 size = 0;
};

// The visible "*.mdanpreset" files directly in the folder, sorted by name without regard to case
// (directory order is arbitrary). Only regular files count, judged on what a link points to:
// FIFOs, sockets, devices, folders and links to nothing are skipped. Hidden files, such as a
// temporary file a crash left behind, are skipped too.
std::vector<UserFile> listUserFiles (const juce::File& folder);

enum class ReadStatus
{
    ok,
    tooLarge,
    unreadable
};

// The whole text of a file of at most PresetLimits::maxFileBytes; a larger file is not read.
// Never blocks: anything but a regular file, found when it is opened, is unreadable.
ReadStatus readText (const juce::File& file, juce::String& text);

// Writes text (UTF-8, no byte-order mark, CR LF line ends) to folder/name + fileExtension through
// a temporary file in the folder that is renamed over the target only after a complete write.
// Creates the folder when missing. Returns an empty string on success, else the reason.
juce::String writePreset (const juce::File& folder, const juce::String& name, const juce::String& text);
} // namespace PresetStore
