// A knob whose parameter attachment delivers its first value later, asynchronously (as where
// the editor is built off the message thread): it opens showing its caption, not a value.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/PageKnobs.h"
#include "widgets/ConsolePalette.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

TEST (LabeledKnobFirstUpdate, TheAttachmentsFirstValueIsNotShownAsAChange)
{
    MeridanChannelProcessor processor;

    for (const char* id : { "lpfFreq", "outputGain", "compRelease", "mfFreq" })
    {
        std::unique_ptr<LabeledKnob> knob;
        std::thread builder ([&] { knob = PageKnobs::make (processor.apvts, *PageKnobs::find (id)); });
        builder.join();

        // The attachment's update was queued; deliver it.
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }

        auto* parameter = processor.apvts.getParameter (id);
        EXPECT_EQ (knob->slider.getValue(), (double) parameter->convertFrom0to1 (parameter->getValue())) << id;
        EXPECT_EQ (knob->getCaptionState(), LabeledKnob::idle) << id;
        EXPECT_EQ (knob->label.getText(), knob->caption) << id;
        EXPECT_EQ (knob->label.findColour (juce::Label::textColourId), ConsolePalette::dim) << id;

        // A real change afterwards still shows its value.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.2f : 0.8f);
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        EXPECT_EQ (knob->getCaptionState(), LabeledKnob::showingValue) << id;
    }
}
