// Keys around the built bundle's editor in a host's window, driven by real input (xdotool): the
// plug-in's view is its own X window embedded in the host's, as a DAW shows it, and the host's
// window records every key that reaches it. Needs a display and xdotool: CTest runs these under
// xvfb-run (HostEditorOnDisplay) and they skip without them.
#include "tests/host/HostParameterTable.h"
#include "tests/host/HostedPlugin.h"
#include "tests/support/RealInput.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RealInput;

// Xlib's event-type macro would hide the framework's key class.
#undef KeyPress

namespace
{
// Points of the editor at 100 % (design coordinates), as the editor lays itself out.
namespace At
{
const juce::Point<int> panel { 1500, 620 };     // the OUTPUT section's panel, beside its knobs
const juce::Point<int> knob { 389, 478 };       // LF GAIN
const juce::Point<int> eqSwitch { 498, 409 };   // EQ on/off
const juce::Point<int> vu { 979, 524 };
const juce::Point<int> eqCurve { 442, 236 };
const juce::Point<int> channelUpButton { 1277, 34 };
const juce::Point<int> saveAsButton { 1139, 34 };
const juce::Point<int> optionsButton { 1497, 34 };
// In the options menu opened from there, on the 1920 x 1080 screen the display tests run on.
const juce::Point<int> uiScaleItem { 1547, 127 };
const juce::Point<int> scale200Item { 1743, 215 };
const juce::Point<int> presetButton { 970, 34 };
// The replace question's text, where PRESET was.
const juce::Point<int> questionText { 900, 34 };
} // namespace At


// Editor controls in Tab order from the editor itself: the EQ switch first, the TRIM knob seventh.
constexpr int tabsToEqSwitch = 1;
constexpr int tabsToTrimKnob = 7;

// The user preset folder under a fresh root for the instance's lifetime (through XDG_CONFIG_HOME,
// which the plug-in reads when its editor opens).
struct PresetRoot
{
    PresetRoot() { ::setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1); }
    ~PresetRoot()
    {
        ::unsetenv ("XDG_CONFIG_HOME");
        root.deleteRecursively();
    }

    juce::File file (const juce::String& name) const
    {
        return root.getChildFile ("Tolva Audio/Meridan Channel/Presets").getChildFile (name + ".mdanpreset");
    }

    const juce::File root { makeUniqueTempFolder ("meridan-host-keys") };
};

} // namespace

namespace juce
{
// The framework's small focus child of a window that holds an embedded one (its XEmbed key proxy).
unsigned long juce_getCurrentFocusWindow (ComponentPeer*);
} // namespace juce

namespace
{
// Where the keyboard focus is in the window system.
::Window inputFocus()
{
    auto* display = XOpenDisplay (nullptr);
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);
    XCloseDisplay (display);
    return focused;
}

// As a host, or a window manager, hands the keyboard to a window.
void giveKeysTo (::Window window)
{
    auto* display = XOpenDisplay (nullptr);
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XCloseDisplay (display);
    pumpFor (150);
}

// How a host keeps its keyboard focus while its window is active.
enum class Arrangement
{
    // On its top-level window (Qt-style hosts): X hands a key pressed over the editor to the
    // deepest window under the pointer that listens for keys.
    topLevel,
    // On a small focus child of its window (GTK hosts, the framework's own hosting); such a host
    // takes its keys at the focus child only.
    focusChild,
};

const char* nameOf (Arrangement a) { return a == Arrangement::topLevel ? "top-level focus" : "focus child"; }

