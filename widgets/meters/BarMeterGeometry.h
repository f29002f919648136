#pragma once

#include "widgets/meters/PanelFill.h"
#include "widgets/meters/RepaintAreas.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// The layout shared by the bar meter and the gain-reduction meter, in float pixels of a
// component of W x H: a well inset by 2, an inner area at (5, 5), a readout row at the top, a
// caption row at the bottom, a scale column at the right and one or two bars.
struct BarMeterGeometry
{
    float iw = 0, ih = 0;          // inner area, top-left corner (5, 5)
    float wellW = 0, wellH = 0;    // the well, at (2, 2)
    float topH = 0, bottomH = 0;   // readout row, caption row
    float scaleW = 0, scaleX = 0;  // scale column
    float barsY = 0, barsH = 0, barsBottom = 0, barsW = 0;
    float captionY = 0;
    int bars = 1;
    float gap = 0, barW = 0;

    BarMeterGeometry (float width, float height, bool twoBars) noexcept
    {
        wellW = juce::jmax (width - 4.0f, 0.0f);
        wellH = juce::jmax (height - 4.0f, 0.0f);
        iw = juce::jmax (wellW - 6.0f, 0.0f);
        ih = juce::jmax (wellH - 6.0f, 0.0f);
        topH = juce::jmin (ih, ih * 0.1f, 16.0f);
        const float rest = ih - topH;
        bottomH = juce::jmin (rest, rest * 0.12f, 16.0f);
        scaleW = juce::jmin (iw, iw * 0.4f, 24.0f);
        scaleX = 5.0f + iw - scaleW;
        barsY = topH + 7.0f;
        barsH = juce::jmax (rest - bottomH - 4.0f, 0.0f);
        barsBottom = barsY + barsH;
        barsW = juce::jmax (iw - scaleW - 4.0f, 0.0f);
        captionY = 5.0f + topH + rest - bottomH;
        bars = twoBars ? 2 : 1;
        gap = twoBars ? 3.0f : 0.0f;
        barW = (barsW - gap) / (float) bars;
    }

    float barX (int j) const noexcept { return 7.0f + (float) j * (barW + gap); }

    // Bar j's rectangle; an empty one when the bars have no room.
    juce::Rectangle<float> bar (int j) const noexcept
    {
        return { barX (j), barsY, juce::jmax (barW, 0.0f), barsH };
    }

    // The whole pixels inside r, with its rounded corners (radius 3) left out.
    static juce::Rectangle<int> wholePixelsIn (juce::Rectangle<float> r) noexcept
    {
        const int left = (int) std::ceil (r.getX());
        const int top = (int) std::ceil (r.getY() + 3.0f);
        const int right = (int) std::floor (r.getRight());
        const int bottom = (int) std::floor (r.getBottom() - 3.0f);
        return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
    }

    juce::Rectangle<float> captionRow() const noexcept { return { 5.0f, captionY, iw, bottomH }; }

    // What a change of the levels repaints: the bars, with the hold lines reaching a pixel past
    // their ends.
    juce::Rectangle<int> barsArea() const noexcept
    {
        return juce::Rectangle<float> (6.0f, barsY - 2.0f, barsW + 2.0f, barsH + 4.0f).getSmallestIntegerContainer();
    }

    // What a change of the lamps or readouts repaints: the readout row.
    juce::Rectangle<int> readoutArea() const noexcept
    {
        return juce::Rectangle<float> (4.0f, 4.0f, iw + 2.0f, topH + 2.0f).getSmallestIntegerContainer();
    }

    // Well fill and outline: 0xff0a0c0f, outlined in 0xff34383f. The fill skips the whole pixels
    // of the bars, which their opaque backgrounds cover anyway.
    void drawWell (juce::Graphics& g, KeptRoundedOutline& outline) const
    {
        {
            const juce::Graphics::ScopedSaveState state (g);
            for (int j = 0; j < bars; ++j)
                g.excludeClipRegion (wholePixelsIn (bar (j)));

            g.setColour (juce::Colour (0xff0a0c0f));
            fillRoundedPanel (g, { 2.0f, 2.0f, wellW, wellH }, 4.0f);
        }

        g.setColour (juce::Colour (0xff34383f));
        outline.draw (g, { 2.5f, 2.5f, juce::jmax (wellW - 1.0f, 0.0f), juce::jmax (wellH - 1.0f, 0.0f) }, 4.0f, 1.0f);
    }
};

// What the two meters share about repainting only what changed. Shown is a meter's record of
// what it shows once the repaints it asked for are served, with every edge in 1/256 device pixels
// at `scale`, split into the bars and the readout row (sameBars, sameRow, copyBars, copyRow;
// addMovedEdges adds the bands of the bars between each moved edge's old and new place).
// sameLayout says whether the number of bars and the scale are still those shown.

// Repaints the parts of a meter whose picture would differ from the one shown, and records them
// as shown.
template <typename Shown>
void repaintChangedParts (juce::Component& meter, const BarMeterGeometry& geo, bool& shownValid, bool sameLayout,
                          const Shown& wouldShow, Shown& shown, RepaintAreas& areas)
{
    if (! shownValid || ! sameLayout)
    {
        meter.repaint();
        shown = wouldShow;
        shownValid = true;
        return;
    }

    if (! wouldShow.sameBars (shown))
    {
        wouldShow.addMovedEdges (shown, geo, areas);
        areas.repaint (meter, geo.barsArea());
        shown.copyBars (wouldShow);
    }

    if (! wouldShow.sameRow (shown))
    {
        meter.repaint (geo.readoutArea());
        shown.copyRow (wouldShow);
    }
}

// The band of bar j between two edges at y0 and y1 (in 1/256 device pixels at scale), with room
// for the anti-aliased edges and a two-pixel line centred on either.
inline void addBarBand (RepaintAreas& areas, const BarMeterGeometry& geo, int j, int32_t y0, int32_t y1, float scale)
{
    const float toDesign = 1.0f / (256.0f * scale);
    const float x = geo.barX (j);
    areas.add (juce::Rectangle<float>::leftTopRightBottom (x - 1.0f, (float) juce::jmin (y0, y1) * toDesign - 2.0f,
                                                           x + juce::jmax (geo.barW, 0.0f) + 1.0f,
                                                           (float) juce::jmax (y0, y1) * toDesign + 3.0f));
}
