/*
 * Draws one or two bars of gain reduction hanging from the top of a well, with a 0 to 20 dB scale,
 * per-bar readouts and a caption. The editor writes grLeftDb, grRightDb and twoBars.
 * repaintIfChanged then computes what would be drawn (edge positions in device-pixel units and the
 * readouts) into wouldShow and passes it with the last shown state to repaintChangedParts. paint
 * records the pixel scale that the later edge positions are measured in. Readout strings are
 * cached per bar and reformatted only when the value changes.
 */
#include "widgets/meters/GRMeter.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/BarMeterGeometry.h"
#include "widgets/meters/MeterAccessibility.h"

GRMeter::GRMeter (juce::String captionIn) : caption (std::move (captionIn))
{
    setUpMeterAccessibility (*this, caption + " gain-reduction meter");
}

GRMeter::~GRMeter() = default;

const juce::String& GRMeter::readoutText (int i)
{
    // Index 0 reads the left gain and any other index the right.
    const float gr = i == 0 ? grLeftDb : grRightDb;

    // readoutFor starts far outside any reading, so the first call always formats.
    if (gr != readoutFor[i])
    {
        readoutFor[i] = gr;
        readouts[i] = juce::String (gr, 1);
    }

    return readouts[i];
}

bool GRMeter::Shown::sameRow (const Shown& o) const noexcept
{
    // Compares only what the readout row draws, not the bar edges.
    return active[0] == o.active[0] && active[1] == o.active[1] && readout[0] == o.readout[0] && readout[1] == o.readout[1];
}

void GRMeter::Shown::copyRow (const Shown& o)
{
    for (int i = 0; i < 2; ++i)
    {
        active[i] = o.active[i];
        readout[i] = o.readout[i];
    }
}

void GRMeter::Shown::addMovedEdges (const Shown& before, const BarMeterGeometry& geo, RepaintAreas& areas) const
{
    // Only bars whose edge moved add a band spanning the old and new edge.
    for (int i = 0; i < geo.bars; ++i)
        if (edge[i] != before.edge[i])
            addBarBand (areas, geo, i, edge[i], before.edge[i], scale);
}

void GRMeter::fillShown (Shown& s)
{
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), twoBars);
    const float gr[2] { grLeftDb, grRightDb };

    s.twoBars = twoBars;
    s.scale = paintedScale;
    for (int i = 0; i < 2; ++i)
    {
        // A hidden second bar gets edge 0, inactive and its readout left as it was.
        const bool shownBar = i < geo.bars;
        // 20 dB or more fills the bar; e.g. 5 dB is a quarter. A NaN fraction fails the
        // self-comparison and counts as 0.
        const float fraction = juce::jlimit (0.0f, 1.0f, gr[i] / 20.0f);
        s.edge[i] = shownBar ? subpixelPosition (geo.barsY + geo.barsH * (fraction == fraction ? fraction : 0.0f), paintedScale) : 0;
        s.active[i] = shownBar && gr[i] > activeThresholdDb;
        if (shownBar)
            s.readout[i] = readoutText (i);
    }
}

void GRMeter::repaintIfChanged()
{
    fillShown (wouldShow);

    // Only the part that changed: the bars, the readout row or both.
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), twoBars);
    // The fourth argument is true only when the bar count and pixel scale match the shown state.
    repaintChangedParts (*this, geo, shownValid, wouldShow.twoBars == shown.twoBars && wouldShow.scale == shown.scale,
                         wouldShow, shown, changedAreas);
}

void GRMeter::paint (juce::Graphics& g)
{
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), twoBars);
    const float gr[2] { grLeftDb, grRightDb };

    ++paintCount;
    // Stored for fillShown, so later edge positions are in this paint's device pixels; it is never
    // below 1.
    paintedScale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    // The well covers everything inside its rounded corners.
    const bool ownBackdrop = backdrop.paintBeneath (g, *this, getLocalBounds().reduced (6));
    geo.drawWell (g, wellOutline);

    // Bars hanging from the top: 0 dB empty, 20 dB or more full. The background is not filled
    // under the reduction, which covers it opaquely.
    for (int i = 0; i < geo.bars; ++i)
    {
        const auto bar = geo.bar (i);
        const float fraction = juce::jlimit (0.0f, 1.0f, gr[i] / 20.0f);
        const juce::Rectangle<float> reduction (bar.getX(), geo.barsY, bar.getWidth(),
                                                juce::jmax (geo.barsH * (fraction == fraction ? fraction : 0.0f), 0.0f));

        {
            const juce::Graphics::ScopedSaveState state (g);
            // The reduction is rounded inward (ceil for left and top, floor for right and bottom),
            // so only pixels it fully covers are excluded from the background. Partly covered edge
            // pixels get the background first and then the accent. E.g. a top of 5 and a bottom of
            // 35.4 exclude rows 5 to 34, leaving row 35 to be painted twice.
            const int left = (int) std::ceil (reduction.getX());
            const int top = (int) std::ceil (reduction.getY());
            g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (
                left, top, juce::jmax (left, (int) std::floor (reduction.getRight())),
                juce::jmax (top, (int) std::floor (reduction.getBottom()))));
            g.setColour (ConsolePalette::panel);
            g.fillRoundedRectangle (bar, 3.0f);
        }

        if (! reduction.isEmpty())
        {
            g.setColour (ConsolePalette::accent);
            g.fillRect (reduction);
        }
    }

    g.setColour (ConsolePalette::dim);
    {
        const auto font = makeFont (juce::jmin (geo.scaleW * 0.42f, 9.0f), false);
        static const juce::String labels[5] { "0", "5", "10", "15", "20" };

        for (int k = 0; k < 5; ++k)
            scaleTexts[k].draw (g, labels[k], font,
                                { geo.scaleX + 2.0f, (float) (k * 5) * geo.barsH / 20.0f + geo.barsY - 7.0f,
                                  juce::jmax (geo.scaleW - 3.0f, 0.0f), 14.0f },
                                juce::Justification::centredLeft, true);
    }

    const auto font = makeFont (juce::jmin (geo.topH - 2.0f, 9.0f), true);
    const float half = geo.iw * 0.5f;
    // Two bars split the top row into halves; one bar uses the whole width in box 0.
    const juce::Rectangle<float> boxes[2] { twoBars ? juce::Rectangle<float> (5.0f, 5.0f, half, geo.topH)
                                                    : juce::Rectangle<float> (5.0f, 5.0f, geo.iw, geo.topH),
                                            { 5.0f + half, 5.0f, geo.iw - half, geo.topH } };

    for (int i = 0; i < geo.bars; ++i)
    {
        g.setColour (gr[i] > activeThresholdDb ? ConsolePalette::accent : ConsolePalette::dim);
        readoutTexts[i].draw (g, readoutText (i), font, boxes[i], juce::Justification::centred, true);
    }

    g.setColour (ConsolePalette::text);
    captionText.draw (g, caption, makeFont (10.0f, true), geo.captionRow(), juce::Justification::centred, true);

    if (ownBackdrop)
        backdrop.paintAbove (g);
}

juce::String GRMeter::getValueText() const
{
    // With one bar only the left value is read.
    if (! twoBars)
        return caption + " " + juce::String (grLeftDb, 1) + " dB";

    return caption + " L " + juce::String (grLeftDb, 1) + " dB, R " + juce::String (grRightDb, 1) + " dB";
}

std::unique_ptr<juce::AccessibilityHandler> GRMeter::createAccessibilityHandler()
{
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}