// The host's top-level window (at the screen's top left corner unless placed elsewhere): the
// plug-in's editor is its only child, and the window records every key the host gets.
struct RecordingHostWindow : juce::Component
{
    explicit RecordingHostWindow (juce::AudioPluginInstance& instance, juce::Point<int> position = {})
        : editor (instance.createEditorIfNeeded())
    {
        setWantsKeyboardFocus (true);
        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight());
        }
        setTopLeftPosition (position);
        addToDesktop (0);
        setVisible (true);
        toFront (true);
        grabKeyboardFocus();
        pumpFor (500);
    }

    ::Window topLevel() { return (::Window) getPeer()->getNativeHandle(); }
    ::Window focusChild() { return (::Window) juce::juce_getCurrentFocusWindow (getPeer()); }

    // Takes the keys as a host of that kind does when its window is activated.
    void activate (Arrangement a)
    {
        arrangement = a;
        giveKeysTo (a == Arrangement::topLevel ? topLevel() : focusChild());
    }

    ~RecordingHostWindow() override
    {
        // As a DAW closes an editor: the plug-in's view is detached before the host window goes.
        removeAllChildren();
        editor.reset();
        pumpFor (50);
    }

    // The host's window follows the editor's size, as a DAW's plug-in window does.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            setSize (child->getWidth(), child->getHeight());
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        // A focus-child host sees no key that arrives at its top-level window.
        if (arrangement == Arrangement::focusChild && inputFocus() != focusChild())
            return true;

        received.add (key);
        return true;
    }

    // How many of `presses` presses of a key (its X name) reached this window as `expected`.
    int reaching (const char* name, const juce::KeyPress& expected, int presses)
    {
        int reached = 0;
        for (int i = 0; i < presses; ++i)
        {
            const int before = received.size();
            xdotool (juce::String ("key ") + name);
            Host::pumpUntil ([&] { return received.size() > before; }, 400);
            if (received.size() == before + 1 && received.getLast() == expected)
                ++reached;
        }
        return reached;
    }

    Arrangement arrangement = Arrangement::focusChild;

    // A point of the editor at 100 %, on the screen at the editor's present scale.
    juce::Point<int> onScreen (juce::Point<int> inEditor) const
    {
        return editor->localPointToGlobal ((inEditor.toDouble() * (editor->getWidth() / 1524.0)).roundToInt());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Array<juce::KeyPress> received;
};

// A left click as a user's: quick (press and release together) or held for 120 ms.
void click (juce::Point<int> screen, bool held)
{
    moveTo (screen);
    if (held)
    {
        xdotool ("mousedown 1");
        pumpFor (120);
        xdotool ("mouseup 1");
    }
    else
    {
        xdotool ("click 1");
    }
    pumpFor (150);
}

// The deepest window on screen at a point: there the plug-in's own window, inside the host's.
::Window windowAt (juce::Point<int> screen)
{
    auto* display = XOpenDisplay (nullptr);
    ::Window root = DefaultRootWindow (display), current = root, child = 0;
    int x = 0, y = 0;
    while (XTranslateCoordinates (display, root, current, screen.x, screen.y, &x, &y, &child) && child != 0)
        current = child;
    XCloseDisplay (display);
    return current;
}

float value (juce::AudioPluginInstance& instance, const char* id)
{
    return Host::parameter (instance, id).getValue();
}

const juce::KeyPress space (juce::KeyPress::spaceKey);
const juce::KeyPress ctrlS ('S', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress altM ('M', juce::ModifierKeys::altModifier, 0);

// One instance in the host, its editor open in the recording window; the user preset folder
// under a fresh root.
class HostEditorKeys : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;

        instance = Host::createInstance();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        host = std::make_unique<RecordingHostWindow> (*instance);
        ASSERT_NE (host->editor, nullptr);
    }

    void TearDown() override
    {
        host.reset();
        instance.reset();
    }

    PresetRoot presets;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<RecordingHostWindow> host;
};
} // namespace

// A DAW user touches a knob (or anything else in the editor) and presses Space for the transport,
// or one of the host's shortcuts: the keys are the host's, whatever was clicked and however.
TEST_F (HostEditorKeys, AfterAnyClickInTheEditorTheHostGetsItsKeys)
{
    ASSERT_EQ (host->reaching ("space", space, 1), 1) << "the host has no keys even before a click";

    struct Click { const char* what; juce::Point<int> where; };
    const Click clicks[] = {
        { "panel", At::panel }, { "knob", At::knob }, { "switch", At::eqSwitch }, { "VU", At::vu },
        { "EQ curve", At::eqCurve }, { "toolbar button (channel >)", At::channelUpButton },
    };

    for (const bool held : { false, true })
    {
        for (const auto& c : clicks)
        {
            const auto eqOn = value (*instance, "eqOn");
            const auto channel = value (*instance, "tmtChannel");
            click (host->onScreen (c.where), held);
            const auto how = juce::String (held ? "held " : "quick ") + "click on the " + c.what;

            EXPECT_EQ (host->reaching ("space", space, 3), 3) << "Space after a " << how;
            EXPECT_EQ (host->reaching ("ctrl+s", ctrlS, 1), 1) << "Ctrl+S after a " << how;
            EXPECT_EQ (host->reaching ("alt+m", altM, 1), 1) << "Alt+M after a " << how;

            // The click itself reached the plug-in.
            if (c.where == At::eqSwitch)
                EXPECT_NE (value (*instance, "eqOn"), eqOn) << how;
            if (c.where == At::channelUpButton)
                EXPECT_NE (value (*instance, "tmtChannel"), channel) << how;
        }
    }
}

