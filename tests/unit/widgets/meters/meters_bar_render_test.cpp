// The bar and gain-reduction meters rendered headless at 100 % and 200 %.
#include "tests/unit/widgets/meters/MeterTestSupport.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/meters/BarMeterGeometry.h"
#include "widgets/meters/GRHistoryDisplay.h"

#include <gtest/gtest.h>

using namespace MeterTest;

namespace
{
// Expected colours of the meters' parts, as opaque ARGB values; each check compares a rendered
// pixel with one of them, within a tolerance on the largest channel difference.
const juce::Colour wellFill { 0xff0a0c0f };
const juce::Colour barBackground { 0xff181a1f };
const juce::Colour gradientBottom { 0xff4caf6e };
const juce::Colour gradientMid { 0xfff2c14c };
const juce::Colour red { 0xffe05a4e };
const juce::Colour unlitLamp { 0xff2a2d34 };
const juce::Colour accent { 0xff4fae78 };
const juce::Colour dim { 0xff80858e };

// Fails when colourDistance, alpha included, exceeds the tolerance, and prints both colours; each
// argument is evaluated more than once, so pass expressions without side effects.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance) \
    EXPECT_LE (colourDistance ((actual), (expected)), (tolerance)) \
        << "actual " << (actual).toDisplayString (true) << ", expected " << (expected).toDisplayString (true)

// Pixel of the design point (x, y) in an image rendered at scale.
juce::Colour at (const juce::Image& image, float scale, float x, float y)
{
    // Flooring maps a design point to the physical pixel that contains it: at scale 2, design y
    // 228.5 becomes row 457.
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

// The most strongly inked pixel of a design rectangle: the text colour where a glyph covers a
// pixel completely.
juce::Colour brightestIn (const juce::Image& image, float scale, juce::Rectangle<float> area)
{
    // Starting from black means an area with no ink returns black; the strict comparison keeps the
    // first of equally bright pixels.
    juce::Colour best = juce::Colours::black;
    // Scaling, then taking the smallest integer container, rounds outward, so partly covered edge
    // pixels are searched too: {5, 5, 76, 16} at scale 2 covers 10..162 by 10..42.
    const auto r = (area * scale).getSmallestIntegerContainer();

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                best = image.getPixelAt (x, y);

    return best;
}

// The text drawn alone, as drawText puts it, over the well colour.
juce::Image referenceText (int width, int height, float scale, const juce::String& text, const juce::Font& font,
                           juce::Colour colour, juce::Rectangle<float> box, juce::Justification justification)
{
    // Same size as render gives the 86 x 252 meter, e.g. 172 x 504 at scale 2, so pixel
    // coordinates line up between the two images.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Antialiased glyph edges blend with this background, so they match the meter's pixels only
    // where its readout lies over the same colour.
    g.fillAll (wellFill);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (colour);
    g.setFont (font);
    // The final true lets drawText shorten text that is too wide for the box with an ellipsis.
    g.drawText (text, box, justification, true);
    return image;
}

// Pixels that differ in the upper part of a readout box (its lower rows may meet the top scale mark).
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 8)
{
    // Integer arithmetic keeps 13/16 of the rows: 16 rows at 100 % keep 13, 32 rows at 200 % keep
    // 26.
    area = area.withHeight (area.getHeight() * 13 / 16);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                ++count;
    return count;
}
} // namespace

// The parameter is the display scale the meters are rendered at.
class BarMeterRendering : public ::testing::TestWithParam<float> {};

