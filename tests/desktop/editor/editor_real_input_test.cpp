// The console editor in a real window driven by real input (xdotool through the X server): the
// keyboard focus, the stereo relayout as it reaches the screen, menus and preset problems that
// must not outlive the editor.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/DesktopEditorWindow.h"
#include "tests/support/RealInput.h"
#include "widgets/controls/FineSlider.h"
#include "widgets/controls/ParameterSwitch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace RealInput;

// Xlib's event-type macro would hide the framework's key class.
#undef KeyPress

namespace
{
// The host's side of the window: the component the editor sits in. Keys that neither Tab nor a
// focused control takes come up to it, as they reach a host's own shortcuts; it keeps them.
struct HostFrame : juce::Component
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        received.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> received;
};

// A host's window: a bare container holding the editor as its only child, as the plug-in
// wrappers do, on the desktop at the screen's top left corner.
struct HostWindow : DesktopEditorWindow<HostFrame>
{
    explicit HostWindow (int channels = 2)
        : DesktopEditorWindow (channels)
    {
        open();
    }

    ChannelPage& page() { return editor->getPage(); }

    juce::Button* toolbarButton (const juce::String& text)
    {
        for (auto* child : editor->getToolbar().getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text && b->isVisible())
                    return b;
        return nullptr;
    }

    std::map<juce::String, float> parameters()
    {
        std::map<juce::String, float> values;
        for (auto* param : processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
                values[r->paramID] = r->getValue();
        return values;
    }

    // A point of the page where nothing but the panel is.
    juce::Point<int> pageBackground()
    {
        auto& p = page();
        for (int y = 5; y < p.getHeight(); y += 7)
            for (int x = 5; x < p.getWidth(); x += 7)
                if (p.getComponentAt (x, y) == &p)
                    return onScreen (p, { x, y });
        return {};
    }

    // Presses a key (its X name); true when the host's window received it, and only it.
    bool keyReachesHost (const char* name, int keyCode)
    {
        const int before = window.received.size();
        key (name);
        return window.received.size() == before + 1
               && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) window.received.getLast().getKeyCode())
                      == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) keyCode);
    }

    // The control holding the keyboard focus, or null when none of the editor's children does.
    juce::Component* focusedControl()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && editor->isParentOf (focused) ? focused : nullptr;
    }
};

// Pixels of two pictures of the same size whose colours lie more than `steps` apart in some
// channel (a path's edge on the border of a partial repaint may shade a step differently), and
// the box around them.
struct PixelsApart
{
    int count = 0;
    juce::Rectangle<int> box;
};

PixelsApart pixelsApart (const juce::Image& a, const juce::Image& b, int steps = 1)
{
    PixelsApart apart;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > steps || std::abs (p.getGreen() - q.getGreen()) > steps
                || std::abs (p.getBlue() - q.getBlue()) > steps)
            {
                ++apart.count;
                apart.box = apart.box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : apart.box.getUnion ({ x, y, 1, 1 });
            }
        }
    return apart;
}

const char* nameOf (juce::Component* c)
{
    return c != nullptr ? typeid (*c).name() : "nothing";
}

using EditorRealInput = WindowTest;
} // namespace

