// Geometry and panel drawing of the channel page. Coordinates are page coordinates, which are the
// editor's design coordinates (1524 x 612, compact 1524 x 336); the editor scales the page.
#include "editor/ChannelPage.h"
#include "widgets/meters/PanelFill.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// All these sizes are in page coordinates, and resized and layoutSections use them together.
constexpr int contentMarginX = 48;
constexpr int contentMarginY = 30;
constexpr int rackHeight = 276;
constexpr int insetX = 40;
constexpr int insetY = 12;
constexpr int sideInset = 60;
constexpr int rackGap = 6;
constexpr int knobSize = 86;
constexpr int titleTop = 26;
constexpr int titleHeight = 18;

constexpr juce::uint32 rackWellColour = 0xff0a0c0f;
constexpr juce::uint32 nameColour = 0xffd8dbe1;

// Clamping the size to zero means an inset wider than the rectangle yields an empty rectangle
// instead of one with a negative size.
juce::Rectangle<int> withNonNegativeSize (int x, int y, int w, int h)
{
    return { x, y, std::max (0, w), std::max (0, h) };
}

// The section outline colour: the line colour brightened by a quarter towards white.
juce::Colour sectionBoxColour()
{
    const auto c = ConsolePalette::line;
    // Each channel moves a fifth of its distance to 255; for example, 100 becomes 255 - 155 * 0.8
    // = 131.
    auto brighten = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.8f); };
    return juce::Colour (brighten (c.getRed()), brighten (c.getGreen()), brighten (c.getBlue()), c.getAlpha());
}

// Null knobs are skipped. Every knob is an 86 px square, so callers pass a centre minus 43.
void placeKnob (LabeledKnob* knob, int left, int top)
{
    if (knob != nullptr)
        knob->setBounds (left, top, knobSize, knobSize);
}
} // namespace

int ChannelPage::measureTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Index 0 with -1 covers every glyph, and true counts trailing whitespace in the box.
    const auto box = glyphs.getBoundingBox (0, -1, true);
    return juce::roundToInt (box.getWidth()) + 2;
}

void ChannelPage::resized()
{
    // What lies beneath the rack displays is drawn anew for the new layout.
    eqCurve.backdrop.invalidate();
    grHistory.backdrop.invalidate();
    inMeter.backdrop.invalidate();
    grMeter.backdrop.invalidate();
    outMeter.backdrop.invalidate();

    auto content = getLocalBounds();
    // At the full design size of 1524 x 612, content is 1428 x 552 at (48, 30); the rack takes the
    // top 276 px and the controls get the remaining 276. In compact mode the size is 1524 x 336,
    // so the controls also get 276.
    content = withNonNegativeSize (content.getX() + contentMarginX, content.getY() + contentMarginY,
                                   content.getWidth() - 2 * contentMarginX, content.getHeight() - 2 * contentMarginY);

    if (! compactLayout)
    {
        // On a page shorter than the rack, the rack takes all of the height and the controls area
        // is left empty.
        rackArea = content.removeFromTop (std::min (rackHeight, content.getHeight()));
    }
    else
    {
        rackArea = {};
        // With both rectangles empty, paint draws no rack panel and no well, and paintOverChildren
        // returns straight away.
        rackFrame = {};
    }

    controlsArea = content;

    // Hidden displays also drop out of getPaintCovers.
    for (juce::Component* c : { (juce::Component*) &eqCurve, (juce::Component*) &grHistory,
                                (juce::Component*) &inMeter, (juce::Component*) &grMeter, (juce::Component*) &outMeter })
        c->setVisible (! compactLayout);

    if (! compactLayout)
    {
        // Full size example: the insets leave r at 1228 x 252. The curve gets 589 px and the
        // history gets 356 px, each followed by a 6 px gap. The remaining 271 px split 90 / 90 /
        // 91 among IN, GR and OUT, and each meter then gives up 2 px on both sides.
        auto r = withNonNegativeSize (rackArea.getX() + insetX, rackArea.getY() + insetY,
                                      rackArea.getWidth() - 2 * insetX, rackArea.getHeight() - 2 * insetY);
        r = withNonNegativeSize (r.getX() + sideInset, r.getY(), r.getWidth() - 2 * sideInset, r.getHeight());
        const int W = r.getWidth();

        eqCurve.setBounds (r.removeFromLeft (std::min (W, (int) ((float) W * 0.48f))));
        r.removeFromLeft (rackGap);
        grHistory.setBounds (r.removeFromLeft ((int) ((float) W * 0.29f)));
        r.removeFromLeft (rackGap);

        const int R = r.getWidth();
        auto meterSlot = [] (juce::Rectangle<int> slot)
        { return withNonNegativeSize (slot.getX() + 2, slot.getY(), slot.getWidth() - 4, slot.getHeight()); };
        inMeter.setBounds (meterSlot (r.removeFromLeft (R / 3)));
        grMeter.setBounds (meterSlot (r.removeFromLeft (R / 3)));
        outMeter.setBounds (meterSlot (r));

        // The GR meter is left out of the union, but it lies between IN and OUT at the same
        // height, so the union covers it anyway.
        rackFrame = {};
        for (juce::Component* c : { (juce::Component*) &eqCurve, (juce::Component*) &grHistory,
                                    (juce::Component*) &inMeter, (juce::Component*) &outMeter })
            if (! c->getBounds().isEmpty())
                rackFrame = rackFrame.isEmpty() ? c->getBounds() : rackFrame.getUnion (c->getBounds());
    }

    layoutSections (controlsArea);

    // The side strips depend on the first and last sections, so they must be computed after
    // layoutSections.
    const int stripTop = controlsArea.getY() + insetY;
    const int stripHeight = std::max (0, controlsArea.getHeight() - 2 * insetY);
    leftStrip = withNonNegativeSize (controlsArea.getX(), stripTop, sections[0].getX() - controlsArea.getX(), stripHeight);
    rightStrip = withNonNegativeSize (sections[6].getRight(), stripTop, controlsArea.getRight() - sections[6].getRight(), stripHeight);
}

