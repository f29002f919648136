// The analog VU: needle law, needle and print in rendered images, shadow, labels, vector faces,
// and the paint skip under the needle windows.
#include "tests/unit/widgets/meters/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace MeterTest;

namespace
{
// One degree in radians, the tolerance for every needle-angle check.
constexpr float oneDegree = juce::MathConstants<float>::pi / 180.0f;

// A device-pixel position in a rendered image.
struct Pixel { int x, y; };

// Pixels where a differs from both b and c: what a shows and the other two do not.
std::vector<Pixel> onlyIn (const juce::Image& a, const juce::Image& b, const juce::Image& c, int tolerance = 24)
{
    // A pixel counts only when it differs from both of the other renders. Where b's or c's needle
    // lies, a still matches the third image, so only a's own needle is left.
    std::vector<Pixel> pixels;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance
                && colourDistance (a.getPixelAt (x, y), c.getPixelAt (x, y)) > tolerance)
                pixels.push_back ({ x, y });
    return pixels;
}

// Median direction of the pixels seen from the pivot (device pixels), 0 up, positive right.
float medianAngle (const std::vector<Pixel>& pixels, juce::Point<float> pivot)
{
    std::vector<float> angles;
    for (const auto& p : pixels)
        angles.push_back (std::atan2 ((float) p.x + 0.5f - pivot.x, pivot.y - ((float) p.y + 0.5f)));
    // The median resists stray pixels from the shadow or the print. Callers check the pixel count
    // first, since the median indexes the middle element.
    std::nth_element (angles.begin(), angles.begin() + (long) angles.size() / 2, angles.end());
    return angles[angles.size() / 2];
}

float distanceFromSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    juce::Point<float> nearest;
    // The nearest-point output is not used.
    return juce::Line<float> (a, b).getDistanceFromPoint (p, nearest);
}

float luminance (juce::Colour c)
{
    // Rec. 601 luma weights, on the 0 to 255 scale.
    return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue();
}

// Two needle values far from v (at least 0.25 rad away), for the difference images.
std::pair<float, float> farFrom (float v)
{
    // Keeps the candidates more than 0.25 rad from v. For v = 0 (0.3371) that gives -20, -10 and
    // 3, of which the first two are returned. For v = -20 it gives -10 and 0.
    std::vector<float> others;
    for (const float o : { -20.0f, -10.0f, 0.0f, 3.0f })
        if (std::abs (AnalogVU::needleAngleForDb (o) - AnalogVU::needleAngleForDb (v)) > 0.25f)
            others.push_back (o);
    return { others[0], others[1] };
}

juce::Image renderWithNeedles (AnalogVU& vu, float scale, float left, float right)
{
    // Needle values are stored in dB. Adding the calibration makes the arguments VU readings.
    vu.needleDb[0] = vu.calibrationDb + left;
    vu.needleDb[1] = vu.calibrationDb + right;
    return render (vu, scale);
}
} // namespace

class AnalogVUTest : public WithImageCache {};

