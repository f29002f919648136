#include "widgets/meters/DisplayBackdrop.h"

#include <cmath>
#include <functional>

namespace
{
bool backdropsEnabled = true;
int renderingDepth = 0;

bool nearInteger (float v) noexcept
{
    return std::abs (v - std::round (v)) < 0.001f;
}

// From the display's coordinates to the top-level component's.
juce::AffineTransform toTopLevel (const juce::Component& display)
{
    juce::AffineTransform t;

    for (auto* c = &display; c != nullptr && c->getParentComponent() != nullptr; c = c->getParentComponent())
        t = t.translated ((float) c->getX(), (float) c->getY()).followedBy (c->getTransform());

    return t;
}

// From an ancestor's coordinates to the display's.
juce::AffineTransform fromAncestor (const juce::Component& display, const juce::Component& ancestor)
{
    juce::AffineTransform t;

    for (auto* c = &display; c != nullptr && c != &ancestor; c = c->getParentComponent())
        t = t.translated ((float) c->getX(), (float) c->getY()).followedBy (c->getTransform());

    return t.inverted();
}
} // namespace

void DisplayBackdrop::setEnabled (bool enabled) noexcept { backdropsEnabled = enabled; }
bool DisplayBackdrop::isEnabled() noexcept { return backdropsEnabled; }
bool DisplayBackdrop::isPaintingForADisplay() noexcept { return renderingDepth > 0; }

void DisplayBackdrop::invalidate() noexcept
{
    valid = false;
}

bool DisplayBackdrop::paintBeneath (juce::Graphics& g, juce::Component& display, juce::Rectangle<int> interior)
{
    // A display that covered its bounds last time may have been left out of its ancestors'
    // paint in this pass, so it must draw its backdrop now; otherwise the images of a new size or
    // scale are made on the second paint there, which keeps them out of the editor's first paint.
    const bool wasCovering = covering;
    covering = false;

    if (! backdropsEnabled || renderingDepth > 0 || display.getParentComponent() == nullptr
        || display.getWidth() <= 0 || display.getHeight() <= 0)
        return false;

    // The display's place on the device: its rectangle in the top-level component times the
    // device pixels per top-level unit.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto toTop = toTopLevel (display);
    const float topScale = std::hypot (toTop.mat00, toTop.mat10);

    if (! nearInteger (scale) || toTop.mat01 != 0.0f || toTop.mat10 != 0.0f || topScale <= 0.0f)
        return false;

    const auto onTop = display.getLocalBounds().toFloat().transformedBy (toTop);
    const float devicePerTop = scale / topScale;
    const auto onDevice = onTop * devicePerTop;

    if (! (nearInteger (onDevice.getX()) && nearInteger (onDevice.getY())
           && nearInteger (onDevice.getRight()) && nearInteger (onDevice.getBottom())))
        return false;

    auto* top = display.getTopLevelComponent();

    if (! valid || builtScale != scale || builtOnTop != onTop || builtTop != top)
    {
        if (! wasCovering && ! (seenScale == scale && seenOnTop == onTop && seenTop == top))
        {
            seenScale = scale;
            seenOnTop = onTop;
            seenTop = top;
            return false;
        }

        build (display, scale, onTop, interior);
        builtTop = top;
    }

    if (beneathPieces.empty())
        return false;

    drawPieces (g, beneathPieces, scale);
    covering = true;
    return true;
}

void DisplayBackdrop::paintAbove (juce::Graphics& g)
{
    if (covering)
        drawPieces (g, abovePieces, builtScale);
}

void DisplayBackdrop::drawPieces (juce::Graphics& g, const std::vector<Piece>& pieces, float scale)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (const auto& piece : pieces)
        if (g.clipRegionIntersects (piece.local))
            g.drawImageTransformed (piece.image, juce::AffineTransform::translation ((float) piece.device.getX(), (float) piece.device.getY())
                                                     .scaled (1.0f / scale));
}

void DisplayBackdrop::build (juce::Component& display, float scale, juce::Rectangle<float> onTop, juce::Rectangle<int> interior)
{
    valid = true;
    builtScale = scale;
    builtOnTop = onTop;
    ++builds;

    // The images reach a few device pixels past the display on every side, so that no edge the
    // ancestors draw along the display's border meets the edge of the image.
    const int w = juce::roundToInt ((float) display.getWidth() * scale);
    const int h = juce::roundToInt ((float) display.getHeight() * scale);
    constexpr int margin = 4;
    const auto shifted = juce::AffineTransform::translation ((float) margin, (float) margin);
    juce::Image beneath (juce::Image::RGB, w + 2 * margin, h + 2 * margin, true, juce::SoftwareImageType());
    beneathPieces.clear();
    abovePieces.clear();

    // The ancestors, parent first.
    juce::Array<juce::Component*> ancestors;
    for (auto* c = display.getParentComponent(); c != nullptr; c = c->getParentComponent())
        ancestors.add (c);

    ++renderingDepth;

    // Beneath: the top-level component's paint first, the parent's last, as a window paint has
    // them.
    for (int i = ancestors.size(); --i >= 0;)
    {
        juce::Graphics ig (beneath);
        ig.addTransform (fromAncestor (display, *ancestors[i]).scaled (scale).followedBy (shifted));
        ancestors[i]->paint (ig);
    }

    --renderingDepth;

    const juce::Rectangle<int> bounds (w, h);
    const auto toLocal = [scale] (juce::Rectangle<int> r) {
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((float) r.getX() / scale), (int) std::floor ((float) r.getY() / scale),
                                                         (int) std::ceil ((float) r.getRight() / scale), (int) std::ceil ((float) r.getBottom() / scale));
    };

    // The backdrop around the interior, as four bands.
    const auto inner = (interior.toFloat() * scale).getSmallestIntegerContainer().getIntersection (bounds);
    juce::RectangleList<int> around (bounds);
    around.subtract (inner);
    around.consolidate();
    for (const auto& band : around)
        beneathPieces.push_back ({ beneath.getClippedImage (band.translated (margin, margin)).createCopy(), band, toLocal (band) });

    // Above: the parent's shading first, then its ancestors', each drawing as an image of its own,
    // kept where it has ink.
    const auto keepShading = [&] (juce::Component& ancestor, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image above (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true, juce::SoftwareImageType());
        {
            juce::Graphics ig (above);
            ig.addTransform (fromAncestor (display, ancestor).scaled (scale).followedBy (shifted));
            ++renderingDepth;
            draw (ig);
            --renderingDepth;
        }

        juce::RectangleList<int> ink;
        const juce::Image::BitmapData pixels (above, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (margin, y + margin));
            int x = 0;
            while (x < w)
            {
                while (x < w && line[x].getAlpha() == 0)
                    ++x;
                const int start = x;
                while (x < w && line[x].getAlpha() != 0)
                    ++x;

                if (x > start)
                    ink.add (juce::Rectangle<int> (start, y, x - start, 1));
            }
        }

        ink.consolidate();
        for (const auto& r : ink)
            abovePieces.push_back ({ above.getClippedImage (r.translated (margin, margin)).createCopy(), r, toLocal (r) });
    };

    for (auto* ancestor : ancestors)
    {
        if (auto* layered = dynamic_cast<LayeredShading*> (ancestor))
        {
            for (int layer = 0; layer < layered->getNumShadingLayers(); ++layer)
                keepShading (*ancestor, [&] (juce::Graphics& ig) { layered->paintShadingLayer (ig, layer); });
        }
        else
        {
            keepShading (*ancestor, [&] (juce::Graphics& ig) { ancestor->paintOverChildren (ig); });
        }
    }
}
