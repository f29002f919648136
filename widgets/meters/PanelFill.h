#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Fills a rounded rectangle with an opaque colour as Graphics::fillRoundedRectangle does, with
// only its rounded ends traced as paths: when the sides lie on whole pixels the band between the
// ends is a plain rectangle, which the renderer fills without an edge table, and an end outside
// the clip is skipped. The displays fill their panels this way on every paint.
inline void fillRoundedPanel (juce::Graphics& g, juce::Rectangle<float> panel, float corner)
{
    const auto whole = [] (float v) { return v == std::floor (v); };
    const float end = 2.0f * corner;

    if (panel.getHeight() <= 2.0f * end || ! whole (panel.getX()) || ! whole (panel.getRight())
        || ! whole (panel.getY() + corner) || ! whole (panel.getBottom() - corner))
    {
        g.fillRoundedRectangle (panel, corner);
        return;
    }

    const auto top = panel.withHeight (end);
    const auto bottom = panel.withTop (panel.getBottom() - end);

    if (g.clipRegionIntersects (top.getSmallestIntegerContainer()))
        g.fillRoundedRectangle (top, corner);
    if (g.clipRegionIntersects (bottom.getSmallestIntegerContainer()))
        g.fillRoundedRectangle (bottom, corner);
    g.fillRect (panel.reduced (0.0f, corner).toNearestInt());
}

// True when the clip reaches the outline of the rounded rectangle r (corner up to 8, line up to
// 1.5 thick): the four bands along its sides, deep enough for the rounded corners. An outline that
// the clip does not reach leaves every pixel of the clip as it is, so it need not be traced.
inline bool clipReachesOutline (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto outer = r.expanded (1.0f).getSmallestIntegerContainer();
    constexpr int depth = 10;
    return g.clipRegionIntersects (outer.withHeight (depth)) || g.clipRegionIntersects (outer.withTop (outer.getBottom() - depth))
        || g.clipRegionIntersects (outer.withWidth (depth)) || g.clipRegionIntersects (outer.withLeft (outer.getRight() - depth));
}

// Draws a rounded-rectangle outline as Graphics::drawRoundedRectangle does, keeping the traced
// stroke between paints; it is traced again only when the rectangle or the pixel scale changes.
class KeptRoundedOutline
{
public:
    void draw (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

        if (r != keptRect || corner != keptCorner || thickness != keptThickness || scale != keptScale)
        {
            juce::Path shape;
            shape.addRoundedRectangle (r, corner);
            stroke.clear();
            juce::PathStrokeType (thickness).createStrokedPath (stroke, shape, {}, scale);
            keptRect = r;
            keptCorner = corner;
            keptThickness = thickness;
            keptScale = scale;
        }

        g.fillPath (stroke);
    }

private:
    juce::Path stroke;
    juce::Rectangle<float> keptRect;
    float keptCorner = -1.0f, keptThickness = -1.0f, keptScale = 0.0f;
};