TEST_F (EditorRealInput, ClicksLeaveNoControlFocusedAndOnlyTabGivesKeysToASwitch)
{
    HostWindow w;
    auto& eqSwitch = *w.page().eqOnToggle;
    const auto switchArea = eqSwitch.getLocalBounds();

    // Opening the window focuses no control.
    EXPECT_EQ (w.focusedControl(), nullptr) << nameOf (w.focusedControl());

    struct Target { const char* what; juce::Point<int> where; };
    const Target targets[] = {
        { "page background", w.pageBackground() },
        { "knob", onScreen (w.page().lfGainKnob->slider, w.page().lfGainKnob->slider.getLocalBounds().getCentre()) },
        { "toolbar button", onScreen (*w.toolbarButton ("AUTO"), w.toolbarButton ("AUTO")->getLocalBounds().getCentre()) },
    };

    juce::Image unfocused;
    for (const auto& target : targets)
    {
        clickAt (target.where);
        EXPECT_EQ (w.focusedControl(), nullptr) << target.what << " left " << nameOf (w.focusedControl()) << " focused";

        const auto before = w.parameters();
        EXPECT_TRUE (w.keyReachesHost ("space", juce::KeyPress::spaceKey)) << "Space after a click on the " << target.what;
        EXPECT_EQ (w.parameters(), before) << "Space after a click on the " << target.what;
        EXPECT_FALSE (eqSwitch.hasKeyboardFocus (false));
        unfocused = grab (eqSwitch, switchArea);
    }

    // Tab reaches the EQ switch first: it draws its ring and Space toggles it.
    const float eqOn = w.processor.apvts.getRawParameterValue ("eqOn")->load();
    key ("Tab");
    ASSERT_TRUE (eqSwitch.hasKeyboardFocus (false)) << nameOf (w.focusedControl());
    EXPECT_GT (countDifferentPixels (grab (eqSwitch, switchArea), unfocused), 20) << "no focus ring on screen";

    const int hostKeys = w.window.received.size();
    key ("space");
    EXPECT_NE (w.processor.apvts.getRawParameterValue ("eqOn")->load(), eqOn);
    EXPECT_EQ (w.window.received.size(), hostKeys) << "the switch's own key reached the host as well";

    // A click takes the focus back from the switch: Space goes to the host again, and so does a
    // key no control knows.
    clickAt (w.pageBackground());
    EXPECT_EQ (w.focusedControl(), nullptr) << nameOf (w.focusedControl());
    const auto afterClick = w.parameters();
    EXPECT_TRUE (w.keyReachesHost ("space", juce::KeyPress::spaceKey));
    EXPECT_TRUE (w.keyReachesHost ("m", 'm'));
    EXPECT_EQ (w.parameters(), afterClick);
}

TEST_F (EditorRealInput, KnobsReachedByTabShowTheirMarkAndShiftTabGoesBack)
{
    HostWindow w;
    moveTo (w.pageBackground());
    auto& page = w.page();

    // The knobs' pictures with no control focused, the slider and a little around it.
    std::map<juce::Component*, juce::Image> unfocused;
    auto around = [] (FineSlider& slider) { return slider.getLocalBounds().expanded (2); };
    for (auto* knob : { page.inputTrimKnob.get(), page.lfGainKnob.get(), page.compThreshKnob.get(), page.outputTrimKnob.get() })
        unfocused[&knob->slider] = grab (knob->slider, around (knob->slider));
    auto& trim = page.inputTrimKnob->slider;
    const auto trimUnfocused = unfocused[&trim];

    // Tab through the controls; each of the knobs, once it holds the focus, shows its mark.
    std::vector<juce::Component*> visited;
    const int hostKeys = w.window.received.size();
    for (int i = 0; i < 60 && ! unfocused.empty(); ++i)
    {
        key ("Tab");
        auto* focused = w.focusedControl();
        ASSERT_NE (focused, nullptr) << "Tab " << i << " focused no control";
        visited.push_back (focused);

        const auto found = unfocused.find (focused);
        if (found == unfocused.end())
            continue;

        auto& slider = dynamic_cast<FineSlider&> (*focused);
        EXPECT_GT (countDifferentPixels (grab (slider, around (slider)), found->second), slider.getWidth() + slider.getHeight())
            << slider.getTitle() << ": no focus mark on screen";
        unfocused.erase (found);
    }
    EXPECT_TRUE (unfocused.empty()) << unfocused.size() << " knobs never reached by Tab";
    EXPECT_EQ (w.window.received.size(), hostKeys) << "Tab reached the host";

    // Shift+Tab goes back the way Tab came, and the knob left behind loses its mark.
    ASSERT_GE (visited.size(), 3u);
    key ("shift+Tab");
    EXPECT_EQ (w.focusedControl(), visited[visited.size() - 2]) << nameOf (w.focusedControl());
    key ("shift+Tab");
    EXPECT_EQ (w.focusedControl(), visited[visited.size() - 3]) << nameOf (w.focusedControl());
    EXPECT_EQ (w.window.received.size(), hostKeys) << "Shift+Tab reached the host";

    // Tab onto a knob: Up is its own key, Space is not and goes on to the host.
    for (int i = 0; i < 60 && w.focusedControl() != &trim; ++i)
        key ("Tab");
    ASSERT_EQ (w.focusedControl(), &trim);
    EXPECT_GT (countDifferentPixels (grab (trim, around (trim)), trimUnfocused), 0);

    auto& inputGain = *w.processor.apvts.getRawParameterValue ("inputGain");
    const float gain = inputGain.load();
    EXPECT_TRUE (w.keyReachesHost ("space", juce::KeyPress::spaceKey));
    EXPECT_EQ (inputGain.load(), gain);
    key ("Up");
    EXPECT_NEAR (inputGain.load(), gain + 0.1f, 1.0e-4f);
    key ("Down");
    EXPECT_NEAR (inputGain.load(), gain, 1.0e-4f);
    EXPECT_EQ (w.window.received.size(), hostKeys + 1) << "the knob's own keys reached the host as well";

    // A click on the knob: the focus goes back to the editor and the mark with it.

    clickOn (trim);
    EXPECT_EQ (w.focusedControl(), nullptr) << nameOf (w.focusedControl());
    moveTo (w.pageBackground());
    EXPECT_EQ (pixelsApart (grab (trim, around (trim)), trimUnfocused).count, 0) << "the mark stayed after the click";
}

