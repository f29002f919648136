#pragma once

#include <juce_graphics/juce_graphics.h>

// Writes an image as <temp folder>/<name>.png, replacing an older one: the pictures a failing
// render or window test leaves behind to look at.
inline void saveTempPng (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
