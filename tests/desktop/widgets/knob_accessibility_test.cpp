// The knob as assistive tools and the keyboard see it: the slider's own handler with the
// parameter's value texts, title and description, and values set through it as one gesture.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/PageKnobs.h"
#include "tests/support/ProcessorSettings.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh processor, and the knobs in it are built against that processor's
// parameter tree. The processor outlives every knob, because the knobs are locals of the test
// bodies.
class KnobOnDesktop : public ::testing::Test
{
protected:
    // Builds the page's knob for this id, sets its size to 86 by 86 and puts it on the desktop as
    // a top-level window of its own. The caller owns the returned knob.
    std::unique_ptr<LabeledKnob> knobOnDesktop (const char* id)
    {
        // The result of find is dereferenced without a check, so the id must be one that the page
        // lists.
        auto knob = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
        knob->setBounds (100, 100, 86, 86);
        knob->addToDesktop (0);
        knob->setVisible (true);
        return knob;
    }

    MeridanChannelProcessor processor;
};
} // namespace

TEST_F (KnobOnDesktop, ValueTextsAreTheParameters)
{
    struct Case { const char* id; float value; const char* text; };
    // Each case sets a plain value and expects the parameter's own text. lpfFreq at its top
    // (20000) and hpfFreq at its bottom (20) read OFF, outputGain at -60 reads -inf dB, and
    // compRelease at 560 reads AUTO.
    const Case cases[] = {
        { "lpfFreq",     20000.0f, "OFF" },
        { "lpfFreq",     1500.0f,  "1.50 kHz" },
        { "outputGain",  -60.0f,   "-inf dB" },
        { "outputGain",  2.5f,     "+2.5 dB" },
        { "compRelease", 560.0f,   "AUTO" },
        { "hpfFreq",     20.0f,    "OFF" },
    };

    for (const auto& c : cases)
    {
        auto knob = knobOnDesktop (c.id);
        // The value is written after the knob exists, so the expected text has to follow the
        // parameter's current value, not the value it had when the knob was built.
        ProcessorSettings::setPlain (processor, c.id, c.value);

        auto* handler = knob->slider.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << c.id;
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), juce::String (c.text)) << c.id;
        EXPECT_EQ (handler->getTitle(), juce::String (PageKnobs::find (c.id)->caption));
        // The title is the page's caption, while the description is the parameter's full name,
        // read with up to 1024 characters.
        EXPECT_EQ (handler->getDescription(), processor.apvts.getParameter (c.id)->getName (1024));
    }
}

TEST_F (KnobOnDesktop, AValueSetThroughTheHandlerIsOneGesture)
{
    GestureRecorder recorder (processor);
    auto knob = knobOnDesktop ("outputGain");
    auto* value = knob->slider.getAccessibilityHandler()->getValueInterface();
    ASSERT_NE (value, nullptr);

    // setValue takes the plain value in dB. It has to arrive wrapped in exactly one begin/end
    // pair, with no notification outside that pair.
    value->setValue (-6.0);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("outputGain")->load(), -6.0f, 1.0e-3f);
    EXPECT_EQ (recorder["outputGain"].begins, 1);
    EXPECT_EQ (recorder["outputGain"].ends, 1);
    EXPECT_EQ (recorder["outputGain"].notificationsOutsideGesture, 0);

    // The text is parsed back through the parameter, so -inf dB lands on the -60 floor. Both
    // counts rise to 2, which shows each set is a gesture of its own.
    value->setValueAsString ("-inf dB");
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("outputGain")->load(), -60.0f, 1.0e-3f);
    EXPECT_EQ (recorder["outputGain"].begins, 2);
    EXPECT_EQ (recorder["outputGain"].ends, 2);
}

TEST_F (KnobOnDesktop, ReachableByTabButAClickLeavesTheFocus)
{
    // Tab can reach the slider, but a mouse click does not move the focus to it.
    auto knob = knobOnDesktop ("hfGain");
    EXPECT_TRUE (knob->slider.getWantsKeyboardFocus());
    EXPECT_FALSE (knob->slider.getMouseClickGrabsKeyboardFocus());

    // The label repeats the slider's title, so assistive tools see the knob once.
    EXPECT_EQ (knob->label.getAccessibilityHandler(), nullptr);
}
