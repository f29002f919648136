// Keys around the built bundle's editor in a host's window, driven by real input (xdotool): the
// plug-in's view is its own X window embedded in the host's, as a DAW shows it, and the host's
// window records every key that reaches it. Needs a display and xdotool: CTest runs these under
// xvfb-run (HostEditorOnDisplay) and they skip without them.
#include "tests/host/HostParameterTable.h"
#include "tests/host/HostedPlugin.h"
#include "tests/support/RealInput.h"
#include "tests/support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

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

// The host's top-level window at the screen's top left corner: the plug-in's editor is its only
// child, and the window itself holds the host's keyboard focus and records every key it gets.
struct RecordingHostWindow : juce::Component
{
    explicit RecordingHostWindow (juce::AudioPluginInstance& instance)
        : editor (instance.createEditorIfNeeded())
    {
        setWantsKeyboardFocus (true);
        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight());
        }
        addToDesktop (0);
        setVisible (true);
        toFront (true);
        grabKeyboardFocus();
        pumpFor (500);
    }

    ~RecordingHostWindow() override
    {
        // As a DAW closes an editor: the plug-in's view is detached before the host window goes.
        removeAllChildren();
        editor.reset();
        pumpFor (50);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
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
            key (name);
            if (received.size() == before + 1 && received.getLast() == expected)
                ++reached;
        }
        return reached;
    }

    juce::Point<int> onScreen (juce::Point<int> inEditor) const { return editor->localPointToGlobal (inEditor); }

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

// As a host that hands the keyboard to its plug-in's window.
void giveKeysTo (::Window window)
{
    auto* display = XOpenDisplay (nullptr);
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XCloseDisplay (display);
    pumpFor (150);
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
