#include "widgets/meters/ClipCoverage.h"

#include "widgets/meters/DisplayBackdrop.h"

#include <cmath>

namespace
{
bool nearInteger (float v) noexcept
{
    return std::abs (v - std::round (v)) < 0.001f;
}

// True when every component from layer up to owner, owner included, exists and is visible.
bool isShownWithin (const juce::Component* layer, const juce::Component& owner)
{
    for (auto* c = layer; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        if (c == &owner)
            return true;
    }

    return false;
}
} // namespace

bool excludeCoveredAreas (juce::Graphics& g, juce::Component& owner, const juce::Array<juce::Component*>& covers)
{
    if (g.isClipEmpty())
        return false;

    // A display's images of what lies beneath it and over it need the whole of it.
    if (DisplayBackdrop::isPaintingForADisplay())
        return true;

    // At a fractional pixel scale the covers cannot sit on whole device pixels.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (covers.isEmpty() || ! nearInteger (s))
        return true;

    const auto clip = g.getClipBounds();

    for (auto* cover : covers)
    {
        if (! isShownWithin (cover, owner))
            continue;

        const auto r = owner.getLocalArea (cover, cover->getLocalBounds().toFloat());

        if (! (nearInteger (r.getX() * s) && nearInteger (r.getY() * s)
               && nearInteger (r.getRight() * s) && nearInteger (r.getBottom() * s)))
            continue;

        const int left = (int) std::ceil (r.getX() - 0.001f);
        const int top = (int) std::ceil (r.getY() - 0.001f);
        const int right = (int) std::floor (r.getRight() + 0.001f);
        const int bottom = (int) std::floor (r.getBottom() + 0.001f);
        const auto whole = juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);

        // The clip itself is a list of device rectangles, so the test below is exact at every
        // whole scale; its bounds only decide whether a cover can matter at all.
        if (right > left && bottom > top && whole.intersects (clip))
        {
            g.excludeClipRegion (whole);

            if (g.isClipEmpty())
                return false;
        }
    }

    return true;
}

bool isClipFullyCovered (juce::Graphics& g, juce::Component& owner, const juce::Array<juce::Component*>& layers)
{
    const auto clip = g.getClipBounds();

    if (clip.getWidth() <= 0 || clip.getHeight() <= 0 || layers.isEmpty())
        return false;

    if (! nearInteger (g.getInternalContext().getPhysicalPixelScaleFactor()))
        return false;

    const juce::Graphics::ScopedSaveState saved (g);
    return ! excludeCoveredAreas (g, owner, layers);
}
