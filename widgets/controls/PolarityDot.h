#pragma once

#include "widgets/controls/ParameterSwitch.h"

// The round polarity button of "polarity": an amber-lit face with the phase sign (a circle
// crossed by a diagonal). A press toggles the parameter in one change gesture.
class PolarityDot : public ParameterSwitch
{
public:
    explicit PolarityDot (juce::AudioProcessorValueTreeState& tree);
    ~PolarityDot() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String getValueText() const override;
    void activate() override;

    static constexpr int timerIntervalMs = 83;

protected:
    int getDrawnState() const override { return readOn() ? 1 : 0; }
};
