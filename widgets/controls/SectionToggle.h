#pragma once

#include "widgets/controls/ParameterSwitch.h"

// A section's on/off switch in one of four looks, the first set flag choosing: a slide switch
// (`slideStyle`), a captioned LED button (`ledStyle`), a flat panel (`flatStyle`), else a plain
// pill with a dot. A press toggles the parameter in one change gesture.
class SectionToggle : public ParameterSwitch
{
public:
    SectionToggle (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, juce::Colour accent,
                   juce::String caption, bool flatStyle, bool ledStyle, bool slideStyle);
    ~SectionToggle() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String getValueText() const override;
    void activate() override;

    const juce::Colour accent;
    const juce::String caption;
    const bool flatStyle;
    const bool ledStyle;
    const bool slideStyle;

    static constexpr int timerIntervalMs = 83;

protected:
    int getDrawnState() const override { return readOn() ? 1 : 0; }

private:
    void paintSlide (juce::Graphics&, bool on, float w, float h);
    void paintLed (juce::Graphics&, bool on, float w, float h);
    void paintFlat (juce::Graphics&, bool on, float w, float h);
    void paintPlain (juce::Graphics&, bool on, float w, float h);
};
