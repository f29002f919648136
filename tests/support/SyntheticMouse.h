/*
 * Builds mouse events for a component in its own coordinates, with the main mouse source and the
 * current time, so tests can call its mouse callbacks without real input.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events made up for a component, to call its mouse callbacks directly in tests.
namespace SyntheticMouse
{
// downPosition defaults to (0, 0), not to position; a drag test passes the press point.
inline juce::MouseEvent at (juce::Component& c, juce::Point<float> position,
                            juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            int clicks = 1, juce::Point<float> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    // The press and the event share one time, and the final false marks the mouse as not dragged.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPosition, now, clicks, false);
}

inline juce::MouseEvent rightAt (juce::Component& c, juce::Point<float> position)
{
    return at (c, position, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}
} // namespace SyntheticMouse
