#pragma once

#include "widgets/controls/FineSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A filmstrip knob with its caption below. The caption label shows the control's name and, for
// about 1.8 s after every change or press, the value text, then fades back to the name.
// The knob binds to one parameter of the tree: a drag, a wheel step, a key press or a
// double-click is one change gesture.
class LabeledKnob : public juce::Component,
                    private juce::Timer
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId,
                 const juce::String& caption, juce::Colour accent);
    ~LabeledKnob() override;

    // Shows the slider's value text in the label and starts the caption animation.
    void showValue();

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void timerCallback() override;

    // Caption animation: 0 idle, 1 showing the value, 2 fading out, 3 fading the caption in.
    static constexpr int idle = 0, showingValue = 1, fadingOut = 2, fadingIn = 3;
    static constexpr int holdTickCount = 54;
    static constexpr int timerIntervalMs = 33;

    int getCaptionState() const noexcept { return captionState; }
    float getLabelAlpha() const noexcept { return labelAlpha; }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    FineSlider slider;
    juce::String caption;
    juce::String paramId;
    juce::Label label;

private:
    int captionState = idle;
    int holdTicks = 0;
    float labelAlpha = 1.0f;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
