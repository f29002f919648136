/*
 * Draws a VU meter as one face or, in stereo, two stacked faces. With all bitmaps loaded, paint()
 * draws only the shrunk bezel. Each visible face then gets a child WindowLayer that paints, in
 * order, a cached face with its source and channel text, the needle with its shadow, and the bezel
 * rim over them, each cache built at the current physical pixel scale. Without the bitmaps,
 * paint() draws vector meters instead. The needle angle comes from needleValue then
 * needleAngleForDb, and repaintNeedleMove repaints only slices around the old and new needle and
 * shadow. The shadow sprite lives on the meter and serves both layers.
 */
#include "widgets/meters/AnalogVU.h"

#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"
#include "widgets/FilmstripCache.h"
#include "widgets/ImageShrink.h"
#include "widgets/meters/MeterAccessibility.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Colour needleColour { 0xffb03030 };

// Shadow of the needle: its blur widens from the root towards the tip and it fades along its
// length; it is longer than the needle and rooted a little above the pivot.
constexpr float blurBase = 3.5592f;
constexpr float blurGrowth = 2.5644f;
constexpr float shadowPad = 3.0f * (blurBase + blurGrowth) + 1.0f; // 19.3708
constexpr float shadowHalfWidth = 1.4879f;
constexpr float shadowHalfHeight = shadowPad + shadowHalfWidth;   // 20.8587
constexpr float shadowLengthFactor = 1.4879f;
constexpr float shadowRise = 31.3578f;
constexpr float shadowShiftX = 0.0065f;

// Clamps a double into the int range before the cast: NaN fails the first test and gives the
// minimum, and 3e9 gives the maximum.
int saturatedInt (double v) noexcept
{
    if (! (v > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();

    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int) v;
}

// The smallest integer rectangle containing r, each edge saturated to the int range.
juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> r) noexcept
{
    const int left = saturatedInt (std::floor ((double) r.getX()));
    const int top = saturatedInt (std::floor ((double) r.getY()));
    const int right = saturatedInt (std::ceil ((double) r.getX() + (double) r.getWidth()));
    const int bottom = saturatedInt (std::ceil ((double) r.getY() + (double) r.getHeight()));
    // Right and bottom never fall below left and top. Example: (1.5, 2.2) sized 3 by 4 gives 1, 2
    // to 5, 7, a 4 by 5 block.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
}

// The smallest rectangle holding every pixel of image with non-zero alpha, grown by a pixel on
// each side (within the image) so the filtered draw still fades to nothing at its edges.
juce::Rectangle<int> inkedArea (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    // With no inked pixel, right stays at -1, below left, and the result is an empty rectangle.
    if (right < left)
        return {};

    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1).expanded (1).getIntersection (image.getBounds());
}

bool isSoftwareRenderer (juce::Graphics& g)
{
    return dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr;
}

float pixelScaleOf (juce::Graphics& g)
{
    return juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
}
} // namespace

//==============================================================================
AnalogVU::AnalogVU()
{
    // Face slots: lamp on adds 1 and mono adds 2, matching the lookup in rebuildCaches.
    faceImages[1] = getEmbeddedImage ("vu_face_real_st_on.png");
    faceImages[0] = getEmbeddedImage ("vu_face_real_st_off.png");
    faceImages[3] = getEmbeddedImage ("vu_face_real_mono_on.png");
    faceImages[2] = getEmbeddedImage ("vu_face_real_mono_off.png");
    bezelImage = getEmbeddedImage ("vu_bezel_real.png");

    hasImages = faceImages[0].isValid() && faceImages[1].isValid() && faceImages[2].isValid()
             && faceImages[3].isValid() && bezelImage.isValid();

    // Window layers exist only when every bitmap loaded; otherwise paint() draws vector meters and
    // the layer pointers stay null.
    if (hasImages)
    {
        for (int index = 0; index < 2; ++index)
        {
            layers[index] = std::make_unique<WindowLayer> (*this, index);
            addChildComponent (*layers[index], -1);
        }
    }

    setUpMeterAccessibility (*this, "VU meter");
}

AnalogVU::~AnalogVU()
{
    // Taken out of the child list before the pointers in layers delete them, after this body runs.
    for (auto& layer : layers)
        if (layer != nullptr)
            removeChildComponent (layer.get());
}

