#include "widgets/ImageShrink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Opaque vertical stripes one pixel wide, alternating black and white: the worst case for
// aliasing when drawn smaller.
juce::Image stripes (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, (x % 2) == 0 ? juce::Colours::black : juce::Colours::white);

    return image;
}

struct Spread
{
    int minimum = 255, maximum = 0;
};

Spread greenSpread (const juce::Image& image, juce::Rectangle<int> area)
{
    Spread s;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const int v = image.getPixelAt (x, y).getGreen();
            s.minimum = juce::jmin (s.minimum, v);
            s.maximum = juce::jmax (s.maximum, v);
        }

    return s;
}

double meanAlphaWeightedRed (const juce::Image& image)
{
    double sum = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += c.getFloatRed() * c.getFloatAlpha();
        }

    return sum / (image.getWidth() * image.getHeight());
}
} // namespace

TEST (WidgetsImageShrink, HalvesUntilOneMoreStepWouldUndershootTheTarget)
{
    struct Case { int w, h, targetW, targetH, expectW, expectH; };
    const Case cases[] = {
        { 128, 128,  54,  54,  64,  64 },  // knob frame at a 54 px knob
        { 128, 128, 108, 108, 128, 128 },  // same knob at 200 %: no halving
        { 128, 128,  64,  64,  64,  64 },  // exactly half
        { 626, 301, 125,  60, 157,  76 },  // 626 -> 313 -> 157 (odd sizes round up)
        { 750, 500, 150, 100, 188, 125 },
        { 3048, 1360, 1524, 680, 1524, 680 },
        { 3048, 1360, 3048, 1360, 3048, 1360 },
        { 5, 3, 1, 1, 1, 1 },
        { 1, 9, 1, 1, 1, 1 },
        { 8, 8, 0, -4, 1, 1 },             // degenerate targets count as 1
    };

    for (const auto& c : cases)
    {
        const auto shrunk = shrinkByHalving (juce::Image (juce::Image::ARGB, c.w, c.h, true), c.targetW, c.targetH);
        EXPECT_EQ (shrunk.getWidth(), c.expectW) << c.w << "x" << c.h << " -> " << c.targetW << "x" << c.targetH;
        EXPECT_EQ (shrunk.getHeight(), c.expectH) << c.w << "x" << c.h << " -> " << c.targetW << "x" << c.targetH;
    }

    EXPECT_TRUE (shrinkByHalving (juce::Image(), 10, 10).isNull());
    EXPECT_TRUE (halveImage (juce::Image()).isNull());
}

TEST (WidgetsImageShrink, AveragesAreaSoFineDetailBecomesEvenGrey)
{
    const auto shrunk = shrinkByHalving (stripes (256, 32), 50, 5);
    ASSERT_EQ (shrunk.getWidth(), 64);

    const auto spread = greenSpread (shrunk, shrunk.getBounds());
    EXPECT_GE (spread.minimum, 126);
    EXPECT_LE (spread.maximum, 129);

    // Odd sizes keep the average of the whole picture.
    juce::Random random (7);
    juce::Image noise (juce::Image::ARGB, 37, 23, false);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), 0, 0, (juce::uint8) random.nextInt (256)));

    const auto halved = halveImage (noise);
    EXPECT_EQ (halved.getWidth(), 19);
    EXPECT_EQ (halved.getHeight(), 12);
    EXPECT_NEAR (meanAlphaWeightedRed (halved), meanAlphaWeightedRed (noise), 0.01);
}

TEST (WidgetsImageShrink, TransparentNeighboursDoNotDarkenEdges)
{
    // White pixels beside fully transparent ones: the average is half-transparent white,
    // not grey (the arithmetic is done on premultiplied values).
    juce::Image image (juce::Image::ARGB, 4, 2, true);
    image.setPixelAt (0, 0, juce::Colours::white);
    image.setPixelAt (0, 1, juce::Colours::white);

    const auto halved = halveImage (image);
    const auto edge = halved.getPixelAt (0, 0);
    EXPECT_NEAR (edge.getAlpha(), 128, 1);
    EXPECT_GE (edge.getRed(), 250);
    EXPECT_EQ (halved.getPixelAt (1, 0).getAlpha(), 0);

    // An image without alpha is accepted and comes back opaque.
    juce::Image rgb (juce::Image::RGB, 6, 6, false);
    rgb.clear (rgb.getBounds(), juce::Colours::orange);
    const auto rgbHalved = halveImage (rgb);
    EXPECT_EQ (rgbHalved.getPixelAt (1, 1).getAlpha(), 255);
    EXPECT_NEAR (rgbHalved.getPixelAt (1, 1).getRed(), juce::Colours::orange.getRed(), 1);
}

TEST (WidgetsImageShrink, DrawsAtThePhysicalSizeOfTheContext)
{
    const auto source = stripes (512, 64);

    for (const float scale : { 1.0f, 2.0f })
    {
        // About 8.4x smaller than the source at 100 %, 4.2x at 200 % (drawn directly with the
        // renderer's resampling, these stripes come out anywhere between black and white).
        juce::Image canvas (juce::Image::ARGB, (int) (64 * scale), (int) (8 * scale), true);
        {
            juce::Graphics g (canvas);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawImageShrunk (g, source, { 0.0f, 0.0f, 61.3f, 8.0f });
        }

        const auto spread = greenSpread (canvas, canvas.getBounds().reduced (1).withWidth ((int) (58 * scale)));
        EXPECT_GE (spread.minimum, 120) << "scale " << scale;
        EXPECT_LE (spread.maximum, 136) << "scale " << scale;
        EXPECT_EQ (canvas.getPixelAt (10, 2).getAlpha(), 255);
    }

    // Opacity applies; an empty target draws nothing.
    juce::Image canvas (juce::Image::ARGB, 64, 8, true);
    {
        juce::Graphics g (canvas);
        drawImageShrunk (g, source, { 0.0f, 0.0f, 64.0f, 8.0f }, 0.5f);
        drawImageShrunk (g, source, { 0.0f, 0.0f, 0.0f, 8.0f });
    }
    EXPECT_NEAR (canvas.getPixelAt (20, 4).getAlpha(), 128, 2);
}
