/*
 * Draws the equaliser panel and drives its band handles. A 33 ms timer feeds the two
 * ScopeAnalysers from the MeterState rings, then repaintChanges compares what a paint would now
 * draw with what was last asked for, and repaints nothing, only the strips where a spectrum moved,
 * or the whole display. The curve, handles and hit tests read the parameters through Source::read
 * into readInputs and EqCurveDesign::update, so they share one design. paint draws the backdrop,
 * the cached static layer, the clipped spectra, the cached curve, the handles and the shading in
 * that order, and records the device scale the next tick compares against. A press starts change
 * gestures on one or two parameters, a drag moves them, and mouseUp or the destructor ends them.
 */
#include "widgets/meters/EQCurveDisplay.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/PanelFill.h"

#include <algorithm>
#include <cmath>

namespace
{
// Left and top edges of the plot in component pixels. Both are whole numbers, so with the
// whole-pixel plot size every grid rectangle and plotArea() falls on whole pixels.
constexpr float plotLeft = 28.0f;
constexpr float plotTop = 12.0f;
// The natural log of 1000, the ratio of 20 kHz to 20 Hz. Dividing log(hz / 20) by it maps 20 Hz to
// 0 and 20 kHz to 1; for example, about 632 Hz lands at 0.5.
constexpr float log1000 = 6.907755278982137f;

struct GridFrequency { float hz; const char* label; };
constexpr GridFrequency gridFrequencies[] = { { 20.0f, "20" },   { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" },
                                              { 500.0f, "500" }, { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" },
                                              { 10000.0f, "10k" }, { 20000.0f, "20k" } };

// Lays out text as Graphics::drawText does (one line, ellipsis when too long) and keeps it.
void addText (juce::GlyphArrangement& into, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
              juce::Justification justification)
{
    // An empty or negative-width box or empty text adds no glyphs, so the caller's ink rectangle
    // stays empty for that text.
    if (area.getWidth() <= 0.0f || text.isEmpty())
        return;

    juce::GlyphArrangement line;
    // Laid out at the origin first, with the ellipsis flag set, then moved into the box by
    // justifyGlyphs. A text wider than the box is cut and ends in an ellipsis.
    line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    if (line.getNumGlyphs() > 0)
        line.justifyGlyphs (0, line.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    into.addGlyphArrangement (line);
}

// Gain parameter ids indexed by band - 1, so band 1 is LF, 2 is MF and 3 is HF.
const char* const gainIds[] = { "lfGain", "mfGain", "hfGain" };

// Exposes the display's summary text to assistive tools as a read-only value; attempts to set it
// are ignored.
class CurveValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit CurveValue (const EQCurveDisplay& d) : display (d) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return display.getAccessibleValueText(); }
    void setValueAsString (const juce::String&) override {}

private:
    const EQCurveDisplay& display;
};
} // namespace

float EQCurveDisplay::Source::read() const noexcept
{
    // An unbound source, whose id the tree did not know, reads as 0.
    if (raw == nullptr)
        return 0.0f;

    const float v = raw->load (std::memory_order_relaxed);
    if (std::isfinite (v))
        return v;

    // A non-finite raw value is replaced by the parameter's default, converted from its normalised
    // form to the plain range. Without a parameter it is 0.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

EQCurveDisplay::EQCurveDisplay (juce::AudioProcessorValueTreeState& t, std::shared_ptr<MeterState> state)
    : tree (t),
      meterState (std::move (state)),
      fft (ScopeAnalyser::fftOrder),
      window ((size_t) ScopeAnalyser::fftSize, juce::dsp::WindowingFunction<float>::hann, true)
{
    // Keeps both the parameter object, for ranges, text and defaults, and the raw atomic, for
    // lock-free reads on every tick. Either can be null when the id is absent.
    const auto bind = [this] (Source& s, const char* id) {
        s.parameter = tree.getParameter (id);
        s.raw = tree.getRawParameterValue (id);
    };
    bind (lfGain, "lfGain");
    bind (mfFreq, "mfFreq");
    bind (mfGain, "mfGain");
    bind (hfGain, "hfGain");
    bind (hpfFreq, "hpfFreq");
    bind (lpfFreq, "lpfFreq");
    bind (tmtChannel, "tmtChannel");
    bind (eqOn, "eqOn");
    bind (lfFreqHi, "lfFreqHi");
    bind (hfFreqHi, "hfFreqHi");

    setTitle ("EQ Curve");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Reserves room in the spectrum paths up front, so paints do not have to grow them.
    spectrumFill.preallocateSpace (3 * 2110);
    spectrumLine.preallocateSpace (3 * 2110);
    spectrumStroke.preallocateSpace (3 * 8420);

    // Started last, so the first tick sees every source bound.
    startTimer (timerIntervalMs);
}

EQCurveDisplay::~EQCurveDisplay()
{
    stopTimer();
    // A display destroyed mid-drag still closes the gestures it opened on the host's parameters.
    endDragGestures();
}

//==============================================================================
EqCurveInputs EQCurveDisplay::readInputs() const noexcept
{
    EqCurveInputs in;
    in.lfGain = lfGain.read();
    in.mfFreq = mfFreq.read();
    in.mfGain = mfGain.read();
    in.hfGain = hfGain.read();
    in.hpfFreq = hpfFreq.read();
    in.lpfFreq = lpfFreq.read();
    in.tmtChannel = tmtChannel.read();
    // Switch parameters count as on above one half.
    in.eqOn = eqOn.read() > 0.5f;
    in.lfFreqHi = lfFreqHi.read() > 0.5f;
    in.hfFreqHi = hfFreqHi.read() > 0.5f;
    return in;
}

void EQCurveDisplay::updateDesign() noexcept
{
    design.update (readInputs());
}

float EQCurveDisplay::getResponseDb (float frequencyHz)
{
    updateDesign();
    return design.responseDb (frequencyHz);
}

//==============================================================================
float EQCurveDisplay::getPlotWidth() const noexcept
{
    // The width less 8, 16 and 16, clamped at zero after each step: 300 px gives 260, and anything
    // up to 40 px gives 0.
    return (float) std::max (std::max (std::max (getWidth() - 8, 0) - 16, 0) - 16, 0);
}

float EQCurveDisplay::getPlotHeight() const noexcept
{
    return (float) std::max (std::max (std::max (getHeight() - 8, 0) - 16, 0) - 16, 0);
}

float EQCurveDisplay::xForFrequency (float hz) const noexcept
{
    // Frequencies outside 20 Hz to 20 kHz are pinned to the plot's edges.
    return plotLeft + getPlotWidth() * juce::jlimit (0.0f, 1.0f, std::log (hz / 20.0f) / log1000);
}

float EQCurveDisplay::frequencyForX (float x) const noexcept
{
    const float pw = getPlotWidth();
    // The inverse of xForFrequency. A zero-width plot maps every x to 20 Hz.
    const float t = pw > 0.0f ? juce::jlimit (0.0f, 1.0f, (x - plotLeft) / pw) : 0.0f;
    return 20.0f * std::pow (1000.0f, t);
}

float EQCurveDisplay::yForCurveDb (float db) const noexcept
{
    const float ph = getPlotHeight();
    // Zero dB sits at mid-height and the scale is clamped to ±12 dB. With a plot height of 100, +6
    // dB gives 12 + 50 - 25 = 37.
    return plotTop + ph * 0.5f - (ph * 0.5f) * juce::jlimit (-12.0f, 12.0f, db) / 12.0f;
}

float EQCurveDisplay::yForSpectrumDb (float db) const noexcept
{
    const float ph = getPlotHeight();
    // Maps -60 dB to the plot's bottom and 0 dB to its top. Louder or quieter bins are held at the
    // edge rather than drawn outside the plot.
    return juce::jlimit (plotTop, plotTop + ph, plotTop + ph - (db + 60.0f) / 60.0f * ph);
}

float EQCurveDisplay::nyquist() const noexcept
{
    if (meterState == nullptr)
        return 24000.0f;

    const float n = (float) (meterState->sampleRate.load (std::memory_order_relaxed) * 0.5);
    // Falls back to 24 kHz without a MeterState or for a non-finite rate, and never drops below 1,
    // so the division in binForX stays finite.
    return std::isfinite (n) ? std::max (n, 1.0f) : 24000.0f;
}

int EQCurveDisplay::binForX (float x) const noexcept
{
    // Frequency as a fraction of Nyquist, times the bin count. For example, 1 kHz at a 48 kHz rate
    // takes 1000 / 24000 of numBins; the result is truncated and clamped into the bin range.
    const float bin = frequencyForX (x) / nyquist() * (float) ScopeAnalyser::numBins;
    return (int) juce::jlimit (0.0f, (float) (ScopeAnalyser::numBins - 1), bin);
}

juce::Point<float> EQCurveDisplay::getHandlePosition (int band)
{
    updateDesign();
    const auto& in = design.curveInputs;
    float hz = in.mfFreq;
    // LF and HF handles sit at their fixed corner frequencies, chosen by the Hi switches. MF, and
    // any other band number, follows mfFreq.
    if (band == 1)
        hz = in.lfFreqHi ? 150.0f : 60.0f;
    else if (band == 3)
        hz = in.hfFreqHi ? 16000.0f : 8000.0f;

    // The handle rides on the drawn response at its frequency, not at the band's gain value.
    return { xForFrequency (hz), yForCurveDb (design.responseDb (hz)) };
}

//==============================================================================
void EQCurveDisplay::timerCallback()
{
    if (meterState != nullptr)
    {
        outputSpectrum.update (meterState->outputScope, meterState->outputScopeIndex, fft, window);
        bloomSpectrum.update (meterState->bloomScope, meterState->bloomScopeIndex, fft, window);
        // Stays true from the first tick that has a MeterState, which switches the paint and the
        // change tracking to include spectra.
        hasSpectrum = true;
    }

    repaintChanges();
}

juce::Rectangle<int> EQCurveDisplay::plotArea() const noexcept
{
    // Exact whole pixels for the same reason as plotLeft and plotTop.
    return juce::Rectangle<float> (plotLeft, plotTop, getPlotWidth(), getPlotHeight()).getSmallestIntegerContainer();
}

void EQCurveDisplay::updateColumnBins()
{
    const float nyq = nyquist();
    // n + 1 columns, column j at plotLeft + j. A plot narrower than 2 px still gets 3 columns.
    const int n = std::max ((int) getPlotWidth(), 2);

    // Rebuilt only when the column count or the sample rate moved, since binForX is comparatively
    // costly per column.
    if ((int) columnBins.size() != n + 1 || columnBinsNyquist != nyq)
    {
        columnBins.resize ((size_t) n + 1);
        for (int j = 0; j <= n; ++j)
            columnBins[(size_t) j] = binForX (plotLeft + (float) j);
        columnBinsNyquist = nyq;
    }
}

void EQCurveDisplay::repaintChanges()
{
    updateDesign();
    const int n = std::max ((int) getPlotWidth(), 2);
    const float nyq = nyquist();
    // The scale of the last paint, so the new positions are compared at the resolution the old
    // ones were measured in.
    const float scale = paintedScale;

    if (hasSpectrum)
    {
        updateColumnBins();
        const float* spectra[2] { outputSpectrum.getSpectrumDb(), bloomSpectrum.getSpectrumDb() };

        for (int k = 0; k < 2; ++k)
        {
            wouldY[k].resize ((size_t) n + 1);
            for (int j = 0; j <= n; ++j)
                wouldY[k][(size_t) j] = subpixelPosition (yForSpectrumDb (spectra[k][columnBins[(size_t) j]]), scale);
        }
    }

    // A whole repaint is needed when nothing was shown yet, or when the design, the on switch, the
    // presence of spectra, the device scale, the Nyquist or the column count changed. In each of
    // these cases more than the spectra would be drawn differently.
    const bool whole = ! shownValid || design.getDesignCount() != shownDesign || design.curveInputs.eqOn != shownEqOn
                    || hasSpectrum != shownSpectrum || scale != shownAtScale
                    || (hasSpectrum && (nyq != shownNyquist || shownY[0].size() != wouldY[0].size()));

    if (whole)
    {
        repaint();
        shownDesign = design.getDesignCount();
        shownEqOn = design.curveInputs.eqOn;
        shownSpectrum = hasSpectrum;
        shownAtScale = scale;
        shownNyquist = nyq;
        shownValid = true;
    }
    else if (hasSpectrum && (shownY[0] != wouldY[0] || shownY[1] != wouldY[1]))
    {
        // The strips where a spectrum moved, with room for the stroke and its edge. The
        // positions are whole 1/256 device pixels, a hair above the exact ones.
        const float toDesign = 1.0f / (256.0f * scale);
        oldTrace.resize ((size_t) n + 1);
        newTrace.resize ((size_t) n + 1);

        for (int k = 0; k < 2; ++k)
        {
            if (shownY[k] == wouldY[k])
                continue;

            for (int j = 0; j <= n; ++j)
            {
                oldTrace[(size_t) j] = (float) shownY[k][(size_t) j] * toDesign;
                newTrace[(size_t) j] = (float) wouldY[k][(size_t) j] * toDesign;
            }

            changedAreas.addMovedTrace (plotLeft, 1.0f, oldTrace.data(), newTrace.data(), n + 1, 16, 2.5f);
        }

        // The spectra are clipped to the plot, and the curve and handles stay as they were.
        // The curve's stroke ends on the plot's right edge; the column past it is panel.
        changedAreas.repaint (*this, plotArea(), plotArea().getRight() + 1);
    }

    // The new positions become the shown ones on both paths. The swapped-out buffers keep their
    // capacity for the next tick.
    if (hasSpectrum)
        for (int k = 0; k < 2; ++k)
            shownY[k].swap (wouldY[k]);
}

void EQCurveDisplay::resized()
{
    // A new size makes every cached layout, path and comparison stale. The next tick therefore
    // repaints the whole display.
    staticPartsValid = false;
    curvePathValid = false;
    shownValid = false;
    columnBins.clear();

    // Room for every plot column, so that no tick allocates.
    const size_t columns = (size_t) std::max ((int) getPlotWidth(), 2) + 1;
    for (auto* v : { &shownY[0], &shownY[1], &wouldY[0], &wouldY[1] })
        v->reserve (columns);
    for (auto* v : { &oldTrace, &newTrace, &spectrumY })
        v->reserve (columns);
    columnBins.reserve (columns);
}

//==============================================================================
void EQCurveDisplay::layOutStaticParts()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float pw = getPlotWidth(), ph = getPlotHeight();

    gridLines.clear();
    zeroLine.clear();
    gridLabels.clear();
    dbLabels.clear();
    titleText.clear();

    panelOutline.clear();
    juce::Path outline;
    // Inset by 2.5 px with a 1 px stroke, so the outline covers exactly the pixel column and row
    // at 2 px from each edge.
    outline.addRoundedRectangle (juce::Rectangle<float> (2.5f, 2.5f, std::max (std::max (w - 4.0f, 0.0f) - 1.0f, 0.0f),
                                                         std::max (std::max (h - 4.0f, 0.0f) - 1.0f, 0.0f)),
                                 4.0f);
    juce::PathStrokeType (1.0f).createStrokedPath (panelOutline, outline);

    const auto smallFont = makeFont (9.0f, false);
    for (const auto& grid : gridFrequencies)
    {
        const float x = xForFrequency (grid.hz);
        if (ph > 0.0f)
            gridLines.addWithoutMerging ({ (int) x, (int) plotTop, 1, (int) ph });
        // Each frequency label is centred in a 32 px box under the plot, just below its line.
        addText (gridLabels, smallFont, grid.label, { x - 16.0f, plotTop + ph + 1.0f, 32.0f, 12.0f }, juce::Justification::centred);
    }

    for (const int gain : { -12, -6, 0, 6, 12 })
    {
        const float y = yForCurveDb ((float) gain);
        if (pw > 0.0f)
            (gain == 0 ? zeroLine : gridLines).addWithoutMerging ({ (int) plotLeft, (int) y, (int) pw, 1 });
        addText (dbLabels, smallFont, (gain > 0 ? "+" : "") + juce::String (gain), { 5.0f, y - 6.0f, 20.0f, 12.0f },
                 juce::Justification::centredRight);
    }

    // The title takes the 12 px above the 4 px bottom margin, or less on a shorter panel. For h =
    // 200, a = 192 and the box spans y 184 to 196.
    const float a = std::max (h - 8.0f, 0.0f);
    const float t = std::min (a, 12.0f);
    addText (titleText, makeFont (10.0f, true), "EQ CURVE", { 4.0f, a + 4.0f - t, std::max (w - 8.0f, 0.0f), t },
             juce::Justification::centred);

    const auto inkOf = [] (juce::GlyphArrangement& glyphs) {
        // The glyphs' bounds, whitespace included, grown by 1 px for anti-aliasing. These
        // rectangles let paintStaticLayer skip texts outside the clip.
        return glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getSmallestIntegerContainer().expanded (1)
                                         : juce::Rectangle<int>();
    };
    gridLabelsInk = inkOf (gridLabels);
    dbLabelsInk = inkOf (dbLabels);
    titleInk = inkOf (titleText);
    staticPartsValid = true;
}

void EQCurveDisplay::paintStaticLayer (juce::Graphics& g)
{
    if (! staticPartsValid)
        layOutStaticParts();

    const float w = (float) getWidth(), h = (float) getHeight();
    // The panel is filled first, since it is the opaque ground that the rest blends onto.
    g.setColour (juce::Colour (0xff0a0c0f));
    fillRoundedPanel (g, { 2.0f, 2.0f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f) }, 4.0f);
    // The outline is traced only where the clip reaches it.
    if (clipReachesOutline (g, { 2.5f, 2.5f, std::max (std::max (w - 4.0f, 0.0f) - 1.0f, 0.0f),
                                 std::max (std::max (h - 4.0f, 0.0f) - 1.0f, 0.0f) }))
    {
        g.setColour (juce::Colour (0xff34383f));
        g.fillPath (panelOutline);
    }

