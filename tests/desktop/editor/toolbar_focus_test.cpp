// Keyboard focus around the toolbar in a real window: its buttons never take the focus on a click,
// and the name editor takes it while open and gives it back when it closes.
#include "editor/TolvaToolbar.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace juce
{
// The framework's message pump for one queued message (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A window holding a focusable text field (standing in for the host's or editor's focus owner)
// and the toolbar below it.
struct FocusWindow
{
    FocusWindow()
    {
        window.setSize (TolvaToolbar::designWidth, TolvaToolbar::designHeight + 40);
        window.addAndMakeVisible (other);
        other.setBounds (0, 0, 200, 30);
        window.addAndMakeVisible (toolbar);
        toolbar.setTopLeftPosition (0, 40);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.toFront (true);
        pumpMessages();
    }

    ~FocusWindow() { window.removeFromDesktop(); }

    juce::Component* button (const juce::String& text)
    {
        for (auto* child : toolbar.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text)
                    return b;
        return nullptr;
    }

    // A left click at the centre of a child, through the window's peer as the mouse delivers it.
    void clickOn (juce::Component& target)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto centre = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 1);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 2);
        pumpMessages();
    }

    void pressKey (int keyCode)
    {
        window.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        pumpMessages();
    }

    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    juce::Component window;
    juce::TextEditor other;
    TolvaToolbar toolbar { processor.apvts, processor, processor.meterState };
};
} // namespace

TEST (ToolbarFocus, ClicksOnButtonsLeaveTheFocusWhereItWas)
{
    FocusWindow w;
    w.other.grabKeyboardFocus();
    ASSERT_TRUE (w.other.hasKeyboardFocus (false));

    const auto counterBefore = TolvaToolbar::peekAutoChannelCounter();
    w.clickOn (*w.button ("AUTO"));
    EXPECT_TRUE (w.other.hasKeyboardFocus (false));
    EXPECT_EQ (TolvaToolbar::peekAutoChannelCounter(), counterBefore + 1) << "the click reached the button";

    for (auto* text : { "RAND", "RESET", "<", ">" })
    {
        w.clickOn (*w.button (text));
        EXPECT_TRUE (w.other.hasKeyboardFocus (false)) << text;
    }

    // RESET, then previous ("Init" with no current entry), then next.
    EXPECT_EQ (w.toolbar.getCurrentPresetName(), "Transformer Glue");
}

TEST (ToolbarFocus, NameEditorTakesTheFocusAndEscapeGivesItBack)
{
    FocusWindow w;
    w.other.grabKeyboardFocus();
    ASSERT_TRUE (w.other.hasKeyboardFocus (false));

    w.clickOn (*w.button ("SAVE AS"));
    ASSERT_TRUE (w.toolbar.isNameEditorOpen());
    EXPECT_TRUE (w.toolbar.getNameEditor().hasKeyboardFocus (false));

    w.pressKey (juce::KeyPress::escapeKey);
    EXPECT_FALSE (w.toolbar.isNameEditorOpen());
    EXPECT_FALSE (w.toolbar.getNameEditor().hasKeyboardFocus (true));
    EXPECT_TRUE (w.other.hasKeyboardFocus (false));

    // Without an earlier focus owner the focus is released.
    w.other.giveAwayKeyboardFocus();
    w.clickOn (*w.button ("SAVE AS"));
    ASSERT_TRUE (w.toolbar.getNameEditor().hasKeyboardFocus (false));
    w.pressKey (juce::KeyPress::escapeKey);
    EXPECT_FALSE (w.toolbar.isNameEditorOpen());
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

TEST (ToolbarFocus, ReturnInTheNameEditorSavesAndCloses)
{
    FocusWindow w;
    w.clickOn (*w.button ("SAVE AS"));
    ASSERT_TRUE (w.toolbar.getNameEditor().hasKeyboardFocus (false));
    w.toolbar.getNameEditor().setText ("  Desk  ");
    w.pressKey (juce::KeyPress::returnKey);

    EXPECT_FALSE (w.toolbar.isNameEditorOpen());
    EXPECT_EQ (w.toolbar.getCurrentPresetName(), "Desk");
    EXPECT_TRUE (w.presetFolder.folder().getChildFile ("Desk.mdanpreset").existsAsFile());
}
