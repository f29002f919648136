#include "editor/HostKeyboardFocus.h"

#if JUCE_LINUX || JUCE_BSD
 // The framework's window-system headers, with the X headers they need (as its own module
 // includes them).
 #include <X11/Xlib.h>
 #include <X11/Xatom.h>
 #include <X11/Xresource.h>
 #include <X11/Xutil.h>
 #include <X11/Xmd.h>
 #include <X11/keysym.h>
 #include <X11/XKBlib.h>
 #if JUCE_USE_XRANDR
  #include <X11/extensions/Xrandr.h>
 #endif
 #if JUCE_USE_XINERAMA
  #include <X11/extensions/Xinerama.h>
 #endif
 #if JUCE_USE_XSHM
  #include <X11/extensions/XShm.h>
 #endif
 #if JUCE_USE_XRENDER
  #include <X11/extensions/Xrender.h>
  #include <X11/extensions/Xcomposite.h>
 #endif
 #if JUCE_USE_XCURSOR
  #include <X11/Xcursor/Xcursor.h>
 #endif
 #undef KeyPress
 #undef SIZEOF
 #include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
 #include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>

namespace
{
// The window that holds the keys now, 0 for none.
::Window focusedWindow (::Display* display)
{
    ::Window focused = 0;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (display, &focused, &revert);
    return focused == PointerRoot ? 0 : focused;
}

::Window windowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
}
} // namespace

void HostKeyboardFocus::take (juce::Component& window)
{
    hostFocus = 0;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto own = windowOf (window);

    if (system == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focused = focusedWindow (system->getDisplay());

    if (focused != 0 && focused != own)
        hostFocus = (unsigned long) focused;
}

void HostKeyboardFocus::giveBack (juce::Component& window)
{
    const auto host = (::Window) hostFocus;
    hostFocus = 0;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto own = windowOf (window);

    if (host == 0 || system == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* display = system->getDisplay();
    auto* x = juce::X11Symbols::getInstance();

    // Only while the keys are still the plug-in's, and only to a window still on screen.
    XWindowAttributes attributes;
    if (focusedWindow (display) == own && x->xGetWindowAttributes (display, host, &attributes)
        && attributes.map_state == IsViewable)
        x->xSetInputFocus (display, host, RevertToParent, CurrentTime);
}
#else
void HostKeyboardFocus::take (juce::Component&) {}
void HostKeyboardFocus::giveBack (juce::Component&) {}
#endif
