// The toolbar on its own at 1314 x 68: layout, the analog-channel selector, drawing and the
// options menu (model and results).
#include "editor/OptionsMenu.h"
#include "editor/TolvaToolbar.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/TemporaryPresetFolder.h"
#include "widgets/ConsoleFonts.h"
#include "widgets/ConsolePalette.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using ProcessorSettings::setPlain;

enum class Handle { none, mono, stereo };

struct ToolbarRig
{
    explicit ToolbarRig (Handle handle = Handle::mono)
    {
        if (handle != Handle::none)
        {
            processor.meterState->numChannels.store (handle == Handle::stereo ? 2 : 1);
            toolbar = std::make_unique<TolvaToolbar> (processor.apvts, processor, processor.meterState);
        }
        else
        {
            toolbar = std::make_unique<TolvaToolbar> (processor.apvts, processor, nullptr);
        }
    }

    float raw (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    std::unique_ptr<TolvaToolbar> toolbar;
};

// A click as the button delivers it (triggerClick would post it to the message loop).
void click (juce::Component* component)
{
    auto* button = dynamic_cast<juce::Button*> (component);
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (button->onClick != nullptr);
    button->onClick();
}

juce::Component* childWithText (juce::Component& parent, const juce::String& text, int nth = 0)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text && nth-- == 0)
                return child;

    return nullptr;
}
} // namespace

//==============================================================================
TEST (Toolbar, ChildrenInConstructionOrderWithCompactPropertyOnlyWhereAdded)
{
    ToolbarRig rig;
    auto& children = rig.toolbar->getChildren();
    // The sixteen controls, the hidden replace question with its OK and X, then the hidden
    // problem message on top.
    ASSERT_EQ (children.size(), 20);
    EXPECT_EQ (children[16], &rig.toolbar->getReplaceQuestion());
    EXPECT_EQ (dynamic_cast<juce::Button*> (children[17])->getButtonText(), "OK");
    EXPECT_EQ (dynamic_cast<juce::Button*> (children[18])->getButtonText(), "X");
    EXPECT_EQ (children[19], &rig.toolbar->getProblemMessage());
    for (int i = 16; i < 20; ++i)
        EXPECT_FALSE (children[i]->isVisible()) << i;

    const char* texts[] = { "<", ">", "(no preset)", "SAVE", "SAVE AS", "RESET", "", "", "<", ">", "RAND", "AUTO" };

    for (int i = 0; i < 12; ++i)
    {
        auto* button = dynamic_cast<juce::TextButton*> (children[i]);
        ASSERT_NE (button, nullptr) << i;
        EXPECT_EQ (button->getButtonText(), texts[i]) << i;
        EXPECT_EQ ((bool) button->getProperties()["compact"], i >= 3 && i != 6 && i != 7) << i;
        EXPECT_FALSE (button->getWantsKeyboardFocus()) << i;
    }

    EXPECT_NE (dynamic_cast<MenuButton*> (children[6]), nullptr);
    EXPECT_NE (dynamic_cast<AdvancedButton*> (children[7]), nullptr);
    EXPECT_EQ (children[6]->getTitle(), "Options");
    EXPECT_EQ (children[7]->getTitle(), "Advanced Mode");
    EXPECT_EQ (children[12], &rig.toolbar->getChannelLabel());
    EXPECT_EQ (children[13], &rig.toolbar->getNameEditor());
    EXPECT_EQ (dynamic_cast<juce::Button*> (children[14])->getButtonText(), "OK");
    EXPECT_EQ (dynamic_cast<juce::Button*> (children[15])->getButtonText(), "X");

    EXPECT_EQ (rig.toolbar->getPresetButton().findColour (juce::TextButton::buttonColourId), ConsolePalette::panel);
    EXPECT_EQ (rig.toolbar->getNameEditor().getTextToShowWhenEmpty(), "New preset name...");
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (children[10])->getTooltip(), "Assign a random channel to this instance");
    EXPECT_EQ (dynamic_cast<juce::TextButton*> (children[11])->getTooltip(), "Auto-assign the next channel number");
    EXPECT_EQ (rig.toolbar->getChannelLabel().getTooltip(), "Analog channel (component-tolerance variation)");
    EXPECT_EQ (rig.toolbar->getAdvancedButton().getTooltip(), "Advanced Mode: show/hide the upper display rack");
    EXPECT_EQ (rig.toolbar->getOptionsButton().getTooltip(), "Options");
}