juce::Rectangle<float> AnalogVU::getFaceArea (int index) const
{
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);

    if (! stereo)
        return { 1.0f, 1.0f, w, h };

    // Two equal faces with a 6-pixel gap; a meter too low for the gap gets empty faces.
    const float upperH = juce::jlimit (0.0f, h, (h - 6.0f) * 0.5f);
    const float gap = juce::jmin (h - upperH, 6.0f);

    if (index == 0)
        return { 1.0f, 1.0f, w, upperH };

    return { 1.0f, 1.0f + upperH + gap, w, juce::jmax (h - upperH - gap, 0.0f) };
}

juce::Rectangle<float> AnalogVU::windowOf (juce::Rectangle<float> a) noexcept
{
    const float w = a.getWidth();
    const float h = a.getHeight();
    // Insets of 7.8% left and right and 11.7% top and bottom: a 200 by 100 face gives a 168.8 by
    // 76.6 window at (x + 15.6, y + 11.7).
    return { a.getX() + 0.078f * w, a.getY() + 0.117f * h,
             juce::jmax (w - 0.156f * w, 0.0f), juce::jmax (h - 0.234f * h, 0.0f) };
}

juce::Point<float> AnalogVU::pivotOf (juce::Rectangle<float> window) noexcept
{
    const float o = window.getHeight();
    // Centred, 0.22 of the window height below its bottom edge, so the pivot falls outside the
    // window the needle is clipped to.
    return { window.getX() + window.getWidth() / 2.0f, window.getY() + o + 0.22f * o };
}

float AnalogVU::needleLengthOf (juce::Rectangle<float> window) noexcept
{
    const float m = window.getWidth();
    const float o = window.getHeight();
    const float py = pivotOf (window).y;
    // The smaller of a bound from the half-width less 11 px at the full sweep angle and 1.01
    // window heights (pivot 1.22 heights below the top, less 0.21), but never under 12 px.
    return juce::jmax (juce::jmin ((m / 2.0f - 11.0f) / std::sin (halfSweep) - 11.0f,
                                   py - window.getY() - 0.21f * o),
                       12.0f);
}

float AnalogVU::needleAngleForDb (float valueDb) noexcept
{
    // NaN, which fails valueDb == valueDb, reads as -20; the dial runs from -20 to +3.
    const float a = valueDb == valueDb ? juce::jlimit (-20.0f, 3.0f, valueDb) : -20.0f;
    // -20 gives -halfSweep; +3 gives 10^0.15 - 0.1 ≈ 1.312538 and so 1.8151424 - halfSweep; 0
    // gives about 1.2446 - halfSweep. Angles turn clockwise from straight up.
    return ((std::pow (10.0f, a * 0.05f) - 0.1f) / 1.312538f) * 1.8151424f - halfSweep;
}

float AnalogVU::needleValue (float positionDb) const noexcept
{
    // For source 2 the position is clamped to 0..23 and negated, with no calibration: 6 reads -6
    // and 30 reads -23.
    if (source == 2)
        return -juce::jlimit (0.0f, 23.0f, positionDb);

    return positionDb - calibrationDb;
}

void AnalogVU::settleNeedle (float& needle, float target, int& ticks) const
{
    const float at = needleAngleForDb (needleValue (target));
    const float an = needleAngleForDb (needleValue (needle));

    // A gap that is not below settleDistance, NaN included, restarts the count.
    if (! (std::abs (at - an) < settleDistance))
    {
        ticks = 0;
        return;
    }

    if (ticks < 2)
    {
        ++ticks;

        if (ticks < 2)
            return;
    }

    // Reached on the second close call in a row (ticks 0 to 1 returns, 1 to 2 snaps) and on every
    // close call after it, so the needle jumps the last small distance to the target.
    needle = target;
}

void AnalogVU::resized()
{
    layoutWindowLayers();
}

void AnalogVU::layoutWindowLayers()
{
    if (! hasImages)
        return;

    for (int index = 0; index < 2; ++index)
    {
        auto& layer = *layers[index];
        // Each layer covers its window rounded out to whole pixels; the lower one shows only in
        // stereo.
        layer.setBounds (enclosingPixels (windowOf (getFaceArea (index))));
        layer.setVisible (index == 0 || stereo);
        layer.dropCaches();
    }

    layerKeys[0] = layerKeys[1] = noKey;
}

void AnalogVU::invalidateWindowLayers()
{
    for (auto& layer : layers)
    {
        if (layer != nullptr)
        {
            // With faceCache null, the next paint rebuilds both images, so everything the caches
            // baked in (face bitmap, labels, bezel) is redrawn.
            layer->dropCaches();
            layer->repaint();
        }
    }
}

