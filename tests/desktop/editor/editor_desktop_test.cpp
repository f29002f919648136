// The console editor in a real window: clicks on controls leave the keyboard focus where it was,
// and every visible control tells assistive tools what it is.
#include "editor/MeridanChannelEditor.h"
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/TemporaryPresetFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace juce
{
// Declared here so the tests can call it and dispatch the framework's queued system messages
// without running a message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pumpMessages()
{
    // Passing true makes the call return false once nothing is pending, which ends the loop; the
    // cap of 500 stops a message that keeps reposting itself from holding the test forever.
    for (int i = 0; i < 500 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A host-like window: a text field standing in for the host's focus owner above the editor.
struct EditorWindow
{
    EditorWindow()
    {
        // The processor is prepared for stereo at 48 kHz and 512 samples before the editor is
        // made, and one timer tick runs so the editor reflects the processor before it is laid out
        // in the window.
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<MeridanChannelEditor> (processor);
        editor->timerCallback();

        // The window is 30 pixels taller than the editor so that the text field fills the strip
        // above it.
        window.setSize (editor->getWidth(), editor->getHeight() + 30);
        window.addAndMakeVisible (other);
        other.setBounds (0, 0, 200, 30);
        window.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, 30);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.toFront (true);
        pumpMessages();
    }

    ~EditorWindow()
    {
        // The window leaves the desktop while its child editor still exists, and the editor is
        // then destroyed explicitly, before the window and the processor.
        window.removeFromDesktop();
        editor.reset();
    }

    // Sends a move, a left-button press and a release at the target's centre straight to the
    // window's peer, 1 ms apart, then dispatches what they queued.
    void clickOn (juce::Component& target)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto centre = window.getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        const auto now = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource;
        peer->handleMouseEvent (Source::InputSourceType::mouse, centre, juce::ModifierKeys(), Source::defaultPressure,
                                Source::defaultOrientation, now);
        peer->handleMouseEvent (Source::InputSourceType::mouse, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                Source::defaultPressure, Source::defaultOrientation, now + 1);
        peer->handleMouseEvent (Source::InputSourceType::mouse, centre, juce::ModifierKeys(), Source::defaultPressure,
                                Source::defaultOrientation, now + 2);
        pumpMessages();
    }

    // Declared first, so it is built before the processor and destroyed after it.
    TemporaryPresetFolder presetFolder;
    MeridanChannelProcessor processor;
    std::unique_ptr<MeridanChannelEditor> editor;
    juce::Component window;
    juce::TextEditor other;
};

void collectVisible (juce::Component& c, juce::Array<juce::Component*>& out)
{
    // Depth first; a hidden component's children are skipped even when they are visible
    // themselves.
    for (auto* child : c.getChildren())
        if (child->isVisible())
        {
            out.add (child);
            collectVisible (*child, out);
        }
}
} // namespace

TEST (EditorDesktop, ClicksOnKnobsAndSwitchesLeaveTheFocusWhereItWas)
{
    EditorWindow w;
    w.other.grabKeyboardFocus();
    ASSERT_TRUE (w.other.hasKeyboardFocus (false));

    auto& page = w.editor->getPage();
    const float before = w.processor.apvts.getRawParameterValue ("compOn")->load();

    // The knob's slider, five switches and selectors, the EQ curve and the page background itself.
    for (juce::Component* control : { (juce::Component*) &page.compThreshKnob->slider, (juce::Component*) page.compOnToggle.get(),
                                      (juce::Component*) page.bloomModeSelector.get(), (juce::Component*) page.polarityDot.get(),
                                      (juce::Component*) page.lfFreqSwitch.get(), (juce::Component*) &page.eqCurve, (juce::Component*) &page })
    {
        w.clickOn (*control);
        EXPECT_TRUE (w.other.hasKeyboardFocus (false)) << typeid (*control).name() << " took " << (juce::Component::getCurrentlyFocusedComponent() ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "nothing");
    }

    // Clicking the compressor's switch flips "compOn", so an unchanged value means the clicks
    // never reached the controls.
    EXPECT_NE (w.processor.apvts.getRawParameterValue ("compOn")->load(), before) << "the clicks reached the controls";
}

TEST (EditorDesktop, EveryVisibleControlHasAnAccessibleTitle)
{
    EditorWindow w;
    juce::Array<juce::Component*> components;
    collectVisible (*w.editor, components);

    int controls = 0;
    for (auto* c : components)
    {
        auto* handler = c->getAccessibilityHandler();
        // Components without a handler, or with an ignored one, are not counted as controls.
        if (handler == nullptr || handler->isIgnored())
            continue;

        const auto role = handler->getRole();
        if (role == juce::AccessibilityRole::slider || role == juce::AccessibilityRole::button
            || role == juce::AccessibilityRole::toggleButton || role == juce::AccessibilityRole::radioButton
            || role == juce::AccessibilityRole::comboBox || role == juce::AccessibilityRole::image
            || role == juce::AccessibilityRole::progressBar)
        {
            ++controls;
            EXPECT_TRUE (handler->getTitle().isNotEmpty())
                << "role " << (int) role << " at " << c->getScreenBounds().toString() << " " << typeid (*c).name();
        }
    }

    // More than 30 titled controls must be found, so the test cannot pass with an empty or mostly
    // hidden page.
    EXPECT_GT (controls, 30);
}