TEST_F (EditorRealInput, AClickInsideTheNameFieldKeepsItsFocus)
{
    HostWindow w;
    auto& toolbar = w.editor->getToolbar();

    clickOn (*w.toolbarButton ("SAVE AS"));
    ASSERT_TRUE (toolbar.isNameEditorOpen());
    type ("De");
    clickOn (toolbar.getNameEditor());
    type ("sk");
    key ("Return");
    pumpFor (300);

    EXPECT_TRUE (w.presetFolder.folder().getChildFile ("Desk.mdanpreset").existsAsFile())
        << "saved: " << w.presetFolder.folder().findChildFiles (juce::File::findFiles, false).size() << " files";
    EXPECT_EQ (toolbar.getCurrentPresetName(), juce::String ("Desk"));
    EXPECT_TRUE (w.window.received.isEmpty()) << w.window.received.size() << " keys went to the host";
}


// The track turns stereo (or back to mono) under an open editor, painted and settled; its own
// timer relays the page out. Everything below the rack (sections, titles, switches, knobs, WIDTH
// and MONO shown or hidden, the VU's height) must then be on screen as a freshly opened editor
// paints it, at each scale and in the compact view. Only what lies on the screen is compared.
TEST_F (EditorRealInput, ABusChangeRepaintsTheRelaidPageAsAFreshEditorPaintsIt)
{
    struct View { int scale; bool compact; };
    const View views[] = { { 100, false }, { 150, false }, { 200, false }, { 100, true }, { 150, true }, { 200, true } };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);

    HostWindow w (1);

    for (const auto& view : views)
    {
        for (const int from : { 1, 2 })
        {
            const int to = 3 - from;
            const auto where = juce::String (view.scale) + " %" + (view.compact ? " compact" : "")
                             + (to == 2 ? ", mono to stereo" : ", stereo to mono");

            w.close();
            w.processor.uiScalePct = view.scale;
            w.processor.compactView = view.compact;
            w.prepare (from);
            w.open();
            pumpFor (300);
            const auto titleBefore = w.page().titles[3];

            w.prepare (to);
            pumpFor (300);
            ASSERT_EQ (w.page().stWidthKnob->isVisible(), to == 2) << where;
            ASSERT_NE (w.page().titles[3], titleBefore) << where << ": the COMP title did not move";

            const auto controls = w.page().controlsArea;
            const auto onScreen = w.page().localAreaToGlobal (controls).getIntersection (screen);
            ASSERT_FALSE (onScreen.isEmpty()) << where;
            const auto shown = grab (onScreen);

            w.close();
            w.open();
            ASSERT_EQ (w.page().controlsArea, controls) << where;
            // The VU face, resampled at 200 % from a partial repaint's clip, may land two steps
            // apart in a pixel or two.
            const auto apart = pixelsApart (shown, grab (onScreen), 2);
            EXPECT_EQ (apart.count, 0) << where << ": stale after the relayout, on screen at "
                                       << (apart.box + onScreen.getPosition()).toString();
        }
    }
}