TEST_P (BarMeterRendering, LevelEdgeGradientHoldColoursAndLamps)
{
    const float s = GetParam();

    for (const bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        BarMeter meter ("IN", -60.0f, 6.0f);
        meter.setSize (86, 252);
        meter.stereo = stereo;
        // The geometry is built separately, and these asserts pin the layout (bars from y 23 to
        // 229, 206 tall) that the hard-coded coordinates below rely on.
        const BarMeterGeometry geo (86.0f, 252.0f, stereo);
        ASSERT_FLOAT_EQ (geo.barsY, 23.0f);
        ASSERT_FLOAT_EQ (geo.barsBottom, 229.0f);
        ASSERT_FLOAT_EQ (geo.barW, stereo ? 22.5f : 48.0f);

        // Left bar full (gradient check), right bar at -24 dB with holds of three colours.
        meter.peakDb[0] = 6.0f;
        // State is written directly, with no feed, so the paint shows exactly these values.
        meter.peakDb[1] = -24.0f;
        meter.holdDb[0] = -3.0f;
        meter.holdDb[1] = stereo ? -10.0f : -100.0f;
        meter.clipLatched[0] = true;
        const auto image = render (meter, s);

        // Centre column of the left bar, where the gradient is sampled at bottom, three quarters
        // up and top.
        const float cx0 = geo.barX (0) + geo.barW / 2.0f;
        EXPECT_COLOUR_NEAR (at (image, s, cx0, 228.5f), gradientBottom, 6);
        EXPECT_COLOUR_NEAR (at (image, s, cx0, 229.0f - 0.75f * 206.0f), gradientMid, 6);
        EXPECT_COLOUR_NEAR (at (image, s, cx0, geo.barsY + 0.5f), red, 6);

        // Hold line at -3 dB in red on the left bar: y(-3) = 229 - 57/66 x 206.
        const float holdY = 229.0f - (57.0f / 66.0f) * 206.0f;
        // The scale runs 66 dB from -60 to +6, so -3 dB lies 57 dB up: 229 - 177.9 = about y 51.1.
        EXPECT_COLOUR_NEAR (at (image, s, cx0, holdY), red, 2);

        // Lamps: left lit; right unlit (stereo) or absent (mono: one cell).
        EXPECT_COLOUR_NEAR (at (image, s, 8.0f, 12.0f), red, 2);

        if (stereo)
        {
            const float cx1 = geo.barX (1) + geo.barW / 2.0f;
            // -24 dB is 36 dB above the floor: 229 - 112.4 = about y 116.6; one pixel below it the
            // bar is lit, 1.5 above it is background.
            const float edge = 229.0f - (36.0f / 66.0f) * 206.0f; // -24 dB
            EXPECT_GT (colourDistance (at (image, s, cx1, edge + 1.0f), barBackground), 40) << "level below the edge";
            EXPECT_COLOUR_NEAR (at (image, s, cx1, edge - 1.5f), barBackground, 2);
            // Design x 45 falls in the second lamp's cell, which stays unlit because only the left
            // channel is latched.
            EXPECT_COLOUR_NEAR (at (image, s, 5.0f + 38.0f + 2.0f, 12.0f), unlitLamp, 2);
            // The hold at -10 dB is 50 dB up, about y 72.9, and is expected in the gradient's
            // middle colour.
            EXPECT_COLOUR_NEAR (at (image, s, cx1, 229.0f - (50.0f / 66.0f) * 206.0f), gradientMid, 2) << "hold -10";
            // Halfway across the gap right of the left bar only the well fill shows.
            EXPECT_COLOUR_NEAR (at (image, s, geo.barX (0) + geo.barW + 1.5f, 120.0f), wellFill, 2) << "3-pixel gap";
        }
        else
        {
            // In mono a pixel far right in the bar matches one near its left edge, so the single
            // bar spans the whole bar area.
            EXPECT_COLOUR_NEAR (at (image, s, 7.0f + 47.5f, 60.0f), at (image, s, 8.0f, 60.0f), 2) << "one bar fills barsW";
        }

        // Readouts: the hold value in the clip colour, "-inf" in the idle colour.
        const auto font = makeFont (9.0f, true);
        // Each readout's cell is the inner width shared equally among the bars.
        const float cellW = geo.iw / (float) geo.bars;
        const juce::Rectangle<float> box0 (5.0f + 6.0f + 1.0f, 5.0f, cellW - 8.0f, 16.0f);
        // The reference is the hold text "-3.0" in the palette's text colour at alpha 230,
        // right-justified in the first cell's box.
        const auto expected0 = referenceText (86, 252, s, "-3.0", font, ConsolePalette::text.withAlpha ((juce::uint8) 230), box0,
                                              juce::Justification::centredRight);
        // Zero differing pixels means the meter's readout renders like drawText alone at this
        // scale.
        EXPECT_EQ (differingPixels (image, expected0, (box0 * s).getSmallestIntegerContainer()), 0);

        if (stereo)
        {
            const juce::Rectangle<float> box1 (5.0f + cellW + 7.0f, 5.0f, cellW - 8.0f, 16.0f);
            // The right bar's hold of -10 dB is expected in the dim colour.
            const auto expected1 = referenceText (86, 252, s, "-10.0", font, dim, box1, juce::Justification::centredRight);
            EXPECT_EQ (differingPixels (image, expected1, (box1 * s).getSmallestIntegerContainer()), 0);
        }
    }
}