void ChannelPage::layoutSections (juce::Rectangle<int> area)
{
    // c and o are measured before the side inset. The full-size example, with area at (48, 306)
    // and size 1428 x 276, gives c = 1348, o = 252, R.x = 148 and usableRight = 1376.
    auto R = withNonNegativeSize (area.getX() + insetX, area.getY() + insetY,
                                  area.getWidth() - 2 * insetX, area.getHeight() - 2 * insetY);
    const int c = R.getWidth();
    const int o = R.getHeight();
    R = withNonNegativeSize (R.getX() + sideInset, R.getY(), R.getWidth() - 2 * sideInset, R.getHeight());

    const int vuW = (int) ((float) c * 0.145f);
    // Example: vuW = 195 and f = 1033 / 1153 ≈ 0.896, which gives INPUT 102, FILTER 90, EQ 295 and
    // COMP 247. With VU, x reaches 1077; OUTPUT gets 90 at 1286, and BLOOM fills the 209 px
    // between them.
    const float f = (float) (c - vuW - 120) / (float) (c - vuW);

    int x = area.getX() + 100;
    const int usableRight = R.getRight();
    // Each section is clamped to the room left before usableRight, so sections never cross it and
    // any that run past it get zero width.
    auto take = [&] (int wanted)
    {
        const int w = std::max (0, std::min (wanted, usableRight - x));
        const juce::Rectangle<int> s (x, R.getY(), w, o);
        x += w;
        return s;
    };

    sections[0] = take ((int) ((float) c * 0.085f * f));
    sections[1] = take ((int) ((float) c * 0.075f * f));
    sections[2] = take ((int) ((float) c * 0.245f * f));
    sections[3] = take ((int) ((float) c * 0.205f * f));
    sections[4] = take (vuW);

    // OUTPUT is anchored to the right edge, and BLOOM takes whatever space lies between VU and
    // OUTPUT, which can be zero.
    const int outputW = std::max (0, std::min ((int) ((float) c * 0.075f * f), usableRight - x));
    sections[6] = { usableRight - outputW, R.getY(), outputW, o };
    sections[5] = withNonNegativeSize (x, R.getY(), sections[6].getX() - x, o);

    // Titles and the header controls beside them.
    const auto titleFont = makeFont (11.0f, true);
    const int y = area.getY() + titleTop;
    static const char* const names[] = { "INPUT", "FILTER", "EQ", "COMP", "VU", "BLOOM", "OUTPUT" };
    const bool stereoControls = compLinkToggle != nullptr && compLinkToggle->isVisible();

    for (int i = 0; i < 7; ++i)
    {
        const int w = measureTextWidth (titleFont, names[i]);
        const int centre = sections[(size_t) i].getX() + sections[(size_t) i].getWidth() / 2;
        // The group is the title plus the header controls beside it: EQ adds 6 + 34 for its
        // toggle. COMP adds the toggle, a 6 px gap and the 62 px switch (w + 108), and with LINK a
        // further 6 + 50 (w + 164). VU and BLOOM add 6 + 110 for their selectors.
        int group = w;

        switch (i)
        {
            case 2: group = w + 40; break;
            case 3: group = stereoControls ? w + 164 : w + 108; break;
            case 4: group = w + 116; break;
            case 5: group = w + 116; break;
            default: break;
        }

        // The group as a whole is centred on its section, but the title rectangle is only as wide
        // as the text, so the title sits left of centre when controls follow it.
        const int left = centre - group / 2;
        titles[(size_t) i] = { left, y, w, titleHeight };

        if (i == 2 && eqOnToggle != nullptr)
            eqOnToggle->setBounds (left + w + 6, y, 34, titleHeight);

        if (i == 3)
        {
            if (compOnToggle != nullptr)
                compOnToggle->setBounds (left + w + 6, y, 34, titleHeight);
            if (compPreEqSwitch != nullptr)
                compPreEqSwitch->setBounds (left + w + 46, y, 62, titleHeight);
            if (stereoControls)
                compLinkToggle->setBounds (left + w + 114, y, 50, titleHeight);
        }

        if (i == 4 && vuSourceSelector != nullptr)
            vuSourceSelector->setBounds (left + w + 6, y, 110, titleHeight);

        if (i == 5 && bloomModeSelector != nullptr)
            bloomModeSelector->setBounds (left + w + 6, y, 110, titleHeight);
    }

    // Knob rows.
    const int ky = R.getY() + (int) ((float) o * 0.4f);
    // Example with o = 252 and R.y = 318: ky = 418, so row 1 starts at 375 and row 2 at 459.
    const int row1 = ky - 43;
    const int row2 = ky + 41;
    auto centreOf = [this] (int i) { return sections[(size_t) i].getX() + sections[(size_t) i].getWidth() / 2; };

    placeKnob (inputTrimKnob.get(), centreOf (0) - 43, row1);
    // The 30 px polarity dot is centred under the input knob, 63 px below ky.
    if (polarityDot != nullptr)
        polarityDot->setBounds (centreOf (0) - 15, ky + 63, 30, 30);

    placeKnob (hpfKnob.get(), centreOf (1) - 43, row1);
    placeKnob (lpfKnob.get(), centreOf (1) - 43, row2);

    {
        // The EQ columns sit at one, three and five sixths of the section width; for S = 295 they
        // fall at ex + 49, ex + 147 and ex + 245. The mid gain and mid frequency knobs share the
        // centre column.
        const int ex = sections[2].getX();
        const int S = sections[2].getWidth();
        const int col1 = ex + S / 6;
        const int col2 = ex + S / 6 + S / 3;
        const int col3 = ex + S / 6 + 2 * (S / 3);
        placeKnob (lfGainKnob.get(), col1 - 43, row1);
        placeKnob (mfGainKnob.get(), col2 - 43, row1);
        placeKnob (mfFreqKnob.get(), col2 - 43, row2);
        placeKnob (hfGainKnob.get(), col3 - 43, row1);
        if (lfFreqSwitch != nullptr)
            lfFreqSwitch->setBounds (col1 - 36, ky + 59, 72, 40);
        if (hfFreqSwitch != nullptr)
            hfFreqSwitch->setBounds (col3 - 36, ky + 59, 72, 40);
    }

    {
        const int cx = sections[3].getX();
        // The 2 x 2 grid uses three equal gaps around two 86 px columns, with 172 being the two
        // knob widths; each gap is at least 6 px. For a width of 247, g = 25, so the columns start
        // at cx + 25 and cx + 136.
        const int g = std::max ((sections[3].getWidth() - 172) / 3, 6);
        placeKnob (compThreshKnob.get(), cx + g, row1);
        placeKnob (compReleaseKnob.get(), cx + 2 * g + 86, row1);
        placeKnob (compMakeupKnob.get(), cx + g, row2);
        placeKnob (compScHpfKnob.get(), cx + 2 * g + 86, row2);
    }

    if (vu != nullptr)
    {
        const auto& s = sections[4];
        // The 24 px below the section top are left for the title. Example: o = 252 gives a = 228
        // and h = 100, so the VU starts 24 + 64 px down the section.
        const int a = std::max (0, o - 24);
        const bool stereoWidth = stWidthKnob != nullptr && stWidthKnob->isVisible();
        const int h = std::min (a, stereoWidth ? 200 : 100);
        const int top = s.getY() + 24 + (a > h ? (a - h) / 2 : 0);
        vu->setBounds (withNonNegativeSize (s.getX() + 4, top, s.getWidth() - 8, h));
    }

    {
        const int bx = sections[5].getX();
        const int g = std::max ((sections[5].getWidth() - 172) / 3, 6);
        // This centres the knob on the grid that spans bx + g to bx + 2g + 172. A width of 209
        // gives g = 12 and a knob left of bx + 61.
        placeKnob (bloomAmountKnob.get(), (3 * g + 2 * bx + 172) / 2 - 43, row1);
        if (stWidthKnob != nullptr && stWidthKnob->isVisible())
        {
            placeKnob (stWidthKnob.get(), bx + g, row2);
            placeKnob (monoMakerKnob.get(), bx + 2 * g + 86, row2);
        }
    }

    placeKnob (outputTrimKnob.get(), centreOf (6) - 43, row1);
}

