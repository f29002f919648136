#pragma once

#include "widgets/meters/ClipCoverage.h"
#include "widgets/meters/RepaintAreas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

// The needle meter: one face in mono, two stacked faces (left above right) in stereo, reading
// the input, the output or the gain reduction, with a lamp lit while the plug-in is not
// bypassed. Drawn from the embedded bezel and faces; the part of each face that the needle
// sweeps is a child WindowLayer on whole pixels that caches its face and bezel at physical
// resolution, so a needle move repaints only the windows. Without the images it draws vector
// faces instead and has no layers. Passive: the editor's timer writes the public members.
class AnalogVU : public juce::Component
{
public:
    class WindowLayer : public juce::Component
    {
    public:
        WindowLayer (AnalogVU& owner, int index);
        ~WindowLayer() override;

        void paint (juce::Graphics&) override;

        // Drops both caches; the next paint rebuilds them.
        void dropCaches();

        AnalogVU& owner;
        int32_t index;
        juce::Image faceCache; // opaque, kept as RGB
        juce::Image bezelCache;
        bool cacheIsSoftware = false;
        float cacheScale = 0.0f;

        // How often the caches were rasterised.
        int cacheRebuilds = 0;

    private:
        // Where bezelCache is fully transparent, in cache pixels; drawing skips it.
        juce::Rectangle<int> bezelOpening;

        void rebuildCaches (int pixelWidth, int pixelHeight, bool software, float scale);
        static juce::Rectangle<int> findClearInterior (const juce::Image&);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLayer)
    };

    AnalogVU();
    ~AnalogVU() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Face area of face 0 (upper or only) or 1 (lower), in the meter's coordinates.
    juce::Rectangle<float> getFaceArea (int index) const;

    // The needle window of a face area: less 7.8 % of its width on each side and 11.7 % of its
    // height at top and bottom.
    static juce::Rectangle<float> windowOf (juce::Rectangle<float> faceArea) noexcept;

    // Needle pivot (below the window) and length for a window.
    static juce::Point<float> pivotOf (juce::Rectangle<float> window) noexcept;
    static float needleLengthOf (juce::Rectangle<float> window) noexcept;

    // Places the layers on whole pixels around their windows, shows layer 1 only in stereo, drops
    // their caches and resets both layer keys so the next tick repaints them.
    void layoutWindowLayers();

    // Drops every layer's caches and repaints the layers (after a source or lamp change).
    void invalidateWindowLayers();

    // Repaints what a needle's move from one angle to another changes in its window: the needle
    // and its shadow at both angles, as a few rectangles along their length. The whole window
    // while the shadow has not been drawn at the current scale yet.
    void repaintNeedleMove (int index, float fromAngle, float toAngle);

    // Snaps a needle that has been within 1/2048 rad of its target for two consecutive ticks.
    void settleNeedle (float& needleDb, float targetDb, int& settleTicks) const;

    // The needle law in radians, 0 straight up and positive to the right: linear in amplitude
    // from -20 dB (left stop) to +3 dB (right stop).
    static float needleAngleForDb (float valueDb) noexcept;

    // A needle position in the meter's units as a reading in VU: -gain reduction (0..23) on the
    // GR source, the level relative to the calibration otherwise.
    float needleValue (float positionDb) const noexcept;

    // The existing, visible layers in index order.
    juce::Array<juce::Component*> getVisibleWindowLayers() const;

    // The vector face, used when any image is missing.
    void drawVectorMeter (juce::Graphics&, juce::Rectangle<float> area, float needleDb, const juce::String& label);
    void drawVectorFace (juce::Graphics&, juce::Rectangle<float> face, float needleDb, const juce::String& label);

    // The source text printed on the face: "IN", "OUT" or "GR".
    juce::String sourceText() const;

    // What the meter shows, as a screen reader reads it: "IN 0.0 VU".
    juce::String getValueText() const;

    static constexpr float settleDistance = 1.0f / 2048.0f;
    static constexpr float halfSweep = 0.9075712f;
    static constexpr uint64_t noKey = ~(uint64_t) 0;

    bool hasImages = false;
    bool lampOn = true;
    juce::Image faceImages[4];
    juce::Image bezelImage;
    std::unique_ptr<WindowLayer> layers[2];
    uint64_t layerKeys[2] { noKey, noKey };
    int32_t settleTicks[2] { 0, 0 };
    juce::Image shadowSprite;
    juce::Image shadowSpriteNative;
    float shadowSpriteScale = 0.0f;
    float shadowSpriteLength = 0.0f;
    bool stereo = false;
    int32_t source = 0;
    float calibrationDb = -18.0f;
    float targetDb[2] { -60.0f, -60.0f };
    float needleDb[2] { -60.0f, -60.0f };

    // How often the shadow sprite was computed.
    int shadowSpriteRebuilds = 0;

private:
    friend class WindowLayer;

    // The part of shadowSprite with any ink, in sprite pixels.
    juce::Rectangle<int> shadowSpriteInk;

    // The bezel pre-shrunk for the size it is drawn at in paint, kept until that size changes.
    juce::Image bezelShrunk;
    juce::Point<int> bezelShrunkFor;

    void drawNeedleShadow (juce::Graphics&, float angle, juce::Point<float> pivot, float length,
                           juce::Rectangle<float> window);

    // From shadow sprite pixels to the meter's coordinates, for a needle at angle.
    juce::AffineTransform shadowTransform (float angle, juce::Point<float> pivot, juce::Rectangle<float> window) const noexcept;

    RepaintAreas needleAreas;
    void drawNeedle (juce::Graphics&, int index, juce::Rectangle<float> window);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalogVU)
};
