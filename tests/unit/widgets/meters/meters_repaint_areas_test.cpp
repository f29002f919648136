// The rectangles a display repaints when a trace moved: every moved segment with its margin lies
// inside them, strips where nothing moved are left out, and the window gets a handful of them.
#include "widgets/meters/RepaintAreas.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::RectangleList<int> listOf (const RepaintAreas& areas)
{
    juce::RectangleList<int> list;
    for (int i = 0; i < areas.getNumRectangles(); ++i)
        list.add (areas.getRectangle (i));
    return list;
}

// True when the segment from (x0, y0) to (x1, y1), grown by margin, lies inside the list.
bool holds (const juce::RectangleList<int>& list, float x0, float y0, float x1, float y1, float margin)
{
    const auto box = juce::Rectangle<float>::leftTopRightBottom (std::min (x0, x1), std::min (y0, y1), std::max (x0, x1),
                                                                 std::max (y0, y1))
                         .expanded (margin)
                         .getSmallestIntegerContainer();
    return list.containsRectangle (box);
}
} // namespace

TEST (RepaintAreas, MovedSegmentsOfEveryTraceLieInsideTheMergedRectangles)
{
    struct Case
    {
        const char* name;
        int n, strip;
        float dx;
        std::vector<std::pair<int, float>> moves; // sample, new y (old y is 100 everywhere)
    };

    const Case cases[] = {
        { "one spike", 550, 16, 1.0f, { { 200, 20.0f } } },
        { "spikes far apart", 550, 16, 1.0f, { { 3, 10.0f }, { 150, 190.0f }, { 300, 40.0f }, { 420, 160.0f }, { 549, 0.0f } } },
        { "every sample", 90, 4, 3.64f, {} },
        { "first and last sample", 90, 4, 3.64f, { { 0, 50.0f }, { 89, 150.0f } } },
        { "many scattered", 550, 16, 1.0f, { { 10, 90.0f }, { 40, 80.0f }, { 75, 110.0f }, { 120, 60.0f }, { 170, 95.0f },
                                             { 230, 130.0f }, { 280, 70.0f }, { 333, 105.0f }, { 390, 85.0f }, { 440, 140.0f },
                                             { 500, 98.0f }, { 530, 30.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> before ((size_t) c.n, 100.0f), after ((size_t) c.n, 100.0f);
        if (c.moves.empty())
            for (int i = 0; i < c.n; ++i)
                after[(size_t) i] = 100.0f + (float) ((i * 37) % 50) - 25.0f;
        for (const auto& [sample, y] : c.moves)
            after[(size_t) sample] = y;

        RepaintAreas areas;
        areas.addMovedTrace (30.0f, c.dx, before.data(), after.data(), c.n, c.strip, 2.5f);
        areas.merge (RepaintAreas::maxRepaints);
        const auto list = listOf (areas);

        EXPECT_LE (areas.getNumRectangles(), RepaintAreas::maxRepaints);

        for (int i = 0; i + 1 < c.n; ++i)
        {
            const float x0 = 30.0f + (float) i * c.dx, x1 = x0 + c.dx;
            if (before[(size_t) i] != after[(size_t) i] || before[(size_t) i + 1] != after[(size_t) i + 1])
            {
                EXPECT_TRUE (holds (list, x0, before[(size_t) i], x1, before[(size_t) i + 1], 2.5f)) << "old segment " << i;
                EXPECT_TRUE (holds (list, x0, after[(size_t) i], x1, after[(size_t) i + 1], 2.5f)) << "new segment " << i;
            }
        }
    }
}

TEST (RepaintAreas, OnlyWhereTheTraceMoved)
{
    std::vector<float> before (550, 100.0f), after (550, 100.0f);

    RepaintAreas still;
    still.addMovedTrace (0.0f, 1.0f, before.data(), after.data(), 550, 16, 2.5f);
    EXPECT_TRUE (still.isEmpty());

    // One spike: one strip-sized rectangle from the spike's top to the line, far from the rest.
    after[200] = 20.0f;
    RepaintAreas spike;
    spike.addMovedTrace (0.0f, 1.0f, before.data(), after.data(), 550, 16, 2.5f);
    spike.merge (RepaintAreas::maxRepaints);
    ASSERT_EQ (spike.getNumRectangles(), 1);
    const auto r = spike.getRectangle (0);
    EXPECT_LE (r.getWidth(), 16 + 6);
    EXPECT_LE (r.getY(), 18);
    EXPECT_GE (r.getBottom(), 102);
    EXPECT_LE (r.getHeight(), 100 - 20 + 6);

    // Repainting clears the list for the next tick.
    juce::Component display;
    display.setSize (600, 200);
    spike.repaint (display, display.getLocalBounds());
    EXPECT_TRUE (spike.isEmpty());
}
