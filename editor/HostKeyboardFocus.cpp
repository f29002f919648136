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

 #include <algorithm>
 #include <vector>

namespace juce
{
// The patched window code: an embedded window listens for keys only while it holds them.
void updateEmbeddedKeyListening (::Window);
} // namespace juce

namespace
{
// Every holder of the process, the one that held the keys last at the back.
std::vector<HostKeyboardFocus*>& holders()
{
    static std::vector<HostKeyboardFocus*> all;
    return all;
}

juce::XWindowSystem* windowSystem()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && system->getDisplay() != nullptr ? system : nullptr;
}

// The window that holds the keys now: a window, PointerRoot or None.
::Window focusedWindow (::Display* display)
{
    ::Window focused = None;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (display, &focused, &revert);
    return focused;
}

::Window windowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
}

// Whether `inner` is `outer` or lies inside it.
bool isInside (juce::XWindowSystem& system, ::Window outer, ::Window inner)
{
    return outer > PointerRoot && inner > PointerRoot && system.isParentWindowOf (outer, inner);
}

// A menu (or another temporary window) of this process holds the keys.
bool isTemporaryWindowOfThisProcess (juce::XWindowSystem& system, ::Window window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);

        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0
            && isInside (system, (::Window) peer->getNativeHandle(), window))
            return true;
    }

    return false;
}

::Window topLevelOf (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();

    while (window > PointerRoot)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int numChildren = 0;

        if (x->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return 0;

        if (children != nullptr)
            x->xFree (children);

        if (parent == root)
            return window;

        window = parent;
    }

    return 0;
}

bool isViewable (::Display* display, ::Window window)
{
    XWindowAttributes attributes;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes)
           && attributes.map_state == IsViewable;
}

void setFocus (::Display* display, ::Window window)
{
    juce::X11Symbols::getInstance()->xSetInputFocus (display, window, RevertToParent, CurrentTime);
}

// Asks the application owning a top-level window to take the keys, as a window manager does:
// WM_TAKE_FOCUS, answered by focusing wherever that application keeps them (its focus child, or
// its window). A window that does not take part gets the focus set on it.
void handKeysToApplication (juce::XWindowSystem& system, ::Window topLevel)
{
    auto* display = system.getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    const auto& atoms = system.getAtoms();
    const auto takeFocus = atoms.protocolList[juce::XWindowSystemUtilities::Atoms::TAKE_FOCUS];

    bool takesPart = false;
    if (atoms.protocols != None && takeFocus != None)
    {
        juce::XWindowSystemUtilities::GetXProperty protocols (display, topLevel, atoms.protocols, 0, 64, false, XA_ATOM);

        if (protocols.success && protocols.actualFormat == 32)
            for (unsigned long i = 0; i < protocols.numItems && ! takesPart; ++i)
                takesPart = ((const unsigned long*) protocols.data)[i] == (unsigned long) takeFocus;
    }

    if (! takesPart)
    {
        setFocus (display, topLevel);
        return;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = topLevel;
    event.xclient.message_type = atoms.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) takeFocus;
    event.xclient.data.l[1] = CurrentTime;
    x->xSendEvent (display, topLevel, False, NoEventMask, &event);
    x->xFlush (display);
}
} // namespace

HostKeyboardFocus::~HostKeyboardFocus()
{
    auto& all = holders();
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
}

void HostKeyboardFocus::hold (juce::Component& component)
{
    auto* system = windowSystem();
    const auto own = windowOf (component);

    if (system == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* display = system->getDisplay();
    const auto focused = focusedWindow (display);
    auto& all = holders();

    if (! held)
    {
        // Keys that another holder took are the host's that it noted; keys already in this
        // window stay here afterwards.
        const auto other = std::find_if (all.begin(), all.end(), [&] (HostKeyboardFocus* h) {
            return isInside (*system, (::Window) h->ownWindow, focused);
        });

        if (other != all.end())
        {
            hostFocus = (*other)->hostFocus;
            hasHost = (*other)->hasHost;
        }
        else
        {
            hostFocus = (unsigned long) focused;
            hasHost = focused != None && ! isInside (*system, own, focused);
        }

        held = true;
        ownWindow = (unsigned long) own;
    }

    all.erase (std::remove (all.begin(), all.end(), this), all.end());
    all.push_back (this);

    if (! isInside (*system, own, focused))
        setFocus (display, own);

    juce::updateEmbeddedKeyListening (own);
}

void HostKeyboardFocus::release (juce::Component& component)
{
    if (! held)
        return;

    held = false;
    auto& all = holders();
    all.erase (std::remove (all.begin(), all.end(), this), all.end());

    auto* system = windowSystem();
    const auto own = (::Window) ownWindow;

    if (system == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* display = system->getDisplay();
    const auto focused = focusedWindow (display);

    // A menu that has just closed leaves the focus on the screen's root window (its parent); a
    // window manager that focuses the host's top-level window on a click in the editor may do so
    // late, while the keys still came here. Anywhere else, a click outside gave them away.
    const auto root = juce::X11Symbols::getInstance()->xDefaultRootWindow (display);

    if (! isInside (*system, own, focused) && ! isTemporaryWindowOfThisProcess (*system, focused)
        && ! isInside (*system, focused, own) && focused != root && focused != None)
        return;

    if (! all.empty())
    {
        // The holder before this one takes them again (in this window or another instance's).
        const auto next = (::Window) all.back()->ownWindow;

        if (! isInside (*system, next, focused))
            setFocus (display, next);

        juce::updateEmbeddedKeyListening (next);
        juce::updateEmbeddedKeyListening (own);
        return;
    }

    if (! hasHost)
        return;

    const auto host = (::Window) hostFocus;

    if (host == PointerRoot)
        setFocus (display, PointerRoot);
    else if (isViewable (display, host) && ! isInside (*system, host, own))
        setFocus (display, host);
    else if (const auto topLevel = topLevelOf (display, own))
        handKeysToApplication (*system, topLevel);

    juce::updateEmbeddedKeyListening (own);

    // Nothing in the window keeps the framework's focus, which would take the window system's
    // focus back the next time the framework brings a window to the front (a menu closing).
    if (auto* focusedComponent = juce::Component::getCurrentlyFocusedComponent())
        if (auto* top = component.getTopLevelComponent(); top == focusedComponent || top->isParentOf (focusedComponent))
            focusedComponent->giveAwayKeyboardFocus();
}
#else
HostKeyboardFocus::~HostKeyboardFocus() = default;
void HostKeyboardFocus::hold (juce::Component&) { held = true; }
void HostKeyboardFocus::release (juce::Component&) { held = false; }
#endif