TEST_F (EditorRealInput, MenusCloseWithTheEditorAndPaintTheirCorners)
{
    HostWindow w;

    // The PRESET menu and one of its submenus.
    clickOn (*w.toolbarButton ("(no preset)"));
    ASSERT_EQ (countOtherWindows (&w.window), 1) << "the PRESET menu did not open";

    juce::Component* menu = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &w.window && c->isVisible())
            menu = c;
    ASSERT_NE (menu, nullptr);

    // Every corner of the menu window shows the menu colour.
    const auto menuPixels = grab (menu->getScreenBounds());
    const juce::Colour menuColour (0xff1d2025);
    for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (menuPixels.getWidth() - 1, 0),
                         juce::Point<int> (0, menuPixels.getHeight() - 1),
                         juce::Point<int> (menuPixels.getWidth() - 1, menuPixels.getHeight() - 1) })
        EXPECT_EQ (menuPixels.getPixelAt (corner.x, corner.y).getARGB(), menuColour.getARGB()) << corner.toString();

    moveTo (menu->getScreenBounds().getTopLeft() + juce::Point<int> (40, 14));
    pumpFor (600);
    EXPECT_EQ (countOtherWindows (&w.window), 2) << "the submenu did not open";

    w.close();
    EXPECT_EQ (countOtherWindows (&w.window), 0) << "a preset menu outlived the editor";

    // The options menu.
    w.open();
    clickOn (w.editor->getToolbar().getOptionsButton());
    ASSERT_EQ (countOtherWindows (&w.window), 1) << "the options menu did not open";
    w.close();
    EXPECT_EQ (countOtherWindows (&w.window), 0) << "the options menu outlived the editor";
}

TEST_F (EditorRealInput, APresetProblemDiesWithTheEditor)
{
    HostWindow w;

    // The preset folder's place is taken by a file: nothing can be saved there.
    w.presetFolder.folder().getParentDirectory().createDirectory();
    ASSERT_TRUE (w.presetFolder.folder().replaceWithText ("not a folder"));

    clickOn (*w.toolbarButton ("SAVE AS"));
    ASSERT_TRUE (w.editor->getToolbar().isNameEditorOpen());
    type ("Desk");
    key ("Return");
    pumpFor (500);

    auto& toolbar = w.editor->getToolbar();
    EXPECT_TRUE (toolbar.isPresetProblemShown());
    EXPECT_TRUE (toolbar.getProblemMessage().getText().contains ("Desk")) << toolbar.getProblemMessage().getText();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (countOtherWindows (&w.window), 0);

    // Closed and opened again: the new editor takes clicks at once.
    w.close();
    EXPECT_EQ (countOtherWindows (&w.window), 0);
    w.open();
    EXPECT_FALSE (w.editor->getToolbar().isPresetProblemShown());

    const auto channelBefore = w.processor.apvts.getRawParameterValue ("tmtChannel")->load();
    clickOn (*w.toolbarButton ("AUTO"));
    clickOn (*w.toolbarButton ("AUTO"));
    EXPECT_NE (w.processor.apvts.getRawParameterValue ("tmtChannel")->load(), channelBefore);
}

TEST_F (EditorRealInput, TheProblemMessageClearsOnTheNextAction)
{
    HostWindow w;
    auto& toolbar = w.editor->getToolbar();
    toolbar.showPresetProblem ("Broken.mdanpreset", "The file is empty.");
    pumpFor (100);
    ASSERT_TRUE (toolbar.isPresetProblemShown());

    clickOn (*w.toolbarButton ("RESET"));
    EXPECT_FALSE (toolbar.isPresetProblemShown());
}