TEST_F (AnalogVUTest, NeedleLawAndGeometry)
{
    // The law rises unevenly between -20 and +3 VU and clamps beyond those ends to ±0.9076 rad.
    const std::pair<float, float> law[] = { { -30.0f, -0.9076f }, { -20.0f, -0.9076f }, { -10.0f, -0.6085f }, { -7.0f, -0.4281f },
                                            { -5.0f, -0.2682f }, { -3.0f, -0.0668f }, { -2.0f, 0.0526f }, { -1.0f, 0.1867f },
                                            { 0.0f, 0.3371f }, { 1.0f, 0.5058f }, { 2.0f, 0.6951f }, { 3.0f, 0.9076f }, { 9.0f, 0.9076f } };
    for (const auto& [db, angle] : law)
        EXPECT_NEAR (AnalogVU::needleAngleForDb (db), angle, 1e-4f) << db;

    // A NaN reading rests at the left stop.
    EXPECT_NEAR (AnalogVU::needleAngleForDb (std::numeric_limits<float>::quiet_NaN()), -0.9076f, 1e-4f);

    AnalogVU vu;
    vu.setSize (187, 100);
    ASSERT_TRUE (vu.hasImages);
    const auto window = AnalogVU::windowOf (vu.getFaceArea (0));
    // The window is a float rectangle. The layer's bounds are its smallest integer container:
    // 15.43 to 171.57 becomes x 15 to 172 (width 157), and 12.466 to 87.534 becomes y 12 to 88
    // (height 76).
    EXPECT_NEAR (window.getX(), 15.43f, 1e-3f);
    EXPECT_NEAR (window.getY(), 12.466f, 1e-3f);
    EXPECT_NEAR (window.getWidth(), 156.14f, 1e-3f);
    EXPECT_NEAR (window.getHeight(), 75.068f, 1e-3f);
    EXPECT_NEAR (AnalogVU::pivotOf (window).y, 104.05f, 1e-2f);
    EXPECT_NEAR (AnalogVU::needleLengthOf (window), 74.11f, 1e-2f);
    EXPECT_EQ (vu.layers[0]->getBounds(), juce::Rectangle<int> (15, 12, 157, 76));
    EXPECT_TRUE (vu.layers[0]->isVisible());
    EXPECT_FALSE (vu.layers[1]->isVisible());
    // Neither the layer nor its children take mouse clicks.
    bool self = true, children = true;
    vu.layers[0]->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    // Before anything is rendered, the window has no key yet.
    EXPECT_EQ (vu.layerKeys[0], AnalogVU::noKey);
}

// Needle pixels follow the law within a degree and never leave the window, mono and stereo.
TEST_F (AnalogVUTest, NeedlePixelsFollowTheLawInsideTheWindow)
{
    for (const float s : { 1.0f, 2.0f })
    {
        for (const bool stereo : { false, true })
        {
            AnalogVU vu;
            vu.stereo = stereo;
            // Stereo needs a height of 200 to fit both faces. The lamp is off, so no shadow joins
            // the needle pixels.
            vu.setSize (187, stereo ? 200 : 100);
            vu.lampOn = false;

            for (const float value : { -20.0f, -10.0f, 0.0f, 3.0f })
            {
                SCOPED_TRACE (juce::String (value) + " VU at " + juce::String (s) + (stereo ? " stereo" : " mono"));
                const auto [other1, other2] = farFrom (value);
                const auto a = renderWithNeedles (vu, s, value, value);
                const auto b = renderWithNeedles (vu, s, other1, other1);
                const auto c = renderWithNeedles (vu, s, other2, other2);

                // Split the needle pixels by window; none may lie outside both.
                std::vector<Pixel> perLayer[2];
                for (const auto& p : onlyIn (a, b, c))
                {
                    const juce::Point<float> centre ((float) p.x + 0.5f, (float) p.y + 0.5f);
                    // Each pixel is assigned to the window whose bounds, scaled to device pixels,
                    // contain its centre. -1 means neither window.
                    const int layer = (vu.layers[0]->getBounds().toFloat() * s).contains (centre) ? 0
                                    : (stereo && (vu.layers[1]->getBounds().toFloat() * s).contains (centre)) ? 1 : -1;
                    ASSERT_GE (layer, 0) << "outside the windows at " << p.x << ", " << p.y;
                    perLayer[layer].push_back (p);
                }

                for (int layer = 0; layer < (stereo ? 2 : 1); ++layer)
                {
                    // At least 20·s pixels are needed for the median to mean anything.
                    ASSERT_GT (perLayer[layer].size(), (size_t) (20 * s)) << "layer " << layer;
                    const auto pivot = AnalogVU::pivotOf (AnalogVU::windowOf (vu.getFaceArea (layer))) * s;
                    EXPECT_NEAR (medianAngle (perLayer[layer], pivot), AnalogVU::needleAngleForDb (value), oneDegree) << "layer " << layer;
                }
            }

            // With the lamp on, needle and shadow together stay inside the windows.
            vu.lampOn = true;
            // The cached window images are dropped so the lamp change is redrawn.
            vu.invalidateWindowLayers();
            // The needle positions are swapped between the renders, so every pixel that differs
            // belongs to one of the needles or its shadow.
            const auto a = renderWithNeedles (vu, s, 3.0f, -20.0f);
            const auto b = renderWithNeedles (vu, s, -20.0f, 3.0f);
            for (const auto& p : onlyIn (a, b, b))
            {
                const juce::Point<float> centre ((float) p.x + 0.5f, (float) p.y + 0.5f);
                ASSERT_TRUE ((vu.layers[0]->getBounds().toFloat() * s).contains (centre)
                             || (stereo && (vu.layers[1]->getBounds().toFloat() * s).contains (centre)))
                    << p.x << ", " << p.y;
            }
        }
    }
}

