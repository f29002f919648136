#pragma once

#include <juce_graphics/juce_graphics.h>

// The two interface typefaces compiled into the plug-in, and the fonts made from them.
// Message thread.

struct EmbeddedTypefaces
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;
};

// Scans the given resource names in order and creates a typeface from every ".otf" or ".ttf"
// file among them: a file name containing "bold" (any case) fills the bold slot, any other the
// regular one, a later file replacing an earlier one. A missing weight then takes the other.
EmbeddedTypefaces loadEmbeddedTypefaces (const char* const* resourceNames, int count);

// The bold or the regular embedded typeface, loaded from the resource table on first call;
// null only when no font resource loaded.
juce::Typeface::Ptr getEmbeddedTypeface (bool bold);

// A font of the embedded typeface at that font height, or the framework's default font of the
// same height and style when no typeface is embedded.
juce::Font makeFont (float height, bool bold);

// Width of text laid out on one line in font, whitespace included.
float measureTextWidth (const juce::Font& font, const juce::String& text);

// makeFont(height, bold), shrunk once in proportion so that text fits maxWidth, but to no
// less than 6 px.
juce::Font makeFittedFont (const juce::String& text, float maxWidth, float height, bool bold);

// Lowers font's height in 0.5 px steps, remade with makeFont(height, bold), until text fits
// maxWidth or the height is 8 or less (so the last step may end just below 8).
juce::Font shrinkFontToFit (const juce::Font& font, const juce::String& text, float maxWidth, bool bold);
