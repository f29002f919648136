#pragma once

#include <juce_graphics/juce_graphics.h>

// One line of text drawn like juce::Graphics::drawText, with its glyph layout kept between
// paints and redone only when the text, font, box or justification change. Meters draw the same
// few strings thirty times a second.
class KeptText
{
public:
    void draw (juce::Graphics& g, const juce::String& text, const juce::Font& font,
               juce::Rectangle<float> area, juce::Justification justification, bool useEllipsis = true)
    {
        if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            return;

        if (! laidOut || text != keptText || ! (font == keptFont) || area != keptArea
            || justification != keptJustification || useEllipsis != keptEllipsis)
        {
            glyphs.clear();
            glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), useEllipsis);
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(),
                                  area.getWidth(), area.getHeight(), justification);
            keptText = text;
            keptFont = font;
            keptArea = area;
            keptJustification = justification;
            keptEllipsis = useEllipsis;
            laidOut = true;
        }

        glyphs.draw (g);
    }

private:
    juce::GlyphArrangement glyphs;
    juce::String keptText;
    juce::Font keptFont;
    juce::Rectangle<float> keptArea;
    juce::Justification keptJustification { juce::Justification::left };
    bool keptEllipsis = true;
    bool laidOut = false;
};