// The printed marks of the real faces sit where the needle law puts the needle.
TEST_F (AnalogVUTest, PrintedMarksLieOnTheNeedleLaw)
{
    // A scale of 4 gives a fine enough angle step on the sampling circle.
    const float s = 4.0f;

    for (const bool stereo : { false, true })
    {
        AnalogVU vu;
        vu.stereo = stereo;
        vu.setSize (187, stereo ? 200 : 100);
        vu.lampOn = false;

        const auto window = AnalogVU::windowOf (vu.getFaceArea (0));
        const auto pivot = AnalogVU::pivotOf (window) * s;
        // Samples on a circle at 94.5 % of the needle's length.
        const float radius = 0.945f * AnalogVU::needleLengthOf (window) * s;

        for (const float mark : { -20.0f, -10.0f, -7.0f, -5.0f, -4.0f, -3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (juce::String (mark) + (stereo ? " stereo" : " mono"));
            // The needle is parked well away from the mark, so its ink cannot be taken for the
            // mark's.
            const float away = mark <= -3.0f ? 3.0f : -20.0f;
            const auto image = renderWithNeedles (vu, s, away, away);
            const float law = AnalogVU::needleAngleForDb (mark);

            float darkest = 1.0e9f, darkestAngle = 0.0f;
            // Sweeps ±2.5° around the law's angle in 0.02° steps and keeps the darkest pixel.
            for (float a = law - 2.5f * oneDegree; a <= law + 2.5f * oneDegree; a += 0.02f * oneDegree)
            {
                const auto colour = image.getPixelAt ((int) (pivot.x + radius * std::sin (a)), (int) (pivot.y - radius * std::cos (a)));
                if (luminance (colour) < darkest)
                {
                    darkest = luminance (colour);
                    darkestAngle = a;
                }
            }

            // A luminance below 170 shows that print was found, not bare face.
            EXPECT_LT (darkest, 170.0f) << "ink of the mark";
            EXPECT_NEAR (darkestAngle, law, oneDegree);
        }
    }
}

TEST_F (AnalogVUTest, ShadowOnlyWithTheLampOn)
{
    for (const float s : { 1.0f, 2.0f })
    {
        AnalogVU vu;
        vu.setSize (187, 100);

        for (const bool lamp : { false, true })
        {
            SCOPED_TRACE (juce::String (lamp ? "lamp on at " : "lamp off at ") + juce::String (s));
            vu.lampOn = lamp;
            vu.invalidateWindowLayers();
            const auto a = renderWithNeedles (vu, s, -3.0f, -3.0f);
            const auto b = renderWithNeedles (vu, s, -20.0f, -20.0f);
            const auto c = renderWithNeedles (vu, s, 3.0f, 3.0f);

            const auto window = AnalogVU::windowOf (vu.getFaceArea (0));
            const auto pivot = AnalogVU::pivotOf (window) * s;
            // The needle segment for -3 VU runs from the pivot to the tip at the law's angle.
            const float angle = AnalogVU::needleAngleForDb (-3.0f);
            const float length = AnalogVU::needleLengthOf (window) * s;
            const juce::Point<float> tip (pivot.x + std::sin (angle) * length, pivot.y - std::cos (angle) * length);

            int beside = 0, darkerBeside = 0;
            // The low tolerance of 6 catches the faint edge of a soft shadow.
            for (const auto& p : onlyIn (a, b, c, 6))
            {
                const juce::Point<float> centre ((float) p.x + 0.5f, (float) p.y + 0.5f);
                // Pixels more than 2.5·s from the needle are counted as shadow, not needle.
                if (distanceFromSegment (centre, pivot, tip) > 2.5f * s)
                {
                    ++beside;
                    if (luminance (a.getPixelAt (p.x, p.y)) < luminance (b.getPixelAt (p.x, p.y)))
                        ++darkerBeside;
                }
            }

            if (lamp)
            {
                EXPECT_GT (beside, (int) (100 * s * s)) << "a soft shadow beside the needle";
                EXPECT_GE (darkerBeside, beside * 97 / 100) << "the shadow darkens the face";
            }
            else
            {
                EXPECT_EQ (beside, 0);
            }
        }

        // Within one meter, every lamp-on render reuses a single shadow sprite.
        EXPECT_EQ (vu.shadowSpriteRebuilds, 1) << "one sprite, reused";
    }
}

TEST_F (AnalogVUTest, SourceChangeRedrawsTheLabelsAfterInvalidation)
{
    for (const float s : { 1.0f, 2.0f })
    {
        AnalogVU vu;
        vu.setSize (187, 100);
        const auto before = renderWithNeedles (vu, s, 0.0f, 0.0f);

        // Source 1 is OUT. After invalidation the label is drawn again for the new source.
        vu.source = 1;
        vu.invalidateWindowLayers();
        const auto after = renderWithNeedles (vu, s, 18.0f, 18.0f); // the same needle position on OUT

        // A meter built with source 1 from the start is the reference. The changed meter must
        // match it pixel for pixel.
        AnalogVU fresh;
        fresh.source = 1;
        fresh.setSize (187, 100);
        const auto expected = renderWithNeedles (fresh, s, 18.0f, 18.0f);

        const auto window = AnalogVU::windowOf (vu.getFaceArea (0));
        // The label sits at the window's top-left, 40 by 12 design pixels.
        const auto labelBox = (juce::Rectangle<float> (window.getX() + 6.0f, window.getY() + 6.0f, 40.0f, 12.0f) * s).getSmallestIntegerContainer();

        int changed = 0, differsFromFresh = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
            {
                if (colourDistance (after.getPixelAt (x, y), expected.getPixelAt (x, y)) > 0)
                    ++differsFromFresh;
                if (labelBox.contains (x, y) && colourDistance (after.getPixelAt (x, y), before.getPixelAt (x, y)) > 24)
                    ++changed;
            }

        EXPECT_EQ (differsFromFresh, 0);
        EXPECT_GT (changed, (int) (10 * s * s)) << "\"IN\" became \"OUT\"";
    }
}

TEST_F (AnalogVUTest, VectorFacesWithoutImages)
{
    // While this object lives, new meters have no images. Faces are drawn as vectors and no window
    // layers are created.
    const WithoutVuImages noImages;

    for (const float s : { 1.0f, 2.0f })
    {
        AnalogVU vu;
        vu.setSize (187, 100);
        EXPECT_FALSE (vu.hasImages);
        EXPECT_TRUE (vu.layers[0] == nullptr && vu.layers[1] == nullptr);
        EXPECT_TRUE (vu.getVisibleWindowLayers().isEmpty());

        juce::Image scratch (juce::Image::ARGB, 187, 100, true);
        juce::Graphics g (scratch);
        // With no window layers, no clip can count as covered.
        EXPECT_FALSE (isClipFullyCovered (g, vu, vu.getVisibleWindowLayers()));

        // The vector needle runs from the face's pivot (93.5, 110.48) at the law's angle.
        const juce::Point<float> pivot (93.5f, 110.48f);
        for (const float value : { 0.0f, -25.0f })
        {
            SCOPED_TRACE (juce::String (value) + " VU at " + juce::String (s));
            const auto [other1, other2] = farFrom (value);
            const auto a = renderWithNeedles (vu, s, value, value);
            const auto b = renderWithNeedles (vu, s, other1, other1);
            const auto c = renderWithNeedles (vu, s, other2, other2);
            const auto pixels = onlyIn (a, b, c);
            ASSERT_GT (pixels.size(), (size_t) (20 * s));
            EXPECT_NEAR (medianAngle (pixels, pivot * s), AnalogVU::needleAngleForDb (value), oneDegree);
        }

        // Labels: "VU" in mono, "L" above and "R" below in stereo, in the bottom-left corner.
        const auto labelInk = [&] (AnalogVU& meter, juce::Rectangle<float> area, const juce::String& label)
        {
            // The face is the area inset by 7 on each side. The label box sits 6 in from its left
            // edge, with its bottom 8 % of the face height plus 1 above the face's bottom edge.
            const auto face = juce::Rectangle<float> (area.getX() + 7.0f, area.getY() + 7.0f, area.getWidth() - 14.0f, area.getHeight() - 14.0f);
            const auto box = (juce::Rectangle<float> (face.getX() + 6.0f, face.getBottom() - 0.08f * face.getHeight() - 13.0f, 30.0f, 12.0f) * s)
                                 .getSmallestIntegerContainer();
            const auto whole = render (meter, s);

            juce::Image withLabel (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true, juce::SoftwareImageType());
            juce::Image without (juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true, juce::SoftwareImageType());
            // Draws the same vector face on black, once with the label and once without. Their
            // difference isolates the label's ink.
            for (const auto& [image, text] : { std::pair { &withLabel, label }, std::pair { &without, juce::String() } })
            {
                juce::Graphics lg (*image);
                lg.fillAll (juce::Colours::black);
                lg.addTransform (juce::AffineTransform::scale (s));
                meter.drawVectorMeter (lg, area, meter.needleDb[0], text);
            }

            int same = 0, inked = 0;
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    // Within the box, the meter's own render must match the labelled vector
                    // drawing.
                    same += colourDistance (whole.getPixelAt (x, y), withLabel.getPixelAt (x, y)) <= 2 ? 1 : 0;
                    inked += colourDistance (withLabel.getPixelAt (x, y), without.getPixelAt (x, y)) > 24 ? 1 : 0;
                }
            EXPECT_EQ (same, box.getWidth() * box.getHeight()) << label;
            EXPECT_GT (inked, (int) (8 * s * s)) << label;
        };

        labelInk (vu, vu.getFaceArea (0), "VU");
        // Stereo draws two faces at height 200, labelled "L" and "R" instead of "VU".
        vu.stereo = true;
        vu.setSize (187, 200);
        labelInk (vu, vu.getFaceArea (0), "L");
        labelInk (vu, vu.getFaceArea (1), "R");
    }
}

