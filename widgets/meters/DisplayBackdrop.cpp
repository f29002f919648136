#include "widgets/meters/DisplayBackdrop.h"

#include <cmath>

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

    const int w = juce::roundToInt ((float) display.getWidth() * scale);
    const int h = juce::roundToInt ((float) display.getHeight() * scale);
    juce::Image beneath (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Image above (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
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
        ig.addTransform (fromAncestor (display, *ancestors[i]).scaled (scale));
        ancestors[i]->paint (ig);
    }

    // Above: the parent's paintOverChildren first, then its ancestors'.
    for (auto* ancestor : ancestors)
    {
        juce::Graphics ig (above);
        ig.addTransform (fromAncestor (display, *ancestor).scaled (scale));
        ancestor->paintOverChildren (ig);
    }

    --renderingDepth;

    const auto toLocal = [scale] (juce::Rectangle<int> r) {
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((float) r.getX() / scale), (int) std::floor ((float) r.getY() / scale),
                                                         (int) std::ceil ((float) r.getRight() / scale), (int) std::ceil ((float) r.getBottom() / scale));
    };
    const auto addPiece = [&] (std::vector<Piece>& into, const juce::Image& from, juce::Rectangle<int> device) {
        device = device.getIntersection (from.getBounds());
        if (! device.isEmpty())
            into.push_back ({ from.getClippedImage (device).createCopy(), device, toLocal (device) });
    };

    // The backdrop around the interior, as four bands.
    const auto inner = (interior.toFloat() * scale).getSmallestIntegerContainer().getIntersection (beneath.getBounds());
    juce::RectangleList<int> around (beneath.getBounds());
    around.subtract (inner);
    around.consolidate();
    for (const auto& band : around)
        addPiece (beneathPieces, beneath, band);

    // Where the shading has any ink.
    juce::RectangleList<int> ink;
    {
        const juce::Image::BitmapData pixels (above, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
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
    }

    ink.consolidate();
    for (const auto& r : ink)
        addPiece (abovePieces, above, r);
}
