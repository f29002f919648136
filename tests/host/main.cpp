#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The tests run on the message thread, as a DAW's plug-in handling does.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
