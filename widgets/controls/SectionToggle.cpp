/*
 * Draws and operates an on/off section switch. paint() reads the parameter once, insets the area
 * by a pixel and hands it to one of four painters, chosen by the flags in the order slide, LED,
 * flat, plain. A press, like Space through the base class, calls activate(), which writes the
 * opposite of readOn() in one gesture. The base timer repaints when the value changes from
 * elsewhere.
 */
#include "widgets/controls/SectionToggle.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"

#include <algorithm>

namespace
{
// Alpha is given as a byte from 0 to 255: 76 is about 30% opaque and 140 about 55%.
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) a);
}

const juce::Colour black = juce::Colours::black;
const juce::Colour white = juce::Colours::white;
} // namespace

SectionToggle::SectionToggle (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                              juce::Colour accentColour, juce::String captionText, bool flat, bool led, bool slide)
    : ParameterSwitch (tree, parameterId),
      accent (accentColour),
      caption (std::move (captionText)),
      flatStyle (flat),
      ledStyle (led),
      slideStyle (slide)
{
    startPolling (timerIntervalMs);
}

SectionToggle::~SectionToggle()
{
    stopTimer();
}

void SectionToggle::paint (juce::Graphics& g)
{
    const bool on = readOn();
    const float w = (float) std::max (getWidth() - 2, 0);
    // w and h are the size less one pixel on each side; every painter offsets its shapes by 1 to
    // match.
    const float h = (float) std::max (getHeight() - 2, 0);

    if (slideStyle)
        paintSlide (g, on, w, h);
    else if (ledStyle)
        paintLed (g, on, w, h);
    else if (flatStyle)
        paintFlat (g, on, w, h);
    else
        paintPlain (g, on, w, h);
}

void SectionToggle::paintSlide (juce::Graphics& g, bool on, float W, float H)
{
    // Track corners are at most 3.2 px, a fifth of the height below 16 px; a darker copy 1.2 px
    // lower gives the track its drop shadow.
    const float R = std::min (0.2f * H, 3.2f);
    const juce::Rectangle<float> track (1.0f, 1.0f, W, H);

    g.setColour (alpha (black, 97));
    g.fillRoundedRectangle ({ 1.0f, 2.2f, W, H }, R);
    g.setColour (juce::Colour (0xff0a0b0d));
    g.fillRoundedRectangle (track, R);

    g.setColour (alpha (black, 153));
    g.drawLine (R + 1.0f, 1.8f, W + 1.0f - R, 1.8f, 1.2f);

    if (on)
    {
        const float a = 0.22f * H;
        // The glow is inset by 0.22 of the height on every side: W 40 and H 20 give a 31.2 by 11.2
        // glow at (5.4, 5.4).
        const juce::Rectangle<float> glow (1.0f + a, 1.0f + a, std::max (W - 2.0f * a, 0.0f), std::max (H - 2.0f * a, 0.0f));
        const float corner = std::min (0.32f * glow.getHeight(), 2.2f);
        g.setColour (alpha (accent, 76));
        g.fillRoundedRectangle (glow, corner);

        const auto centre = glow.getCentre();
        // The radial gradient fades from the glow's centre out to a radius of half its width plus
        // half its height.
        g.setGradientFill (juce::ColourGradient (alpha (accent, 140), centre.x, centre.y, alpha (accent, 0),
                                                 1.0f + a - 0.5f * glow.getHeight(), centre.y, true));
        g.fillRoundedRectangle (glow, corner);
    }

    // The knob: left when off, right when on.
    const float kw = 0.55f * W;
    const float kh = std::max (H - 2.0f, 0.0f);
    // With W 40 and H 20 the knob is 22 by 18 and starts at 2.5 when off or 17.5 when on, leaving
    // 1.5 px of track past its right edge.
    const float kx = on ? W + 1.0f - kw - 1.5f : 2.5f;
    const float kr = std::min (0.2f * kh, 2.4f);
    const juce::Rectangle<float> knob (kx, 2.0f, kw, kh);

    g.setColour (alpha (black, 140));
    g.fillRoundedRectangle ({ kx + 0.6f, 3.3f, kw, kh }, kr);

    juce::ColourGradient body (juce::Colour (0xff52565e), kx, 2.0f, juce::Colour (0xff191c21), kx, kh + 2.0f, false);
    body.addColour (0.5, juce::Colour (0xff353a41));
    g.setGradientFill (body);
    g.fillRoundedRectangle (knob, kr);

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        juce::Path outline;
        outline.addRoundedRectangle (knob, kr);
        // The gloss, a white fade over the knob's top half, is clipped to the rounded knob so it
        // cannot spill past the corners.
        g.reduceClipRegion (outline);
        const float glossHeight = std::max (0.5f * kh, 0.0f);
        const float centreX = knob.getCentreX();
        g.setGradientFill (juce::ColourGradient (alpha (white, 51), centreX, 2.0f, alpha (white, 0), centreX,
                                                 2.0f + glossHeight, false));
        g.fillRoundedRectangle ({ kx + 0.4f * kr, 2.0f, std::max (kw - 0.8f * kr, 0.0f), glossHeight }, 0.6f * kr);
    }

    g.setColour (alpha (black, 76));
    for (int i = -1; i <= 1; ++i)
    {
        // Three grip lines, at the knob's centre and at 16% of its width on either side, each
        // spanning the middle 40% of its height.
        const float gx = kx + 0.5f * kw + (float) i * 0.16f * kw;
        g.drawLine (gx, 0.3f * kh + 2.0f, gx, kh + 2.0f - 0.3f * kh, 1.0f);
    }

    g.setColour (alpha (black, 140));
    g.drawRoundedRectangle (knob, kr, 0.8f);

    g.setColour (on ? alpha (accent, 140) : juce::Colour (0xff202329));
    g.drawRoundedRectangle (track, R, 1.0f);
}