// Once the host hands the keys to the plug-in's window, Tab and Shift+Tab move between the
// editor's controls, a switch takes Space and a knob its arrows; none of that reaches the host.
TEST_F (HostEditorKeys, TabMovesBetweenTheControlsOnceTheEditorHasTheKeys)
{
    giveKeysTo (windowAt (host->onScreen (At::panel)));
    const int hostKeys = host->received.size();

    for (int i = 0; i < tabsToEqSwitch; ++i)
        key ("Tab");
    const auto eqOn = value (*instance, "eqOn");
    key ("space");
    EXPECT_NE (value (*instance, "eqOn"), eqOn) << "Space did not reach the EQ switch after Tab";

    for (int i = tabsToEqSwitch; i < tabsToTrimKnob; ++i)
        key ("Tab");
    const auto trim = value (*instance, "inputGain");
    key ("Up");
    EXPECT_NEAR (value (*instance, "inputGain"), HostTable::normalise ("inputGain", 0.1f), 1.0e-4f)
        << "Up did not reach the TRIM knob after Tab (it was at " << trim << ")";

    // Shift+Tab leaves the knob, Tab comes back to it.
    key ("shift+Tab");
    key ("Down");
    EXPECT_NEAR (value (*instance, "inputGain"), HostTable::normalise ("inputGain", 0.1f), 1.0e-4f) << "Shift+Tab did not leave the knob";
    key ("Tab");
    key ("Down");
    EXPECT_NEAR (value (*instance, "inputGain"), trim, 1.0e-4f) << "Tab did not come back to the knob";

    EXPECT_EQ (host->received.size(), hostKeys) << "the editor's own keys reached the host as well";
}

// SAVE AS opens the name field, which takes every key typed, also after a quick click; when it
// closes (Return or Escape) the keys go back to the host.
TEST_F (HostEditorKeys, TheNameFieldTakesTheTypedNameAndGivesTheKeysBack)
{
    struct Case { const char* name; bool held; const char* closeKey; bool saved; };
    const Case cases[] = {
        { "Quick", false, "Return", true },
        { "Held", true, "Return", true },
        { "Dropped", false, "Escape", false },
    };

    for (const auto& c : cases)
    {
        const int hostKeys = host->received.size();
        click (host->onScreen (At::saveAsButton), c.held);
        key ("ctrl+a");
        type (c.name);
        key (c.closeKey);

        EXPECT_EQ (presets.file (c.name).existsAsFile(), c.saved) << c.name;
        EXPECT_EQ (host->received.size(), hostKeys) << c.name << ": " << host->received.size() - hostKeys << " typed keys reached the host";
        EXPECT_EQ (host->reaching ("space", space, 3), 3) << "Space after the name field closed with " << c.closeKey;
    }
}

// The options menu opens on a click and stays open while the pointer goes into a submenu (the
// plug-in never holds the keys, yet a menu inside the host's window counts as in the foreground);
// a pick from it takes effect, and the host still has its keys afterwards.
TEST_F (HostEditorKeys, AMenuStaysOpenItsPickTakesEffectAndTheHostKeepsItsKeys)
{
    click (host->onScreen (At::optionsButton), false);
    pumpFor (300);
    moveTo (host->onScreen (At::uiScaleItem));
    pumpFor (500);
    click (host->onScreen (At::scale200Item), false);
    pumpFor (800);

    EXPECT_EQ (host->editor->getWidth(), 2 * 1524) << "the pick of 200 % from the UI scale submenu did not arrive";
    EXPECT_EQ (host->reaching ("space", space, 3), 3) << "Space after a pick from the options menu";
}