juce::Array<juce::Component*> AnalogVU::getVisibleWindowLayers() const
{
    juce::Array<juce::Component*> visible;

    for (auto& layer : layers)
        if (layer != nullptr && layer->isVisible())
            visible.add (layer.get());

    return visible;
}

juce::String AnalogVU::sourceText() const
{
    return source == 1 ? "OUT" : (source == 2 ? "GR" : "IN");
}

void AnalogVU::paint (juce::Graphics& g)
{
    if (hasImages)
    {
        if (isClipFullyCovered (g, *this, getVisibleWindowLayers()))
            return;

        if (! bezelImage.isValid())
            return;

        // The bezel is five times the size it is shown at: shrink it once per drawn size.
        const auto area = getFaceArea (0);
        const float t = pixelScaleOf (g);
        const int targetW = (int) std::ceil (area.getWidth() * t);
        const int targetH = (int) std::ceil (area.getHeight() * t);
        // A 200 by 100 face at pixel scale 2 needs a 400 by 200 bezel; the same size at the next
        // paint reuses the shrunk copy.
        if (bezelShrunk.isNull() || targetW != bezelShrunkFor.x || targetH != bezelShrunkFor.y)
        {
            bezelShrunk = shrinkByHalving (bezelImage, targetW, targetH);
            bezelShrunkFor = { targetW, targetH };
        }

        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);

        // Only the bezel is painted here; the window layers, as children, paint the face and
        // needle over it.
        for (int index = 0; index < (stereo ? 2 : 1); ++index)
            g.drawImage (bezelShrunk, getFaceArea (index), juce::RectanglePlacement::stretchToFit);

        return;
    }

    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);

    if (! stereo)
    {
        drawVectorMeter (g, { 1.0f, 1.0f, w, h }, needleDb[0], "VU");
        return;
    }

    const auto upper = getFaceArea (0);
    const auto lower = getFaceArea (1);
    drawVectorMeter (g, upper, needleDb[0], "L");
    drawVectorMeter (g, lower, needleDb[1], "R");
}

juce::AffineTransform AnalogVU::shadowTransform (float angle, juce::Point<float> pivot, juce::Rectangle<float> window) const noexcept
{
    const float scale = shadowSpriteScale;
    const float cy = window.getY() + window.getHeight() / 2.0f;
    // Maps sprite pixels to meter coordinates. It scales by 1 / sprite scale and moves the axis
    // root (shadowPad, shadowHalfHeight) to the origin. It then turns the sprite's x axis onto the
    // needle direction (sin, -cos). Finally it places the root near the pivot's x, at a height
    // pulled from the window centre.
    return juce::AffineTransform (1.0f / scale, 0.0f, -shadowPad, 0.0f, 1.0f / scale, -shadowHalfHeight)
        .rotated (std::atan2 (-std::cos (angle), std::sin (angle)))
        .translated (pivot.x - shadowShiftX, cy + (pivot.y - cy) * shadowLengthFactor - shadowRise);
}

