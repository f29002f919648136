#pragma once

// Checking and reading a user preset file's text, which is untrusted. Depends only on juce_core
// and juce_data_structures so that the fuzz target can build it on its own.

#include "engine/ParameterIds.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstddef>

namespace PresetLimits
{
inline constexpr juce::int64 maxFileBytes = 1048576; // 1 MiB, inclusive
inline constexpr int maxDepth = 64;                  // nested open elements, inclusive
} // namespace PresetLimits

// The parameters a preset never changes, in this order: how the instance runs, not how it sounds.
inline constexpr const char* presetExemptIds[] = { ParamIds::osRealtime, ParamIds::osOffline, ParamIds::osPhase,
                                                   ParamIds::compLookAhead, ParamIds::bypass };

bool isPresetExemptParameter (const juce::String& id);

// Strict UTF-8: every character in its shortest form, no surrogates, nothing above U+10FFFF, and
// no sequence cut off by the end.
bool isStrictUtf8 (const char* text, size_t numBytes) noexcept;

// A bounded structural check, one pass, before the text goes to the XML parser: strict UTF-8
// (isStrictUtf8; the parser decodes the longer forms of '<', '>' and the rest), at most 1 MiB,
// at most 64 nested open elements, no markup declaration ("<!" that is neither a comment nor a
// CDATA section: the parser expands entities declared in a DOCTYPE recursively without limit),
// and no processing instruction after the first element has started (the parser loops forever
// on one followed by text inside an element). A text cut off inside a comment, section or tag
// passes; the parser decides then.
bool isPresetXmlSafe (const char* bytes, size_t numBytes) noexcept;

// A file's bytes as text: UTF-8 with or without its byte-order mark, UTF-16 with one (surrogate
// pairs joined, a lone surrogate read as U+FFFD), else Windows-1252, as the framework reads files.
// UTF-8 bytes are copied with a terminating zero first: the framework's decoder reads one byte
// past a file that holds only the UTF-8 mark.
juce::String decodePresetText (const void* data, size_t numBytes);

// The plain values of the tree's parameters in host order.
using ParameterValues = std::array<float, ParamIds::numTreeParameters>;

// The tree that replaces the state on a user preset load: type "PARAMS", one "PARAM" per tree
// parameter in host order, each with "id" and "value". A value comes from the file only when the
// last element carrying that id (of any type, as the framework connects them) holds a finite
// decimal number; otherwise, and always for the preset-exempt parameters, the current value is
// kept. Nothing else of the file survives.
juce::ValueTree makeCleanPresetTree (const juce::XmlElement& root, const ParameterValues& current);

// A finite number written in plain decimal form ("-12", "0.5", "1e3"), or nothing.
bool parseFiniteNumber (const juce::String& text, double& value);

struct PresetReadResult
{
    enum class Status
    {
        applied,    // tree holds the clean tree
        empty,      // no text
        rejected,   // failed the structural check
        unparsable  // the parser found no element
    };

    Status status = Status::empty;
    juce::ValueTree tree;
};

// Checks, parses and rebuilds a preset file's text. Never throws.
PresetReadResult readPresetText (const juce::String& text, const ParameterValues& current) noexcept;