namespace
{
// A knob dragged upwards by 40 pixels, as a user turns it.
void drag (juce::Point<int> from)
{
    moveTo (from);
    xdotool ("mousedown 1");
    pumpFor (60);
    moveTo (from.translated (0, -20));
    moveTo (from.translated (0, -40));
    xdotool ("mouseup 1");
    pumpFor (100);
}

// The keys a user presses for the host with the pointer left over the editor, and how many of
// each reached it.
struct HostKeyCounts
{
    int spaces = 0, ctrlS = 0, altM = 0;
};

constexpr int spacesPressed = 3;

HostKeyCounts pressHostKeys (RecordingHostWindow& host, juce::Point<int> pointer)
{
    moveTo (pointer);
    HostKeyCounts counts;
    counts.spaces = host.reaching ("space", space, spacesPressed);
    counts.ctrlS = host.reaching ("ctrl+s", ctrlS, 1);
    counts.altM = host.reaching ("alt+m", altM, 1);
    return counts;
}

// Types a preset name into the name field opened by SAVE AS, and closes it with a key.
void nameAndClose (RecordingHostWindow& host, const juce::String& name, const char* closeKey)
{
    click (host.onScreen (At::saveAsButton), false);
    key ("ctrl+a");
    type (name);
    key (closeKey);
}

// Top-level windows on the screen that a menu would be (mapped, not managed by a window manager).
int menusOnScreen()
{
    auto* display = XOpenDisplay (nullptr);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int menus = 0;
    XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) && attributes.override_redirect
            && attributes.map_state == IsViewable && attributes.width > 40)
            ++menus;
    }
    if (children != nullptr)
        XFree (children);
    XCloseDisplay (display);
    return menus;
}
} // namespace

// The table of what a user does in the editor, in both kinds of host: afterwards the host's keys
// (Space, Ctrl+S, Alt+M) pressed with the pointer over the editor reach the host, each once; what
// was typed into the name field never does.
TEST_F (HostEditorKeys, AfterEverythingInTheEditorTheHostGetsItsKeysInBothArrangements)
{
    presets.file ("Taken").getParentDirectory().createDirectory();
    struct Action
    {
        const char* what;
        std::function<void (RecordingHostWindow&, const juce::String& suffix)> perform;
        // A name that the action saves (with the arrangement's suffix).
        const char* saves = nullptr;
    };

    const Action actions[] = {
        { "no click", [] (RecordingHostWindow&, const juce::String&) {} },
        { "panel click", [] (RecordingHostWindow& h, const juce::String&) { click (h.onScreen (At::panel), false); } },
        { "knob drag", [] (RecordingHostWindow& h, const juce::String&) { drag (h.onScreen (At::knob)); } },
        { "SAVE AS closed by Return",
          [] (RecordingHostWindow& h, const juce::String& suffix) { nameAndClose (h, "Kept" + suffix, "Return"); },
          "Kept" },
        { "SAVE AS closed by Escape",
          [] (RecordingHostWindow& h, const juce::String&) { nameAndClose (h, "Dropped", "Escape"); } },
        { "SAVE AS as a window manager focuses the host's top level on the click",
          [] (RecordingHostWindow& h, const juce::String& suffix) {
              giveKeysTo (h.topLevel());
              nameAndClose (h, "Raised" + suffix, "Return");
          },
          "Raised" },
        { "replace question answered",
          [] (RecordingHostWindow& h, const juce::String& suffix) {
              nameAndClose (h, "Kept" + suffix, "Return");
              key ("Return");
          } },
        { "menu pick (UI scale 200 %)",
          [] (RecordingHostWindow& h, const juce::String&) {
              click (h.onScreen (At::optionsButton), false);
              pumpFor (200);
              moveTo (h.onScreen (At::uiScaleItem));
              pumpFor (400);
              click (h.onScreen (At::scale200Item), false);
              pumpFor (500);
          } },
    };

    HostKeyCounts total;
    int rows = 0;

    for (const auto arrangement : { Arrangement::topLevel, Arrangement::focusChild })
    {
        SCOPED_TRACE (nameOf (arrangement));
        TearDown();
        instance = Host::createInstance();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        host = std::make_unique<RecordingHostWindow> (*instance);
        ASSERT_NE (host->editor, nullptr);

        for (const auto& action : actions)
        {
            host->activate (arrangement);
            const int hostKeys = host->received.size();
            const juce::String suffix (arrangement == Arrangement::topLevel ? " T" : " F");
            const auto fileKeys = host->received.size();
            action.perform (*host, suffix);
            EXPECT_EQ (host->received.size(), fileKeys) << action.what << ": keys meant for the editor reached the host";
            if (action.saves != nullptr)
                EXPECT_TRUE (presets.file (action.saves + suffix).existsAsFile()) << action.what << ": the name was not saved";

            const auto counts = pressHostKeys (*host, host->onScreen (At::panel));
            EXPECT_EQ (counts.spaces, spacesPressed) << "Space after " << action.what;
            EXPECT_EQ (counts.ctrlS, 1) << "Ctrl+S after " << action.what;
            EXPECT_EQ (counts.altM, 1) << "Alt+M after " << action.what;
            pumpFor (50);
            EXPECT_EQ (host->received.size(), hostKeys + spacesPressed + 2) << action.what << ": a key arrived twice";

            total.spaces += counts.spaces;
            total.ctrlS += counts.ctrlS;
            total.altM += counts.altM;
            ++rows;
        }

        EXPECT_EQ (host->editor->getWidth(), 2 * 1524) << "the menu pick did not arrive";
        EXPECT_FALSE (presets.file ("Dropped").existsAsFile());
    }

    std::cout << "[ measured ] over " << rows << " rows: Space reached the host " << total.spaces << " of "
              << rows * spacesPressed << ", Ctrl+S " << total.ctrlS << " of " << rows << ", Alt+M "
              << total.altM << " of " << rows << std::endl;
}

