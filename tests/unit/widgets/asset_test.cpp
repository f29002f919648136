// Checks on the artwork and fonts exactly as they are compiled into the plug-in: the embedded
// bytes are decoded and measured against the geometry the drawing code relies on.

#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct EmbeddedBytes
{
    const char* data = nullptr;
    int size = 0;
};

EmbeddedBytes embedded (const char* resourceName)
{
    EmbeddedBytes b;
    b.data = BinaryData::getNamedResource (resourceName, b.size);
    return b;
}

juce::Image decode (const char* resourceName)
{
    const auto b = embedded (resourceName);
    if (b.data == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom (b.data, (size_t) b.size);
}

std::uint32_t readBigEndian32 (const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*> (p);
    return (std::uint32_t (u[0]) << 24) | (std::uint32_t (u[1]) << 16) | (std::uint32_t (u[2]) << 8) | u[3];
}

// Straight (not premultiplied) channels of one pixel, read from a decoded image.
class Pixels
{
public:
    explicit Pixels (const juce::Image& image)
        : bitmap (image, juce::Image::BitmapData::readOnly), width (image.getWidth()), height (image.getHeight())
    {
    }

    juce::Colour at (int x, int y) const { return bitmap.getPixelColour (x, y); }
    int alpha (int x, int y) const { return at (x, y).getAlpha(); }

    double luminance (int x, int y) const
    {
        const auto c = at (x, y);
        return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
    }

    // Bilinear luminance at a point given in pixel units (pixel centres at i + 0.5).
    double luminanceAt (double x, double y) const
    {
        x -= 0.5;
        y -= 0.5;
        const int x0 = juce::jlimit (0, width - 2, (int) std::floor (x));
        const int y0 = juce::jlimit (0, height - 2, (int) std::floor (y));
        const double fx = juce::jlimit (0.0, 1.0, x - x0), fy = juce::jlimit (0.0, 1.0, y - y0);
        return luminance (x0, y0) * (1 - fx) * (1 - fy) + luminance (x0 + 1, y0) * fx * (1 - fy)
             + luminance (x0, y0 + 1) * (1 - fx) * fy + luminance (x0 + 1, y0 + 1) * fx * fy;
    }

    juce::Image::BitmapData bitmap;
    int width, height;
};

//==================================================================================================
// Every image: its pixel size, and stored as 8-bit RGBA.

struct ImageCase
{
    const char* resourceName;
    int width, height;
    bool opaque;
};

const ImageCase imageCases[] = {
    { "knob_strip_freq_png", 128, 19200, false },
    { "knob_strip_gain_png", 128, 19200, false },
    { "knob_strip_main_png", 128, 19200, false },
    { "knob_strip_other_png", 128, 19200, false },
    { "panel_bg_png", 3048, 1360, true },
    { "panel_bg_compact_png", 3048, 808, true },
    { "vu_bezel_real_png", 750, 500, false },
    { "vu_face_real_mono_off_png", 626, 301, true },
    { "vu_face_real_mono_on_png", 626, 301, true },
    { "vu_face_real_st_off_png", 626, 295, true },
    { "vu_face_real_st_on_png", 626, 295, true },
};

TEST (EmbeddedArtwork, EveryImageIsAnRgbaPngOfItsListedSize)
{
    for (const auto& c : imageCases)
    {
        SCOPED_TRACE (c.resourceName);
        const auto b = embedded (c.resourceName);
        ASSERT_NE (b.data, nullptr);
        ASSERT_GT (b.size, 33);

        // The PNG signature, then IHDR: width, height, bit depth 8 and colour type 6 (RGBA).
        ASSERT_EQ (std::memcmp (b.data, "\x89PNG\r\n\x1a\n", 8), 0);
        ASSERT_EQ (std::memcmp (b.data + 12, "IHDR", 4), 0);
        EXPECT_EQ (readBigEndian32 (b.data + 16), (std::uint32_t) c.width);
        EXPECT_EQ (readBigEndian32 (b.data + 20), (std::uint32_t) c.height);
        EXPECT_EQ ((int) (unsigned char) b.data[24], 8);
        EXPECT_EQ ((int) (unsigned char) b.data[25], 6);

        const auto image = decode (c.resourceName);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

        if (c.opaque)
        {
            const Pixels px (image);
            int translucent = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    translucent += px.alpha (x, y) != 255 ? 1 : 0;
            EXPECT_EQ (translucent, 0);
        }
    }
}

//==================================================================================================
// Knob strips: 150 frames of 128 x 128; the body is a disc of radius 50 around the frame centre,
// transparent outside; frame i shows the pointer at -135 + 270 i / 149 degrees (0 straight up,
// clockwise positive) under fixed lighting.

constexpr int frameSize = 128;
constexpr int frameCount = 150;
constexpr double bodyRadius = 50.0;

double pointerLawDegrees (int frame) { return -135.0 + 270.0 * frame / (frameCount - 1); }

double wrapDegrees (double d)
{
    d = std::fmod (d + 540.0, 360.0);
    return d < 0 ? d + 180.0 : d - 180.0;
}

// Finds the pointer as the narrowest bright ridge around the cap: the mean luminance along
// radii 12..30, at every half degree, less the mean of the profile 12 degrees to either side
// (which cancels the broad highlights of the fixed lights), refined by a weighted centroid.
double measurePointerDegrees (const Pixels& px, int frame)
{
    constexpr int steps = 720;
    const double cx = frameSize * 0.5, cy = frame * frameSize + frameSize * 0.5;
    std::vector<double> profile (steps);

    for (int k = 0; k < steps; ++k)
    {
        const double a = k * 2.0 * pi / steps;
        double sum = 0;
        for (int r = 12; r <= 30; ++r)
            sum += px.luminanceAt (cx + r * std::sin (a), cy - r * std::cos (a));
        profile[(size_t) k] = sum / 19.0;
    }

    const auto at = [&] (int k) { return profile[(size_t) (((k % steps) + steps) % steps)]; };
    std::vector<double> ridge (steps);
    int best = 0;
    for (int k = 0; k < steps; ++k)
    {
        ridge[(size_t) k] = at (k) - 0.5 * (at (k - 24) + at (k + 24));
        if (ridge[(size_t) k] > ridge[(size_t) best])
            best = k;
    }

    double weight = 0, moment = 0;
    for (int k = best - 8; k <= best + 8; ++k)
    {
        const double w = std::max (0.0, ridge[(size_t) (((k % steps) + steps) % steps)] - 0.5 * ridge[(size_t) best]);
        weight += w;
        moment += w * k;
    }
    return wrapDegrees ((weight > 0 ? moment / weight : best) * 360.0 / steps);
}

class KnobStrip : public ::testing::TestWithParam<const char*>
{
};

TEST_P (KnobStrip, EveryFrameIsAnOpaqueDiscWithThePointerOnTheLaw)
{
    const auto image = decode (GetParam());
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getHeight(), frameCount * frameSize);
    const Pixels px (image);

    int leaks = 0, holes = 0, worstFrame = -1;
    double worstError = 0;

    for (int f = 0; f < frameCount; ++f)
    {
        for (int y = 0; y < frameSize; ++y)
        {
            for (int x = 0; x < frameSize; ++x)
            {
                const double r = std::hypot (x + 0.5 - frameSize * 0.5, y + 0.5 - frameSize * 0.5);
                const int a = px.alpha (x, f * frameSize + y);
                if (r >= bodyRadius + 1.0 && a != 0)
                    ++leaks;
                if (r <= bodyRadius - 1.0 && a != 255)
                    ++holes;
            }
        }

        const double error = std::abs (wrapDegrees (measurePointerDegrees (px, f) - pointerLawDegrees (f)));
        if (error > worstError)
        {
            worstError = error;
            worstFrame = f;
        }
    }

    EXPECT_EQ (leaks, 0) << "pixels outside the body that are not transparent";
    EXPECT_EQ (holes, 0) << "pixels inside the body that are not opaque";
    EXPECT_LE (worstError, 1.5) << "frame " << worstFrame;
}

