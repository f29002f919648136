#pragma once

// Real input and real pixels for tests in a window on the X server of $DISPLAY (xvfb-run):
// pointer and keys through xdotool, which the server delivers as it would a user's, and the
// window's pixels read back from the server, as they are on screen.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace juce
{
// The framework's message pump for one queued message (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace RealInput
{
// Runs the message loop for about ms milliseconds: X events, repaints and async callbacks.
inline void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

inline bool available()
{
    return std::getenv ("DISPLAY") != nullptr && std::system ("command -v xdotool > /dev/null 2>&1") == 0;
}

// A fixture for tests in a real window: they skip without a display or xdotool.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "needs an X display and xdotool";
    }
};

// One xdotool command line; the events are handled by the next pumpFor.
inline bool xdotool (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments + " > /dev/null 2>&1").toRawUTF8()) == 0;
}

inline juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)
{
    return c.localPointToGlobal (local);
}

inline void moveTo (juce::Point<int> screen)
{
    // Not --sync: it would wait for a motion that never comes when the pointer is already there.
    xdotool ("mousemove " + juce::String (screen.x) + " " + juce::String (screen.y));
    pumpFor (80);
}

// A left click at a point of the screen, as a user's.
inline void clickAt (juce::Point<int> screen)
{
    moveTo (screen);
    xdotool ("click 1");
    pumpFor (150);
}

inline void clickOn (juce::Component& c)
{
    clickAt (onScreen (c, c.getLocalBounds().getCentre()));
}

// A key by its X name ("space", "Tab", "shift+Tab", "Return", "Escape").
inline void key (const char* name)
{
    xdotool (juce::String ("key ") + name);
    pumpFor (150);
}

inline void type (const juce::String& text)
{
    xdotool ("type --delay 20 '" + text + "'");
    pumpFor (150);
}

// The pixels of a screen rectangle as the server shows them.
inline juce::Image grab (juce::Rectangle<int> screen)
{
    juce::Image result (juce::Image::RGB, juce::jmax (1, screen.getWidth()), juce::jmax (1, screen.getHeight()), true);

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), screen.getX(), screen.getY(),
                                 (unsigned) screen.getWidth(), (unsigned) screen.getHeight(), AllPlanes, ZPixmap))
    {
        const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < screen.getHeight(); ++y)
            for (int x = 0; x < screen.getWidth(); ++x)
                out.setPixelColour (x, y, juce::Colour ((juce::uint32) (XGetPixel (image, x, y) | 0xff000000u)));
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return result;
}

inline juce::Image grab (juce::Component& c, juce::Rectangle<int> local)
{
    return grab (local + c.localPointToGlobal (juce::Point<int>()));
}

inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + 1;

    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++different;
    return different;
}

// Visible windows on the desktop other than the given one (menus, alerts, tooltips).
inline int countOtherWindows (const juce::Component* except)
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            if (c != except && c->isVisible())
                ++n;
    return n;
}
} // namespace RealInput

// Xlib's macros would clash with names in the test framework and the tests.
#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Always
#undef Success