// A meter with no levels set shows an empty bar, an unlit lamp and "-inf" in the dim colour across
// the single mono box.
TEST_P (BarMeterRendering, NewMeterShowsEmptyBarsAndInf)
{
    const float s = GetParam();
    BarMeter meter ("OUT", -60.0f, 6.0f);
    meter.setSize (86, 252);
    const auto image = render (meter, s);

    EXPECT_COLOUR_NEAR (at (image, s, 30.0f, 228.0f), barBackground, 2);
    EXPECT_COLOUR_NEAR (at (image, s, 8.0f, 12.0f), unlitLamp, 2);

    const juce::Rectangle<float> box (12.0f, 5.0f, 68.0f, 16.0f);
    const auto expected = referenceText (86, 252, s, "-inf", makeFont (9.0f, true), dim, box, juce::Justification::centredRight);
    EXPECT_EQ (differingPixels (image, expected, (box * s).getSmallestIntegerContainer()), 0);
}

TEST_P (BarMeterRendering, GainReductionBarsAndReadoutColours)
{
    const float s = GetParam();
    GRMeter meter ("GR");
    meter.setSize (86, 252);
    const BarMeterGeometry geo (86.0f, 252.0f, false);

    // The checks imply 10.3 pixels per dB of reduction from the top: 10 dB ends at barsY + 103,
    // and 25 dB reaches the bottom.
    meter.grLeftDb = 10.0f;
    auto image = render (meter, s);
    EXPECT_COLOUR_NEAR (at (image, s, 30.0f, geo.barsY + 103.0f - 2.0f), accent, 2);
    EXPECT_COLOUR_NEAR (at (image, s, 30.0f, geo.barsY + 103.0f + 2.0f), barBackground, 2);

    meter.grLeftDb = 25.0f;
    image = render (meter, s);
    EXPECT_COLOUR_NEAR (at (image, s, 30.0f, geo.barsBottom - 0.5f), accent, 2);
    EXPECT_EQ (meter.getValueText(), "GR 25.0 dB");

    // The readout turns to the accent colour above 0.05 dB and back to dim at 0; tolerance 12
    // allows for glyphs that cover no pixel fully.
    for (const auto& [gr, colour] : { std::pair { 0.05f, dim }, std::pair { 0.06f, accent }, std::pair { 0.0f, dim } })
    {
        meter.grLeftDb = gr;
        image = render (meter, s);
        EXPECT_COLOUR_NEAR (brightestIn (image, s, { 5.0f, 5.0f, 76.0f, 16.0f }), colour, 12) << gr;
    }

    // With two bars, 20 dB fills the left bar to its bottom while 0 dB leaves the right one empty
    // at the top.
    meter.twoBars = true;
    meter.grLeftDb = 20.0f;
    meter.grRightDb = 0.0f;
    image = render (meter, s);
    const BarMeterGeometry two (86.0f, 252.0f, true);
    EXPECT_COLOUR_NEAR (at (image, s, two.barX (0) + 5.0f, two.barsBottom - 1.0f), accent, 2);
    EXPECT_COLOUR_NEAR (at (image, s, two.barX (1) + 5.0f, two.barsY + 1.0f), barBackground, 2);
}

