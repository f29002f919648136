#pragma once

#include "widgets/meters/DisplayBackdrop.h"
#include "widgets/meters/KeptText.h"
#include "widgets/meters/PanelFill.h"
#include "widgets/meters/RepaintAreas.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct BarMeterGeometry;

// The compressor's gain reduction as one or two bars hanging from the top over a 0 to 20 dB
// scale, with a readout per bar. Passive: the editor writes the gains every tick and `twoBars`
// on a change, and asks for a repaint (repaintIfChanged every tick, repaint on a change of
// `twoBars`).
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

    // Repaints when what the meter would draw differs from what it drew last.
    void repaintIfChanged();

    // The window, page and rack frame around the meter, drawn by the meter itself.
    DisplayBackdrop backdrop;

    // Paints so far (for tests).
    int getPaintCount() const noexcept { return paintCount; }

private:
    KeptText readoutTexts[2];
    KeptText scaleTexts[5];
    KeptText captionText;
    KeptRoundedOutline wellOutline;
    juce::String readouts[2];
    float readoutFor[2] { 1.0e9f, 1.0e9f };

    const juce::String& readoutText (int bar);

    // What the meter shows: the bars' lower edges in 1/256 device pixels at `scale`, and the
    // readouts.
    struct Shown
    {
        bool twoBars = false;
        float scale = 0.0f;
        int32_t edge[2] {};
        bool active[2] {};
        juce::String readout[2];

        bool sameBars (const Shown& o) const noexcept { return edge[0] == o.edge[0] && edge[1] == o.edge[1]; }
        bool sameRow (const Shown&) const noexcept;
        void copyBars (const Shown& o) noexcept { edge[0] = o.edge[0]; edge[1] = o.edge[1]; }
        void copyRow (const Shown& o);
        void addMovedEdges (const Shown& before, const BarMeterGeometry&, RepaintAreas&) const;
    };

    void fillShown (Shown&);

    Shown shown, wouldShow;
    RepaintAreas changedAreas;
    bool shownValid = false;
    float paintedScale = 1.0f;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRMeter)
};
