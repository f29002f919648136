#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The few rectangles of a display that changed since the last tick, repainted instead of the
// whole plot or bar: the window clears, paints and copies only these.
//
// A trace (a polyline through samples at evenly spaced x) is cut into strips of a few samples;
// every strip in which a sample moved adds the rectangle from the highest to the lowest point of
// the old and the new trace there, grown by a margin that holds the stroke, its joints and the
// anti-aliased edge. Everything drawn between a trace and a fixed edge (a filled area) changes
// only between the old and the new trace, so the same rectangle holds it. Neighbouring
// rectangles are merged while that adds little area, and further down to a handful, so the
// window does not get dozens of tiny repaints per tick. No allocation.
class RepaintAreas
{
public:
    void clear() noexcept { count = 0; }
    bool isEmpty() const noexcept { return count == 0; }

    // Adds the smallest whole-pixel rectangle holding r; an empty r adds nothing.
    void add (juce::Rectangle<float> r) noexcept;

    // Adds the strips where a trace moved: sample i lies at x0 + i * dx, with oldY[i] before and
    // newY[i] now; n samples, a strip spans samplesPerStrip segments.
    void addMovedTrace (float x0, float dx, const float* oldY, const float* newY, int n, int samplesPerStrip,
                        float margin) noexcept;

    // Repaints the rectangles, each limited to `limit`, merged first; then clears the list.
    // A display whose paths (a trace, a curve) run past the rectangles to the right gives the
    // column that no path of its own reaches past, inside its opaque panel: the repaint then also
    // takes that column and the limit's last one, so the renderer fills the paths as a whole
    // paint does. -1 for none (bars, whose paths end inside the rectangles).
    void repaint (juce::Component& c, juce::Rectangle<int> limit, int reachColumn = -1);

    // The rectangles repaint() would repaint now, merged (for tests).
    int getNumRectangles() const noexcept { return count; }
    juce::Rectangle<int> getRectangle (int i) const noexcept { return rects[(size_t) i]; }
    void merge (int maxRectangles) noexcept;

    static constexpr int maxRepaints = 6;

private:
    static constexpr int capacity = 192;
    std::array<juce::Rectangle<int>, capacity> rects;
    int count = 0;
};