void AnalogVU::repaintNeedleMove (int index, float fromAngle, float toAngle)
{
    auto* layer = layers[index].get();
    if (layer == nullptr)
        return;

    // With the lamp on, the shadow's bounds can only be found from a sprite built at this layer's
    // scale; without one the whole layer repaints.
    if (lampOn && (shadowSprite.isNull() || shadowSpriteInk.isEmpty() || layer->cacheScale != shadowSpriteScale))
    {
        layer->repaint();
        return;
    }

    const auto window = windowOf (getFaceArea (index));
    const auto pivot = pivotOf (window);
    const float length = needleLengthOf (window);
    const auto origin = layer->getPosition().toFloat();
    constexpr int pieces = 6;

    // Bounds of the piece of a quadrilateral between fractions a and b of its length.
    const auto addPiece = [&] (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> q0, juce::Point<float> q1,
                               float margin)
    {
        const juce::Point<float> corners[4] { p0 - origin, p1 - origin, q0 - origin, q1 - origin };
        auto box = juce::Rectangle<float> (corners[0], corners[1]);
        box = box.getUnion (juce::Rectangle<float> (corners[2], corners[3]));
        needleAreas.add (box.expanded (margin));
    };

    for (const float angle : { fromAngle, toAngle })
    {
        // The needle body: 1.2 either side at the pivot, 0.65 at the tip.
        const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
        // Six slices per needle: boxes around short pieces of a slanted needle cover far less than
        // one box around all of it, which at 45° would be a full square.
        for (int k = 0; k < pieces; ++k)
        {
            const auto a = pivot + direction * (length * (float) k / (float) pieces);
            const auto b = pivot + direction * (length * (float) (k + 1) / (float) pieces);
            addPiece (a, b, a, b, 2.5f);
        }

        // The shadow: its sprite's inked part, drawn rotated and filtered.
        if (lampOn)
        {
            const auto toMeter = shadowTransform (angle, pivot, window);
            const auto ink = shadowSpriteInk.toFloat();
            for (int k = 0; k < pieces; ++k)
            {
                const float x0 = ink.getX() + ink.getWidth() * (float) k / (float) pieces;
                const float x1 = ink.getX() + ink.getWidth() * (float) (k + 1) / (float) pieces;
                const auto at = [&] (float x, float y) { return juce::Point<float> (x, y).transformedBy (toMeter); };
                // The ink box is sliced along its length, and each slice's four corners are mapped
                // through the draw transform, for both the old and the new angle.
                addPiece (at (x0, ink.getY()), at (x1, ink.getY()), at (x0, ink.getBottom()), at (x1, ink.getBottom()), 2.0f);
            }
        }
    }

    needleAreas.repaint (*layer, layer->getLocalBounds());
}

void AnalogVU::drawNeedleShadow (juce::Graphics& g, float angle, juce::Point<float> pivot, float length,
                                 juce::Rectangle<float> window)
{
    const float scale = pixelScaleOf (g);
    const float shadowLength = length * shadowLengthFactor;

    // Rebuilt only when missing, on a scale change above 0.01, or when the needle length changes.
    if (shadowSprite.isNull() || std::abs (shadowSpriteScale - scale) > 0.01f || shadowSpriteLength != shadowLength)
    {
        const int width = juce::jmax (4, (int) std::ceil ((2.0f * shadowPad + shadowLength) * scale));
        // Length 100 at scale 1 gives a shadow 148.79 long in a 188 by 42 pixel sprite.
        const int height = juce::jmax (4, (int) std::ceil (2.0f * shadowHalfHeight * scale));
        shadowSprite = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        {
            const juce::Image::BitmapData pixels (shadowSprite, juce::Image::BitmapData::writeOnly);
            const double inverseScale = 1.0 / (double) scale;

            for (int c = 0; c < width; ++c)
            {
                // u runs along the shadow from its root and v across it from its axis, both in
                // logical units; k is the fraction of the length, 0 at the root and 1 at the tip.
                const double u = (c + 0.5) * inverseScale - shadowPad;
                const double k = juce::jlimit (0.0, 1.0, u / shadowLength);
                // s is √2 times the blur σ = blurBase + blurGrowth·k, so each erf difference below
                // is the share of a Gaussian of that σ falling within the shadow's length or
                // width. The pad, three σ at the tip plus 1, leaves the tails near zero at the
                // sprite edges.
                const double s = juce::jmax (k * blurGrowth + blurBase, 0.05) * 1.4142135;
                // A raised cosine in k·length that falls from just under 1 to 0 as k·length goes
                // from 0 to 66.7017 (74.2959 less 7.5942), and stays 0 beyond it.
                const double fade = juce::jmin ((1.0 + std::cos (juce::MathConstants<double>::pi
                                                                 * juce::jlimit (0.0, 1.0, (k * length + 7.5942) / 74.2959)))
                                                    * 0.49315,
                                                1.0);
                // About one half at the root column (u = 0), and near 1 along the middle of the
                // shadow.
                const double along = (std::erf (u / s) - std::erf ((u - shadowLength) / s)) / 2.0;

                for (int r = 0; r < height; ++r)
                {
                    const double v = (r + 0.5) * inverseScale - shadowHalfHeight;
                    const double across = (std::erf ((v + shadowHalfWidth) / s) - std::erf ((v - shadowHalfWidth) / s)) / 2.0;
                    // Alpha is the product of fade and both shares, rounded and clamped to 0..255;
                    // the colour is black.
                    const auto alpha = (juce::uint8) juce::jlimit (0L, 255L, std::lround (fade * 255.0 * across * along));
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (c, r))->setARGB (alpha, 0, 0, 0);
                }
            }
        }

        shadowSpriteScale = scale;
        shadowSpriteLength = shadowLength;
        // The native copy and the inked box belong to the old pixels, so both are renewed.
        shadowSpriteNative = {};
        shadowSpriteInk = inkedArea (shadowSprite);
        ++shadowSpriteRebuilds;
    }

    const bool software = isSoftwareRenderer (g);

    if (! software && shadowSpriteNative.isNull())
        shadowSpriteNative = juce::NativeImageType().convert (shadowSprite);

    // The transform maps full-sprite pixels; the drawn image is clipped to the ink box and starts
    // at its own origin, so the box's offset is put back in front of the transform.
    const auto transform = shadowTransform (angle, pivot, window);

    const auto& sprite = software ? shadowSprite : shadowSpriteNative;

    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);

    // Only the part of the sprite with any ink: its margins round to zero alpha, and the
    // rotated, filtered draw costs in proportion to the area it covers.
    if (sprite.isValid() && ! g.getClipBounds().isEmpty() && ! shadowSpriteInk.isEmpty())
        g.drawImageTransformed (sprite.getClippedImage (shadowSpriteInk),
                                juce::AffineTransform::translation ((float) shadowSpriteInk.getX(), (float) shadowSpriteInk.getY())
                                    .followedBy (transform));
}