namespace
{
// Another application's window at the screen's bottom right, on a connection of its own.
struct OtherApplication
{
    OtherApplication()
    {
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 1700, 900, 200, 150, 0, 0, 0);
        XSelectInput (display, window, KeyPressMask | FocusChangeMask);
        XMapWindow (display, window);
        XSync (display, 0);
        pumpFor (100);
    }

    ~OtherApplication()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    void takeKeys()
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, 0);
        pumpFor (100);
    }

    ::Display* display = XOpenDisplay (nullptr);
    ::Window window = 0;
};

// A window manager on the test's display for the lifetime of the object: openbox, which focuses
// a window on every click in it (click to focus, its default).
struct ClickToFocusWindowManager
{
    static bool installed() { return std::system ("command -v openbox > /dev/null 2>&1") == 0; }

    ClickToFocusWindowManager()
    {
        pid = ::fork();
        if (pid == 0)
        {
            // Its notes about the menus of a desktop session are of no interest here.
            if (const int quiet = ::open ("/dev/null", O_WRONLY); quiet >= 0)
                ::dup2 (quiet, STDERR_FILENO);
            ::execlp ("openbox", "openbox", "--sm-disable", (char*) nullptr);
            ::_exit (127);
        }
        running = Host::pumpUntil ([] { return managed(); }, 5000);
    }

    ~ClickToFocusWindowManager()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
        pumpFor (100);
    }

    // A window manager has announced itself on the screen.
    static bool managed()
    {
        auto* display = XOpenDisplay (nullptr);
        const auto owner = XGetSelectionOwner (display, XInternAtom (display, "WM_S0", 0));
        XCloseDisplay (display);
        return owner != 0;
    }

    pid_t pid = -1;
    bool running = false;
};

// A point of the editor that is none of its controls: the maker text in its header.
const juce::Point<int> header { 100, 34 };
} // namespace

// Under a click-to-focus window manager every click in the editor also focuses the host's window.
// The name field keeps the keys through a click on the panel in the middle of a name, and the
// question through a click on the panel or on its own text; the click on SAVE AS that brings the
// host's window to the front opens a field that takes the whole name.
TEST_F (HostEditorKeys, UnderAClickToFocusWindowManagerTheNameLineKeepsTheKeys)
{
    if (! ClickToFocusWindowManager::installed())
        GTEST_SKIP() << "openbox is not installed (tools/deps.sh installs it)";

    TearDown();
    ClickToFocusWindowManager windowManager;
    ASSERT_TRUE (windowManager.running) << "openbox did not start";
    OtherApplication other;
    instance = Host::createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    host = std::make_unique<RecordingHostWindow> (*instance);
    ASSERT_NE (host->editor, nullptr);
    pumpFor (300);

    for (int i = 1; i <= 3; ++i)
    {
        const juce::String name ("Half Way " + juce::String (i));
        // Another application has the keys: the click on SAVE AS also activates the host.
        other.takeKeys();
        const int hostKeys = host->received.size();
        click (host->onScreen (At::saveAsButton), false);
        key ("ctrl+a");
        type ("Half");
        click (host->onScreen (At::panel), false);
        type (" Way " + juce::String (i));
        key ("Return");

        EXPECT_TRUE (presets.file (name).existsAsFile()) << name << " was not saved";
        EXPECT_EQ (host->received.size(), hostKeys) << name << ": typed keys reached the host";
        EXPECT_EQ (pressHostKeys (*host, host->onScreen (At::panel)).spaces, spacesPressed) << "Space after " << name;
    }

    // The question: answered by Escape after a click on the panel (back to the field, whose Escape
    // closes it), and by Return after a click on its own text.
    struct Answer { const char* click; juce::Point<int> where; const char* key; bool replaced; };
    const Answer answers[] = {
        { "panel", At::panel, "Escape", false },
        { "question text", At::questionText, "Return", true },
    };

    for (const auto& a : answers)
    {
        const auto file = presets.file ("Half Way 1");
        ASSERT_TRUE (file.replaceWithText ("mine"));
        const int hostKeys = host->received.size();
        click (host->onScreen (At::saveAsButton), false);
        key ("ctrl+a");
        type ("Half Way 1");
        key ("Return");
        click (host->onScreen (a.where), false);
        key (a.key);
        if (! a.replaced)
            key ("Escape");

        EXPECT_EQ (file.loadFileAsString() != "mine", a.replaced) << a.key << " after a click on the " << a.click;
        EXPECT_EQ (host->received.size(), hostKeys) << a.key << " after a click on the " << a.click << " reached the host";
        EXPECT_EQ (pressHostKeys (*host, host->onScreen (At::panel)).spaces, spacesPressed)
            << "Space after the question answered by " << a.key << " (the keys are with window " << inputFocus()
            << "; the host's top level is " << host->topLevel() << ", its focus child " << host->focusChild()
            << ", the plug-in's window " << windowAt (host->onScreen (At::panel)) << ", the other application's "
            << other.window << ")";
    }
}

