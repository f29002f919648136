#include "widgets/meters/AnalogVU.h"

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

bool isClipFullyCovered (juce::Graphics& g, juce::Component& owner, const juce::Array<juce::Component*>& layers)
{
    const auto clip = g.getClipBounds();

    if (clip.getWidth() <= 0 || clip.getHeight() <= 0 || layers.isEmpty())
        return false;

    // At a fractional pixel scale the layers cannot sit on whole device pixels.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! nearInteger (s))
        return false;

    juce::RectangleList<int> remaining (clip);

    for (auto* layer : layers)
    {
        if (! isShownWithin (layer, owner))
            continue;

        const auto r = owner.getLocalArea (layer, layer->getLocalBounds().toFloat());

        if (! (nearInteger (r.getX() * s) && nearInteger (r.getY() * s)
               && nearInteger (r.getRight() * s) && nearInteger (r.getBottom() * s)))
            return false;

        const int left = (int) std::ceil (r.getX());
        const int top = (int) std::ceil (r.getY());
        const int right = (int) std::floor (r.getRight());
        const int bottom = (int) std::floor (r.getBottom());

        if (right > left && bottom > top)
            remaining.subtract (juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom));
    }

    for (const auto& rect : remaining)
        if (g.clipRegionIntersects (rect))
            return false;

    return true;
}