void AnalogVU::drawNeedle (juce::Graphics& g, int index, juce::Rectangle<float> window)
{
    const float angle = needleAngleForDb (needleValue (needleDb[index]));
    const auto pivot = pivotOf (window);
    const float length = needleLengthOf (window);
    const juce::Point<float> tip (pivot.x + std::sin (angle) * length, pivot.y - std::cos (angle) * length);

    if (lampOn)
        drawNeedleShadow (g, angle, pivot, length, window);

    const auto d = tip - pivot;
    const float len = juce::jmax (d.getDistanceFromOrigin(), 0.001f);
    const juce::Point<float> n (-d.y / len, d.x / len);

    juce::Path body;
    // A tapered quadrilateral, 2.4 wide at the pivot and 1.3 at the tip, drawn after the shadow so
    // it covers it.
    body.startNewSubPath (pivot + n * 1.2f);
    body.lineTo (tip + n * 0.65f);
    body.lineTo (tip - n * 0.65f);
    body.lineTo (pivot - n * 1.2f);
    body.closeSubPath();

    g.setColour (needleColour);
    g.fillPath (body);
}

juce::String AnalogVU::getValueText() const
{
    const auto reading = [this] (int side)
    {
        return juce::String (juce::jlimit (-20.0f, 3.0f, needleValue (needleDb[side])), 1) + " VU";
    };

    if (! stereo)
        return sourceText() + " " + reading (0);

    // For source 0 in stereo, readings of -3.04 and 1.5 give "IN L -3.0 VU, R 1.5 VU".
    return sourceText() + " L " + reading (0) + ", R " + reading (1);
}

std::unique_ptr<juce::AccessibilityHandler> AnalogVU::createAccessibilityHandler()
{
    return makeMeterAccessibilityHandler (*this, [this] { return getValueText(); });
}

//==============================================================================
AnalogVU::WindowLayer::WindowLayer (AnalogVU& ownerIn, int indexIn) : owner (ownerIn), index (indexIn)
{
    // The layer only draws: clicks reach the meter beneath it, and assistive tools see the meter
    // alone.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    setVisible (false);
}

AnalogVU::WindowLayer::~WindowLayer() = default;

void AnalogVU::WindowLayer::dropCaches()
{
    faceCache = {};
    bezelCache = {};
    bezelOpening = {};
}