    // Plot width and height are whole pixels, so every grid line is a whole-pixel rectangle.
    g.setColour (ConsolePalette::line);
    g.fillRectList (gridLines);
    g.setColour (ConsolePalette::line.brighter (0.3f));
    g.fillRectList (zeroLine);

    // Labels are skipped where the paint does not reach (a repaint of the spectra).
    g.setColour (ConsolePalette::dim);
    if (g.clipRegionIntersects (gridLabelsInk))
        gridLabels.draw (g);
    if (g.clipRegionIntersects (dbLabelsInk))
        dbLabels.draw (g);
    g.setColour (ConsolePalette::text);
    if (g.clipRegionIntersects (titleInk))
        titleText.draw (g);
}

void EQCurveDisplay::paintSpectrum (juce::Graphics& g, const float* spectrumDb, juce::Colour colour, int fillAlpha,
                                    int strokeAlpha, float thickness)
{
    const float pw = getPlotWidth(), ph = getPlotHeight();
    const int n = std::max ((int) pw, 2);

    spectrumY.resize ((size_t) n + 1);
    for (int j = 0; j <= n; ++j)
        spectrumY[(size_t) j] = yForSpectrumDb (spectrumDb[columnBins[(size_t) j]]);

    spectrumLine.clear();
    spectrumLine.startNewSubPath (plotLeft, spectrumY[0]);
    for (int j = 1; j <= n; ++j)
        spectrumLine.lineTo (plotLeft + (float) j, spectrumY[(size_t) j]);

    // Area under the line, down to the plot's bottom edge.
    spectrumFill.clear();
    spectrumFill.startNewSubPath (plotLeft, spectrumY[0]);
    for (int j = 1; j <= n; ++j)
        spectrumFill.lineTo (plotLeft + (float) j, spectrumY[(size_t) j]);
    // Closes the fill down to the plot's bottom corners.
    spectrumFill.lineTo (plotLeft + pw, plotTop + ph);
    spectrumFill.lineTo (plotLeft, plotTop + ph);
    spectrumFill.closeSubPath();

    // The open line stroked at its thickness. Bevelled joints keep a step or a spike within half
    // the thickness of the line (a mitre would reach out several widths at a sharp turn).
    juce::PathStrokeType (thickness, juce::PathStrokeType::beveled, juce::PathStrokeType::butt)
        .createStrokedPath (spectrumStroke, spectrumLine);

    g.setColour (colour.withAlpha ((juce::uint8) fillAlpha));
    g.fillPath (spectrumFill);
    g.setColour (colour.withAlpha ((juce::uint8) strokeAlpha));
    g.fillPath (spectrumStroke);
}