// isClipFullyCovered against a page holding the meter at (100, 50): layer 0 at (115, 62, 157, 76).
TEST_F (AnalogVUTest, ClipCoverageTable)
{
    juce::Component page;
    page.setSize (400, 300);
    page.setVisible (true);
    AnalogVU vu;
    page.addAndMakeVisible (vu);
    vu.setBounds (100, 50, 187, 100);
    // The layer sits at the meter's (15, 12), moved by the meter's (100, 50) position on the page.
    ASSERT_EQ (vu.layers[0]->getBoundsInParent().translated (100, 50), juce::Rectangle<int> (115, 62, 157, 76));

    // atWholeScales marks the cases expected to count as covered, but only at whole scales.
    struct Case { const char* name; juce::Rectangle<int> clip; bool pageVisible; bool withLayers; bool atWholeScales; };
    const Case cases[] = {
        { "inside a layer", { 120, 70, 50, 40 }, true, true, true },
        { "exactly the layer", { 115, 62, 157, 76 }, true, true, true },
        { "straddling the layer's edge", { 110, 70, 50, 40 }, true, true, false },
        { "outside every layer", { 10, 10, 20, 20 }, true, true, false },
        { "invisible owner", { 120, 70, 50, 40 }, false, true, false },
        { "no layers", { 120, 70, 50, 40 }, true, false, false },
    };

    for (const float s : { 1.0f, 1.25f, 2.0f, 4.0f })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (s));
            // The page's visibility is set for each case. An invisible owner covers nothing.
            page.setVisible (c.pageVisible);
            juce::Image image (juce::Image::ARGB, (int) (400 * s), (int) (300 * s), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (s));
            g.reduceClipRegion (c.clip);

            const auto layers = c.withLayers ? vu.getVisibleWindowLayers() : juce::Array<juce::Component*>();
            // At 1.25 no case may count as covered.
            const bool wholeScale = s != 1.25f;
            EXPECT_EQ (isClipFullyCovered (g, page, layers), c.atWholeScales && wholeScale);
        }
    }

    // With the page visible again but layer 0 hidden, the layer list is empty. Even passing that
    // layer explicitly covers nothing.
    page.setVisible (true);
    vu.layers[0]->setVisible (false);
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (image);
    g.reduceClipRegion (120, 70, 50, 40);
    EXPECT_TRUE (vu.getVisibleWindowLayers().isEmpty());
    EXPECT_FALSE (isClipFullyCovered (g, page, { vu.layers[0].get() })) << "an invisible layer covers nothing";
}

