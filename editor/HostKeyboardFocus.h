#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keyboard focus of the window system around a plug-in window that sits inside a host's
// window. Clicks there leave the keys with the host, and the plug-in's window listens for keys only
// while it holds them, so every key pressed over the editor goes on to the host's window. What
// needs the keys for a while (the name field, the replace question, an open menu) holds them:
// hold() takes them into the plug-in's window, noting where they were, and takes them back when
// called again after something else took them (a press in the editor, which a click-to-focus
// window manager answers by focusing the host's window). release() hands them on to the holder
// that held them before, if one is still holding (another instance's name field, or this one's
// under a menu), or else back to the host's window they came from. That is never the plug-in's own
// window or one around it (a host that had its top-level window focused is asked to take them, as
// a window manager asks it), nor a plug-in window whose holder has let them go. Where the plug-in's
// window had the keys before, they stay there. Every holder of the process (all instances) is
// known to the others; all of it runs on the message thread.
class HostKeyboardFocus
{
public:
    HostKeyboardFocus() = default;
    ~HostKeyboardFocus();

    // Takes the keys for the window of `component` (see above).
    void hold (juce::Component& component);
    // Gives them on, if they are still in the plug-in's window (a click outside the editor may
    // have given them elsewhere, which stands).
    void release (juce::Component& component);

    bool isHeld() const noexcept { return held; }

private:
    bool held = false;
    unsigned long ownWindow = 0;
    // Where the keys go when the last holder lets them go; `hasHost` false: they stay.
    unsigned long hostFocus = 0;
    bool hasHost = false;

    JUCE_DECLARE_NON_COPYABLE (HostKeyboardFocus)
};