void EQCurveDisplay::paintCurve (juce::Graphics& g)
{
    updateDesign();

    // The curve path is rebuilt only for a new design, or after a resize cleared curvePathValid,
    // since it samples the response once per column.
    if (! curvePathValid || curvePathDesign != design.getDesignCount())
    {
        const float pw = getPlotWidth(), ph = getPlotHeight();
        const int n = std::max ((int) pw, 2);
        juce::Path line;
        line.preallocateSpace (3 * (n + 4));
        for (int j = 0; j <= n; ++j)
        {
            const float x = plotLeft + (float) j;
            const float y = yForCurveDb (design.responseDb (frequencyForX (x)));
            if (j == 0)
                line.startNewSubPath (x, y);
            else
                line.lineTo (x, y);
        }

        curveFill = line;
        // The fill closes to the 0 dB line, so boosts and cuts are shaded towards the middle of
        // the plot.
        curveFill.lineTo (plotLeft + pw, plotTop + ph * 0.5f);
        curveFill.lineTo (plotLeft, plotTop + ph * 0.5f);
        curveFill.closeSubPath();

        curveStroke.clear();
        juce::PathStrokeType (2.0f).createStrokedPath (curveStroke, line);

        curvePathDesign = design.getDesignCount();
        curvePathValid = true;
    }

    g.setColour (ConsolePalette::accent.withAlpha ((juce::uint8) 31));
    g.fillPath (curveFill);
    g.setColour (ConsolePalette::accent);
    g.fillPath (curveStroke);
}

