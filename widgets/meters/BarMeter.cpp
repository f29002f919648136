/*
 * Turns linear peak and RMS levels into per-channel dB state (falling peaks, timed holds, smoothed
 * RMS and latched clip lamps) and paints it as bars with readouts, a scale and a caption. Each
 * level update ends in repaintIfChanged, which fills a Shown record of edge positions at the last
 * painted pixel scale. It compares that record with the one already shown, so only the bars or the
 * readout row that moved get repainted. paint records the scale those records use and draws the
 * backdrop beneath and above itself when the backdrop can cover it. A click clears lamps and holds
 * and repaints the whole meter.
 */
#include "widgets/meters/BarMeter.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/BarMeterGeometry.h"
#include "widgets/meters/MeterAccessibility.h"
#include "widgets/meters/MeterReadings.h"

namespace
{
// The gradient runs low at the bars' bottom, mid at 0.75 of their height and high at the top; the
// hold line picks one of these colours by its level.
const juce::Colour levelLow { 0xff4caf6e };
const juce::Colour levelMid { 0xfff2c14c };
const juce::Colour levelHigh { 0xffe05a4e };
} // namespace

BarMeter::BarMeter (juce::String captionIn, float minDbIn, float maxDbIn)
    : caption (std::move (captionIn)), minDb (minDbIn), maxDb (maxDbIn)
{
    setUpMeterAccessibility (*this, caption + " level meter");
}

BarMeter::~BarMeter() = default;

float BarMeter::levelDb (float linear) const noexcept
{
    return MeterReadings::toDb (linear, minDb);
}

float BarMeter::proportion (float v) const noexcept
{
    const float range = maxDb - minDb;
    // With minDb -60 and maxDb 0, v = -15 gives 45 / 60 = 0.75; levels outside the range clamp to
    // 0 or 1, and an empty or inverted range gives 0 instead of dividing by it.
    return range > 0.0f ? juce::jlimit (0.0f, 1.0f, (v - minDb) / range) : 0.0f;
}

void BarMeter::setPeakLevels (float left, float right)
{
    const float levels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        const float d = levelDb (levels[c]);

        // A louder level jumps up at once, while a quieter one lets the peak fall at most 1.5 dB
        // per call: a peak at -10 with a new level of -20 becomes -11.5.
        peakDb[c] = juce::jmax (peakDb[c] - peakFallDb, d);

        // Below the hold, quiet calls are counted; after more than holdTicksKept of them the hold
        // sinks by holdFallDb per call, never below minDb. A level at or above the hold resets
        // both.
        if (d < holdDb[c])
        {
            // The counter saturates so that long silence cannot overflow it.
            if (holdTicks[c] < std::numeric_limits<int32_t>::max())
                ++holdTicks[c];

            if (holdTicks[c] > holdTicksKept)
                holdDb[c] = juce::jmax (holdDb[c] - holdFallDb, minDb);
        }
        else
        {
            holdDb[c] = d;
            holdTicks[c] = 0;
        }

        // A level at or above 0 dB latches the lamp; only mouseDown clears it.
        if (d >= 0.0f)
            clipLatched[c] = true;
    }

    repaintIfChanged();
}

void BarMeter::setRmsLevels (float left, float right)
{
    const float levels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        const float d = levelDb (levels[c]);
        // Rises are followed faster than falls: from -20, a level of -10 gives -15, but a level of
        // -30 gives only -21.5.
        rmsDb[c] = d > rmsDb[c] ? 0.5f * rmsDb[c] + 0.5f * d
                                : 0.85f * rmsDb[c] + 0.15f * d;
    }

    repaintIfChanged();
}

const juce::String& BarMeter::readoutText (int c)
{
    // readoutFor starts at 1e9, which no hold reaches, so the first call always formats the text.
    if (holdDb[c] != readoutFor[c])
    {
        readoutFor[c] = holdDb[c];
        readouts[c] = meterDbText (holdDb[c], minDb);
    }

    return readouts[c];
}

// Compares only the bar half of the record; repaintChangedParts uses it to decide whether the bars
// area needs repainting.
bool BarMeter::Shown::sameBars (const Shown& o) const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (peak[c] != o.peak[c] || rms[c] != o.rms[c] || hold[c] != o.hold[c] || holdColour[c] != o.holdColour[c])
            return false;

    return true;
}

bool BarMeter::Shown::sameRow (const Shown& o) const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (lamp[c] != o.lamp[c] || readout[c] != o.readout[c])
            return false;

    return true;
}

// Copies only the repainted half, so the shown record keeps the old readout row until that row is
// repainted too.
void BarMeter::Shown::copyBars (const Shown& o)
{
    for (int c = 0; c < 2; ++c)
    {
        peak[c] = o.peak[c];
        rms[c] = o.rms[c];
        hold[c] = o.hold[c];
        holdColour[c] = o.holdColour[c];
    }
}

