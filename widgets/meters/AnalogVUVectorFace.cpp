// The analog VU meter's vector face, drawn when any of its images is missing.
#include "widgets/meters/AnalogVU.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"

#include <cmath>

namespace
{
const juce::Colour printBrown { 0xff6b5a32 };
const juce::Colour printRed { 0xffb03030 };

// Turns an angle measured from straight up, positive to the right, into a point at radius from the
// pivot; y is subtracted because screen y grows downward, so angle 0 with radius 40 gives
// (pivot.x, pivot.y - 40).
juce::Point<float> polar (juce::Point<float> pivot, float angle, float radius) noexcept
{
    return { pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle) };
}
} // namespace

// Draws the bezel as a gradient body with a light line along the top and a dark line along the
// bottom, then a dark well, then hands the face, inset 7 px on every side, to drawVectorFace.
void AnalogVU::drawVectorMeter (juce::Graphics& g, juce::Rectangle<float> area, float needle, const juce::String& label)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff33363c), x + w / 2.0f, y,
                                             juce::Colour (0xff0b0d11), x + w / 2.0f, y + h, false));
    g.fillRoundedRectangle (area, 6.0f);

    g.setColour (juce::Colour (0x994a4e56));
    g.drawLine (x + 6.0f, y + 0.7f, x + w - 6.0f, y + 0.7f, 1.0f);
    g.setColour (ConsolePalette::black.withAlpha ((juce::uint8) 153));
    g.drawLine (x + 6.0f, y + h - 0.7f, x + w - 6.0f, y + h - 0.7f, 1.0f);

    // The well is the face size plus 5 px, so it overlaps the face by 2.5 px on each side. For w =
    // 100 the face spans x+7 to x+93 and the well spans x+4.5 to x+95.5. The jmax guards keep
    // sizes at zero or above for areas under 14 px.
    const float w5 = juce::jmax (juce::jmax (w - 14.0f, 0.0f) + 5.0f, 0.0f);
    const float h5 = juce::jmax (juce::jmax (h - 14.0f, 0.0f) + 5.0f, 0.0f);
    g.setColour (juce::Colour (0xff050608));
    g.fillRoundedRectangle (x + 4.5f, y + 4.5f, w5, h5, 4.2f);
    g.setColour (juce::Colour (0x8c2b2d33));
    g.drawRoundedRectangle (x + 5.0f, y + 5.0f, juce::jmax (w5 - 1.0f, 0.0f), juce::jmax (h5 - 1.0f, 0.0f), 4.2f, 1.0f);

    drawVectorFace (g, { x + 7.0f, y + 7.0f, juce::jmax (w - 14.0f, 0.0f), juce::jmax (h - 14.0f, 0.0f) }, needle, label);
}