void EQCurveDisplay::paintHandles (juce::Graphics& g)
{
    for (int band = 1; band <= 3; ++band)
    {
        const auto p = getHandlePosition (band);
        // A handle whose 12 px box is outside the clip is skipped. This is the case in a
        // spectrum-only repaint that misses it.
        if (! g.clipRegionIntersects (juce::Rectangle<float> (p.x - 6.0f, p.y - 6.0f, 12.0f, 12.0f).getSmallestIntegerContainer()))
            continue;

        g.setColour (ConsolePalette::panel);
        // Three concentric discs of 8, 6 and 3 px: a panel-coloured rim, the accent body and a
        // text-coloured centre.
        g.fillEllipse (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f);
        g.setColour (ConsolePalette::accent);
        g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
        g.setColour (ConsolePalette::text);
        g.fillEllipse (p.x - 1.5f, p.y - 1.5f, 3.0f, 3.0f);
    }
}

void EQCurveDisplay::paint (juce::Graphics& g)
{
    // Counted so tests can check how often ticks led to paints.
    ++paintCount;

    // Labels of a very small display would reach past its edges.
    g.reduceClipRegion (getLocalBounds());

    // The panel fill covers everything inside its rounded corners.
    const bool ownBackdrop = backdrop.paintBeneath (g, *this, getLocalBounds().reduced (6));
    // Recorded for repaintChanges, which measures spectrum positions at this scale. It is never
    // below 1.
    paintedScale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    paintStaticLayer (g);

    if (hasSpectrum)
    {
        // Updated before paintSpectrum reads columnBins, which may be stale if the rate changed
        // since the last tick.
        updateColumnBins();

        // Spectra stay inside the plot: a stroke along the plot's edge would reach the labels.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::Rectangle<float> (plotLeft, plotTop, getPlotWidth(), getPlotHeight()).toNearestInt());
        paintSpectrum (g, outputSpectrum.getSpectrumDb(), ConsolePalette::steelBlue, 31, 115, 1.0f);
        paintSpectrum (g, bloomSpectrum.getSpectrumDb(), ConsolePalette::amber, 36, 140, 1.2f);
    }

    paintCurve (g);

    if (design.curveInputs.eqOn)
        paintHandles (g);

    if (ownBackdrop)
        backdrop.paintAbove (g);
}