const juce::Array<juce::Component*>& ChannelPage::getPaintCovers()
{
    // The array is a member that is rebuilt on every call, so the returned reference reflects only
    // the latest call.
    paintCovers.clearQuick();

    if (vu != nullptr)
        for (auto& layer : vu->layers)
            if (layer != nullptr && layer->isVisible())
                paintCovers.add (layer.get());

    const std::pair<juce::Component*, const DisplayBackdrop*> displays[] = {
        { &eqCurve, &eqCurve.backdrop }, { &grHistory, &grHistory.backdrop }, { &inMeter, &inMeter.backdrop },
        { &grMeter, &grMeter.backdrop }, { &outMeter, &outMeter.backdrop }
    };

    // In the compact view the displays are hidden, so only the VU layers can be added.
    for (const auto& [display, backdrop] : displays)
        if (display->isVisible() && backdrop->coversItsBounds())
            paintCovers.add (display);

    return paintCovers;
}

void ChannelPage::paint (juce::Graphics& g)
{
    // The needle windows and the rack displays paint their own areas.
    if (! excludeCoveredAreas (g, *this, getPaintCovers()))
        return;

    // Without the panel image the page draws its own panels. An empty area (the rack in the
    // compact view) draws nothing.
    if (! hasPanelImage)
    {
        if (! rackArea.isEmpty())
            drawFallbackPanel (g, rackArea);
        if (! controlsArea.isEmpty())
            drawFallbackPanel (g, controlsArea);
    }

    // Below, each drawing is skipped where the clip does not reach it: a repaint of a display or
    // a needle window asks for a few small areas only.
    if (! rackFrame.isEmpty() && g.clipRegionIntersects (rackFrame))
    {
        g.setColour (juce::Colour (rackWellColour));
        g.fillRoundedRectangle (rackFrame.toFloat(), 5.0f);
    }

    g.setColour (sectionBoxColour());
    for (const auto& s : sections)
    {
        // The outline is inset 3.5 px and shrinks by 7 px, clamped at zero; a 102 px section gives
        // a 95 px wide box.
        const float w = (float) std::max (std::max (s.getWidth() - 6, 0) - 1, 0);
        const float h = (float) std::max (std::max (s.getHeight() - 6, 0) - 1, 0);
        const juce::Rectangle<float> box ((float) s.getX() + 3.5f, (float) s.getY() + 3.5f, w, h);
        if (clipReachesOutline (g, box))
            g.drawRoundedRectangle (box, 6.0f, 1.2f);
    }

    // This order must match the sections and the names array in layoutSections.
    static const char* const names[] = { "INPUT", "FILTER", "EQ", "COMP", "VU", "BLOOM", "OUTPUT" };
    g.setColour (ConsolePalette::accent);
    g.setFont (makeFont (11.0f, true));
    for (size_t i = 0; i < titles.size(); ++i)
        if (g.clipRegionIntersects (titles[i].expanded (2)))
            g.drawText (names[i], titles[i].toFloat(), juce::Justification::centred, true);

    if (! leftStrip.isEmpty() && g.clipRegionIntersects (leftStrip.expanded (2)))
    {
        const auto strip = leftStrip.toFloat();
        // The font height is 16.5% of the strip width, clamped to 12–16 px; the full layout's 100
        // px strip gives 16. The two lines are stacked so that they meet at the strip's vertical
        // middle.
        const float fh = juce::jlimit (12.0f, 16.0f, strip.getWidth() * 0.165f);
        const float lh = fh + 4.0f;
        const float top = strip.getY() + strip.getHeight() * 0.5f - lh;
        drawEmbossedText (g, "MERIDAN", { strip.getX(), top, strip.getWidth(), lh }, fh, juce::Colour (nameColour));
        drawEmbossedText (g, "CHANNEL", { strip.getX(), top + lh, strip.getWidth(), lh }, fh, juce::Colour (nameColour));
    }

    if (! rightStrip.isEmpty() && g.clipRegionIntersects (rightStrip.expanded (2)))
    {
        const auto strip = rightStrip.toFloat();
        // The badge radius is the smaller of 22% of the height and 47% of the width, so a 100 x
        // 252 strip gives R = 47. The 56 spokes start at 0.3 R and end at 0.82, 0.6 or 0.72 R in
        // turn.
        const float R = std::min (strip.getHeight() * 0.22f, strip.getWidth() * 0.47f);
        const float cx = strip.getCentreX();
        const float cy = strip.getCentreY();
        const auto badge = ConsolePalette::white.withAlpha ((juce::uint8) 235);
        g.setColour (badge);

        for (int i = 0; i < 56; ++i)
        {
            const float a = (float) i * 6.2831855f / 56.0f;
            const float k = i % 3 == 0 ? 0.82f : (i % 3 == 1 ? 0.6f : 0.72f);
            g.drawLine (cx + 0.3f * R * std::cos (a), cy + 0.3f * R * std::sin (a),
                        cx + k * R * std::cos (a), cy + k * R * std::sin (a), std::max (0.013f * R, 0.6f));
        }

        const juce::String ring ("TOLVA AUDIO | DEVELOPMENT LAB | ");
        const int n = ring.length();
        const float fh = std::max (0.165f * R, 6.0f);
        g.setFont (makeFont (fh, true));

        for (int k = 0; k < n; ++k)
        {
            // The characters are spread evenly over a full turn, starting a quarter turn back at
            // the top; each one is rotated a quarter turn beyond its angle so that it stands
            // tangent to the ring at 0.9 R.
            const float a = (float) k * 6.2831855f / (float) n - 1.5707964f;
            const float px = cx + 0.9f * R * std::cos (a);
            const float py = cy + 0.9f * R * std::sin (a);
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::rotation (a + 1.5707964f, px, py));
            g.drawText (juce::String::charToString (ring[k]), juce::Rectangle<float> (px - 10.0f, py - fh, 20.0f, 2.0f * fh),
                        juce::Justification::centred, true);
        }
    }
}

