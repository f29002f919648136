#pragma once

#include "widgets/meters/KeptText.h"
#include "widgets/meters/PixelLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The compressor's gain reduction as one or two bars hanging from the top over a 0 to 20 dB
// scale, with a readout per bar. Passive: the editor writes the gains every tick and `twoBars`
// on a change, and repaints the meter itself.
class GRMeter : public juce::Component
{
public:
    explicit GRMeter (juce::String caption);
    ~GRMeter() override;

    void paint (juce::Graphics&) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // What the meter shows, as a screen reader reads it: "GR 4.5 dB".
    juce::String getValueText() const;

    juce::String caption;
    float grLeftDb = 0.0f;
    float grRightDb = 0.0f;
    bool twoBars = false;

    // Readouts above this many dB are drawn in the accent colour.
    static constexpr float activeThresholdDb = 0.05f;

    const PixelLayerCache& getStaticLayer() const noexcept { return staticLayer; }

private:
    PixelLayerCache staticLayer;
    KeptText readoutTexts[2];
    juce::String readouts[2];
    float readoutFor[2] { 1.0e9f, 1.0e9f };

    void paintStaticLayer (juce::Graphics&, float width, float height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRMeter)
};