void SectionToggle::paintLed (juce::Graphics& g, bool on, float W, float H)
{
    const auto cap = drawButtonFace (g, { 1.0f, 1.0f, W, H }, on, accent);
    const float capHeight = cap.getHeight();

    // The lens radius follows 16% of the cap height within 2.2 to 4 px: a cap of 10 gives 2.2, 20
    // gives 3.2 and 30 gives 4.
    const float P = 0.16f * capHeight < 2.2f ? 2.2f : std::min (0.16f * capHeight, 4.0f);
    // The lens centre sits 0.55 cap heights from the cap's left edge, at mid-height; the socket,
    // glow and highlight are all placed from it.
    const float N = cap.getX() + 0.55f * capHeight;
    const float O = cap.getY() + 0.5f * capHeight;

    const juce::Rectangle<float> socket (N - 1.55f * P, O - 1.55f * P, 3.1f * P, 3.1f * P);
    g.setColour (juce::Colour (0xff090a0c));
    g.fillEllipse (socket);
    g.setColour (alpha (black, 166));
    g.drawEllipse (socket, 0.9f);

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (alpha (accent, 166), N, O, alpha (accent, 0), N + 2.8f * P, O, true));
        g.fillEllipse (N - 2.8f * P, O - 2.8f * P, 5.6f * P, 5.6f * P);
    }

    const juce::Rectangle<float> lens (N - P, O - P, 2.0f * P, 2.0f * P);
    g.setGradientFill (juce::ColourGradient (on ? accent.brighter (0.55f) : juce::Colour (0xff2b2e35), N, O - 0.5f * P,
                                             on ? accent.darker (0.35f) : juce::Colour (0xff15171b), N, O + P, false));
    g.fillEllipse (lens);

    if (on)
    {
        g.setColour (alpha (white, 217));
        g.fillEllipse (N - 0.36f * P, O - 0.58f * P, 0.66f * P, 0.66f * P);
    }

    g.setColour (alpha (black, 140));
    g.drawEllipse (lens, 0.8f);

    // The caption takes the cap to the right of a cap-height square for the LED, less 4 px at the
    // right.
    const juce::Rectangle<float> area (cap.getX() + capHeight, cap.getY(), std::max (cap.getWidth() - capHeight - 4.0f, 0.0f),
                                       capHeight);
    if (caption.isEmpty() || area.isEmpty())
        return;

    g.setColour (on ? ConsolePalette::text : ConsolePalette::dim);
    // A font of 10 to 12 px from 52% of the cap height, made by makeFittedFont for 92% of the area
    // width, bold when on.
    g.setFont (makeFittedFont (caption, 0.92f * area.getWidth(), juce::jlimit (10.0f, 12.0f, 0.52f * capHeight), on));
    g.drawText (caption, area, juce::Justification::centred, true);
}

void SectionToggle::paintFlat (juce::Graphics& g, bool on, float W, float H)
{
    const float R = std::min (0.4f * H, 5.0f);
    const juce::Rectangle<float> area (1.0f, 1.0f, W, H);

    g.setColour (ConsolePalette::panel);
    g.fillRoundedRectangle (area, R);
    g.setColour (ConsolePalette::line);
    g.drawRoundedRectangle (area, R, 1.0f);

    if (on)
    {
        g.setColour (alpha (ConsolePalette::accent, 76));
        // The lit overlay sits 1.5 px inside the outline with 0.8 of its corner radius.
        g.fillRoundedRectangle ({ 2.5f, 2.5f, std::max (W - 3.0f, 0.0f), std::max (H - 3.0f, 0.0f) }, 0.8f * R);
    }

    if (caption.isEmpty() || area.isEmpty())
        return;

    g.setColour (on ? ConsolePalette::text : ConsolePalette::dim);
    g.setFont (makeFont (juce::jlimit (10.0f, 12.0f, 0.62f * H), on));
    g.drawText (caption, area, juce::Justification::centred, true);
}

void SectionToggle::paintPlain (juce::Graphics& g, bool on, float W, float H)
{
    const float R = 0.5f * H;
    const juce::Rectangle<float> area (1.0f, 1.0f, W, H);

    g.setColour (on ? alpha (accent, 56) : ConsolePalette::panel);
    g.fillRoundedRectangle (area, R);
    g.setColour (on ? accent : ConsolePalette::line);
    g.drawRoundedRectangle (area, R, 1.0f);

    // This colour also stays set for the caption below: accent text when on, dim when off.
    g.setColour (on ? accent : ConsolePalette::dim);
    g.fillEllipse (0.2f * H + 1.0f, 0.2f * H + 1.0f, 0.6f * H, 0.6f * H);

    const juce::Rectangle<float> text (H + 1.0f, 1.0f, std::max (W - H - 4.0f, 0.0f), H);
    const float fontHeight = std::min (0.6f * H, 11.0f);
    // Skipped when the text area or the font would be empty; a 1 px font needs H of at least 1.67.
    if (caption.isEmpty() || text.isEmpty() || fontHeight < 1.0f)
        return;

    g.setFont (makeFont (fontHeight, on));
    g.drawText (caption, text, juce::Justification::centredLeft, true);
}

void SectionToggle::mouseDown (const juce::MouseEvent&)
{
    activate();
}

juce::String SectionToggle::getValueText() const
{
    return parameter != nullptr ? parameter->getText (parameter->convertTo0to1 (readRawValue()), 64) : juce::String();
}

void SectionToggle::activate()
{
    // Writes the opposite of the current state, 0 when on and 1 when off, so each press flips it.
    if (parameter != nullptr)
        writeInGesture (*parameter, readOn() ? 0.0f : 1.0f);
}