void ChannelPage::paintOverChildren (juce::Graphics& g)
{
    // When there is no rack frame, as in the compact view, there is no shading to draw.
    if (rackFrame.getWidth() <= 0 || rackFrame.getHeight() <= 0)
        return;

    // The rack displays that draw their own background draw this shading over themselves too.
    if (! excludeCoveredAreas (g, *this, getPaintCovers()))
        return;

    // Layers are painted in index order, so the inner edge (layer 6) lands on top of the shades.
    for (int layer = 0; layer < getNumShadingLayers(); ++layer)
        paintShadingLayer (g, layer);
}

// Each layer returns early when the clip misses the area it would touch. Layers 2 to 5 look up
// that area in shades, at index layer - 2.
void ChannelPage::paintShadingLayer (juce::Graphics& g, int layer)
{
    if (rackFrame.getWidth() <= 0 || rackFrame.getHeight() <= 0)
        return;

    const auto f = rackFrame.toFloat();
    const float X = f.getX(), Y = f.getY(), W = f.getWidth(), H = f.getHeight();

    // The outlines, the line and the shades reach only the frame's edges.
    if ((layer == 0 || layer == 6) && ! clipReachesOutline (g, f))
        return;
    if (layer == 1 && ! g.clipRegionIntersects (juce::Rectangle<float> (X, Y + H, W, 3.0f).getSmallestIntegerContainer()))
        return;
    const juce::Rectangle<float> shades[] { { X, Y, W, 18.0f }, { X, Y, 14.0f, H }, { X, Y + H - 8.0f, W, 8.0f }, { X + W - 9.0f, Y, 9.0f, H } };
    if (layer >= 2 && layer <= 5 && ! g.clipRegionIntersects (shades[layer - 2].getSmallestIntegerContainer()))
        return;

    if (layer == 0)
    {
        g.setColour (juce::Colour (0x55000000));
        // The shadow ring lies 1 px outside the frame, and the highlight below lies 1.4 px under
        // its bottom edge.
        g.drawRoundedRectangle (X - 1.0f, Y - 1.0f, W + 2.0f, H + 2.0f, 6.0f, 1.2f);
    }
    else if (layer == 1)
    {
        g.setColour (juce::Colour (0x1effffff));
        g.drawLine (X + 5.0f, Y + H + 1.4f, X + W - 5.0f, Y + H + 1.4f, 1.0f);
    }
    else if (layer >= 2 && layer <= 5)
    {
        // The shades and glows stay inside the frame's rounded outline.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (X, Y, W, H, 5.0f);
        g.reduceClipRegion (clip);

        if (layer == 2)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xa6000000), 0.0f, Y, juce::Colour (0x00000000), 0.0f, Y + 17.0f, false));
            g.fillRect (X, Y, W, 18.0f);
        }
        else if (layer == 3)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x64000000), X, 0.0f, juce::Colour (0x00000000), X + 13.0f, 0.0f, false));
            g.fillRect (X, Y, 14.0f, H);
        }
        else if (layer == 4)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x30d4dae4), 0.0f, Y + H, juce::Colour (0x00000000), 0.0f, Y + H - 8.0f, false));
            g.fillRect (X, Y + H - 8.0f, W, 8.0f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x1ec6cdd8), X + W, 0.0f, juce::Colour (0x00000000), X + W - 9.0f, 0.0f, false));
            g.fillRect (X + W - 9.0f, Y, 9.0f, H);
        }
    }
    else if (layer == 6)
    {
        g.setColour (juce::Colour (0xaa070910));
        // The inner edge sits half a pixel inside the frame so that the 1 px line falls within it.
        g.drawRoundedRectangle (X + 0.5f, Y + 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 5.0f, 1.0f);
    }
}