TEST (Toolbar, LayoutInBothModesAtTheDesignSize)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;
    ASSERT_EQ (toolbar.getBounds(), juce::Rectangle<int> (0, 0, 1314, 68));

    auto& c = toolbar.getChildren();
    using R = juce::Rectangle<int>;
    // Index in the child order, bounds and visibility with the name editor closed, then open.
    struct Row { int child; R closed; bool visibleClosed; R open; bool visibleOpen; };
    const R neverPlaced;
    const Row rows[] = {
        { 0,  R (7, 8, 20, 52),     true,  R (7, 8, 20, 52),     true },  // previous
        { 1,  R (803, 8, 20, 52),   true,  R (237, 8, 20, 52),   true },  // next
        { 2,  R (34, 8, 762, 52),   true,  R (34, 8, 762, 52),   false }, // PRESET
        { 3,  R (830, 15, 56, 38),  true,  R (830, 15, 56, 38),  false }, // SAVE
        { 4,  R (894, 15, 70, 38),  true,  R (894, 15, 70, 38),  false }, // SAVE AS (cut to the 74 left)
        { 5,  R (1184, 15, 54, 38), true,  R (1184, 15, 54, 38), true },  // RESET
        { 6,  R (1284, 8, 22, 52),  true,  R (1284, 8, 22, 52),  true },  // options
        { 7,  R (1254, 8, 22, 52),  true,  R (1254, 8, 22, 52),  true },  // advanced
        { 8,  R (981, 15, 20, 38),  true,  R (981, 15, 20, 38),  true },  // channel down
        { 9,  R (1057, 15, 20, 38), true,  R (1057, 15, 20, 38), true },  // channel up
        { 10, R (1084, 15, 38, 38), true,  R (1084, 15, 38, 38), true },  // RAND
        { 11, R (1130, 15, 38, 38), true,  R (1130, 15, 38, 38), true },  // AUTO
        { 12, R (1003, 8, 52, 52),  true,  R (1003, 8, 52, 52),  true },  // channel label
        { 13, neverPlaced,          false, R (34, 10, 196, 48),  true },  // name editor
        { 14, neverPlaced,          false, R (264, 8, 36, 52),   true },  // OK
        { 15, neverPlaced,          false, R (308, 8, 24, 52),   true },  // X
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (c[row.child]->getBounds(), row.closed) << "closed, child " << row.child;
        EXPECT_EQ (c[row.child]->isVisible(), row.visibleClosed) << "closed, child " << row.child;
    }

    toolbar.openNameEditor();
    ASSERT_TRUE (toolbar.isNameEditorOpen());

    for (const auto& row : rows)
    {
        EXPECT_EQ (c[row.child]->getBounds(), row.open) << "open, child " << row.child;
        EXPECT_EQ (c[row.child]->isVisible(), row.visibleOpen) << "open, child " << row.child;
    }

    toolbar.closeNameEditor();

    for (const auto& row : rows)
    {
        const auto expected = row.child >= 13 ? row.open : row.closed; // hidden children keep their last bounds
        EXPECT_EQ (c[row.child]->getBounds(), expected) << "closed again, child " << row.child;
        EXPECT_EQ (c[row.child]->isVisible(), row.visibleClosed) << "closed again, child " << row.child;
    }
}

TEST (Toolbar, NameEditorOpensWithTheCurrentNameAndClosesFromItsButtons)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;
    toolbar.getPresetManager().loadPreset (6); // "Kick"

    click (childWithText (toolbar, "SAVE AS"));
    ASSERT_TRUE (toolbar.isNameEditorOpen());
    EXPECT_EQ (toolbar.getNameEditor().getText(), "Kick");

    click (childWithText (toolbar, "X"));
    EXPECT_FALSE (toolbar.isNameEditorOpen());
}