//==============================================================================
int32_t EQCurveDisplay::hitTestBand (juce::Point<float> p)
{
    updateDesign();
    // With the EQ off or no plot area, no band can be hit, so the cursor stays normal and no drag
    // starts.
    if (! design.curveInputs.eqOn || getPlotWidth() <= 0.0f || getPlotHeight() <= 0.0f)
        return 0;

    int32_t best = 0;
    float bestDx = 0.0f;
    for (int32_t band = 1; band <= 3; ++band)
    {
        const auto handle = getHandlePosition (band);
        const float dx = std::abs (p.x - handle.x);
        // A handle counts within 22 px horizontally and 40 px vertically, and the horizontally
        // nearest wins. On a tie the lower band keeps it, since the comparison is strict.
        if (dx < 22.0f && std::abs (p.y - handle.y) < 40.0f && (best == 0 || dx < bestDx))
        {
            best = band;
            bestDx = dx;
        }
    }
    return best;
}

void EQCurveDisplay::endDragGestures()
{
    for (auto*& p : dragParameters)
    {
        if (p != nullptr)
            p->endChangeGesture();
        // Cleared after ending, so a second call, as from mouseUp and then the destructor, ends
        // nothing twice.
        p = nullptr;
    }
}

void EQCurveDisplay::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (hitTestBand (e.position) != 0 ? juce::MouseCursor::PointingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void EQCurveDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Closes any gesture left open by an earlier press before a new one may begin.
    endDragGestures();
    dragBand = 0;
    if (e.mods.isRightButtonDown())
        return;

    dragBand = hitTestBand (e.position);
    if (dragBand == 0)
        return;

    dragParameters[0] = tree.getParameter (gainIds[dragBand - 1]);
    // Only MF is dragged in frequency as well as gain; the other bands move gain alone.
    dragParameters[1] = dragBand == 2 ? tree.getParameter ("mfFreq") : nullptr;
    dragStart = e.position;
    for (int i = 0; i < 2; ++i)
    {
        if (auto* p = dragParameters[i])
        {
            // Start values are plain, not normalised, so the drag can add pointer travel on the
            // plot's own scales.
            dragStartValues[i] = p->convertFrom0to1 (p->getValue());
            p->beginChangeGesture();
        }
    }
}

void EQCurveDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const float pw = getPlotWidth(), ph = getPlotHeight();
    // Without a band, a bound gain parameter or plot height, there is nothing to move.
    if (dragBand == 0 || dragParameters[0] == nullptr || ph <= 0.0f)
        return;

    const auto setPlain = [] (juce::RangedAudioParameter& p, float plain) {
        // The value is snapped to the parameter's legal steps before normalising, so the host
        // never receives a value between steps.
        p.setValueNotifyingHost (p.convertTo0to1 (p.getNormalisableRange().snapToLegalValue (plain)));
    };

    // The pointer's travel moves the values on the curve's gain scale and the plot's frequency
    // scale, from where they were at the press.
    const auto travel = e.position - dragStart;
    const float y = yForCurveDb (dragStartValues[0]) + travel.y;
    // Inverts yForCurveDb. With plot height ph, a drag that lands a quarter of ph above the top
    // gives (0.5 - 0.25) × 24 = +6 dB.
    const float gain = juce::jlimit (-12.0f, 12.0f, (0.5f - juce::jlimit (0.0f, 1.0f, (y - plotTop) / ph)) * 24.0f);
    setPlain (*dragParameters[0], gain);

    if (dragParameters[1] != nullptr && pw > 0.0f)
    {
        const float x = xForFrequency (dragStartValues[1]) + travel.x;
        const float hz = 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, (x - plotLeft) / pw));
        // The MF frequency is held to 220 Hz to 7 kHz, whatever the plot would allow.
        setPlain (*dragParameters[1], juce::jlimit (220.0f, 7000.0f, hz));
    }
}