INSTANTIATE_TEST_SUITE_P (EmbeddedArtwork, KnobStrip,
                          ::testing::Values ("knob_strip_freq_png", "knob_strip_gain_png", "knob_strip_main_png",
                                             "knob_strip_other_png"));

//==================================================================================================
// VU faces. The meter stretches a face into its needle window: the face area of the page's meter
// (185 x 98 mono, 185 x 96 stereo) less 7.8 % of the width at each side and 11.7 % of the height
// at top and bottom. The needle turns about a pivot 0.22 window heights below the window's
// bottom centre, with length min((w/2 - 11) / sin(0.9075712) - 11, 1.01 h), and follows
// angle(dB) = ((10^(dB/20) - 0.1) / 1.312538) * 1.8151424 - 0.9075712.

double needleAngle (double db)
{
    const double a = juce::jlimit (-20.0, 3.0, db);
    return ((std::pow (10.0, a * 0.05) - 0.1) / 1.312538) * 1.8151424 - 0.9075712;
}

struct FaceGeometry
{
    double scaleX, scaleY, pivotX, pivotY, needleLength;

    explicit FaceGeometry (const juce::Image& face, double areaHeight)
    {
        const double m = 185.0 - 2 * 0.078 * 185.0, o = areaHeight - 2 * 0.117 * areaHeight;
        scaleX = face.getWidth() / m;
        scaleY = face.getHeight() / o;
        pivotX = m * 0.5;
        pivotY = o * 1.22;
        needleLength = std::min ((m * 0.5 - 11.0) / std::sin (0.9075712) - 11.0, 1.01 * o);
    }