void ChannelPage::drawEmbossedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r,
                                    float fontHeight, juce::Colour colour)
{
    // A translucent black copy drawn 1 px lower gives the text its embossed look before the
    // coloured text goes on top.
    g.setFont (makeFont (fontHeight, true));
    g.setColour (ConsolePalette::black.withAlpha ((juce::uint8) 140));
    g.drawText (text, r.translated (0.0f, 1.0f), juce::Justification::centred, true);
    g.setColour (colour);
    g.drawText (text, r, juce::Justification::centred, true);
}

void ChannelPage::drawFallbackPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto a = area.toFloat();
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();

    g.setColour (ConsolePalette::panel);
    g.fillRoundedRectangle (x, y, w, h, 8.0f);

    g.setColour (ConsolePalette::line);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f, 1.5f);

    g.setColour (juce::Colour (0xff0c0e11));
    // Two dark 22 px rails run down the inner sides, 5 px from the top and bottom, and the four
    // rings sit near the ends of those rails.
    g.fillRoundedRectangle (x + 4.0f, y + 5.0f, 22.0f, std::max (h - 10.0f, 0.0f), 4.0f);
    g.fillRoundedRectangle (x + w - 26.0f, y + 5.0f, 22.0f, std::max (h - 10.0f, 0.0f), 4.0f);

    g.setColour (juce::Colour (0xff34383f));
    for (const auto& centre : { juce::Point<float> (x + 15.0f, y + 16.0f), juce::Point<float> (x + 15.0f, y + h - 16.0f),
                                juce::Point<float> (x + w - 15.0f, y + 16.0f), juce::Point<float> (x + w - 15.0f, y + h - 16.0f) })
        g.drawEllipse (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f, 1.2f);
}
