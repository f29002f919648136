/*
 * Scrolls ninety samples of gain reduction and input level on a timer and draws them as a hanging
 * red area and a grey line. timerCallback shifts both histories, appends the latest MeterState
 * pair and compares the result with what was last shown. The first tick repaints everything. Later
 * ticks add only the strips where either trace moved to a RepaintAreas, plus the readout when the
 * current value changed. paint rebuilds both paths from the full histories, using a
 * HistoryGeometry computed the same way as the timer's.
 */
#include "widgets/meters/GRHistoryDisplay.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/PanelFill.h"
#include "widgets/meters/MeterAccessibility.h"
#include "widgets/meters/MeterReadings.h"

#include <algorithm>

namespace
{
// The plot and the bands of a display of width x height.
struct HistoryGeometry
{
    // Derived from the size. The inner area is 2 px of panel inset plus 3 px of padding per side.
    // The top band (tH) is 10% of the inner height up to 16 px, and the footer (fH) is 12% of the
    // rest up to 16 px. The label column (lW) is up to 22 px. E.g. 200x100 gives ih 90, tH 9, fH
    // 9.72 and a plot height of 67.28.
    float iw, ih, tH, ih2, fH, fY, lW, px, py, pw, ph;

    HistoryGeometry (float width, float height) noexcept
    {
        iw = juce::jmax (juce::jmax (width - 4.0f, 0.0f) - 6.0f, 0.0f);
        ih = juce::jmax (juce::jmax (height - 4.0f, 0.0f) - 6.0f, 0.0f);
        tH = juce::jmin (ih, juce::jmin (0.1f * ih, 16.0f));
        ih2 = ih - tH;
        fH = juce::jmin (ih2, juce::jmin (0.12f * ih2, 16.0f));
        fY = 5.0f + tH + ih2 - fH;
        lW = juce::jmin (iw, 22.0f);
        px = 5.0f + lW;
        py = 5.0f + tH + 2.0f;
        pw = juce::jmax (iw - lW, 0.0f);
        ph = juce::jmax (ih2 - fH - 4.0f, 0.0f);
    }

    float bottom() const noexcept { return py + ph; }

    // What new samples repaint: the plot, with room for the traces' joints past its edges
    // (mitred, at most 1.5 times the thicker stroke), ending on the panel's outline.
    juce::Rectangle<int> plotArea() const noexcept
    {
        return juce::Rectangle<float> (px, py, pw, ph).expanded (3.0f).getSmallestIntegerContainer();
    }

    // What a new current reduction repaints: the readout in the top band.
    juce::Rectangle<int> readoutArea() const noexcept
    {
        return juce::Rectangle<float> (9.0f, 5.0f, juce::jmax (iw - 8.0f, 0.0f), tH).expanded (1.0f).getSmallestIntegerContainer();
    }
    // Ninety samples span the width in 89 steps, so sample 0 sits on the left edge and sample 89
    // on the right.
    float xOf (int i) const noexcept { return px + (float) i * pw / 89.0f; }
    // -40 dB maps to the bottom and 0 dB to the top, e.g. -20 dB to the middle; values outside the
    // range are pinned.
    float yOfLevel (float db) const noexcept { return bottom() - juce::jlimit (0.0f, 1.0f, (db + 40.0f) / 40.0f) * ph; }
    // Inverted: no reduction sits on the top line and 40 dB on the bottom, so the area hangs
    // downward.
    float yOfReduction (float gr) const noexcept { return bottom() - juce::jlimit (0.0f, 1.0f, (40.0f - gr) / 40.0f) * ph; }
};

const juce::Colour zeroLine { 0xff5b5d62 };

// Room around a moved trace: half the thicker stroke, its mitred joints (at most one and a half
// times the thickness past the line) and the anti-aliased edge.
constexpr float traceMargin = 3.5f;
} // namespace

