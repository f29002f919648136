// Rotary knob drawing: end-caption texts, the shadow cache, which strip and frame a knob draws,
// and what a rendered knob shows (pointer, ticks, zero marker, captions) at 100 % and 200 %.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "tests/support/ProcessorSettings.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsoleLookAndFeel.h"
#include "widgets/ConsolePalette.h"
#include "widgets/FilmstripCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double degreesPerRadian = 180.0 / juce::MathConstants<double>::pi;

const juce::Colour background { 0xff181a1f };

// A slider the size that a knob of the page gives its slider.
constexpr int sliderWidth = 86;
constexpr int sliderHeight = 71;

// Renders the slider through the look-and-feel at a display scale, over an opaque background.
juce::Image render (ConsoleLookAndFeel& lnf, juce::Slider& slider, float scale, float sliderPos)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) slider.getWidth() * scale),
                       juce::roundToInt ((float) slider.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (background);
    lnf.drawRotarySlider (g, 0, 0, slider.getWidth(), slider.getHeight(), sliderPos,
                          juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, slider);
    return image;
}

int difference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// Largest difference from the background within radius 1.5 (physical pixels) of a point.
int inkNear (const juce::Image& image, juce::Point<float> p)
{
    int best = 0;
    for (int y = (int) std::floor (p.y - 1.5f); y <= (int) std::ceil (p.y + 1.5f); ++y)
        for (int x = (int) std::floor (p.x - 1.5f); x <= (int) std::ceil (p.x + 1.5f); ++x)
            if (image.getBounds().contains (x, y))
                best = juce::jmax (best, difference (image.getPixelAt (x, y), background));
    return best;
}

int brightnessNear (const juce::Image& image, juce::Point<float> p)
{
    int best = 0;
    for (int y = (int) std::floor (p.y - 1.0f); y <= (int) std::ceil (p.y + 1.0f); ++y)
        for (int x = (int) std::floor (p.x - 1.0f); x <= (int) std::ceil (p.x + 1.0f); ++x)
            if (image.getBounds().contains (x, y))
            {
                const auto c = image.getPixelAt (x, y);
                best = juce::jmax (best, juce::jmin ((int) c.getRed(), (int) c.getGreen(), (int) c.getBlue()));
            }
    return best;
}

// Geometry of a slider of 86 x 71 in logical pixels: centre of the scale, its radius, and the
// centre of the whole-pixel knob square.
struct Geometry
{
    float cx = 43.0f, cy = 35.5f, radius = 31.5f;
    float knobCx = 43.0f, knobCy = 35.0f, knobSize = 50.0f;

    juce::Point<float> at (float radiusFraction, double degrees, float scale) const
    {
        const auto t = degrees / degreesPerRadian;
        return { (cx + (float) std::sin (t) * radiusFraction * radius) * scale,
                 (cy - (float) std::cos (t) * radiusFraction * radius) * scale };
    }
};

// Angle of the white pointer inlay on the knob, in degrees clockwise from straight up. The
// artwork's lights do not turn with the knob, so the pixels that are brighter here than in a
// render of the knob half a turn away are the pointer (and the knurling, outside the cap): the
// excess between 0.08 and 0.22 of the knob size from its centre, averaged as a direction.
double pointerAngle (const juce::Image& image, const juce::Image& reference, float scale)
{
    const Geometry geo;
    double sx = 0, sy = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const float dx = ((float) x + 0.5f) / scale - geo.knobCx;
            const float dy = ((float) y + 0.5f) / scale - geo.knobCy;
            const float r = std::sqrt (dx * dx + dy * dy);

            if (r < 0.08f * geo.knobSize || r > 0.22f * geo.knobSize)
                continue;

            const float excess = image.getPixelAt (x, y).getBrightness() - reference.getPixelAt (x, y).getBrightness();

            if (excess > 0.06f)
            {
                sx += excess * dx / r;
                sy += excess * dy / r;
            }
        }

    return std::atan2 (sx, -sy) * degreesPerRadian;
}

double angleOfFrame (int index)
{
    return -135.0 + 270.0 * index / 149.0;
}

