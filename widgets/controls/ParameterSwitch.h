#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// What the switches and selectors share: the parameter and its raw value looked up once by id,
// a poll timer that repaints only when what is drawn changed, writes inside a change gesture,
// keyboard operation (Tab reaches it, Space acts, Left/Right step) and an accessibility handler
// titled with the parameter's name whose press/toggle action makes the same write as a click.
// A click does not take the keyboard focus. Message thread only.
class ParameterSwitch : public juce::Component, public juce::Timer
{
public:
    ~ParameterSwitch() override;

    // The parameter's raw plain value, its default when the stored value is not finite, and 0
    // when the tree has no parameter of this id.
    float readRawValue() const noexcept;

    // True when the raw value is above one half.
    bool readOn() const noexcept { return readRawValue() > 0.5f; }

    // Repaints (and tells assistive tools) only when what is drawn changed since the last poll.
    void timerCallback() override;

    // What the component shows as text: the lit caption or the parameter's own text.
    virtual juce::String getValueText() const = 0;

    // The action of a press: the same write and gesture as the matching click. Does nothing
    // when the parameter is missing.
    virtual void activate() = 0;

    // Left (-1) and Right (+1) keys; true when handled.
    virtual bool step (int direction);

    // Space: activate(); Left/Right: step().
    bool keyPressed (const juce::KeyPress&) override;

    juce::RangedAudioParameter* const parameter;
    const std::atomic<float>* const rawParameterValue;

protected:
    ParameterSwitch (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);

    // Called at the end of a derived constructor: takes the first state and starts the timer.
    void startPolling (int intervalMs);

    // A number that changes whenever what paint() draws changes (lit state, selected item).
    virtual int getDrawnState() const = 0;

    virtual bool isToggle() const { return true; }

    // beginChangeGesture, setValueNotifyingHost, endChangeGesture; then repaint.
    void writeInGesture (juce::RangedAudioParameter& target, float normalisedValue);

    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paintOverChildren (juce::Graphics&) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool pollState();

    int polledState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSwitch)
};
