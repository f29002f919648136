#pragma once

// Checking and reading the state blob that the host hands back: the framework's binary
// value-tree stream, untrusted. Depends only on juce_core and juce_data_structures so that the
// fuzz target can build it on its own.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace StateLimits
{
inline constexpr juce::int64 maxBytes = 1048576;  // 1 MiB, inclusive
inline constexpr int maxNodes = 4096;              // in the whole tree
inline constexpr int maxProperties = 4096;         // on one node
// Over the whole blob. The plug-in writes about 71 (three root properties, "id" and "value" on
// each of the 34 parameters); 4096 leaves room for any later growth and foreign trees while
// bounding the work of reading: the framework's reader interns every property name in a
// process-wide pool that never shrinks, so 1 MiB of distinct names would cost seconds.
inline constexpr int maxTotalProperties = 4096;
inline constexpr int maxChildren = 4096;           // of one node
inline constexpr int maxLevels = 64;               // tree nesting, the root being level 1
inline constexpr int maxArrayNesting = 64;         // arrays inside one property value
inline constexpr int maxPresetNameBytes = 1024;    // longer "tolvaPresetName" texts are dropped
} // namespace StateLimits

// What the structural walk found. bytesRead is where the framework's tree reader stops on the
// same bytes (bytes after the root node are never read); nodes counts the tree's nodes.
struct StateBlobWalk
{
    bool accepted = false;
    juce::int64 bytesRead = 0;
    int nodes = 0;
};

// Walks the blob exactly as ValueTree::readFromStream and var::readFromStream would read it,
// iteratively, in place and without allocating, within the limits above. A blob is refused
// when the framework would read it differently from the walk (an empty property name, a
// corrupt compressed integer) or would be made to allocate far more than the blob holds
// (binary values or arrays that claim more bytes or elements than are left).
// The size arrives as the host's signed 32-bit count widened, so a negative size is refused.
StateBlobWalk walkStateBlob (const void* data, juce::int64 size) noexcept;

inline bool validateStateBlob (const void* data, juce::int64 size) noexcept
{
    return walkStateBlob (data, size).accepted;
}

// A restored state, reduced to what the plug-in knows.
struct RestoredState
{
    bool accepted = false;     // false: refused by the check, or the reader threw
    juce::ValueTree tree;      // the clean "PARAMS" tree; invalid when the reader found none
    bool compactView = false;
    int uiScalePct = 100;
};

// Checks the blob, reads it with the framework's reader and rebuilds a clean tree from it.
// Never throws.
RestoredState readStateBlob (const void* data, juce::int64 size) noexcept;

// The tree that replaces the live one: type "PARAMS"; the root properties "compactView" and
// "uiScalePct" (as given) and "tolvaPresetName" (when the read root holds a text of at most
// maxPresetNameBytes); one "PARAM" child per tree parameter in host order, carrying "id" and,
// when the read tree holds a finite number for that id, "value" (a text counts when it is wholly
// a finite decimal number, as the framework's XML form writes every value). A parameter without a value
// takes its default when the tree is applied. Nothing else of the read tree is kept, so the
// next save stays small whatever was restored.
juce::ValueTree makeCleanStateTree (const juce::ValueTree& read, bool compactView, int uiScalePct);

// A property value as a finite number within float range: integers, booleans, finite doubles,
// and texts that are wholly such a number (surrounding white space aside; digits, sign, point
// and exponent only, so "nan", "inf" and hexadecimal are refused).
bool readFiniteNumber (const juce::var& v, double& result);

// "compactView" as the saved root holds it: a number or boolean, false when missing or of
// another kind.
bool readCompactView (const juce::ValueTree& read);

// "uiScalePct" as the saved root holds it: a number clamped to 100..200 before it is made an
// integer; 100 when missing, not a number, or NaN.
int readUiScalePct (const juce::ValueTree& read);