// Keeps the shared cache, and what it decoded, alive across a suite.
class KnobDrawingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()  { cacheHandle = getSharedFilmstripCache(); }
    static void TearDownTestSuite() { cacheHandle.reset(); }
    static inline std::shared_ptr<FilmstripCacheImpl> cacheHandle;
};
} // namespace

//==============================================================================
TEST (KnobCaptions, StripDecimalDigitsDropsTheFirstFractionOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        { "-12.0 dB",  "-12 dB" },
        { "+24.0 dB",  "+24 dB" },
        { "7.00 kHz",  "7 kHz" },
        { "1.50 kHz",  "1 kHz" },   // truncated, not rounded
        { "AUTO",      "AUTO" },
        { ".5",        "" },
        { "1.2.3",     "1.3" },     // only the first "."
        { "12.",       "12" },
        { "",          "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (stripDecimalDigits (text), juce::String (expected)) << text;
}

//==============================================================================
TEST_F (KnobDrawingTest, ShadowIsCachedPerKnobSizeAndPhysicalScale)
{
    ConsoleLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (-12.0, 12.0);
    slider.setSize (94, 94);

    // 94 x 94: inset area 86 x 86, knob size 67.61 rounded up to 68, semi-axes 26.5625 and 28.6875.
    struct Case { float scale; std::pair<int, int> key; int width, height; };
    const Case cases[] = {
        { 1.0f,  { 4352, 4096 },  71,  75 },
        { 1.25f, { 4352, 5120 },  88,  93 },
        { 2.0f,  { 4352, 8192 }, 141, 149 },
        { 4.0f,  { 4352, 16384 }, 281, 298 },  // 200 % on a 200 % display
    };

    for (const auto& c : cases)
    {
        render (lnf, slider, c.scale, 0.5f);
        const auto found = lnf.shadowCache.find (c.key);
        ASSERT_NE (found, lnf.shadowCache.end()) << c.scale;
        EXPECT_EQ (found->second.getWidth(), c.width) << c.scale;
        EXPECT_EQ (found->second.getHeight(), c.height) << c.scale;

        // Dark ink at 45 % in the middle, half of that on the outline, nothing in the corners.
        const auto& shadow = found->second;
        EXPECT_NEAR (shadow.getPixelAt (shadow.getWidth() / 2, shadow.getHeight() / 2).getAlpha(), 115, 1);
        const int outlineX = juce::roundToInt (shadow.getWidth() / 2.0 + 26.5625 * c.scale);
        EXPECT_NEAR (shadow.getPixelAt (outlineX, shadow.getHeight() / 2).getAlpha(), 57, 8);
        EXPECT_EQ (shadow.getPixelAt (0, 0).getAlpha(), 0);
    }

    EXPECT_EQ (lnf.shadowCache.size(), std::size (cases));

    // A second knob of the same size at a known scale computes nothing new.
    juce::Slider other (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    other.setSize (94, 94);
    const auto before = lnf.shadowCache.at ({ 4352, 8192 }).getPixelData();
    render (lnf, other, 2.0f, 0.1f);
    EXPECT_EQ (lnf.shadowCache.size(), std::size (cases));
    EXPECT_EQ (lnf.shadowCache.at ({ 4352, 8192 }).getPixelData(), before);

    // The shadow shows below and right of the knob, not above and left of it.
    const auto image = render (lnf, slider, 1.0f, 0.5f);
    const float knobCentre = 47.0f, knobRadius = 68.0f * 50.0f / 128.0f;
    const auto below = image.getPixelAt ((int) knobCentre + 2, (int) (knobCentre + knobRadius + 4.0f));
    const auto above = image.getPixelAt ((int) knobCentre, (int) (knobCentre - knobRadius - 6.0f));
    EXPECT_LT (below.getBrightness(), background.getBrightness() - 0.02f);
    EXPECT_EQ (above, background);
}

TEST_F (KnobDrawingTest, KnobWithoutAreaDrawsNoShadowAndFailsNothing)
{
    ConsoleLookAndFeel lnf;

    for (const auto& [w, h] : { std::pair { 8, 8 }, std::pair { 40, 8 }, std::pair { 0, 0 }, std::pair { 8, 120 } })
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (-12.0, 12.0);
        slider.setSize (w, h);
        render (lnf, slider, 1.0f, 0.5f);
        render (lnf, slider, 2.0f, 0.5f);
    }

    EXPECT_TRUE (lnf.shadowCache.empty());
    EXPECT_TRUE (ConsoleLookAndFeel::makeKnobShadow (0, 1.0).isNull());
}

//==============================================================================
namespace
{
// Synthetic strips through the shared cache: 150 frames of 16 x 16, each one flat colour whose
// red channel names the strip and whose green channel is the frame index.
juce::Image syntheticStrip (int code)
{
    juce::Image strip (juce::Image::ARGB, 16, 16 * 150, false);
    for (int index = 0; index < 150; ++index)
    {
        juce::Graphics g (strip);
        g.setColour (juce::Colour ((juce::uint8) (code * 50), (juce::uint8) index, (juce::uint8) 0x80));
        g.fillRect (0, index * 16, 16, 16);
    }
    return strip;
}

// Fills the cache entries of the four strips before a look-and-feel is built, and puts back
// what was there when it goes.
class StripSeam
{
public:
    StripSeam (bool main, bool gain, bool freq, bool other)
        : cache (getSharedFilmstripCache())
    {
        const std::pair<const char*, bool> entries[] = { { "knob_strip_main.png", main }, { "knob_strip_gain.png", gain },
                                                         { "knob_strip_freq.png", freq }, { "knob_strip_other.png", other } };
        int code = 1;
        for (const auto& [name, present] : entries)
        {
            if (auto found = cache->images.find (name); found != cache->images.end())
                saved.emplace (name, found->second);

            cache->images[name] = present ? syntheticStrip (code) : juce::Image();
            ++code;
        }
    }

    ~StripSeam()
    {
        for (const char* name : { "knob_strip_main.png", "knob_strip_gain.png", "knob_strip_freq.png", "knob_strip_other.png" })
        {
            if (auto found = saved.find (name); found != saved.end())
                cache->images[name] = found->second;
            else
                cache->images.erase (name);
        }
    }

private:
    std::shared_ptr<FilmstripCacheImpl> cache;
    std::map<juce::String, juce::Image> saved;
};

// The colour at the centre of the knob square.
juce::Colour knobCentre (const juce::Image& image)
{
    return image.getPixelAt (43, 35);
}
} // namespace

TEST (KnobStrips, PositionAndPropertyChooseTheFrameAndTheStrip)
{
    const StripSeam seam (true, true, true, true);
    ConsoleLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 100.0);
    slider.setSize (sliderWidth, sliderHeight);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, int> frames[] = { { 0.0f, 0 }, { 0.5f, 74 }, { 1.0f, 149 }, { -0.2f, 0 }, { 1.3f, 149 }, { nan, 0 } };

    for (const auto& [pos, frame] : frames)
    {
        const auto centre = knobCentre (render (lnf, slider, 1.0f, pos));
        EXPECT_NEAR (centre.getGreen(), frame, 1) << "position " << pos;
        EXPECT_EQ (centre.getRed(), 50) << "main strip without the property";
    }

    const std::pair<const char*, int> strips[] = { { "main", 50 }, { "gain", 100 }, { "freq", 150 }, { "other", 200 },
                                                   { "Gain", 50 }, { "FREQ", 50 }, { "knurled", 50 } };

    for (const auto& [property, red] : strips)
    {
        slider.getProperties().set ("filmstrip", property);
        EXPECT_EQ (knobCentre (render (lnf, slider, 1.0f, 0.5f)).getRed(), red) << property;
    }
}