// A host once handed the plug-in's window the keys and Tab put the focus on the EQ switch; then
// the host took the keys back. The name field opened afterwards takes the whole name (a space in it
// toggles nothing, a Tab in it leaves the focus there), in both kinds of host.
TEST_F (HostEditorKeys, TheNameFieldTakesTheNameAfterTabFocusedAControl)
{
    for (const auto arrangement : { Arrangement::topLevel, Arrangement::focusChild })
    {
        giveKeysTo (windowAt (host->onScreen (At::panel)));
        for (int i = 0; i < tabsToEqSwitch; ++i)
            key ("Tab");
        host->activate (arrangement);

        // Tab in the middle of the name stays in the field.
        const juce::String name = juce::String ("my mix ") + (arrangement == Arrangement::topLevel ? "T" : "F");
        const auto eqOn = value (*instance, "eqOn");
        const int hostKeys = host->received.size();
        click (host->onScreen (At::saveAsButton), false);
        key ("ctrl+a");
        type ("my");
        key ("Tab");
        type (name.fromFirstOccurrenceOf ("my", false, false));
        key ("Return");

        EXPECT_TRUE (presets.file (name).existsAsFile()) << nameOf (arrangement) << ": the name was not saved";
        EXPECT_EQ (value (*instance, "eqOn"), eqOn) << nameOf (arrangement) << ": the typed space toggled EQ";
        EXPECT_EQ (host->received.size(), hostKeys) << nameOf (arrangement);
        EXPECT_EQ (pressHostKeys (*host, host->onScreen (At::panel)).spaces, spacesPressed) << nameOf (arrangement);
    }
}

// Two instances in one host, each editor in a window of its own (the second over the lower part of
// the first), both name fields open and closed in the four orders: each takes its own name, and
// afterwards Space reaches a host.
TEST_F (HostEditorKeys, TwoInstancesNameFieldsClosedInAnyOrderLeaveTheKeysWithAHost)
{
    auto secondInstance = Host::createInstance();
    ASSERT_NE (secondInstance, nullptr);
    secondInstance->prepareToPlay (48000.0, 512);
    auto second = std::make_unique<RecordingHostWindow> (*secondInstance, juce::Point<int> (0, 400));
    ASSERT_NE (second->editor, nullptr);
    RecordingHostWindow* hosts[] = { host.get(), second.get() };

    struct Order { int firstOpened; bool firstOpenedClosesFirst; };
    const Order orders[] = { { 0, true }, { 0, false }, { 1, true }, { 1, false } };
    int n = 0;

    for (const auto& order : orders)
    {
        ++n;
        host->activate (Arrangement::focusChild);
        const int keysBefore = host->received.size() + second->received.size();
        const int opened[] = { order.firstOpened, 1 - order.firstOpened };
        const auto nameOf = [n] (int which) { return juce::String (which == 0 ? "A" : "B") + juce::String (n); };

        for (const int which : opened)
        {
            click (hosts[which]->onScreen (At::saveAsButton), false);
            key ("ctrl+a");
            type (nameOf (which));
        }

        const int closing[] = { order.firstOpenedClosesFirst ? opened[0] : opened[1],
                                order.firstOpenedClosesFirst ? opened[1] : opened[0] };
        for (const int which : closing)
        {
            // A press in the editor takes the keys back to its field.
            click (hosts[which]->onScreen (header), false);
            key ("Return");
            EXPECT_TRUE (presets.file (nameOf (which)).existsAsFile()) << "order " << n << ": " << nameOf (which);
        }

        EXPECT_EQ (host->received.size() + second->received.size(), keysBefore) << "order " << n << ": typed keys reached a host";

        moveTo (second->onScreen (At::panel));
        int reached = 0;
        for (int i = 0; i < spacesPressed; ++i)
        {
            const int before = host->received.size() + second->received.size();
            xdotool ("key space");
            Host::pumpUntil ([&] { return host->received.size() + second->received.size() > before; }, 400);
            reached += host->received.size() + second->received.size() - before;
        }
        EXPECT_EQ (reached, spacesPressed) << "order " << n << ": Space after both fields closed";
    }

    second.reset();
    secondInstance.reset();
}