GRHistoryDisplay::GRHistoryDisplay (std::shared_ptr<MeterState> state) : meterState (std::move (state))
{
    // Starting flat, no reduction on the top line and the level on the floor, so the first scrolls
    // move nothing.
    grHistoryDb.fill (0.0f);
    levelHistoryDb.fill (floorDb);

    for (auto* path : { &levelTrace, &grTrace, &grArea })
        path->preallocateSpace (3 * (historyLength + 4));

    setUpMeterAccessibility (*this, "GR history");
    startTimer (timerPeriodMs);
}

GRHistoryDisplay::~GRHistoryDisplay()
{
    // The timer stops before the state is released, so no tick reads a half-destroyed pointer.
    stopTimer();
    meterState.reset();
}

void GRHistoryDisplay::timerCallback()
{
    // Shifts each history one slot toward the front; the newest value goes into the last slot.
    std::copy (grHistoryDb.begin() + 1, grHistoryDb.end(), grHistoryDb.begin());
    std::copy (levelHistoryDb.begin() + 1, levelHistoryDb.end(), levelHistoryDb.begin());

    float gr = 0.0f, rms = 0.0f;

    if (meterState != nullptr)
    {
        const auto pair = MeterPairs::load (meterState->grHistoryPair);
        gr = pair.first;
        rms = pair.second;
    }

    // Clamped at 0, so the readout cache's initial -1 never matches a real value.
    grHistoryDb.back() = juce::jmax (MeterReadings::gainReduction (gr), 0.0f);
    levelHistoryDb.back() = MeterReadings::toDb (rms, floorDb);

    const HistoryGeometry geo ((float) getWidth(), (float) getHeight());

    // Nothing has been shown yet, so the stored traces cannot be compared.
    if (! shownValid)
    {
        repaint();
    }
    else
    {
        if (levelHistoryDb != shownLevel)
        {
            for (size_t i = 0; i < (size_t) historyLength; ++i)
            {
                // Both traces are compared in pixel rows, so changes that map to the same row cost
                // no repaint.
                oldTrace[i] = geo.yOfLevel (shownLevel[i]);
                newTrace[i] = geo.yOfLevel (levelHistoryDb[i]);
            }
            changedAreas.addMovedTrace (geo.px, geo.pw / 89.0f, oldTrace.data(), newTrace.data(), historyLength, 4, traceMargin);
        }

        // The reduction's area lies between the trace and the top line, so it changes only
        // between the old and the new trace.
        if (grHistoryDb != shownGr)
        {
            for (size_t i = 0; i < (size_t) historyLength; ++i)
            {
                oldTrace[i] = geo.yOfReduction (shownGr[i]);
                newTrace[i] = geo.yOfReduction (grHistoryDb[i]);
            }
            changedAreas.addMovedTrace (geo.px, geo.pw / 89.0f, oldTrace.data(), newTrace.data(), historyLength, 4, traceMargin);
        }

        // Submits the collected strips, limited to the plot with its joint margin.
        changedAreas.repaint (*this, geo.plotArea(), geo.plotArea().getRight() - 1);

        if (grHistoryDb.back() != shownReadout)
            repaint (geo.readoutArea());
    }

    // Recorded after every tick, assuming the requested repaints will draw these values.
    shownGr = grHistoryDb;
    shownLevel = levelHistoryDb;
    shownReadout = grHistoryDb.back();
    shownValid = true;
}