TEST (KnobStrips, MissingStripsFallBackToMainThenToTheVectorKnob)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (0.0, 100.0);
    slider.setSize (sliderWidth, sliderHeight);
    slider.getProperties().set ("filmstrip", "gain");

    {
        const StripSeam seam (true, false, true, true);
        ConsoleLookAndFeel lnf;
        EXPECT_EQ (knobCentre (render (lnf, slider, 1.0f, 0.5f)).getRed(), 50);
    }

    {
        const StripSeam seam (false, false, false, false);
        ConsoleLookAndFeel lnf;
        slider.setColour (juce::Slider::rotarySliderFillColourId, ConsolePalette::brass);

        // The vector knob's body: 0xff24262c a tenth of the way to the fill colour.
        const auto body = juce::Colour (0xff24262c).interpolatedWith (ConsolePalette::brass, 0.1f);
        const auto image = render (lnf, slider, 1.0f, 0.5f);
        EXPECT_LE (difference (image.getPixelAt (43, 43), body), 2);
        EXPECT_TRUE (lnf.shadowCache.empty());

        // A position that is not a number draws the pointer at the start of the arc, not nowhere.
        const auto atNan = render (lnf, slider, 1.0f, std::numeric_limits<float>::quiet_NaN());
        const auto atStart = render (lnf, slider, 1.0f, 0.0f);
        for (int y = 0; y < sliderHeight; ++y)
            for (int x = 0; x < sliderWidth; ++x)
                ASSERT_EQ (atNan.getPixelAt (x, y), atStart.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST (KnobStrips, FramesAreCutOncePerIndexAndPhysicalSize)
{
    const StripSeam seam (true, true, true, true);
    ConsoleLookAndFeel lnf;

    // A 128 px frame drawn at 50 px is halved once (to 64) and resampled to 50; at 100 px it is
    // resampled straight to 100.
    juce::Image big (juce::Image::ARGB, 128, 128 * 150, true);
    lnf.mainStrip.image = big;
    lnf.mainStrip.frameHeight = 128;
    lnf.mainStrip.frames.clear();

    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setSize (sliderWidth, sliderHeight);

    for (int repeat = 0; repeat < 2; ++repeat)
    {
        render (lnf, slider, 1.0f, 0.5f);
        render (lnf, slider, 2.0f, 0.5f);
    }

    ASSERT_EQ (lnf.mainStrip.frames.size(), 2u);
    const auto& at100 = lnf.mainStrip.frames.at ({ 74, 50, 50 });
    const auto& at200 = lnf.mainStrip.frames.at ({ 74, 100, 100 });
    EXPECT_EQ (at100.getWidth(), 50);
    EXPECT_EQ (at200.getWidth(), 100);
    // Stand-alone copies: they do not keep the strip's pixels.
    EXPECT_NE (at200.getPixelData(), big.getPixelData());
    EXPECT_EQ (lnf.mainStrip.frameMemoryBytes(), (size_t) (50 * 50 + 100 * 100) * 4);

    // A frame index outside the strip draws nothing.
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Graphics g (image);
    lnf.mainStrip.drawFrame (g, { 0.0f, 0.0f, 50.0f, 50.0f }, 150, 1.0f);
    lnf.mainStrip.drawFrame (g, { 0.0f, 0.0f, 50.0f, 50.0f }, -1, 1.0f);
    EXPECT_EQ (image.getPixelAt (25, 25).getAlpha(), 0);
}

//==============================================================================
// The real strips on knobs bound to a processor's tree, as the page sets them up.
class RenderedKnob : public KnobDrawingTest, public ::testing::WithParamInterface<float>
{
protected:
    std::unique_ptr<LabeledKnob> knob (const char* id)
    {
        auto made = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
        made->setLookAndFeel (&lnf);
        made->setSize (86, 86);
        return made;
    }

    MeridanChannelProcessor processor;
    ConsoleLookAndFeel lnf;
};

TEST_P (RenderedKnob, PointerFollowsTheScaleLaw)
{
    const float scale = GetParam();

    for (const char* id : { "inputGain", "hpfFreq", "compRelease" })
    {
        auto k = knob (id);
        for (const auto& [pos, frame] : { std::pair { 0.0f, 0 }, std::pair { 0.5f, 74 }, std::pair { 1.0f, 149 } })
        {
            const auto image = render (lnf, k->slider, scale, pos);
            const auto reference = render (lnf, k->slider, scale, pos < 0.5f ? pos + 0.5f : pos - 0.5f);
            const double law = pos * 270.0 - 135.0;
            EXPECT_NEAR (pointerAngle (image, reference, scale), law, 2.0) << id << " at " << pos << ", scale " << scale;
            EXPECT_NEAR (angleOfFrame (frame), law, 2.0);
        }
    }
}

TEST_P (RenderedKnob, SevenTicksAndNoneBeyond)
{
    const float scale = GetParam();
    const Geometry geo;
    auto k = knob ("compMakeup");
    const auto image = render (lnf, k->slider, scale, 0.0f);

    for (const double degrees : { -81.0, -54.0, -27.0, 0.0, 27.0, 54.0, 81.0 })
        EXPECT_GT (inkNear (image, geo.at (0.96f, degrees, scale)), 12) << degrees;

    for (const double degrees : { -108.0, 108.0, -95.0, 95.0 })
        EXPECT_LT (inkNear (image, geo.at (0.96f, degrees, scale)), 4) << degrees;
}

TEST_P (RenderedKnob, ZeroMarkerOnlyWhereZeroLiesInsideTheScale)
{
    const float scale = GetParam();
    const Geometry geo;

    // -12..12 puts zero straight up, -60..10 at 96.4 degrees.
    for (const auto& [id, degrees] : { std::pair { "lfGain", 0.0 }, std::pair { "outputGain", 96.43 } })
    {
        auto k = knob (id);
        const auto image = render (lnf, k->slider, scale, 0.0f);
        EXPECT_GT (brightnessNear (image, geo.at (0.92f, degrees, scale)), 160) << id;
        EXPECT_LT (brightnessNear (image, geo.at (0.92f, degrees + 12.0, scale)), 100) << id;
    }

    // 0..100 and 20..250 have none: nothing in the marker's ring is as bright as it.
    for (const char* id : { "silkTexture", "hpfFreq" })
    {
        auto k = knob (id);
        const auto image = render (lnf, k->slider, scale, 0.0f);

        int brightest = 0;
        // The end captions sit beyond +-120 degrees.
        for (double degrees = -120.0; degrees <= 120.0; degrees += 1.0)
            brightest = juce::jmax (brightest, brightnessNear (image, geo.at (0.92f, degrees, scale)));

        EXPECT_LT (brightest, 120) << id;
    }

    // A range whose zero maps to a proportion of 0.01 has none either.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 99.0);
    slider.setSize (sliderWidth, sliderHeight);
    const auto image = render (lnf, slider, scale, 0.5f);
    EXPECT_LT (brightnessNear (image, geo.at (0.92f, 0.01 * 270.0 - 135.0, scale)), 120);
}

TEST_P (RenderedKnob, EndCaptionsShowTheRangeTextsOrTheScaleProperties)
{
    const float scale = GetParam();
    const Geometry geo;
    const float ty = geo.cy + std::cos (2.3561945f) * -(0.99f * geo.radius + 2.0f) - 6.0f;
    const juce::Rectangle<float> lowBox (5.0f, ty, geo.cx - 4.0f - 2.0f, 12.0f);
    const juce::Rectangle<float> highBox (geo.cx + 1.0f, ty, 4.0f + 78.0f - geo.cx - 2.0f, 12.0f);

    // What the captions should add: the text drawn as the knob draws it, over the same knob
    // drawn with empty captions. The frame covers captions where they meet, so pixels within
    // the knob's body are left out.
    const auto withText = [&] (juce::Image base, const juce::String& text, juce::Rectangle<float> box, juce::Justification j)
    {
        juce::Graphics g (base);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setFont (makeFont (juce::jlimit (8.5f, 11.0f, 0.24f * geo.radius), false));
        g.setColour (ConsolePalette::dim);
        g.drawText (text, box, j, false);
        return base;
    };

    const auto mismatchesIn = [&] (const juce::Image& actual, const juce::Image& wanted, const juce::Image& base,
                                   juce::Rectangle<float> box)
    {
        int ink = 0, mismatches = 0;
        const auto area = (box * scale).getSmallestIntegerContainer();
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = juce::Point<float> (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale);
                if (p.getDistanceFrom ({ geo.knobCx, geo.knobCy }) < 0.41f * geo.knobSize)
                    continue;

                ink = juce::jmax (ink, difference (wanted.getPixelAt (x, y), base.getPixelAt (x, y)));
                if (difference (actual.getPixelAt (x, y), wanted.getPixelAt (x, y)) > 2)
                    ++mismatches;
            }
        EXPECT_GT (ink, 40) << "caption without ink";
        return mismatches;
    };

    struct Case { const char* id; const char* low; const char* high; };
    for (const auto& c : { Case { "lpfFreq", "1.5k", "OFF" }, Case { "lfGain", "-12 dB", "+12 dB" },
                           Case { "compRelease", "50 ms", "AUTO" }, Case { "outputGain", "-inf dB", "+10 dB" } })
    {
        auto k = knob (c.id);
        auto& properties = k->slider.getProperties();
        const auto image = render (lnf, k->slider, scale, 0.5f);

        const auto savedLo = properties["scaleLo"], savedHi = properties["scaleHi"];
        const bool hadLo = properties.contains ("scaleLo"), hadHi = properties.contains ("scaleHi");
        properties.set ("scaleLo", "");
        properties.set ("scaleHi", "");
        const auto base = render (lnf, k->slider, scale, 0.5f);
        if (hadLo) properties.set ("scaleLo", savedLo); else properties.remove ("scaleLo");
        if (hadHi) properties.set ("scaleHi", savedHi); else properties.remove ("scaleHi");

        const auto low = withText (base.createCopy(), c.low, lowBox, juce::Justification::centredLeft);
        const auto high = withText (base.createCopy(), c.high, highBox, juce::Justification::centredRight);
        EXPECT_EQ (mismatchesIn (image, low, base, lowBox), 0) << c.id << " low";
        EXPECT_EQ (mismatchesIn (image, high, base, highBox), 0) << c.id << " high";
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, RenderedKnob, ::testing::Values (1.0f, 2.0f),
                          [] (const auto& testInfo) { return testInfo.param == 1.0f ? std::string ("At100") : std::string ("At200"); });

//==============================================================================
// Turning the knob must not make its knurled edge shimmer: from frame to frame the edge's mean
// brightness stays steady (the lights do not turn with the knob), and nothing outside the knob
// moves at all.
TEST_P (RenderedKnob, SweepingChangesOnlyTheKnobAndDoesNotShimmer)
{
    const float scale = GetParam();
    const Geometry geo;
    auto k = knob ("hfGain");

    const auto ringMean = [&] (const juce::Image& image)
    {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const float r = juce::Point<float> (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale)
                                    .getDistanceFrom ({ geo.knobCx, geo.knobCy });
                if (r > 0.31f * geo.knobSize && r < 0.37f * geo.knobSize)
                {
                    sum += image.getPixelAt (x, y).getBrightness();
                    ++count;
                }
            }
        return sum / count;
    };

    // The same frames drawn straight from the strip, without pre-shrinking, for comparison.
    const auto direct = [&] (int frame)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (sliderWidth * scale), juce::roundToInt (sliderHeight * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (background);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto& strip = lnf.gainStrip;
        g.drawImage (strip.image.getClippedImage ({ 0, frame * strip.frameHeight, strip.image.getWidth(), strip.frameHeight }),
                     juce::Rectangle<float> (18.0f, 10.0f, 50.0f, 50.0f));
        return image;
    };

    double lowest = 1.0, highest = 0.0, directLowest = 1.0, directHighest = 0.0;
    juce::Image first;

    for (int frame = 40; frame < 110; ++frame)
    {
        const auto image = render (lnf, k->slider, scale, ((float) frame + 0.5f) / 149.0f);
        const double mean = ringMean (image);
        lowest = juce::jmin (lowest, mean);
        highest = juce::jmax (highest, mean);

        const double directMean = ringMean (direct (frame));
        directLowest = juce::jmin (directLowest, directMean);
        directHighest = juce::jmax (directHighest, directMean);

        if (first.isNull())
        {
            first = image;
            continue;
        }

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (juce::Point<float> (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale)
                        .getDistanceFrom ({ geo.knobCx, geo.knobCy }) > 0.42f * geo.knobSize)
                {
                    ASSERT_EQ (image.getPixelAt (x, y), first.getPixelAt (x, y)) << "frame " << frame << " at " << x << ", " << y;
                }
            }
        }
    }

    EXPECT_LT (highest - lowest, 0.003) << "edge brightness varies by " << (highest - lowest);
    EXPECT_LE (highest - lowest, directHighest - directLowest + 1.0e-3)
        << "pre-shrunk " << (highest - lowest) << ", direct " << (directHighest - directLowest);
}
