#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "tests/support/WindowManagerAtoms.h"

// The tests run on the message thread, as a DAW's plug-in handling does.
int main (int argc, char** argv)
{
    auto* atomsConnection = internWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (atomsConnection != nullptr)
        XCloseDisplay (atomsConnection);

    return result;
}