// Menus take the keys while they are open, in both kinds of host and while another application
// holds the keyboard: the arrows and Return pick from the options menu, Escape closes the PRESET
// menu, and none of it reaches the host; afterwards Space does, or the other application has the
// keys again.
TEST_F (HostEditorKeys, MenusTakeTheKeysWhileOpenWhoeverHeldThem)
{
    OtherApplication other;
    const int menusBefore = menusOnScreen();

    // Each picks a scale other than the one shown: 125 % (one down from 100 % in the submenu), then
    // 100 %, then 125 % again.
    struct Holder { const char* what; std::function<void()> takeKeys; bool hostAfterwards; int downs; int width; };
    const Holder holders[] = {
        { "top-level focus", [this] { host->activate (Arrangement::topLevel); }, true, 1, 1905 },
        { "focus child", [this] { host->activate (Arrangement::focusChild); }, true, 0, 1524 },
        { "another application", [&other] { other.takeKeys(); }, false, 1, 1905 },
    };

    int scalePicks = 0;
    for (const auto& h : holders)
    {
        h.takeKeys();
        const int hostKeys = host->received.size();

        click (host->onScreen (At::presetButton), false);
        Host::pumpUntil ([&] { return menusOnScreen() > menusBefore; }, 1000);
        EXPECT_EQ (menusOnScreen(), menusBefore + 1) << h.what << ": the PRESET menu did not open";
        key ("Escape");
        EXPECT_EQ (menusOnScreen(), menusBefore) << h.what << ": Escape did not close the PRESET menu";

        // The options menu: down to "UI scale", into it, down to the scale, and pick it.
        const int widthBefore = host->editor->getWidth();
        click (host->onScreen (At::optionsButton), false);
        Host::pumpUntil ([&] { return menusOnScreen() > menusBefore; }, 1000);
        EXPECT_EQ (menusOnScreen(), menusBefore + 1) << h.what << ": the options menu did not open";
        for (const char* k : { "Down", "Down", "Right" })
            key (k);
        for (int i = 0; i < h.downs; ++i)
            key ("Down");
        key ("Return");
        Host::pumpUntil ([&] { return host->editor->getWidth() != widthBefore; }, 1000);
        EXPECT_EQ (menusOnScreen(), menusBefore) << h.what << ": the options menu is still open";
        EXPECT_EQ (host->editor->getWidth(), h.width) << h.what << ": the arrows and Return did not pick the scale";
        scalePicks += host->editor->getWidth() == h.width ? 1 : 0;

        EXPECT_EQ (host->received.size(), hostKeys) << h.what << ": a menu's keys reached the host";
        if (h.hostAfterwards)
            EXPECT_EQ (pressHostKeys (*host, host->onScreen (At::panel)).spaces, spacesPressed) << h.what;
        else
            EXPECT_EQ (inputFocus(), other.window) << "the keys did not go back to the other application";
    }
    EXPECT_EQ (scalePicks, 3);
}

