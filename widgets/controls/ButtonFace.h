#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the parts of a face lie in `area`: the well's corner, the cap (moved down 1.7 px when
// on) and the cap's corner.
struct ButtonFaceGeometry
{
    float wellCorner;
    juce::Rectangle<float> cap;
    float capCorner;
};

ButtonFaceGeometry buttonFaceGeometry (juce::Rectangle<float> area, bool on) noexcept;

// Paints one bevelled hardware button filling `area`: a dark well, a raised cap with drop
// shadow, gloss and edge light, pressed down by 1.7 px with an `accent` glow when `on`.
// Returns the cap rectangle (after the press), in which the caller draws its caption or symbol.
juce::Rectangle<float> drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent);
