#pragma once

#include "widgets/controls/ParameterSwitch.h"

// Two-segment switch for a bool parameter: the left segment lit while the value is at most one
// half, the right one above; an optional title row below the segments. A press sets 0 in the
// left half (the middle column included) and 1 in the right half, in one change gesture.
class FreqSwitch : public ParameterSwitch
{
public:
    FreqSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, juce::String leftCaption,
                juce::String rightCaption, juce::String title);
    ~FreqSwitch() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void drawSegment (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, bool lit);

    // Segment areas for the current size (the left one first).
    std::pair<juce::Rectangle<float>, juce::Rectangle<float>> getSegmentAreas() const noexcept;

    juce::String getValueText() const override;
    void activate() override;
    bool step (int direction) override;

    const juce::String leftCaption;
    const juce::String rightCaption;
    const juce::String title;

    static constexpr int timerIntervalMs = 66;

protected:
    int getDrawnState() const override { return readOn() ? 1 : 0; }

private:
    void write (bool on);
};
