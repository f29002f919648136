// Rotary knob drawing of the console look-and-feel: filmstrip frame over a cached soft shadow,
// scale ticks, zero marker and end captions, or a vector knob when no strip is usable.
#include "widgets/ConsoleLookAndFeel.h"

#include <cmath>

namespace
{
    // Space left on each side of the slider bounds; the width - 8 and height - 8 below take it off
    // both sides.
    constexpr float inset = 4.0f;
    constexpr float knobSizeRatio = 0.7862f;
    constexpr float scaleArc = 4.712389f;       // 270 degrees
    constexpr float scaleStart = 2.3561945f;    // the arc runs from -135 to +135 degrees
    constexpr float tickWindow = 1.8325957f;    // 105 degrees either side of straight up

    const juce::Colour vectorBody { 0xff24262c };

    // Angle 0 points straight up, and positive angles turn clockwise on screen because y grows
    // downward. Angle π/2 gives (cx + radius, cy).
    juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + std::sin (angle) * radius, cy - std::cos (angle) * radius };
    }

    // The strip a knob asks for through its "filmstrip" property, falling back to the main
    // strip; null when none is usable.
    Filmstrip* chooseStrip (ConsoleLookAndFeel& lnf, const juce::Slider& slider)
    {
        const auto name = slider.getProperties().getWithDefault ("filmstrip", "main").toString();

        Filmstrip* strip = &lnf.mainStrip;

        if (name == "gain")        strip = &lnf.gainStrip;
        else if (name == "freq")   strip = &lnf.freqStrip;
        else if (name == "other")  strip = &lnf.otherStrip;

        // A requested strip that is not usable falls back to the main strip. When that is unusable
        // too, the knob is drawn as vectors.
        if (! strip->isUsable())
            strip = &lnf.mainStrip;

        return strip->isUsable() ? strip : nullptr;
    }

    juce::String endCaption (juce::Slider& slider, const char* property, double value)
    {
        if (slider.getProperties().contains (property))
            return slider.getProperties()[property].toString();

        // Without the property, the caption is the slider's own text for that value, minus its
        // decimals.
        return stripDecimalDigits (slider.getTextFromValue (value));
    }
}

juce::Image ConsoleLookAndFeel::makeKnobShadow (int knobSize, double pixelScale)
{
    if (knobSize <= 0)
        return {};

    const double scale = juce::jmax (pixelScale, 0.01);
    const double a = 0.390625 * knobSize;
    const double b = 0.421875 * knobSize;
    // The image reaches 8.5 logical pixels past each semi-axis. At d = 7.5 the alpha is about
    // 0.0006, which rounds to byte 0. For knob size 57 at scale 1, the image is 62 x 66 pixels.
    const int w = (int) std::ceil ((a + 7.5 + 1.0) * 2.0 * scale);
    const int h = (int) std::ceil ((b + 7.5 + 1.0) * 2.0 * scale);

    juce::Image shadow (juce::Image::ARGB, w, h, true, juce::NativeImageType());

    if (shadow.isNull())
        return {};

    const double k = 1.0 / (2.5 * std::sqrt (2.0));
    const double inside = -juce::jmin (a, b);
    const juce::Image::BitmapData pixels (shadow, juce::Image::BitmapData::writeOnly);
    const auto ink = ConsolePalette::shadow;

    for (int j = 0; j < h; ++j)
    {
        const double dy = ((double) j + 0.5 - (double) h / 2.0) / scale;

        for (int i = 0; i < w; ++i)
        {
            const double dx = ((double) i + 0.5 - (double) w / 2.0) / scale;
            const double rho = std::sqrt ((dx / a) * (dx / a) + (dy / b) * (dy / b));
            const double r = std::sqrt (dx * dx + dy * dy);
            // An approximate signed distance from the ellipse edge, negative inside; on a circle
            // it is exactly r - a. At the exact centre rho is 0, so the deepest inside value is
            // used.
            const double d = rho > 1.0e-9 ? (rho - 1.0) * r / rho : inside;
            // 0.5 × erfc(d k) is the share of a Gaussian of σ 2.5 that lies beyond distance d. On
            // the edge alpha is 0.225; deep inside it nears 0.45, and outside it falls toward 0.
            const float alpha = (float) (0.45 * 0.5 * std::erfc (d * k));

            const int alphaByte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));

            juce::PixelARGB pixel ((juce::uint8) alphaByte, ink.getRed(), ink.getGreen(), ink.getBlue());
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (i, j)) = pixel;
        }
    }

    return shadow;
}

void ConsoleLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                           juce::Slider& slider)
{
    // A host can send a value that is not a number, and the slider passes it on: it draws as
    // the start of the scale.
    const float pos = std::isnan (sliderPos) ? 0.0f : juce::jlimit (0.0f, 1.0f, sliderPos);

    // For an 80 x 80 slider at 0, 0, the area is 72 x 72 from 4, 4, the centre is 40, 40 and the
    // radius is 36.
    const float ax = (float) x + inset;
    const float ay = (float) y + inset;
    const float aw = (float) juce::jmax (width - 8, 0);
    const float ah = (float) juce::jmax (height - 8, 0);
    const float cx = ax + aw / 2.0f;
    const float cy = ay + ah / 2.0f;
    const float radius = juce::jmin (aw, ah) / 2.0f;

    auto* strip = chooseStrip (*this, slider);

    // The knob square: 72 × 0.7862 gives about 56.6 for that slider, so knobSize below is 57.
    const float s = juce::jmin (aw, ah) * knobSizeRatio;

    if (strip != nullptr)
    {
        const int kx = (int) std::floor (cx - s / 2.0f);
        const int ky = (int) std::floor (cy - s / 2.0f);
        const int knobSize = (int) std::ceil (s);
        const double scale = juce::jmax ((double) g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01);

        if (knobSize > 0)
        {
            // Knob size is a whole number, so its key is exact. Scales closer than about 1/8192
            // share an entry; a scale of 1.5 keys as 6144.
            const std::pair<int, int> key { juce::roundToInt (knobSize * 64.0), juce::roundToInt (scale * 4096.0) };
            auto& shadow = shadowCache[key];

            // operator[] inserts a null entry on first sight, so the shadow is built once per size
            // and scale.
            if (shadow.isNull())
                shadow = makeKnobShadow (knobSize, scale);

            if (shadow.isValid())
            {
                const float w = (float) ((double) shadow.getWidth() / scale);
                const float h = (float) ((double) shadow.getHeight() / scale);
                // The shadow centre sits 2 pixels right of the knob centre and 3 + knobSize / 128
                // pixels below it.
                const float centreX = (float) kx + (float) knobSize / 2.0f + 2.0f;
                const float centreY = (float) ky + (float) knobSize / 2.0f + (float) knobSize / 128.0f + 3.0f;

                g.setOpacity (1.0f);
                g.drawImage (shadow, { centreX - w / 2.0f, centreY - h / 2.0f, w, h },
                             juce::RectanglePlacement::stretchToFit);
            }
        }
    }

    // Scale ticks: seven, from -81 to +81 degrees.
    g.setColour (ConsolePalette::dim.withAlpha ((juce::uint8) 140));

    for (int i = 0; i <= 10; ++i)
    {
        // Steps of 27 degrees from -135 to +135; the window skips the two at each end that lie
        // beyond 105 degrees.
        const float t = (float) i / 10.0f * scaleArc - scaleStart;

        if (std::abs (t) > tickWindow)
            continue;

        const auto inner = onCircle (cx, cy, 0.93f * radius, t);
        const auto outer = onCircle (cx, cy, 0.99f * radius, t);
        g.drawLine (inner.x, inner.y, outer.x, outer.y, 1.0f);
    }

    // Zero marker on ranges that cross zero, unless zero sits at an end of the scale.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        const auto p = (float) slider.valueToProportionOfLength (0.0);

        // The margin is about 4 degrees of the 270-degree arc at each end.
        if (p > 0.015f && p < 0.985f)
        {
            const float t = p * scaleArc - scaleStart;
            const auto inner = onCircle (cx, cy, 0.86f * radius, t);
            const auto outer = onCircle (cx, cy, 0.99f * radius, t);
            g.setColour (ConsolePalette::text);
            g.drawLine (inner.x, inner.y, outer.x, outer.y, 2.0f);
        }
    }

    // End captions.
    {
        const auto low = endCaption (slider, "scaleLo", slider.getMinimum());
        const auto high = endCaption (slider, "scaleHi", slider.getMaximum());

        // Caption size follows the knob: radius 36 gives 8.64, within the 8.5..11 limits.
        g.setFont (makeFont (juce::jlimit (8.5f, 11.0f, 0.24f * radius), false));
        g.setColour (ConsolePalette::dim);

        // cos(scaleStart) is about -0.707, so the 12-pixel caption box is centred on the height of
        // the scale ends, just outside the rim. Radius 36 puts its top at cy + 20.6.
        const float ty = cy - std::cos (scaleStart) * (0.99f * radius + 2.0f) - 6.0f;
        // The low caption fills the left half of the area and the high caption the right half,
        // each one pixel in from the edge and from the centre.
        g.drawText (low, juce::Rectangle<float> (ax + 1.0f, ty, cx - ax - 2.0f, 12.0f),
                    juce::Justification::centredLeft, false);
        g.drawText (high, juce::Rectangle<float> (cx + 1.0f, ty, ax + aw - cx - 2.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    if (strip != nullptr)
    {
        // Drawn last, over ticks and captions.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // pos 0 gives frame 0, pos 0.5 gives frame 74, and pos 1 gives the last frame, 149.
        const int index = (int) std::floor ((float) (strip->frameCount - 1) * pos);
        strip->drawFrame (g, { cx - s / 2.0f, cy - s / 2.0f, s, s }, index, 1.0f);
        return;
    }

    // Vector knob.
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // The vector knob turns through the slider's own rotary angles rather than the fixed scale
    // arc.
    const float angle = rotaryStartAngle + pos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (0.1f * radius, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (ConsolePalette::line);
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (fill);
    g.strokePath (value, stroke);

    const float rk = 0.74f * radius;
    const juce::Rectangle<float> body (cx - rk, cy - rk, 2.0f * rk, 2.0f * rk);
    g.setColour (vectorBody.interpolatedWith (fill, 0.1f));
    g.fillEllipse (body);

    g.setColour (fill.withAlpha (0.35f));
    g.drawEllipse (body, juce::jmax (0.03f * radius, 1.0f));

    const float tp = juce::jmax (0.07f * radius, 2.0f);
    juce::Path pointer;
    // Before rotation, the pointer runs from the top of the body down to 0.55 rk above the centre.
    // Rotating by angle and then moving to the centre swings it to the value.
    pointer.addRoundedRectangle (-tp / 2.0f, -rk, tp, 0.45f * rk, tp / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (ConsolePalette::text);
    g.fillPath (pointer);
}