void EQCurveDisplay::mouseUp (const juce::MouseEvent&)
{
    endDragGestures();
    dragBand = 0;
}

void EQCurveDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int band = hitTestBand (e.position);
    if (band == 0)
        return;

    if (auto* p = tree.getParameter (gainIds[band - 1]))
    {
        p->beginChangeGesture();
        // Resets only the band's gain to 0 dB, as a single gesture; the MF frequency is left
        // alone.
        p->setValueNotifyingHost (p->convertTo0to1 (0.0f));
        p->endChangeGesture();
    }
}

//==============================================================================
juce::String EQCurveDisplay::getAccessibleValueText() const
{
    const auto in = readInputs();
    if (! in.eqOn)
        return "EQ off";

    const auto text = [] (const Source& s) {
        // Each value uses the parameter's own text for its current normalised value, limited to 64
        // characters.
        return s.parameter != nullptr ? s.parameter->getText (s.parameter->convertTo0to1 (s.read()), 64) : juce::String();
    };

    return "LF " + text (lfGain) + " at " + (in.lfFreqHi ? "150 Hz" : "60 Hz") + ", MF " + text (mfGain) + " at "
           + text (mfFreq) + ", HF " + text (hfGain) + " at " + (in.hfFreqHi ? "16 kHz" : "8 kHz");
}

std::unique_ptr<juce::AccessibilityHandler> EQCurveDisplay::createAccessibilityHandler()
{
    // Presented as an image with no actions; its value is the summary from getAccessibleValueText.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::image, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<CurveValue> (*this) });
}
