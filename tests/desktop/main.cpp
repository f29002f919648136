// Tests that need a display (components on the desktop, accessibility handlers, real windows).
// CTest runs this executable once under xvfb-run.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "tests/support/WindowManagerAtoms.h"

int main (int argc, char** argv)
{
    auto* atomsConnection = internWindowManagerAtoms();

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (atomsConnection != nullptr)
        XCloseDisplay (atomsConnection);

    return result;
}
