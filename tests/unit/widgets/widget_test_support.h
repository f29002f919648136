#pragma once

#include "tests/support/ParameterHost.h"
#include "widgets/meters/EQCurveDisplay.h"

// Helpers of the widget tests: painting components into images at a display scale, reading
// colours back, and setting raw parameter values the way automation leaves them.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace WidgetTest
{
constexpr int margin = 6;

// Paints `c` at (margin, margin) of an opaque black canvas, all scaled by `scale`.
inline juce::Image render (juce::Component& c, float scale, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) (c.getWidth() + 2 * margin) * scale),
                       (int) std::ceil ((float) (c.getHeight() + 2 * margin) * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (margin, margin);
    c.paintEntireComponent (g, false);
    return image;
}

// Pixel at a point given in component coordinates.
inline juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale)
{
    return image.getPixelAt ((int) std::floor ((x + (float) margin) * scale), (int) std::floor ((y + (float) margin) * scale));
}

struct Rgb { double r = 0, g = 0, b = 0; };

// Mean colour of a rectangle given in component coordinates.
inline Rgb meanIn (const juce::Image& image, juce::Rectangle<float> area, float scale)
{
    const auto px = ((area + juce::Point<float> ((float) margin, (float) margin)) * scale).getSmallestIntegerContainer()
                        .getIntersection (image.getBounds());
    Rgb sum;
    int n = 0;
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum.r += c.getRed();
            sum.g += c.getGreen();
            sum.b += c.getBlue();
            ++n;
        }
    if (n > 0)
    {
        sum.r /= n;
        sum.g /= n;
        sum.b /= n;
    }
    return sum;
}

inline double brightness (Rgb c) { return (c.r + c.g + c.b) / 3.0; }

// True when every pixel farther than `slack` component pixels from the component's bounds still
// has the background colour.
inline bool nothingDrawnOutside (const juce::Image& image, juce::Component& c, float scale, float slack,
                                 juce::Colour background = juce::Colours::black)
{
    const auto inside = juce::Rectangle<float> ((float) margin, (float) margin, (float) c.getWidth(), (float) c.getHeight())
                            .expanded (slack) * scale;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! inside.contains ((float) x + 0.5f, (float) y + 0.5f) && image.getPixelAt (x, y) != background)
                return false;
    return true;
}

// Stores a plain value straight into the tree's raw value, as a host or preset leaves it for the
// components to read (without the parameter's snapping).
inline void storeRaw (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    tree.getRawParameterValue (id)->store (plain);
}

inline void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// A processor whose tree holds one parameter, "other", and none of the channel's.
struct OtherProcessor : ParameterHost
{
    OtherProcessor()
        : ParameterHost (layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "other", 1 }, "Other", 0.0f, 1.0f, 0.0f));
        return l;
    }

    juce::AudioProcessorValueTreeState& tree = apvts;
};
// The highest point the curve display draws for a spectrum, scanning the plot column by column.
inline juce::Point<float> highestDrawnSpectrumPoint (const EQCurveDisplay& display, const float* spectrum)
{
    float bestX = 0.0f, bestY = 1.0e9f;
    for (int j = 0; j <= (int) display.getPlotWidth(); ++j)
    {
        const float x = 28.0f + (float) j;
        const float y = display.yForSpectrumDb (spectrum[display.binForX (x)]);
        if (y < bestY)
        {
            bestY = y;
            bestX = x;
        }
    }
    return { bestX, bestY };
}
} // namespace WidgetTest