void AnalogVU::WindowLayer::rebuildCaches (int pw, int ph, bool software, float t)
{
    const auto area = owner.getFaceArea (index);
    const auto window = windowOf (area);
    // Maps meter coordinates into cache pixels: move to the layer's origin, then scale by the
    // pixel scale t.
    const auto toCache = juce::AffineTransform::translation ((float) -getX(), (float) -getY()).scaled (t);

    const auto makeImage = [&]
    {
        return software ? juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType())
                        : juce::Image (juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
    };

    faceCache = makeImage();
    bezelCache = makeImage();
    cacheIsSoftware = software;
    cacheScale = t;
    ++cacheRebuilds;

    {
        juce::Graphics g (faceCache);
        // Filled black first so the face cache is opaque everywhere before its RGB conversion
        // below.
        g.fillAll (ConsolePalette::black);
        g.addTransform (toCache);

        // Lamp on picks the odd slot and mono adds 2, so a mono meter with the lamp off uses slot
        // 2.
        const auto& face = owner.faceImages[(owner.lampOn ? 1 : 0) + (owner.stereo ? 0 : 2)];

        // The faces are four times the size they are shown at: shrink before the last step.
        if (face.isValid())
            drawImageShrunk (g, face, window);

        const float m = window.getWidth();
        const float o = window.getHeight();
        g.setFont (makeFont (juce::jmin (o * 0.18f, 9.0f), true));
        g.setColour (juce::Colour (owner.lampOn ? 0xff564b2a : 0xff4b4225));
        g.drawText (owner.sourceText(),
                    juce::Rectangle<float> (window.getX() + 6.0f, window.getY() + 6.0f, juce::jmax (m - 12.0f, 0.0f), 12.0f),
                    juce::Justification::topLeft, true);
        // The channel label at the bottom left: L or R per face in stereo, VU in mono.
        g.drawText (owner.stereo ? (index == 0 ? "L" : "R") : "VU",
                    juce::Rectangle<float> (window.getX() + 6.0f, window.getY() + o - 0.08f * o - 13.0f,
                                            juce::jmax (m - 12.0f, 0.0f), 12.0f),
                    juce::Justification::bottomLeft, true);
    }

    {
        juce::Graphics g (bezelCache);
        g.addTransform (toCache);

        // The bezel spans the whole face area, which is larger than the layer; the cache keeps
        // only the part over the window.
        if (owner.bezelImage.isValid())
            drawImageShrunk (g, owner.bezelImage, area);
    }

    // The face is opaque: an RGB copy is drawn without blending. The bezel is clear over most of
    // the window: only its rim needs drawing.
    faceCache = faceCache.convertedToFormat (juce::Image::RGB);
    bezelOpening = findClearInterior (bezelCache);
}

juce::Rectangle<int> AnalogVU::WindowLayer::findClearInterior (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    const auto isClear = [&] (int inset)
    {
        for (int y = inset; y < image.getHeight() - inset; ++y)
            for (int x = inset; x < image.getWidth() - inset; ++x)
                if (pixels.getPixelColour (x, y).getAlpha() != 0)
                    return false;
        return true;
    };

    // Insets that leave a clear interior form a range up to half the size: search for the smallest.
    int lo = 0, hi = juce::jmin (image.getWidth(), image.getHeight()) / 2;

    // At hi, the interior is empty or one row or column thick. A 100 by 61 cache tests only row
    // 30, and ink there means no clear interior, so the full bezel is drawn.
    if (! isClear (hi))
        return {};

    // The binary search relies on any inset beyond a clear one also being clear, since it checks a
    // smaller region.
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;

        if (isClear (mid))
            hi = mid;
        else
            lo = mid + 1;
    }

    return image.getBounds().reduced (lo);
}

void AnalogVU::WindowLayer::paint (juce::Graphics& g)
{
    const auto window = windowOf (owner.getFaceArea (index));
    const float t = pixelScaleOf (g);
    const int pw = juce::jmax (1, (int) std::ceil ((float) getWidth() * t));
    const int ph = juce::jmax (1, (int) std::ceil ((float) getHeight() * t));
    const bool software = isSoftwareRenderer (g);

    if (faceCache.isNull() || faceCache.getWidth() != pw || faceCache.getHeight() != ph
        || cacheIsSoftware != software || cacheScale != t)
        rebuildCaches (pw, ph, software, t);

    // Draws cache pixels 1:1 onto physical pixels, so low resampling quality loses nothing.
    const auto oneToOne = juce::AffineTransform::scale (1.0f / t);

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f); // images are drawn with the alpha of the current colour
    g.drawImageTransformed (faceCache, oneToOne);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()));
        // The needle and shadow are cut to the window itself, not to the layer's whole-pixel
        // bounds.
        g.reduceClipRegion (enclosingPixels (window));
        owner.drawNeedle (g, index, window);
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);

    const juce::Graphics::ScopedSaveState rim (g);
    g.addTransform (oneToOne);
    // bezelOpening is in cache pixels, the same space once oneToOne applies; excluding it leaves
    // only the rim, drawn over the needle.
    g.excludeClipRegion (bezelOpening);
    g.drawImageAt (bezelCache, 0, 0);
}