    // Image point at an angle and a radius given in the window's units.
    juce::Point<double> at (double angle, double radius) const
    {
        return { (pivotX + radius * std::sin (angle)) * scaleX, (pivotY - radius * std::cos (angle)) * scaleY };
    }
};

struct FaceCase
{
    const char* on;
    const char* off;
    double areaHeight;
};

const FaceCase faceCases[] = { { "vu_face_real_mono_on_png", "vu_face_real_mono_off_png", 98.0 },
                               { "vu_face_real_st_on_png", "vu_face_real_st_off_png", 96.0 } };

const double scaleMarks[] = { -20, -10, -7, -5, -4, -3, -2, -1, 0, 1, 2, 3 };

// Darkest luminance within +-0.4 degrees of an angle, on the ring just inside the marks' outer
// ends, where only the marks are printed.
double inkAt (const Pixels& px, const FaceGeometry& g, double angle)
{
    double darkest = 255.0;
    for (double d = -0.4; d <= 0.4; d += 0.1)
    {
        const auto p = g.at (angle + d * pi / 180.0, 0.952 * g.needleLength);
        darkest = std::min (darkest, px.luminanceAt (p.x, p.y));
    }
    return darkest;
}

double meanLuminance (const juce::Image& image)
{
    const Pixels px (image);
    double sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += px.luminance (x, y);
    return sum / (image.getWidth() * (double) image.getHeight());
}

TEST (EmbeddedArtwork, VuFacesCarryTheScaleAtTheNeedleLawAngles)
{
    for (const auto& c : faceCases)
    {
        for (const char* name : { c.on, c.off })
        {
            SCOPED_TRACE (name);
            const auto face = decode (name);
            ASSERT_TRUE (face.isValid());
            const Pixels px (face);
            const FaceGeometry g (face, c.areaHeight);

            for (size_t i = 0; i < std::size (scaleMarks); ++i)
            {
                SCOPED_TRACE (scaleMarks[i]);
                const double a = needleAngle (scaleMarks[i]);
                const double ink = inkAt (px, g, a);
                // Paper on either side, 1.2 degrees off the mark, and halfway to the next mark.
                const double beside = std::min (inkAt (px, g, a - 1.2 * pi / 180.0), inkAt (px, g, a + 1.2 * pi / 180.0));
                EXPECT_LT (ink, 0.6 * beside);
                if (i + 1 < std::size (scaleMarks))
                    EXPECT_LT (ink, 0.6 * inkAt (px, g, 0.5 * (a + needleAngle (scaleMarks[i + 1]))));
            }
        }
    }
}