void AnalogVU::drawVectorFace (juce::Graphics& g, juce::Rectangle<float> face, float needle, const juce::String& label)
{
    const float x = face.getX(), y = face.getY(), w = face.getWidth(), h = face.getHeight();

    juce::Path outline;
    outline.addRoundedRectangle (face, 5.0f);

    // Here the window is the whole face rather than windowOf (face), so the pivot and the needle
    // length are taken from the full face rectangle.
    const auto window = juce::Rectangle<float> (x, y, w, h);
    const auto pivot = pivotOf (window);
    const float length = needleLengthOf (window);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0e4c0), pivot.x, y,
                                             juce::Colour (0xffe6d6a4), pivot.x, y + h, false));
    g.fillRoundedRectangle (face, 5.0f);

    {
        // Each saved state clips to the rounded outline and restores the clip afterwards, so the
        // gloss and inner shadows stay off the face's cut corners.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);
        g.setGradientFill (juce::ColourGradient (ConsolePalette::white.withAlpha ((juce::uint8) 13), pivot.x, y,
                                                 juce::Colour (0x00ffffff), pivot.x, y + 0.26f * h, false));
        g.fillRect (face);
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);
        // An inner shadow fades over the top 9 px and the left 8 px; each filled strip is one
        // pixel longer than its gradient so it ends fully transparent.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x38000000), 0.0f, y,
                                                 juce::Colour (0x00000000), 0.0f, y + 9.0f, false));
        g.fillRect (juce::Rectangle<float> (x, y, w, 10.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x24000000), x, 0.0f,
                                                 juce::Colour (0x00000000), x + 8.0f, 0.0f, false));
        g.fillRect (juce::Rectangle<float> (x, y, 9.0f, h));
    }

    // This state lasts to the end of the function, so the scale, needle and text are all clipped
    // to the face outline.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (outline);

    const float zeroAngle = needleAngleForDb (0.0f);
    const auto strokeArc = [&] (float from, float to, float thickness, juce::Colour colour)
    {
        juce::Path arc;
        // addCentredArc measures angles clockwise from 12 o'clock, the same convention as
        // needleAngleForDb, so the arc ends line up with the tick marks.
        arc.addCentredArc (pivot.x, pivot.y, length, length, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };

    strokeArc (-halfSweep, zeroAngle, 1.2f, juce::Colour (0xff7a6b42));
    strokeArc (zeroAngle, halfSweep, 3.2f, printRed);

    // The scale font is 12 % of the face height, limited to 6–9.
    g.setFont (makeFont (juce::jlimit (6.0f, 9.0f, 0.12f * h), true));

    // Ticks run 5 px outward from the arc, and numbers are centred 11 px beyond it. Only the
    // magnitude is printed, because the "-" and "+" glyphs give the sign. Marks above 0 are red
    // and thicker.
    for (const int mark : { -20, -10, -7, -5, -4, -3, -2, -1, 0, 1, 2, 3 })
    {
        const float a = needleAngleForDb ((float) mark);
        g.setColour (mark > 0 ? printRed : printBrown);
        g.drawLine (juce::Line<float> (polar (pivot, a, length), polar (pivot, a, length + 5.0f)), mark > 0 ? 1.6f : 1.1f);

        const auto centre = polar (pivot, a, length + 11.0f);
        g.drawText (juce::String (std::abs (mark)), juce::Rectangle<float> (centre.x - 9.0f, centre.y - 6.0f, 18.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    g.setFont (makeFont (juce::jlimit (9.0f, 13.0f, 0.18f * h), true));
    // Centres the 16 px glyph boxes at 66 % of the face height.
    const float ym = y + 0.5f * h + 0.16f * h - 8.0f;
    g.setColour (printBrown);
    g.drawText ("-", juce::Rectangle<float> (x + 4.0f, ym, 12.0f, 16.0f), juce::Justification::centred, true);
    g.setColour (printRed);
    g.drawText ("+", juce::Rectangle<float> (x + w - 16.0f, ym, 12.0f, 16.0f), juce::Justification::centred, true);

    // needle is in the meter's units; needleValue converts it to a VU reading (negative gain
    // reduction on GR) so the needle follows the same law as the marks.
    const float a = needleAngleForDb (needleValue (needle));
    g.setColour (printRed);
    g.drawLine (juce::Line<float> (pivot, polar (pivot, a, length)), 2.0f);

    g.setColour (printBrown);
    g.setFont (makeFont (juce::jmin (0.18f * h, 9.0f), true));
    // The source text goes top-left and the label bottom-left, both inset 6 px, with their widths
    // kept at zero or above.
    g.drawText (sourceText(), juce::Rectangle<float> (x + 6.0f, y + 6.0f, juce::jmax (w - 12.0f, 0.0f), 12.0f),
                juce::Justification::topLeft, true);
    g.drawText (label, juce::Rectangle<float> (x + 6.0f, y + h - 0.08f * h - 13.0f, juce::jmax (w - 12.0f, 0.0f), 12.0f),
                juce::Justification::bottomLeft, true);
}
