// The labelled knob: layout of knob and caption, and the caption's value-text animation driven
// tick by tick.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "tests/support/ProcessorSettings.h"
#include "widgets/ConsoleLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class LabeledKnobTest : public ::testing::Test
{
protected:
    LabeledKnobTest()
    {
        knob = PageKnobs::make (processor.apvts, *PageKnobs::find ("lpfFreq"));
        knob->setSize (86, 86);
    }

    // Ticks until the caption state leaves `state`; -1 when it never does within a limit.
    int ticksIn (int state)
    {
        for (int ticks = 1; ticks <= 500; ++ticks)
        {
            knob->timerCallback();
            if (knob->getCaptionState() != state)
                return ticks;
        }
        return -1;
    }

    MeridanChannelProcessor processor;
    std::unique_ptr<LabeledKnob> knob;
};
} // namespace

TEST_F (LabeledKnobTest, CaptionSitsBelowTheKnobAndBindsThePage)
{
    EXPECT_EQ (knob->slider.getBounds(), juce::Rectangle<int> (0, 0, 86, 71));
    EXPECT_EQ (knob->label.getBounds(), juce::Rectangle<int> (0, 71, 86, 15));
    EXPECT_EQ (knob->label.getText(), "LPF");
    EXPECT_EQ (knob->label.findColour (juce::Label::textColourId), ConsolePalette::dim);
    EXPECT_EQ (knob->slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob->slider.findColour (juce::Slider::rotarySliderFillColourId), ConsolePalette::blue);
    EXPECT_FALSE (knob->isAnimating());

    // Range, value and default come from the parameter.
    EXPECT_DOUBLE_EQ (knob->slider.getMinimum(), 1500.0);
    EXPECT_DOUBLE_EQ (knob->slider.getMaximum(), 20000.0);
    EXPECT_NEAR (knob->slider.getValue(), 20000.0, 1.0e-3);
    EXPECT_NEAR (knob->slider.getDoubleClickReturnValue(), 20000.0, 1.0e-3);

    // A short knob gives its whole height to the caption; no rectangle goes negative.
    knob->setSize (40, 10);
    EXPECT_EQ (knob->label.getBounds(), juce::Rectangle<int> (0, 0, 40, 10));
    EXPECT_EQ (knob->slider.getHeight(), 0);

    // A transparent accent leaves the look-and-feel's fill colour.
    ConsoleLookAndFeel lnf;
    LabeledKnob plain (processor.apvts, "stWidth", "WIDTH", juce::Colours::transparentBlack);
    plain.setLookAndFeel (&lnf);
    EXPECT_EQ (plain.slider.findColour (juce::Slider::rotarySliderFillColourId), ConsolePalette::accent);
    plain.setLookAndFeel (nullptr);
}

TEST_F (LabeledKnobTest, ValueShowsHoldsFadesOutAndTheCaptionFadesIn)
{
    // A change from the host shows the parameter's value text.
    ProcessorSettings::setPlain (processor, "lpfFreq", 4230.0f);
    EXPECT_EQ (knob->label.getText(), "4.23 kHz");
    EXPECT_EQ (knob->label.findColour (juce::Label::textColourId), ConsolePalette::text);
    EXPECT_EQ (knob->getCaptionState(), LabeledKnob::showingValue);
    EXPECT_TRUE (knob->isAnimating());

    EXPECT_EQ (ticksIn (LabeledKnob::showingValue), 54);
    EXPECT_EQ (knob->label.getText(), "4.23 kHz");

    // Ten steps of 0.1 in single precision take 1.0 to just below zero (-7.5e-8), so the
    // fade-out ends on its tenth tick; the fade-in ends on its tenth too (1.0000001).
    EXPECT_EQ (ticksIn (LabeledKnob::fadingOut), 10);
    EXPECT_EQ (knob->label.getText(), "LPF");
    EXPECT_EQ (knob->label.findColour (juce::Label::textColourId), ConsolePalette::dim);
    EXPECT_FLOAT_EQ (knob->label.getAlpha(), 0.0f);

    EXPECT_EQ (ticksIn (LabeledKnob::fadingIn), 10);
    EXPECT_EQ (knob->getCaptionState(), LabeledKnob::idle);
    EXPECT_FLOAT_EQ (knob->label.getAlpha(), 1.0f);
    EXPECT_FALSE (knob->isAnimating());

    // "OFF" at the top of the range.
    ProcessorSettings::setPlain (processor, "lpfFreq", 20000.0f);
    EXPECT_EQ (knob->label.getText(), "OFF");
}

TEST_F (LabeledKnobTest, AChangeDuringTheFadeRestoresTheValueAndRestartsTheHold)
{
    ProcessorSettings::setPlain (processor, "lpfFreq", 3000.0f);
    ASSERT_EQ (ticksIn (LabeledKnob::showingValue), 54);

    for (int i = 0; i < 5; ++i)
        knob->timerCallback();
    EXPECT_LT (knob->label.getAlpha(), 0.6f);

    ProcessorSettings::setPlain (processor, "lpfFreq", 5000.0f);
    EXPECT_EQ (knob->getCaptionState(), LabeledKnob::showingValue);
    EXPECT_FLOAT_EQ (knob->label.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (knob->getLabelAlpha(), 1.0f);
    EXPECT_EQ (knob->label.getText(), "5.00 kHz");
    EXPECT_EQ (ticksIn (LabeledKnob::showingValue), 54);

    // During the fade-in as well: the value comes back at full alpha.
    ASSERT_EQ (ticksIn (LabeledKnob::fadingOut), 10);
    knob->timerCallback();
    ProcessorSettings::setPlain (processor, "lpfFreq", 6000.0f);
    EXPECT_EQ (knob->label.getText(), "6.00 kHz");
    EXPECT_EQ (ticksIn (LabeledKnob::showingValue), 54);
}

TEST_F (LabeledKnobTest, APressShowsTheValueWithoutAChange)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 43.0f, 35.0f }, {},
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &knob->slider, &knob->slider, now,
                                  { 43.0f, 35.0f }, now, 1, false);

    // The framework hands a press on the slider to the knob, which listens to its mouse events.
    knob->mouseDown (press.getEventRelativeTo (knob.get()));
    EXPECT_EQ (knob->label.getText(), "OFF");
    EXPECT_TRUE (knob->isAnimating());

    // A timer that is already running keeps running; the hold restarts.
    for (int i = 0; i < 30; ++i)
        knob->timerCallback();
    knob->showValue();
    EXPECT_EQ (ticksIn (LabeledKnob::showingValue), 54);
}