TEST (EmbeddedArtwork, VuFaceCornersForTheMetersTextsAreClear)
{
    // The meter writes the source text at (6, 6) and the channel text at (6, h - 0.08 h - 13),
    // 12 high, from the window's left edge: no print may lie under them.
    for (const auto& c : faceCases)
    {
        for (const char* name : { c.on, c.off })
        {
            SCOPED_TRACE (name);
            const auto face = decode (name);
            const Pixels px (face);
            const FaceGeometry g (face, c.areaHeight);
            const double o = c.areaHeight * (1 - 2 * 0.117);
            const juce::Rectangle<double> regions[] = { { 4, 4, 28, 16 }, { 4, o - 0.08 * o - 15, 28, 16 } };

            for (const auto& r : regions)
            {
                double lo = 255, hi = 0;
                for (int y = (int) (r.getY() * g.scaleY); y < (int) (r.getBottom() * g.scaleY); ++y)
                    for (int x = (int) (r.getX() * g.scaleX); x < (int) (r.getRight() * g.scaleX); ++x)
                    {
                        lo = std::min (lo, px.luminance (x, y));
                        hi = std::max (hi, px.luminance (x, y));
                    }
                EXPECT_GT (lo, 0.65 * hi) << "print in the corner region at y " << r.getY();
            }
        }
    }
}

TEST (EmbeddedArtwork, LitVuFacesAreBrighterThanDarkOnes)
{
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.on);
        const double lit = meanLuminance (decode (c.on));
        const double dark = meanLuminance (decode (c.off));
        EXPECT_GT (lit, 1.4 * dark);
        EXPECT_GT (lit, 150.0);
    }
}

TEST (EmbeddedArtwork, VuBezelIsOpaqueAroundATransparentWindow)
{
    const auto bezel = decode ("vu_bezel_real_png");
    ASSERT_TRUE (bezel.isValid());
    const Pixels px (bezel);
    const int w = bezel.getWidth(), h = bezel.getHeight();

    // The window: the middle 84.4 % x 76.6 %. Apart from the lip's shadow on its outermost
    // pixels it is fully transparent, so the face and needle below show unchanged.
    const auto window = juce::Rectangle<double> (0.078 * w, 0.117 * h, 0.844 * w, 0.766 * h);
    const auto inner = window.reduced (0.04 * w, 0.05 * h);
    int covered = 0;
    for (int y = (int) inner.getY(); y < (int) inner.getBottom(); ++y)
        for (int x = (int) inner.getX(); x < (int) inner.getRight(); ++x)
            covered += px.alpha (x, y) != 0 ? 1 : 0;
    EXPECT_EQ (covered, 0);

    // The frame: opaque along the middle of each side band.
    for (int y = (int) (0.2 * h); y < (int) (0.8 * h); ++y)
    {
        EXPECT_EQ (px.alpha ((int) (0.035 * w), y), 255);
        EXPECT_EQ (px.alpha ((int) (0.965 * w), y), 255);
    }
    for (int x = (int) (0.2 * w); x < (int) (0.8 * w); ++x)
    {
        EXPECT_EQ (px.alpha (x, (int) (0.06 * h)), 255);
        EXPECT_EQ (px.alpha (x, (int) (0.94 * h)), 255);
    }
}

//==================================================================================================
// Fonts: a regular and a bold weight of one family.

TEST (EmbeddedArtwork, FontsAreOneFamilyInRegularAndBold)
{
    const auto regularBytes = embedded ("metapro_normal_otf");
    const auto boldBytes = embedded ("metapro_bold_otf");
    ASSERT_NE (regularBytes.data, nullptr);
    ASSERT_NE (boldBytes.data, nullptr);

    // OpenType with CFF outlines starts with the tag "OTTO".
    EXPECT_EQ (std::memcmp (regularBytes.data, "OTTO", 4), 0);
    EXPECT_EQ (std::memcmp (boldBytes.data, "OTTO", 4), 0);

    const auto regular = juce::Typeface::createSystemTypefaceFor (regularBytes.data, (size_t) regularBytes.size);
    const auto bold = juce::Typeface::createSystemTypefaceFor (boldBytes.data, (size_t) boldBytes.size);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    EXPECT_TRUE (regular->getName().isNotEmpty());
    EXPECT_EQ (regular->getName(), bold->getName());
    EXPECT_TRUE (bold->getStyle().containsIgnoreCase ("bold")) << bold->getStyle();
    EXPECT_FALSE (regular->getStyle().containsIgnoreCase ("bold")) << regular->getStyle();

    // Both draw glyphs, and the bold weight draws them wider.
    const auto width = [] (const juce::Typeface::Ptr& t)
    { return juce::Font (t).withHeight (20.0f).getStringWidthFloat ("MERIDAN CHANNEL 0123456789"); };
    EXPECT_GT (width (regular), 50.0f);
    EXPECT_GT (width (bold), width (regular));
}

} // namespace
