#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

// A new, empty folder in the temporary directory whose name no other process can be given at the
// same time (tests run side by side in several processes): made at once by mkdtemp, rather than
// a name that was free when asked for and created afterwards.
inline juce::File makeUniqueTempFolder (const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (pattern);
}
