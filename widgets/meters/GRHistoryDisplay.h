#pragma once

#include "engine/MeterState.h"
#include "widgets/meters/DisplayBackdrop.h"
#include "widgets/meters/KeptText.h"
#include "widgets/meters/PanelFill.h"
#include "widgets/meters/RepaintAreas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// About three seconds of the compressor's gain reduction (a red area hanging from the top) and
// of the input level (a grey line) on a 0 to -40 dB grid, with the current reduction as a
// readout. Reads MeterState on its own 33 ms timer; a null MeterState records silence.
class GRHistoryDisplay : public juce::Component, private juce::Timer
{
public:
    static constexpr int historyLength = 90;
    static constexpr int timerPeriodMs = 33;
    static constexpr float floorDb = -40.0f;
    static constexpr float readoutThresholdDb = 0.05f;

    explicit GRHistoryDisplay (std::shared_ptr<MeterState> meterState);
    ~GRHistoryDisplay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The readout as drawn: "GR -4.5 dB", or "GR 0.0 dB" at or below the threshold.
    juce::String getValueText() const;

    std::shared_ptr<MeterState> meterState;
    std::array<float, historyLength> grHistoryDb;
    std::array<float, historyLength> levelHistoryDb;

    // The window, page and rack frame around the display, drawn by the display itself.
    DisplayBackdrop backdrop;

    // Paints so far (for tests).
    int getPaintCount() const noexcept { return paintCount; }

private:
    KeptText readoutText;
    KeptText gridTexts[5];
    KeptText titleText, spanText;
    KeptRoundedOutline frameOutline;
    juce::String readout;
    float readoutFor = -1.0f;
    juce::Path levelTrace, grTrace, grArea;

    // The histories as shown once the repaints asked for are served: a tick repaints only the
    // strips of the plot where a trace moved (scrolling a flat history moves nothing) and the
    // readout when the current reduction changed.
    std::array<float, historyLength> shownGr {}, shownLevel {};
    std::array<float, historyLength> oldTrace {}, newTrace {};
    RepaintAreas changedAreas;
    float shownReadout = 0.0f;
    bool shownValid = false;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRHistoryDisplay)
};
