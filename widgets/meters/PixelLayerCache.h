#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// A drawing that changes rarely (a meter's well, scale and captions), rasterised once at the
// context's physical pixel scale and then copied one cache pixel per device pixel. The cache is
// rebuilt when the size, the pixel scale, the renderer or the caller's key changes.
class PixelLayerCache
{
public:
    // Draws the layer of a component of width x height at the origin of g; paintLayer(Graphics&)
    // draws it in the component's coordinates when the cache has to be rebuilt.
    template <typename Painter>
    void draw (juce::Graphics& g, int width, int height, uint64_t key, Painter&& paintLayer)
    {
        auto& context = g.getInternalContext();
        const auto t = juce::jmax (context.getPhysicalPixelScaleFactor(), 1.0f);
        const bool software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) != nullptr;
        const int pw = juce::jmax (1, (int) std::ceil ((float) juce::jmax (width, 0) * t));
        const int ph = juce::jmax (1, (int) std::ceil ((float) juce::jmax (height, 0) * t));

        if (image.isNull() || image.getWidth() != pw || image.getHeight() != ph
            || software != isSoftware || t != scale || key != layerKey)
        {
            image = software ? juce::Image (juce::Image::ARGB, pw, ph, true, juce::SoftwareImageType())
                             : juce::Image (juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
            isSoftware = software;
            scale = t;
            layerKey = key;
            ++rebuilds;

            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (t));
            paintLayer (layer);
        }

        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / t));
    }

    void invalidate() noexcept { image = {}; }

    // How often the layer was rasterised, for the benchmark and the tests.
    int rebuildCount() const noexcept { return rebuilds; }

private:
    juce::Image image;
    float scale = 0.0f;
    bool isSoftware = false;
    uint64_t layerKey = 0;
    int rebuilds = 0;
};