// The meter's own paint draws nothing for a clip inside a window at whole scales, and its
// bezel at 125 %.
TEST_F (AnalogVUTest, PaintSkippedForAClipInsideAWindow)
{
    AnalogVU vu;
    vu.setSize (187, 100);
    vu.setVisible (true);

    for (const float s : { 1.0f, 2.0f, 1.25f })
    {
        // Rounds up so the image holds the whole meter at a fractional scale.
        juce::Image image (juce::Image::ARGB, (int) std::ceil (187 * s), (int) std::ceil (100 * s), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (s));
            // The clip is exactly window 0, in the meter's coordinates.
            g.reduceClipRegion (vu.layers[0]->getBounds());
            vu.paint (g);
        }

        int painted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

        // At 1.25 the meter paints its bezel even under the window. At whole scales it paints
        // nothing there.
        if (s == 1.25f)
            EXPECT_GT (painted, 100) << "bezel drawn at 125 %";
        else
            EXPECT_EQ (painted, 0) << s;
    }
}

TEST_F (AnalogVUTest, SettleSnapsOnTheSecondCloseTick)
{
    AnalogVU vu;
    int ticks = 0;
    float needle = -18.0001f;
    // The first close call only counts the tick and leaves the needle where it was.
    vu.settleNeedle (needle, -18.0f, ticks);
    EXPECT_EQ (needle, -18.0001f);
    EXPECT_EQ (ticks, 1);
    // The second consecutive close call sets the needle exactly onto the target.
    vu.settleNeedle (needle, -18.0f, ticks);
    EXPECT_EQ (needle, -18.0f);
    EXPECT_EQ (ticks, 2);

    needle = -17.0f;
    // A needle 1 dB away is not close, so the count drops back to 0.
    vu.settleNeedle (needle, -18.0f, ticks);
    EXPECT_EQ (ticks, 0) << "a far needle restarts the count";
}
