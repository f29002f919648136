#pragma once

#include "widgets/ConsolePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The mark of the control that holds the keyboard focus: a thin accent outline along its bounds.
// Only Tab gives a control the focus (clicks do not), so without it nothing would show where the
// arrow keys and Space go. The switches, the selectors and the knobs draw it over themselves
// while they hold the focus; nothing for bounds too small to hold it.
inline void drawFocusMark (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (bounds.getWidth() < 2 || bounds.getHeight() < 2)
        return;

    g.setColour (ConsolePalette::accent.withAlpha ((juce::uint8) 160));
    g.drawRoundedRectangle (bounds.toFloat().reduced (0.5f), 3.0f, 1.0f);
}