void BarMeter::Shown::copyRow (const Shown& o)
{
    for (int c = 0; c < 2; ++c)
    {
        lamp[c] = o.lamp[c];
        readout[c] = o.readout[c];
    }
}

void BarMeter::Shown::addMovedEdges (const Shown& before, const BarMeterGeometry& geo, RepaintAreas& areas) const
{
    // An absent RMS overlay or hold line (-1): the overlay is empty at the bars' bottom, the
    // line is not drawn.
    const int32_t bottom = subpixelPosition (geo.barsBottom, scale);

    for (int c = 0; c < geo.bars; ++c)
    {
        if (peak[c] != before.peak[c])
            addBarBand (areas, geo, c, peak[c], before.peak[c], scale);
        if (rms[c] != before.rms[c])
            addBarBand (areas, geo, c, rms[c] < 0 ? bottom : rms[c], before.rms[c] < 0 ? bottom : before.rms[c], scale);
        // A moved or recoloured hold line is repainted at both its new and its old place, each as
        // a zero-height band that addBarBand widens around the line.
        if (hold[c] != before.hold[c] || holdColour[c] != before.holdColour[c])
        {
            if (hold[c] >= 0)
                addBarBand (areas, geo, c, hold[c], hold[c], scale);
            if (before.hold[c] >= 0)
                addBarBand (areas, geo, c, before.hold[c], before.hold[c], scale);
        }
    }
}

void BarMeter::fillShown (Shown& s)
{
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), stereo);
    // Positions are in 1/256 device pixels at the scale of the last paint, so a move smaller than
    // that causes no repaint.
    const auto at = [&] (float v) { return subpixelPosition (geo.barsBottom - proportion (v) * geo.barsH, paintedScale); };

    s.stereo = stereo;
    s.scale = paintedScale;
    for (int c = 0; c < 2; ++c)
    {
        // In mono the second channel gets fixed values, so it never counts as a change.
        const bool shownChannel = c < geo.bars;
        s.lamp[c] = shownChannel && clipLatched[c];
        s.peak[c] = shownChannel ? at (peakDb[c]) : 0;
        s.rms[c] = shownChannel && rmsDb[c] > minDb ? at (rmsDb[c]) : -1;
        s.hold[c] = shownChannel && holdDb[c] > minDb ? at (holdDb[c]) : -1;
        // 2, 1 and 0 follow the same -6 and -18 dB thresholds that paint uses for the hold line's
        // colour.
        s.holdColour[c] = holdDb[c] > -6.0f ? 2 : (holdDb[c] > -18.0f ? 1 : 0);
        if (shownChannel)
            s.readout[c] = readoutText (c);
    }
}

void BarMeter::repaintIfChanged()
{
    fillShown (wouldShow);

    // Only the part that changed: the bars, the readout row or both.
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), stereo);
    // A change of channel count or pixel scale makes every stored edge meaningless, so the layout
    // flag then forces a full repaint.
    repaintChangedParts (*this, geo, shownValid, wouldShow.stereo == shown.stereo && wouldShow.scale == shown.scale,
                         wouldShow, shown, changedAreas);
}

void BarMeter::mouseDown (const juce::MouseEvent&)
{
    for (int c = 0; c < 2; ++c)
    {
        clipLatched[c] = false;
        // Setting the hold to minDb hides its line, which is drawn only above minDb.
        holdDb[c] = minDb;
    }

    repaint();
}

juce::ColourGradient BarMeter::gradientFor (const BarMeterGeometry& geo)
{
    // Spans the whole bar height, so the colour at a height does not depend on the level.
    juce::ColourGradient gradient (levelLow, 7.0f, geo.barsBottom, levelHigh, 7.0f, geo.barsY, false);
    gradient.addColour (0.75, levelMid);
    return gradient;
}

