#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keyboard focus of the window system around a plug-in window that sits inside a host's
// window. Clicks there leave the keys with the host; a text field that takes the keys while the
// user types has to hand them back to the host's window when it closes, or the host would see no
// key until the user clicked into it. take() notes where the keys were before the plug-in's
// window takes them; giveBack() returns them there. Where the keys were never the host's (the
// plug-in's window was already focused, or it is a window of its own) both do nothing.
class HostKeyboardFocus
{
public:
    // Call before a component of `window` grabs the keyboard focus.
    void take (juce::Component& window);
    // Call after that component has given the focus away.
    void giveBack (juce::Component& window);

private:
    unsigned long hostFocus = 0;
};
