// The display the desktop tests run on is there and takes a window.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (Desktop, ComponentGoesOnTheDesktopAndGetsAnAccessibilityHandler)
{
    ASSERT_GT (juce::Desktop::getInstance().getDisplays().displays.size(), 0);

    juce::Component window;
    window.setSize (100, 60);
    window.addToDesktop (0);
    window.setVisible (true);

    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_NE (window.getAccessibilityHandler(), nullptr);
}
