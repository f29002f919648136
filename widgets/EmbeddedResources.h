#pragma once

#include <juce_core/juce_core.h>

// The images and fonts compiled into the plug-in, as a table of named byte blocks.
// A resource name is its file name with every '.' replaced by '_' ("panel_bg_png").

// Number of entries in the resource table.
constexpr int embeddedResourceCount = 13;

// Resource names in table order: four knob strips (freq, gain, main, other), the two panel
// backgrounds, the VU bezel, the four VU faces, then the bold and the regular font.
extern const char* const* const embeddedResourceNames;

// Bytes of the resource with that resource name and their count in size; nullptr and size 0
// for a null or empty name or a name not in the table. Matches by the name's 31-multiplier hash.
const char* getNamedResource (const char* resourceName, int& size);

// File name of the resource with that resource name, or nullptr when it is not in the table
// (a null argument is treated as a name that is not in the table).
const char* getNamedResourceFileName (const char* resourceName);

// Bytes and size of the resource whose file name equals fileName exactly (case-sensitive);
// nullptr and size 0 when no resource has that file name.
const char* findEmbeddedResource (const juce::String& fileName, int& size);
