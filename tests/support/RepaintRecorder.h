#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps every area a repaint asks for, as a window's list of dirty areas would. Set as a
// component's cached image, it sees the repaints of that component and of its children first, in
// the component's coordinates (the framework then passes them on to the parent as usual).
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    void clear()
    {
        areas.clear();
        everything = false;
    }

    // True when the whole component, or the whole of r, was asked for.
    bool covers (juce::Rectangle<int> r) const { return everything || areas.containsRectangle (r); }

    juce::RectangleList<int> areas;
    bool everything = false;
};