TEST (Toolbar, EmptyCallbacksDoNothingAndSetOnesAreCalled)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;

    click (&toolbar.getAdvancedButton());
    toolbar.handleOptionsResult (33);

    int advancedClicks = 0;
    toolbar.onAdvancedClicked = [&] { ++advancedClicks; };
    click (&toolbar.getAdvancedButton());
    EXPECT_EQ (advancedClicks, 1);
}

//==============================================================================
TEST (ToolbarChannel, StepsAndSetsClampToTheHighestChannelWithoutGestures)
{
    enum Action { up, down, set0, set100, set5 };
    struct Case { Handle handle; int start; Action action; int value; const char* label; };
    const Case cases[] = {
        { Handle::mono,   72, up,     72, "CH 72" },
        { Handle::mono,   72, down,   71, "CH 71" },
        { Handle::stereo, 71, up,     71, "L71 R72" },
        { Handle::stereo, 72, up,     71, "L71 R72" }, // 72 set by the host
        { Handle::stereo, 72, down,   71, "L71 R72" },
        { Handle::mono,   1,  down,   1,  "CH 1" },
        { Handle::stereo, 1,  down,   1,  "L1 R2" },
        { Handle::none,   72, up,     72, "CH 72" },
        { Handle::none,   4,  up,     5,  "CH 5" },
        { Handle::mono,   9,  set5,   5,  "CH 5" },
        { Handle::stereo, 9,  set5,   5,  "L5 R6" },
        { Handle::mono,   9,  set0,   1,  "CH 1" },
        { Handle::mono,   9,  set100, 72, "CH 72" },
        { Handle::stereo, 9,  set100, 71, "L71 R72" },
    };

    for (const auto& c : cases)
    {
        ToolbarRig rig (c.handle);
        setPlain (rig.processor, "tmtChannel", (float) c.start);
        GestureRecorder recorder (rig.processor);

        switch (c.action)
        {
            case up:     rig.toolbar->stepChannel (1); break;
            case down:   rig.toolbar->stepChannel (-1); break;
            case set0:   rig.toolbar->setChannel (0); break;
            case set100: rig.toolbar->setChannel (100); break;
            case set5:   rig.toolbar->setChannel (5); break;
        }

        const auto where = ::testing::Message() << "handle " << (int) c.handle << ", start " << c.start
                                                << ", action " << (int) c.action;
        EXPECT_EQ (rig.raw ("tmtChannel"), (float) c.value) << where;
        EXPECT_EQ (rig.toolbar->getChannelLabel().getText(), c.label) << where;
        EXPECT_EQ (recorder["tmtChannel"].notifications, 1) << where;
        EXPECT_EQ (recorder.totalNotifications(), 1) << where;
        EXPECT_EQ (recorder.totalBegins(), 0) << where;
    }
}

TEST (ToolbarChannel, AutoTakesTheProcessWideCounterAndWraps)
{
    ToolbarRig mono (Handle::mono);
    ToolbarRig stereo (Handle::stereo);
    GestureRecorder recorder (mono.processor);

    bool wrapped = false;

    for (int click = 0; click < 73; ++click)
    {
        const auto k = (uint32_t) TolvaToolbar::peekAutoChannelCounter();
        const int expected = (int) (k % 72u) + 1;
        mono.toolbar->assignAutoChannel();
        EXPECT_EQ ((uint32_t) TolvaToolbar::peekAutoChannelCounter(), k + 1u);
        EXPECT_EQ (mono.raw ("tmtChannel"), (float) expected) << click;
        wrapped = wrapped || (click > 0 && expected == 1);
    }

    EXPECT_TRUE (wrapped);
    EXPECT_EQ (recorder["tmtChannel"].notifications, 73);
    EXPECT_EQ (recorder.totalBegins(), 0);

    // Instances share the counter; in stereo the count's 72 becomes 71.
    bool saw72 = false;
    for (int click = 0; click < 72; ++click)
    {
        const auto k = (uint32_t) TolvaToolbar::peekAutoChannelCounter();
        stereo.toolbar->assignAutoChannel();
        const int expected = (int) (k % 72u) + 1;
        EXPECT_EQ (stereo.raw ("tmtChannel"), (float) juce::jmin (expected, 71)) << click;
        saw72 = saw72 || expected == 72;
    }
    EXPECT_TRUE (saw72);
}

