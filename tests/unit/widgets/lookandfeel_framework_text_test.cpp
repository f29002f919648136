// What the framework itself draws for the console (tooltips, the text field's focus outline)
// uses the embedded typeface and the palette.
#include "widgets/ConsoleLookAndFeel.h"

#include <gtest/gtest.h>

TEST (ConsoleFrameworkText, TooltipsUseTheEmbeddedTypefaceAndTheFocusOutlineThePalette)
{
    ConsoleLookAndFeel lnf;

    EXPECT_EQ (lnf.findColour (juce::TextEditor::focusedOutlineColourId), ConsolePalette::accent);

    auto embedded = getEmbeddedTypeface (true);
    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (ConsoleLookAndFeel::getTooltipFont().getTypefacePtr(), embedded);

    // The tooltip is sized by that font and every pixel of it is painted.
    const juce::String tip ("Assign a random channel to this instance");
    const auto bounds = lnf.getTooltipBounds (tip, { 100, 100 }, { 0, 0, 1000, 800 });
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (ConsoleLookAndFeel::getTooltipFont(), tip, 0.0f, 0.0f);
    EXPECT_NEAR ((float) bounds.getWidth(), glyphs.getBoundingBox (0, -1, true).getWidth() + 14.0f, 3.0f);

    juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
    image.clear (image.getBounds(), juce::Colours::white);
    {
        juce::Graphics g (image);
        lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    }
    EXPECT_NE (image.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_NE (image.getPixelAt (bounds.getWidth() - 1, bounds.getHeight() - 1), juce::Colours::white);
}
