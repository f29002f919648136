#pragma once

#include "widgets/controls/ParameterSwitch.h"

// A row of push buttons for a choice parameter, one per caption, 3 px apart; the selected item
// (the raw value rounded half up) is lit in its item colour (`accent` beyond the item colours).
// A press selects the item under it in one change gesture; Left/Right step through the items.
class PushSelector : public ParameterSwitch
{
public:
    PushSelector (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, juce::StringArray captions,
                  juce::Colour accent, float fontHeight, juce::Array<juce::Colour> itemColours);
    ~PushSelector() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The lit item: (int) (raw value + 0.5), 0 when the parameter is missing.
    int getSelectedIndex() const noexcept;

    juce::String getValueText() const override;
    // Selects the next item, after the last the first.
    void activate() override;
    bool step (int direction) override;

    const juce::StringArray captions;
    const juce::Colour accent;
    const float fontHeight;
    const juce::Array<juce::Colour> itemColours;

    // The parameter as a choice; null when missing or not a choice, and presses are ignored.
    juce::AudioParameterChoice* const choiceParameter;

    static constexpr int timerIntervalMs = 83;

protected:
    int getDrawnState() const override { return getSelectedIndex(); }
    bool isToggle() const override { return false; }

private:
    void select (int index);
};