void GRHistoryDisplay::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const HistoryGeometry geo (width, height);

    ++paintCount;

    // The frame's fill covers everything inside its rounded corners.
    const bool ownBackdrop = backdrop.paintBeneath (g, *this, getLocalBounds().reduced (6));

    g.setColour (juce::Colour (0xff0a0c0f));
    // The panel is inset 2 px; the outline sits half a pixel further in so its 1 px stroke lands
    // on whole pixels.
    fillRoundedPanel (g, { 2.0f, 2.0f, juce::jmax (width - 4.0f, 0.0f), juce::jmax (height - 4.0f, 0.0f) }, 4.0f);
    g.setColour (juce::Colour (0xff34383f));
    frameOutline.draw (g, { 2.5f, 2.5f, juce::jmax (width - 5.0f, 0.0f), juce::jmax (height - 5.0f, 0.0f) }, 4.0f, 1.0f);

    {
        static const juce::String labels[5] { "0", "-10", "-20", "-30", "-40" };
        const auto font = makeFont (8.0f, false);

        for (int k = 0; k < 5; ++k)
        {
            const float y = geo.yOfLevel ((float) (-10 * k));

            if (geo.pw > 0.0f)
            {
                g.setColour (k == 0 ? zeroLine : ConsolePalette::line);
                // The line is snapped to a whole pixel row so it stays one crisp pixel high.
                g.fillRect (juce::Rectangle<float> (geo.px, (float) (int) y, geo.pw, 1.0f));
            }

            g.setColour (ConsolePalette::dim);
            gridTexts[k].draw (g, labels[k], font, { 5.0f, y - 6.0f, juce::jmax (geo.lW - 2.0f, 0.0f), 12.0f },
                               juce::Justification::centredRight, true);
        }
    }

    levelTrace.clear();
    grTrace.clear();
    grArea.clear();

    for (int i = 0; i < historyLength; ++i)
    {
        const juce::Point<float> level (geo.xOf (i), geo.yOfLevel (levelHistoryDb[(size_t) i]));
        const juce::Point<float> gr (geo.xOf (i), geo.yOfReduction (grHistoryDb[(size_t) i]));

        if (i == 0)
        {
            levelTrace.startNewSubPath (level);
            grTrace.startNewSubPath (gr);
            grArea.startNewSubPath (gr);
        }
        else
        {
            levelTrace.lineTo (level);
            grTrace.lineTo (gr);
            grArea.lineTo (gr);
        }
    }

    g.setColour (ConsolePalette::grey.withAlpha ((juce::uint8) 191));
    g.strokePath (levelTrace, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Since the trace ends at the plot's right edge, these two points along the top close the area
    // between the trace and the top line.
    grArea.lineTo (geo.px + geo.pw, geo.py);
    grArea.lineTo (geo.px, geo.py);
    grArea.closeSubPath();

    g.setColour (ConsolePalette::red.withAlpha ((juce::uint8) 31));
    g.fillPath (grArea);
    g.setColour (ConsolePalette::red.withAlpha ((juce::uint8) 230));
    g.strokePath (grTrace, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const juce::Rectangle<float> band (5.0f, geo.fY, geo.iw, geo.fH);
    g.setColour (ConsolePalette::text);
    titleText.draw (g, "GR HISTORY", makeFont (10.0f, true), band, juce::Justification::centred, true);
    spanText.draw (g, "3 s", makeFont (8.0f, false), band, juce::Justification::centredRight, true);

    const float current = grHistoryDb.back();

    // The readout string is rebuilt only when the current value changes.
    if (current != readoutFor)
    {
        readoutFor = current;
        readout = getValueText();
    }

    g.setColour (current > readoutThresholdDb ? ConsolePalette::red : ConsolePalette::dim);
    readoutText.draw (g, readout, makeFont (11.0f, true), { 9.0f, 5.0f, juce::jmax (geo.iw - 8.0f, 0.0f), geo.tH },
                      juce::Justification::centredRight, true);

    if (ownBackdrop)
        backdrop.paintAbove (g);
}

juce::String GRHistoryDisplay::getValueText() const
{
    const float current = grHistoryDb.back();
    // A reduction of 4.5 reads "GR -4.5 dB"; anything at or below 0.05 reads the fixed zero text.
    return current > readoutThresholdDb ? "GR -" + juce::String (current, 1) + " dB" : juce::String ("GR 0.0 dB");
}

std::unique_ptr<juce::AccessibilityHandler> GRHistoryDisplay::createAccessibilityHandler()
{
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}