void BarMeter::paint (juce::Graphics& g)
{
    const BarMeterGeometry geo ((float) getWidth(), (float) getHeight(), stereo);
    const auto yOf = [&] (float v) { return geo.barsBottom - proportion (v) * geo.barsH; };

    ++paintCount;
    // Kept for fillShown, so later Shown records are measured in this paint's device pixels;
    // values below 1 count as 1.
    paintedScale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    // The well covers everything inside its rounded corners.
    const bool ownBackdrop = backdrop.paintBeneath (g, *this, getLocalBounds().reduced (6));
    geo.drawWell (g, wellOutline);

    // Readout row: a clip lamp and the peak-hold value per channel.
    {
        const float cellW = geo.iw / (float) geo.bars;
        float x = 5.0f;
        float remaining = geo.iw;
        const auto font = makeFont (juce::jmin (geo.topH - 2.0f, 9.0f), true);

        for (int c = 0; c < geo.bars; ++c)
        {
            // Capping each cell by what remains keeps the last cell inside the inner width.
            const float cw = juce::jmin (cellW, remaining);
            remaining -= cw;
            const float lampW = juce::jmin (cw, geo.topH, 6.0f);

            g.setColour (clipLatched[c] ? levelHigh : ConsolePalette::line);
            g.fillRoundedRectangle (x + 1.0f, 6.0f, juce::jmax (lampW - 2.0f, 0.0f),
                                    juce::jmax (geo.topH - 2.0f, 0.0f), 2.0f);

            g.setColour (clipLatched[c] ? ConsolePalette::text.withAlpha ((juce::uint8) 230) : ConsolePalette::dim);
            readoutTexts[c].draw (g, readoutText (c), font,
                                  { x + lampW + 1.0f, 5.0f, juce::jmax (cw - lampW - 2.0f, 0.0f), geo.topH },
                                  juce::Justification::centredRight, true);
            x += cw;
        }
    }

    // Bars: background, level, RMS and hold. The background is not filled under the level,
    // which covers it opaquely.
    for (int j = 0; j < geo.bars; ++j)
    {
        const auto bar = geo.bar (j);
        const float peakY = yOf (peakDb[j]);
        const juce::Rectangle<float> lit (bar.getX(), peakY, bar.getWidth(), geo.barsBottom - peakY);

        {
            const juce::Graphics::ScopedSaveState state (g);
            // Only whole pixels of the lit part are excluded: ceil and floor leave its partly
            // covered edge pixels on the background, and jmax keeps the rectangle from turning
            // inside out.
            g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (
                (int) std::ceil (lit.getX()), (int) std::ceil (lit.getY()),
                juce::jmax ((int) std::ceil (lit.getX()), (int) std::floor (lit.getRight())),
                juce::jmax ((int) std::ceil (lit.getY()), (int) std::floor (lit.getBottom()))));
            g.setColour (ConsolePalette::panel);
            g.fillRoundedRectangle (bar, 3.0f);
        }

        // The background is drawn first, so a bar without room still gets it but nothing more.
        if (bar.getWidth() <= 0.0f || bar.getHeight() <= 0.0f)
            continue;

        g.setGradientFill (gradientFor (geo));
        g.fillRect (lit);

        if (rmsDb[j] > minDb)
        {
            const float rmsY = yOf (rmsDb[j]);
            g.setColour (ConsolePalette::white.withAlpha ((juce::uint8) 56));
            g.fillRect (juce::Rectangle<float> (bar.getX(), rmsY, bar.getWidth(), geo.barsBottom - rmsY));
        }

        if (holdDb[j] > minDb)
        {
            g.setColour (holdDb[j] > -6.0f ? levelHigh : (holdDb[j] > -18.0f ? levelMid : levelLow));
            g.fillRect (juce::Rectangle<float> (bar.getX(), yOf (holdDb[j]) - 1.0f, bar.getWidth(), 2.0f));
        }
    }

    // Scale: a mark every 12 dB from the top.
    g.setColour (ConsolePalette::dim);

    if (maxDb >= minDb)
    {
        const auto font = makeFont (juce::jmin (geo.scaleW * 0.42f, 9.0f), false);
        int mark = 0;

        // With maxDb 0 and minDb -60 the marks fall at 0, -12, -24, -36, -48 and -60, six in all;
        // at most maxScaleMarks are drawn.
        for (float v = maxDb; v >= minDb && mark < maxScaleMarks; v -= 12.0f, ++mark)
        {
            // Each label is formatted once per mark index and then kept.
            if (scaleLabels[mark].isEmpty())
                scaleLabels[mark] = juce::String ((int) v);

            scaleTexts[mark].draw (g, scaleLabels[mark], font,
                                   { geo.scaleX + 2.0f, yOf (v) - 7.0f, juce::jmax (geo.scaleW - 3.0f, 0.0f), 14.0f },
                                   juce::Justification::centredLeft, true);
        }
    }

    g.setColour (ConsolePalette::text);
    captionText.draw (g, caption, makeFont (10.0f, true), geo.captionRow(), juce::Justification::centred, true);

    // The shading above is drawn only when the backdrop also drew beneath in this paint.
    if (ownBackdrop)
        backdrop.paintAbove (g);
}

juce::String BarMeter::getValueText() const
{
    // A latched channel gets ", clipped" added after its value.
    const auto clipText = [this] (int c) { return clipLatched[c] ? juce::String (", clipped") : juce::String(); };

    // Mono reads channel 0's hold without a channel name, e.g. "IN -12.3 dB".
    if (! stereo)
        return caption + " " + meterDbText (holdDb[0], minDb) + " dB" + clipText (0);

    return caption + " L " + meterDbText (holdDb[0], minDb) + " dB" + clipText (0)
         + ", R " + meterDbText (holdDb[1], minDb) + " dB" + clipText (1);
}

std::unique_ptr<juce::AccessibilityHandler> BarMeter::createAccessibilityHandler()
{
    // The lambda calls getValueText each time, so the handler reads the current state rather than
    // a copy.
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}
