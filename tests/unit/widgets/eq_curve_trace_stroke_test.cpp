// The spectra of the equaliser display are stroked along their line at the stroke's thickness and
// stay inside the plot: a steep step or a lone spike draws no ink above, below or beside it.
#include "engine/MeterState.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/unit/widgets/widget_test_support.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using WidgetTest::margin;

// Distance from p to the segment a-b.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    const float t = lengthSquared > 0.0f ? juce::jlimit (0.0f, 1.0f, ((p - a).x * ab.x + (p - a).y * ab.y) / lengthSquared) : 0.0f;
    return p.getDistanceFrom (a + ab * t);
}

// A spectrum's line as the display draws it, in display coordinates.
std::vector<juce::Point<float>> lineOf (const EQCurveDisplay& display, const float* spectrumDb)
{
    std::vector<juce::Point<float>> line;
    const int n = std::max ((int) display.getPlotWidth(), 2);
    for (int j = 0; j <= n; ++j)
    {
        const float x = 28.0f + (float) j;
        line.push_back ({ x, display.yForSpectrumDb (spectrumDb[display.binForX (x)]) });
    }
    return line;
}

int largestDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}
} // namespace

// A sine at a bin's centre: at 47 Hz its bins span many plot columns and fall 40 dB and more to
// the floor in one step on either side; at 3 kHz it is a spike one or two columns wide. Compared
// with the same display without a spectrum, every changed pixel lies inside the plot, and every
// pixel the strokes colour (more than the faint fill does) lies within the thicker stroke's
// thickness plus one pixel of a line.
TEST (EqCurveSpectrumStroke, StepsAndSpikesStayOnTheirLineAndInsideThePlot)
{
    MeridanChannelProcessor processor;
    processor.apvts.getRawParameterValue ("eqOn")->store (0.0f);
    const float thickness = 1.2f; // the Bloom spectrum's; the output's is 1.0

    for (const double hz : { 2.0 * 23.4375, 128.0 * 23.4375 })
    {
        SCOPED_TRACE (hz);
        auto meters = makeMeterState();
        meters->sampleRate = 48000.0;
        for (int i = 0; i < MeterState::ringSize; ++i)
            MeterRing::append (meters->outputScope, meters->outputScopeIndex,
                               (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 48000.0));

        EQCurveDisplay withSpectrum (processor.apvts, meters);
        EQCurveDisplay without (processor.apvts, nullptr);
        for (auto* display : { &withSpectrum, &without })
        {
            display->setSize (589, 252);
            for (int tick = 0; tick < 40; ++tick)
                display->timerCallback();
        }

        // The output's line, and the Bloom spectrum's, which rests on the plot's bottom edge.
        const auto line = lineOf (withSpectrum, withSpectrum.getOutputSpectrumDb());
        const auto floorLine = lineOf (withSpectrum, withSpectrum.getBloomSpectrumDb());
        float highest = 1.0e9f, lowest = -1.0e9f;
        for (size_t j = 1; j < line.size(); ++j)
        {
            highest = std::min (highest, line[j].y);
            lowest = std::max (lowest, line[j].y);
        }
        ASSERT_LT (highest, 12.0f + 0.15f * withSpectrum.getPlotHeight()) << "the sine reaches the top of the plot";
        ASSERT_GT (lowest - highest, 0.66f * withSpectrum.getPlotHeight()) << "and falls 40 dB or more";

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (scale);
            const auto a = WidgetTest::render (withSpectrum, scale);
            const auto b = WidgetTest::render (without, scale);
            const juce::Rectangle<float> plot (28.0f, 12.0f, withSpectrum.getPlotWidth(), withSpectrum.getPlotHeight());
            int outside = 0, astray = 0, stroked = 0;

            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                {
                    const int d = largestDifference (a.getPixelAt (x, y), b.getPixelAt (x, y));
                    if (d == 0)
                        continue;

                    // The pixel's centre in display coordinates.
                    const juce::Point<float> p ((float) x / scale - (float) margin + 0.5f / scale,
                                                (float) y / scale - (float) margin + 0.5f / scale);
                    if (! plot.expanded (0.5f / scale).contains (p))
                        ++outside;

                    // The fill alone changes a pixel by a few steps; the stroke by far more.
                    if (d > 24)
                    {
                        ++stroked;
                        float nearest = 1.0e9f;
                        for (const auto* l : { &line, &floorLine })
                            for (size_t j = 1; j < l->size(); ++j)
                                nearest = std::min (nearest, distanceToSegment (p, (*l)[j - 1], (*l)[j]));
                        if (nearest > thickness + 1.0f)
                            ++astray;
                    }
                }

            EXPECT_EQ (outside, 0) << "pixels changed outside the plot";
            EXPECT_GT (stroked, 100);
            EXPECT_EQ (astray, 0) << "stroke pixels farther than thickness + 1 from the line";
        }
    }
}