TEST (ToolbarChannel, RandomStaysInRangeAndNeverGives72InStereo)
{
    for (const auto handle : { Handle::mono, Handle::stereo })
    {
        ToolbarRig rig (handle);
        const int highest = handle == Handle::stereo ? 71 : 72;
        std::set<int> seen;

        for (int draw = 0; draw < 3000; ++draw)
        {
            rig.toolbar->assignRandomChannel();
            const auto value = (int) rig.raw ("tmtChannel");
            ASSERT_GE (value, 1);
            ASSERT_LE (value, highest);
            seen.insert (value);
        }

        EXPECT_EQ (*seen.begin(), 1);
        EXPECT_EQ (*seen.rbegin(), highest);
    }
}

//==============================================================================
namespace
{
juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

juce::Image paintButtonOn (juce::Colour background, juce::Button& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);

    if (auto* menu = dynamic_cast<MenuButton*> (&button))
        menu->paintButton (g, highlighted, down);
    else if (auto* advanced = dynamic_cast<AdvancedButton*> (&button))
        advanced->paintButton (g, highlighted, down);

    return image;
}

// The brightness-weighted mean row of one pixel column.
float meanLitRow (const juce::Image& image, int x)
{
    double sum = 0.0, weight = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto b = (double) image.getPixelAt (x, y).getBrightness();
        sum += b * y;
        weight += b;
    }
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}
} // namespace

TEST (ToolbarDrawing, FillBottomLineAndTheDrawnButtons)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;

    const auto snapshot = toolbar.createComponentSnapshot (toolbar.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (pixel (snapshot, 2, 3).getARGB(), 0xff141519u);
    EXPECT_EQ (pixel (snapshot, 1000, 3).getARGB(), 0xff141519u);
    EXPECT_EQ (pixel (snapshot, 2, 67).getARGB(), 0xff2a2d34u);
    EXPECT_EQ (pixel (snapshot, 1313, 67).getARGB(), 0xff2a2d34u);
    EXPECT_EQ (pixel (snapshot, 2, 66).getARGB(), 0xff141519u);

    // Accent 0xff4fae78 over black: each channel scaled by alpha / 255.
    auto& options = toolbar.getOptionsButton();
    struct Case { bool highlighted, down; int alpha; };
    for (const auto& c : { Case { false, false, 0 }, Case { true, false, 46 }, Case { false, true, 76 }, Case { true, true, 76 } })
    {
        const auto image = paintButtonOn (juce::Colours::black, options, c.highlighted, c.down);
        const auto p = pixel (image, 4, 4);
        EXPECT_NEAR (p.getRed(), 0x4f * c.alpha / 255.0, 1.0) << c.highlighted << c.down;
        EXPECT_NEAR (p.getGreen(), 0xae * c.alpha / 255.0, 1.0) << c.highlighted << c.down;
        EXPECT_NEAR (p.getBlue(), 0x78 * c.alpha / 255.0, 1.0) << c.highlighted << c.down;
        // The fill's own alpha byte, read over a transparent background.
        const auto alone = paintButtonOn (juce::Colours::transparentBlack, options, c.highlighted, c.down);
        EXPECT_EQ (pixel (alone, 4, 4).getAlpha(), c.alpha) << c.highlighted << c.down;
        // Corners outside the inset, rounded fill stay black.
        EXPECT_EQ (pixel (image, 0, 0).getARGB(), 0xff000000u);
        // The middle dot in the text colour.
        EXPECT_GT (pixel (image, 11, 26).getBrightness(), 0.8f);
    }

    // Chevrons: the middle column lies below the outer ones while the compact view is shown.
    auto& advanced = toolbar.getAdvancedButton();
    toolbar.setAdvancedState (true);
    auto image = paintButtonOn (juce::Colours::black, advanced, false, false);
    EXPECT_GT (meanLitRow (image, 11), meanLitRow (image, 7) + 1.0f);

    toolbar.setAdvancedState (false);
    image = paintButtonOn (juce::Colours::black, advanced, false, false);
    EXPECT_LT (meanLitRow (image, 11), meanLitRow (image, 7) - 1.0f);
}