// Names the cases At100 and At200; any scale other than 1 is named At200.
INSTANTIATE_TEST_SUITE_P (Scales, BarMeterRendering, ::testing::Values (1.0f, 2.0f),
                          [] (const ::testing::TestParamInfo<float>& scale) { return scale.param == 1.0f ? std::string ("At100") : std::string ("At200"); });

// Tiny sizes: nothing is drawn outside the component, nothing goes negative, nothing divides by 0.
TEST (MeterSizes, EveryMeterPaintsAtZeroOneAndEightPixels)
{
    // Holding the shared cache for the whole test keeps it alive while each VU meter is built and
    // destroyed.
    const auto cache = getSharedFilmstripCache();

    for (const int size : { 0, 1, 8 })
    {
        for (const float s : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (size) + " px at " + juce::String (s));
            BarMeter bar ("IN", -60.0f, 6.0f);
            GRMeter gr ("GR");
            AnalogVU vu;
            AnalogVU vuStereo;
            vuStereo.stereo = true;
            // The history display gets no MeterState, so its tick and paint run without one.
            GRHistoryDisplay history (nullptr);
            bar.stereo = true;
            gr.twoBars = true;
            // The chained assignment puts peak, hold and RMS of the left channel at 0 dB.
            bar.peakDb[0] = bar.holdDb[0] = bar.rmsDb[0] = 0.0f;
            gr.grLeftDb = 30.0f;
            history.timerCallback();

            for (juce::Component* c : std::initializer_list<juce::Component*> { &bar, &gr, &vu, &vuStereo, &history })
            {
                c->setBounds (4, 4, size, size);

                // A 20-point canvas, cleared transparent, leaves room around the component so any
                // ink outside it can be found.
                juce::Image canvas (juce::Image::ARGB, (int) (20 * s), (int) (20 * s), true, juce::SoftwareImageType());
                {
                    juce::Graphics g (canvas);
                    g.addTransform (juce::AffineTransform::scale (s));
                    // The origin is set after the scale, so the component's corner lands at design
                    // (4, 4), physical (8, 8) at scale 2, where its bounds lie.
                    g.setOrigin (4, 4);
                    c->paintEntireComponent (g, false);
                }

                for (int y = 0; y < canvas.getHeight(); ++y)
                    for (int x = 0; x < canvas.getWidth(); ++x)
                    {
                        // Ceil takes in the partly covered last pixel; at size 0 the inside is
                        // empty, so any ink fails.
                        const bool inside = x >= (int) (4 * s) && y >= (int) (4 * s)
                                         && x < (int) std::ceil ((4 + size) * s) && y < (int) std::ceil ((4 + size) * s);
                        if (! inside)
                        {
                            // ASSERT ends the test at the first stray pixel instead of reporting
                            // every one.
                            ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 0) << c->getTitle() << " at " << x << ", " << y;
                        }
                    }
            }

            // Geometry at 0, 1 and 8 pixels must give no negative size anywhere.
            const BarMeterGeometry geo ((float) size, (float) size, true);
            for (const float v : { geo.iw, geo.ih, geo.topH, geo.bottomH, geo.scaleW, geo.barsH, geo.barsW, geo.bar (0).getWidth() })
                EXPECT_GE (v, 0.0f);

            for (const int index : { 0, 1 })
            {
                const auto face = vuStereo.getFaceArea (index);
                EXPECT_GE (face.getWidth(), 0.0f);
                EXPECT_GE (face.getHeight(), 0.0f);
                // Both stereo faces must yield a finite needle length, even when a face is empty.
                EXPECT_TRUE (std::isfinite (AnalogVU::needleLengthOf (AnalogVU::windowOf (face))));
            }
        }
    }
}