namespace
{
// A plug-in state in memory, as a host keeps it to hand to the plug-in's component.
struct StateStream : Steinberg::IBStream
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 count, Steinberg::int32* done) override
    {
        const auto n = (Steinberg::int32) juce::jlimit ((juce::int64) 0, (juce::int64) data.getSize() - position, (juce::int64) count);
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
        position += n;
        if (done != nullptr)
            *done = n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 count, Steinberg::int32* done) override
    {
        data.setSize ((size_t) juce::jmax ((juce::int64) data.getSize(), position + count));
        std::memcpy (static_cast<char*> (data.getData()) + position, buffer, (size_t) count);
        position += count;
        if (done != nullptr)
            *done = count;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        position = mode == kIBSeekSet ? pos : (mode == kIBSeekCur ? position + pos : (juce::int64) data.getSize() + pos);
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultOk;
    }

    juce::MemoryBlock data;
    juce::int64 position = 0;
};
} // namespace

// A host restores a state on a thread of its own while the user, name typed, presses Return: the
// restored settings are never saved under the typed name.
TEST_F (HostEditorKeys, AStateRestoredOnAHostThreadIsNeverSavedUnderTheTypedName)
{
    auto* component = static_cast<Steinberg::Vst::IComponent*> (instance->getPlatformSpecificData());
    ASSERT_NE (component, nullptr);
    StateStream restored;
    ASSERT_EQ (component->getState (&restored), Steinberg::kResultOk);

    int saved = 0, savedRestored = 0;
    constexpr int attempts = 6;
    for (int i = 0; i < attempts; ++i)
    {
        // The user's own edit, which the restore takes away (a new value each time: the host
        // does not learn of the restore and would send no change for the same value).
        Host::apply (*instance, { { "lfGain", 4.0f + (float) i } });
        pumpFor (100);
        const juce::String name ("Typed " + juce::String (i));
        click (host->onScreen (At::saveAsButton), false);
        key ("ctrl+a");
        type (name);

        std::thread restoring ([&] {
            restored.position = 0;
            component->setState (&restored);
        });
        restoring.join();
        xdotool ("key Return");
        pumpFor (300);

        if (presets.file (name).existsAsFile())
        {
            ++saved;
            // The restored state has LF gain at 0 dB, the user's edits at +4 dB and more.
            if (const auto xml = juce::parseXML (presets.file (name)))
                if (auto* lf = xml->getChildByAttribute ("id", "lfGain"); lf == nullptr || lf->getDoubleAttribute ("value") < 3.0)
                    ++savedRestored;
        }
        if (host->editor != nullptr)
            key ("Escape");
    }

    // Whether the restore closed the field or came while it was closed, the next SAVE AS saves.
    for (const bool fieldOpen : { true, false })
    {
        if (! fieldOpen)
        {
            std::thread restoring ([&] {
                restored.position = 0;
                component->setState (&restored);
            });
            restoring.join();
            pumpFor (100);
        }
        const juce::String name (fieldOpen ? "After a restore under the field" : "After a restore");
        nameAndClose (*host, name, "Return");
        EXPECT_TRUE (presets.file (name).existsAsFile()) << name;
    }

    EXPECT_EQ (savedRestored, 0) << "of " << attempts << " names typed while a host thread restored a state, "
                                 << savedRestored << " were saved with the restored settings";
    std::cout << "[ measured ] " << saved << " of " << attempts << " saved, " << savedRestored
              << " with the restored settings" << std::endl;
}

namespace
{
// The brightest pixel of an area of the editor (at 100 %): a button's caption.
float brightest (RecordingHostWindow& host, juce::Rectangle<int> inEditor)
{
    const auto image = grab (inEditor + host.onScreen ({}));
    float most = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());
    return most;
}
} // namespace

// "<", ">" and RESET are drawn dimmed while the name field is open: their captions are darker than
// when they act (">" sits beside the field then).
TEST_F (HostEditorKeys, TheLoadingButtonsLookInactiveUnderTheNameField)
{
    struct Button { const char* name; juce::Rectangle<int> shown, underTheField; };
    const Button buttons[] = {
        { "<", { 218, 16, 18, 36 }, { 218, 16, 18, 36 } },
        { ">", { 1014, 16, 18, 36 }, { 448, 16, 18, 36 } },
        { "RESET", { 1396, 16, 50, 36 }, { 1396, 16, 50, 36 } },
    };

    float shown[3] {};
    for (size_t i = 0; i < 3; ++i)
        shown[i] = brightest (*host, buttons[i].shown);

    click (host->onScreen (At::saveAsButton), false);
    pumpFor (100);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_LT (brightest (*host, buttons[i].underTheField), shown[i] - 0.15f) << buttons[i].name << " does not look inactive";
    key ("Escape");
}