//==============================================================================
namespace
{
// Every item of a menu, depth first: "id text [enabled] [ticked]", "--" for a separator and
// "> name" ... "<" around a submenu.
void flatten (const juce::PopupMenu& menu, juce::StringArray& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            out.add ("--");
        else if (item.subMenu != nullptr)
        {
            out.add ("> " + item.text + (item.isEnabled ? "" : " disabled"));
            flatten (*item.subMenu, out);
            out.add ("<");
        }
        else
            out.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " disabled")
                     + (item.isTicked ? " ticked" : ""));
    }
}

juce::StringArray flatMenu (TolvaToolbar& toolbar)
{
    juce::StringArray out;
    flatten (toolbar.buildOptionsMenu(), out);
    return out;
}
} // namespace

TEST (OptionsMenuModel, ItemsForTheDefaults)
{
    ToolbarRig rig;
    rig.processor.setLatencySamples (0);

    const juce::StringArray expected {
        "10 Meridan Channel  1.1.0 disabled", "--",
        "> VU calibration", "20 0 VU = -18 dBFS ticked", "21 0 VU = -20 dBFS", "22 0 VU = -14 dBFS", "<",
        "> UI scale", "31 100 % ticked", "32 125 %", "33 150 %", "34 175 %", "35 200 %", "<",
        "--",
        "> Comp detector", "60 RMS (default) ticked", "61 Peak", "<",
        "> Comp topology", "65 Feed-Forward (default) ticked", "66 Feedback", "<",
        "> Look-Ahead (detection)", "70 Off (default) ticked", "71 5 ms", "72 10 ms", "73 20 ms", "<",
        "> Bloom engine", "80 Iron ticked", "81 Satin", "<",
        "> Oversampling (Realtime)", "40 Off", "41 2x ticked", "42 4x", "43 8x", "<",
        "> Oversampling (Offline)", "50 Same as Realtime ticked", "51 Off", "52 2x", "53 4x", "54 8x", "<",
        "> Oversampling phase", "90 Phase: Minimum (default) ticked", "91 Phase: Linear", "<",
        "3 Latency: 0 smp disabled",
    };

    EXPECT_EQ (flatMenu (*rig.toolbar).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST (OptionsMenuModel, TicksFollowTheParameterStates)
{
    // Raw values written straight into the tree's atomics, as the menu reads them.
    struct Case { const char* name; std::vector<std::pair<const char*, float>> raw; int scale; int latency;
                  std::vector<const char*> present; std::vector<const char*> absent; };
    const Case cases[] = {
        { "feedback", { { "compTopology", 1.0f }, { "compLookAhead", 2.0f } }, 100, 0,
          { "66 Feedback ticked", "99 Inactive in Feedback mode disabled", "72 10 ms ticked" },
          { "65 Feed-Forward (default) ticked" } },
        { "satin by rounding", { { "bloomEngine", 0.6f } }, 100, 0, { "81 Satin ticked", "80 Iron" }, { "80 Iron ticked" } },
        { "iron below a half", { { "bloomEngine", 0.4f } }, 100, 0, { "80 Iron ticked" }, {} },
        { "phase by rounding", { { "osPhase", 0.6f } }, 100, 0, { "91 Phase: Linear ticked" }, {} },
        { "truncation elsewhere", { { "vuCalibration", 1.9f }, { "osRealtime", 2.7f }, { "osOffline", 4.2f } }, 100, 0,
          { "21 0 VU = -20 dBFS ticked", "42 4x ticked", "54 8x ticked" }, {} },
        { "scale 150", {}, 150, 0, { "33 150 % ticked", "31 100 %" }, { "31 100 % ticked" } },
        { "latency 142", {}, 100, 142, { "3 Latency: 142 smp disabled" }, {} },
    };

    for (const auto& c : cases)
    {
        ToolbarRig rig;
        for (const auto& [id, value] : c.raw)
            rig.processor.apvts.getRawParameterValue (id)->store (value);
        rig.toolbar->uiScalePercent = c.scale;
        rig.processor.setLatencySamples (c.latency);

        const auto items = flatMenu (*rig.toolbar);
        for (auto* text : c.present)
            EXPECT_TRUE (items.contains (text)) << c.name << ": " << text;
        for (auto* text : c.absent)
            EXPECT_FALSE (items.contains (text)) << c.name << ": " << text;

        const bool feedback = juce::String (c.name) == "feedback";
        EXPECT_EQ (items.contains ("99 Inactive in Feedback mode disabled"), feedback) << c.name;
    }
}

TEST (OptionsMenuResults, ChoicesNotifyTheHostAndOnlyTheEngineIsAGesture)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;
    rig.processor.apvts.getRawParameterValue ("compTopology")->store (1.0f);

    struct Case { int id; const char* param; float index; };
    const Case cases[] = {
        { 20, "vuCalibration", 0 }, { 21, "vuCalibration", 1 }, { 22, "vuCalibration", 2 },
        { 40, "osRealtime", 0 }, { 41, "osRealtime", 1 }, { 42, "osRealtime", 2 }, { 43, "osRealtime", 3 },
        { 50, "osOffline", 0 }, { 51, "osOffline", 1 }, { 52, "osOffline", 2 }, { 53, "osOffline", 3 }, { 54, "osOffline", 4 },
        { 90, "osPhase", 0 }, { 91, "osPhase", 1 },
        { 60, "compDetect", 0 }, { 61, "compDetect", 1 },
        { 65, "compTopology", 0 }, { 66, "compTopology", 1 },
        { 70, "compLookAhead", 0 }, { 71, "compLookAhead", 1 }, { 72, "compLookAhead", 2 }, { 73, "compLookAhead", 3 },
        { 80, "bloomEngine", 0 }, { 81, "bloomEngine", 1 },
    };

    for (const auto& c : cases)
    {
        // Twice: the second time the item is already ticked, and the host hears of it again.
        for (int round = 0; round < 2; ++round)
        {
            GestureRecorder recorder (rig.processor);
            toolbar.handleOptionsResult (c.id);

            const bool gesture = c.id == 80 || c.id == 81;
            EXPECT_EQ (rig.raw (c.param), c.index) << c.id;
            EXPECT_EQ (recorder[c.param].notifications, 1) << c.id;
            EXPECT_EQ (recorder.totalNotifications(), 1) << c.id;
            EXPECT_EQ (recorder[c.param].begins, gesture ? 1 : 0) << c.id;
            EXPECT_EQ (recorder[c.param].ends, gesture ? 1 : 0) << c.id;
            EXPECT_EQ (recorder[c.param].notificationsOutsideGesture, gesture ? 0 : 1) << c.id;
        }
    }
}

TEST (OptionsMenuResults, ScaleItemsCallBackAndOtherIdsChangeNothing)
{
    ToolbarRig rig;
    auto& toolbar = *rig.toolbar;

    auto snapshot = [&] {
        std::vector<float> values;
        for (auto* param : rig.processor.getParameters())
            values.push_back (param->getValue());
        return values;
    };

    std::vector<int> scales;
    toolbar.onScaleChange = [&] (int percent) { scales.push_back (percent); };

    const auto before = snapshot();
    GestureRecorder recorder (rig.processor);

    for (int id = 31; id <= 35; ++id)
        toolbar.handleOptionsResult (id);
    for (int id : { 0, -1, 3, 10, 99, 23, 36, 44, 55, 62, 67, 74, 82, 92 })
        toolbar.handleOptionsResult (id);

    EXPECT_EQ (scales, (std::vector<int> { 100, 125, 150, 175, 200 }));
    EXPECT_EQ (toolbar.uiScalePercent, 100);
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (recorder.totalNotifications(), 0);

    // A result that arrives after the toolbar is gone does nothing.
    auto callback = toolbar.makeOptionsCallback();
    rig.toolbar.reset();
    callback (81);
    callback (33);
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (scales.size(), 5u);
}

TEST (Toolbar, NameEditorTypesInTheEmbeddedTypeface)
{
    ToolbarRig rig;
    auto embedded = getEmbeddedTypeface (false);
    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (rig.toolbar->getNameEditor().getFont().getTypefacePtr(), embedded);
}
