#pragma once

#include "widgets/meters/DisplayBackdrop.h"
#include "widgets/meters/KeptText.h"
#include "widgets/meters/PanelFill.h"
#include "widgets/meters/RepaintAreas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

struct BarMeterGeometry;

// Peak, RMS and peak-hold bars of one or two channels on a dB scale, with a latched clip lamp
// per channel. Passive: the editor's timer pushes levels in through setPeakLevels and
// setRmsLevels (once per tick each) and writes `stereo`; a click clears the lamps and holds.
class BarMeter : public juce::Component
{
public:
    BarMeter (juce::String caption, float minDb, float maxDb);
    ~BarMeter() override;

    // Block peak magnitudes, linear: moves the bars, holds and clip lamps, then repaints when
    // what the meter shows changed.
    void setPeakLevels (float left, float right);

    // RMS levels, linear: moves the smoothed RMS, and repaints when what the meter shows changed.
    void setRmsLevels (float left, float right);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // What the meter shows, as a screen reader reads it: "IN -12.3 dB".
    juce::String getValueText() const;

    // Level of a linear amplitude in dB, floored at minDb (silence and NaN read as minDb).
    float levelDb (float linear) const noexcept;

    juce::String caption;
    float minDb;
    float maxDb;
    float peakDb[2] { -100.0f, -100.0f };
    float holdDb[2] { -100.0f, -100.0f };
    float rmsDb[2] { -100.0f, -100.0f };
    int32_t holdTicks[2] { 0, 0 };
    bool clipLatched[2] { false, false };
    bool stereo = false;

    static constexpr int holdTicksKept = 28;
    static constexpr float peakFallDb = 1.5f;
    static constexpr float holdFallDb = 0.8f;

    // Where the level v sits, from the bars' bottom (0) to their top (1).
    float proportion (float v) const noexcept;

    // The window, page and rack frame around the meter, drawn by the meter itself.
    DisplayBackdrop backdrop;

    // Paints so far (for tests).
    int getPaintCount() const noexcept { return paintCount; }

private:
    static constexpr int maxScaleMarks = 64;

    KeptText readoutTexts[2];
    KeptText scaleTexts[maxScaleMarks];
    juce::String scaleLabels[maxScaleMarks];
    KeptText captionText;
    KeptRoundedOutline wellOutline;
    juce::String readouts[2];
    float readoutFor[2] { 1.0e9f, 1.0e9f };

    static juce::ColourGradient gradientFor (const BarMeterGeometry&);

    // The peak-hold readout of a channel, remade only when the hold moved.
    const juce::String& readoutText (int channel);

    // What the meter shows, with every edge in 1/256 device pixels at `scale`.
    struct Shown
    {
        bool stereo = false;
        float scale = 0.0f;
        bool lamp[2] {};
        int32_t peak[2] {}, rms[2] {}, hold[2] {};
        int holdColour[2] {};
        juce::String readout[2];

        bool sameBars (const Shown&) const noexcept;
        bool sameRow (const Shown&) const noexcept;
        void copyBars (const Shown&);
        void copyRow (const Shown&);
        void addMovedEdges (const Shown& before, const BarMeterGeometry&, RepaintAreas&) const;
    };

    void fillShown (Shown&);
    void repaintIfChanged();

    Shown shown, wouldShow;
    RepaintAreas changedAreas;
    bool shownValid = false;
    float paintedScale = 1.0f;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarMeter)
};
