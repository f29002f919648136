/*
 * Works out where the parts of a bevelled button lie and paints it in layers, for the switches to
 * draw their segments with. buttonFaceGeometry insets a cap inside the well and gives both their
 * corner radii, shifting the cap down when pressed. drawButtonFace paints from the bottom up:
 * well, lips, cap shadow, body gradient, then the pressed shade, gloss and accent glow clipped to
 * the cap, and finally edge lights and outline. Each layer covers the ones before it, so their
 * order sets the look. The returned cap is where the caller places its caption.
 */
#include "widgets/controls/ButtonFace.h"

#include <algorithm>

namespace
{
// The int is cast to one byte, so callers keep it within 0 to 255.
juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// Used as a clip region so that overlay fills keep to the cap's rounded outline.
juce::Path roundedPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}
} // namespace

ButtonFaceGeometry buttonFaceGeometry (juce::Rectangle<float> area, bool on) noexcept
{
    const float h = area.getHeight(), w = area.getWidth();
    // Eleven percent of the height, but never under 1.6 px: a height of 30 gives 3.3, while 10
    // gives 1.1 and is raised to 1.6.
    const float inset = std::max (0.11f * h, 1.6f);
    // An area too small for the inset collapses the cap to its centre line, inside the area.
    juce::Rectangle<float> cap (area.getX() + std::min (inset, 0.5f * w), area.getY() + std::min (inset, 0.5f * h),
                                std::max (w - 2.0f * inset, 0.0f), std::max (h - 2.0f * inset, 0.0f));
    // Taken before the press shift, which moves the cap without resizing it. For a 40 by 30 area
    // the cap is 33.4 by 23.4 at (3.3, 3.3), and the corner is min(3.744, 2.6) = 2.6.
    const float capCorner = std::min (0.16f * cap.getHeight(), 2.6f);
    if (on)
        cap.translate (0.0f, 1.7f);

    // Well corner is twenty percent of the height, at most 3.4 (30 px high gives 3.4, 10 px gives
    // 2).
    return { std::min (0.2f * h, 3.4f), cap, capCorner };
}

juce::Rectangle<float> drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent)
{
    const float x = area.getX(), y = area.getY();
    const float right = area.getRight(), bottom = area.getBottom();
    const auto black = juce::Colours::black;
    const auto white = juce::Colours::white;

    // Well and its lips.
    const auto geometry = buttonFaceGeometry (area, on);
    const float wellCorner = geometry.wellCorner;
    g.setColour (juce::Colour (0xff090a0c));
    g.fillRoundedRectangle (area, wellCorner);

    // Lip lines run between the well's corners, so they are drawn only when a straight stretch is
    // left: 6 px wide with a 3.4 corner would make the line run backwards.
    if (area.getWidth() > 2.0f * wellCorner)
    {
        g.setColour (withAlphaByte (black, 153));
        // A dark line just below the top edge and a faint light one just above the bottom make the
        // well look sunk in.
        g.drawLine (x + wellCorner, y + 0.7f, right - wellCorner, y + 0.7f, 1.3f);
        g.setColour (withAlphaByte (white, 13));
        g.drawLine (x + wellCorner, bottom - 0.7f, right - wellCorner, bottom - 0.7f, 1.0f);
    }

    // Cap, pressed down when on.
    const auto cap = geometry.cap;
    const float r = geometry.capCorner;

    // No cap fits: the well alone.
    if (cap.isEmpty())
        return cap;

    const float cx = cap.getX(), cy = cap.getY(), cw = cap.getWidth(), ch = cap.getHeight();
    const float cRight = cap.getRight(), cBottom = cap.getBottom();

    // Shadow under the cap: 2.4 px down and darker when raised, only 0.5 px and lighter when
    // pressed.
    g.setColour (withAlphaByte (black, on ? 71 : 148));
    g.fillRoundedRectangle (cap.translated (0.0f, on ? 0.5f : 2.4f), r);

    {
        // Vertical gradient from the top colour to near black at the bottom, with a mid stop at 46
        // percent; all stops are darker when on.
        juce::ColourGradient body (juce::Colour (on ? 0xff2b2f35 : 0xff44484f), cx, cy,
                                   juce::Colour (0xff111318), cx, cBottom, false);
        body.addColour (0.46, juce::Colour (on ? 0xff202329 : 0xff2c3037));
        g.setGradientFill (body);
        g.fillRoundedRectangle (cap, r);
    }

    const auto capOutline = roundedPath (cap, r);

    // Extra black shade for the pressed cap, from half alpha at its top to clear at 62 percent of
    // its height. fillRect is clipped to the rounded outline so the square corners do not show.
    if (on)
    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (capOutline);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (black, 128), cx, cy,
                                                 withAlphaByte (black, 0), cx, cy + 0.62f * ch, false));
        g.fillRect (cap);
    }

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (capOutline);
        // Gloss covers the upper 52 percent of the cap and is inset by 0.4 of the corner on each
        // side; the max keeps the width from going negative.
        const float glossHeight = std::max (0.52f * ch, 0.0f);
        const float centreX = cap.getCentreX();
        g.setGradientFill (juce::ColourGradient (withAlphaByte (white, on ? 15 : 38), centreX, cy,
                                                 withAlphaByte (white, 0), centreX, cy + glossHeight, false));
        g.fillRoundedRectangle ({ cx + 0.4f * r, cy, std::max (cw - 0.8f * r, 0.0f), glossHeight }, 0.6f * r);
    }

    if (on)
    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (capOutline);
        const auto centre = cap.getCentre();
        // Radial gradient (the true flag) from the cap centre, with a radius of 0.85 of the longer
        // side: alpha 148 at the centre, 51 at 55 percent, clear at the rim.
        juce::ColourGradient glow (withAlphaByte (accent, 148), centre.x, centre.y,
                                   withAlphaByte (accent, 0), centre.x, centre.y - 0.85f * std::max (cw, ch), true);
        glow.addColour (0.55, withAlphaByte (accent, 51));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (cap, r);
    }

    // Edge light: top and left bright, bottom and right dark.
    g.setColour (withAlphaByte (white, on ? 13 : 66));
    // The edge lines stop one corner radius from each end so they stay on the straight sides.
    g.drawLine (cx + r, cy + 0.9f, cRight - r, cy + 0.9f, 1.2f);
    g.drawLine (cx + 0.9f, cy + r, cx + 0.9f, cBottom - r, 1.0f);

    g.setColour (withAlphaByte (black, 153));
    g.drawLine (cx + r, cBottom - 0.9f, cRight - r, cBottom - 0.9f, 1.2f);
    g.drawLine (cRight - 0.9f, cy + r, cRight - 0.9f, cBottom - r, 1.0f);

    g.setColour (on ? withAlphaByte (accent, 199) : juce::Colour (0xff080a0d));
    g.drawRoundedRectangle (cap, r, 1.0f);

    // The cap after the press shift, so captions move down with the pressed face.
    return cap;
}
