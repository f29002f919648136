#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

// A drawing that changes rarely (a meter's well, scale and captions), rasterised once at the
// context's physical pixel scale and then copied one cache pixel per device pixel. The cache is
// rebuilt when the size, the pixel scale, the renderer or the caller's key changes.
//
// Blending a whole ARGB layer costs more than copying it, so the part the caller declares
// opaque is also kept as an RGB image: drawing copies that core and blends only the rim around it.
class PixelLayerCache
{
public:
    // False makes every layer draw straight into the context, as if there were no cache: the
    // benchmark's reference for what the caches save. Message thread.
    static inline bool cachingEnabled = true;

    // Brings the cache up to date for a component of width x height drawn into g;
    // paintLayer(Graphics&) draws the layer in the component's coordinates when it is rebuilt.
    // opaqueArea (component coordinates) is where the drawing is known to be opaque.
    template <typename Painter>
    void update (juce::Graphics& g, int width, int height, uint64_t key, juce::Rectangle<float> opaqueArea, Painter&& paintLayer)
    {
        auto& context = g.getInternalContext();
        const auto t = juce::jmax (context.getPhysicalPixelScaleFactor(), 1.0f);
        const bool software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) != nullptr;
        const int pw = juce::jmax (1, (int) std::ceil ((float) juce::jmax (width, 0) * t));
        const int ph = juce::jmax (1, (int) std::ceil ((float) juce::jmax (height, 0) * t));

        if (image.isValid() && image.getWidth() == pw && image.getHeight() == ph
            && software == isSoftware && t == scale && key == layerKey)
            return;

        image = software ? juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType())
                         : juce::Image (juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
        isSoftware = software;
        scale = t;
        layerKey = key;
        ++rebuilds;

        {
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (t));
            paintLayer (layer);
        }

        // Whole device pixels inside the opaque area.
        const auto left = (int) std::ceil (opaqueArea.getX() * t);
        const auto top = (int) std::ceil (opaqueArea.getY() * t);
        const auto right = (int) std::floor (opaqueArea.getRight() * t);
        const auto bottom = (int) std::floor (opaqueArea.getBottom() * t);
        core = juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom))
                   .getIntersection (image.getBounds());
        coreImage = core.isEmpty() ? juce::Image() : image.getClippedImage (core).convertedToFormat (juce::Image::RGB);
    }

    // The whole layer at the component's origin, except the whole device pixels inside the
    // covered areas (component coordinates), which the caller overdraws opaquely.
    void drawAll (juce::Graphics& g, std::initializer_list<juce::Rectangle<float>> covered = {}) const
    {
        if (image.isNull())
            return;

        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f); // images are drawn with the alpha of the current colour

        for (const auto& area : covered)
            g.excludeClipRegion (wholePixelsIn (area));

        if (coreImage.isNull())
        {
            g.drawImageAt (image, 0, 0);
            return;
        }

        {
            const juce::Graphics::ScopedSaveState rim (g);
            g.excludeClipRegion (core);
            g.drawImageAt (image, 0, 0);
        }

        g.drawImageAt (coreImage, core.getX(), core.getY());
    }

    // The part of the layer inside area (component coordinates, edges antialiased). Returns
    // false, drawing nothing, unless area lies in the opaque core.
    bool drawInside (juce::Graphics& g, juce::Rectangle<float> area) const
    {
        if (! cachingEnabled || coreImage.isNull() || ! core.toFloat().contains (area * scale))
            return false;

        if (area.isEmpty())
            return true;

        const juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRectangle (area);
        g.reduceClipRegion (clip);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImageAt (coreImage, core.getX(), core.getY());
        return true;
    }

    template <typename Painter>
    void draw (juce::Graphics& g, int width, int height, uint64_t key, juce::Rectangle<float> opaqueArea, Painter&& paintLayer,
               std::initializer_list<juce::Rectangle<float>> covered = {})
    {
        if (! cachingEnabled)
        {
            const juce::Graphics::ScopedSaveState state (g);
            paintLayer (g);
            return;
        }

        update (g, width, height, key, opaqueArea, std::forward<Painter> (paintLayer));
        drawAll (g, covered);
    }

    // The device pixels lying wholly inside area (component coordinates).
    juce::Rectangle<int> wholePixelsIn (juce::Rectangle<float> area) const noexcept
    {
        const auto left = (int) std::ceil (area.getX() * scale);
        const auto top = (int) std::ceil (area.getY() * scale);
        const auto right = (int) std::floor (area.getRight() * scale);
        const auto bottom = (int) std::floor (area.getBottom() * scale);
        return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
    }

    void invalidate() noexcept { image = {}; coreImage = {}; }

    // How often the layer was rasterised, for the benchmark and the tests.
    int rebuildCount() const noexcept { return rebuilds; }

private:
    juce::Image image, coreImage;
    juce::Rectangle<int> core;
    float scale = 1.0f;
    bool isSoftware = false;
    uint64_t layerKey = 0;
    int rebuilds = 0;
};
