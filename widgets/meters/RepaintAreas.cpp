#include "widgets/meters/RepaintAreas.h"

#include <algorithm>
#include <cmath>

namespace
{
int64_t areaOf (juce::Rectangle<int> r) noexcept
{
    return (int64_t) r.getWidth() * (int64_t) r.getHeight();
}

// The area that merging a and b adds to what they cover together.
int64_t addedArea (juce::Rectangle<int> a, juce::Rectangle<int> b) noexcept
{
    return areaOf (a.getUnion (b)) - areaOf (a) - areaOf (b) + areaOf (a.getIntersection (b));
}
} // namespace

void RepaintAreas::add (juce::Rectangle<float> r) noexcept
{
    if (r.isEmpty())
        return;

    const auto whole = r.getSmallestIntegerContainer();

    // Full: everything so far and the new one as one rectangle.
    if (count == capacity)
    {
        rects[(size_t) count - 1] = rects[(size_t) count - 1].getUnion (whole);
        return;
    }

    rects[(size_t) count++] = whole;
}

void RepaintAreas::addMovedTrace (float x0, float dx, const float* oldY, const float* newY, int n, int samplesPerStrip,
                                  float margin) noexcept
{
    const int step = std::max (samplesPerStrip, 1);

    for (int a = 0; a < n - 1 || (a == 0 && n == 1); a += step)
    {
        const int b = std::min (a + step, n - 1);
        bool moved = false;
        float top = oldY[a], bottom = oldY[a];

        for (int i = a; i <= b; ++i)
        {
            moved = moved || oldY[i] != newY[i];
            top = std::min ({ top, oldY[i], newY[i] });
            bottom = std::max ({ bottom, oldY[i], newY[i] });
        }

        if (moved)
            add (juce::Rectangle<float>::leftTopRightBottom (x0 + (float) a * dx, top, x0 + (float) b * dx, bottom).expanded (margin));
    }
}

void RepaintAreas::merge (int maxRectangles) noexcept
{
    auto* first = rects.data();
    std::sort (first, first + count, [] (juce::Rectangle<int> a, juce::Rectangle<int> b) {
        return a.getX() != b.getX() ? a.getX() < b.getX() : a.getY() < b.getY();
    });

    // Neighbours (in x) merge while the merge adds at most half of what they cover, or while
    // there are too many; the cheapest merge first.
    while (count > 1)
    {
        int best = -1;
        int64_t bestAdded = 0;

        for (int i = 0; i + 1 < count; ++i)
        {
            const auto added = addedArea (rects[(size_t) i], rects[(size_t) i + 1]);
            if (best < 0 || added < bestAdded)
            {
                best = i;
                bestAdded = added;
            }
        }

        const auto a = rects[(size_t) best], b = rects[(size_t) best + 1];
        if (count <= maxRectangles && bestAdded > (areaOf (a) + areaOf (b)) / 2 + 64)
            break;

        rects[(size_t) best] = a.getUnion (b);
        std::move (first + best + 2, first + count, first + best + 1);
        --count;
    }
}

void RepaintAreas::repaint (juce::Component& c, juce::Rectangle<int> limit, int reachColumn)
{
    merge (maxRepaints);
    int top = -1;

    for (int i = 0; i < count; ++i)
    {
        const auto r = rects[(size_t) i].getIntersection (limit);
        if (! r.isEmpty())
        {
            c.repaint (r);
            top = top < 0 ? r.getY() : std::min (top, r.getY());
        }
    }

    // The renderer fills a path within the bounds of the clip, and moves the edges that lie past
    // its right side onto its last column, which shades that column a step differently from a
    // whole paint. A pixel in the last column of the limit (for what is clipped to it) and one in
    // the reach column take the clip's right side to where a whole paint has it.
    if (top >= 0 && reachColumn >= 0)
    {
        c.repaint (limit.getRight() - 1, top, 1, 1);
        if (reachColumn != limit.getRight() - 1)
            c.repaint (reachColumn, top, 1, 1);
    }

    count = 0;
}
