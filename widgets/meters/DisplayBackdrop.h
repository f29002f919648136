#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// A position in 1/256 of a device pixel, the finest step the renderer's anti-aliasing shows: a
// display compares what it would draw with what it drew at this resolution.
inline int32_t subpixelPosition (float v, float pixelScale) noexcept
{
    return (int32_t) std::floor (v * pixelScale * 256.0f);
}

// What a display's ancestors paint beneath it and over it, kept as images at device resolution,
// so that a display that repaints often draws its own background and the shading laid over it,
// and its repaint never repaints the window, the page or the rack frame.
//
// The images are made by running the ancestors' own paint and paintOverChildren for the
// display's area, once per size, place and pixel scale (and after invalidate()); they assume that
// no sibling lies beneath the display and that what the ancestors paint there is static between
// layouts. Only the parts that show are kept: the background around the display's opaque
// interior, and the shading where it has ink. A display uses them only where it sits on whole device pixels; elsewhere it
// paints as a transparent component and its ancestors paint beneath it as usual.
class DisplayBackdrop
{
public:
    // An ancestor whose paintOverChildren is a sequence of separate drawings. Each is kept as an
    // image of its own and blended in turn, so the display's pixels are those the ancestor's own
    // sequence of blends gives (one image of them all would round differently where they meet).
    struct LayeredShading
    {
        virtual ~LayeredShading() = default;
        virtual int getNumShadingLayers() const = 0;
        virtual void paintShadingLayer (juce::Graphics&, int layer) = 0;
    };

    // Draws the backdrop around `interior` (the display-space rectangle that the display's own
    // paint covers opaquely; the same one on every call) and returns true; returns false, drawing
    // nothing, where the display is not on whole device pixels or the backdrops are switched off.
    bool paintBeneath (juce::Graphics& g, juce::Component& display, juce::Rectangle<int> interior);

    // Draws the ancestors' shading over the display; only after paintBeneath returned true.
    void paintAbove (juce::Graphics& g);

    // Drops the images: what lies beneath the display changed.
    void invalidate() noexcept;

    // The display's last paint drew its whole bounds, background included.
    bool coversItsBounds() const noexcept { return covering; }

    // Builds of the images so far (for tests).
    int getBuildCount() const noexcept { return builds; }

    // Off, displays paint as transparent components (the pixels are the same; for comparisons).
    static void setEnabled (bool) noexcept;
    static bool isEnabled() noexcept;

    // True while a display's images are being made: covers then count for nothing.
    static bool isPaintingForADisplay() noexcept;

private:
    void build (juce::Component& display, float scale, juce::Rectangle<float> onTop, juce::Rectangle<int> interior);

    // Parts of the images, each drawn one to one at its place: the backdrop around the interior,
    // and the shading where it has any ink.
    struct Piece
    {
        juce::Image image;
        juce::Rectangle<int> device;   // where it sits, in device pixels of the display
        juce::Rectangle<int> local;    // the display-space rectangle holding it
    };

    static void drawPieces (juce::Graphics& g, const std::vector<Piece>& pieces, float scale);

    std::vector<Piece> beneathPieces, abovePieces; // the shading's pieces, layer by layer
    float builtScale = 0.0f;
    juce::Rectangle<float> builtOnTop;
    juce::Component* builtTop = nullptr;
    float seenScale = 0.0f;
    juce::Rectangle<float> seenOnTop;
    juce::Component* seenTop = nullptr;
    bool valid = false;
    bool covering = false;
    int builds = 0;
};
