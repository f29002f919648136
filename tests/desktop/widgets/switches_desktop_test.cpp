// Switches, selectors and the curve display on the desktop: what assistive tools and the keyboard
// reach, and when the poll timers repaint.

#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/SyntheticMouse.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/FreqSwitch.h"
#include "widgets/controls/PolarityDot.h"
#include "widgets/controls/PushSelector.h"
#include "widgets/controls/SectionToggle.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using Tree = juce::AudioProcessorValueTreeState;

// Writes a plain value through the host-notifying path, the same way automation arrives.
// convertTo0to1 maps the plain value into the parameter's normalised range.
void setPlain (Tree& tree, const char* id, float plain)
{
    // The id must name an existing parameter, because the result of getParameter is dereferenced
    // without a check.
    auto* p = tree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Reads the atomic plain value that the processor sees, not the normalised value.
float raw (Tree& tree, const char* id)
{
    return tree.getRawParameterValue (id)->load();
}

// A window on the desktop holding the components under test.
struct Window : juce::Component
{
    Window()
    {
        setSize (400, 120);
        addToDesktop (0);
        setVisible (true);
    }

    // Places a child at the caller's x with y fixed at 10. The caller sizes the child beforehand.
    void show (juce::Component& c, int x)
    {
        addAndMakeVisible (c);
        c.setTopLeftPosition (x, 10);
    }

    void paintPending()
    {
        if (auto* peer = getPeer())
            peer->performAnyPendingRepaintsNow();
    }
};

// Counts the repaints a component asks for: the framework hands every repaint of a component to
// its cached image first.
struct RepaintCounter : juce::CachedComponentImage
{
    // Each invalidate, whole or partial, counts as one request. Callers reset the count before
    // each step they measure.
    int requests = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}
};

// Describes one switch kind: its parameter id, a factory that builds it, the plain value set
// before acting, the value expected after one action, and the value text expected before acting.
// toggle marks a two-state switch, which also offers the toggle action and a checked state.
struct Case
{
    const char* name;
    const char* id;
    std::function<std::unique_ptr<ParameterSwitch> (Tree&)> make;
    float before;
    float afterAction;
    const char* valueTextBefore;
    bool toggle;
};

// Built fresh on each call. The order fixes the indices used later: 0 is the FreqSwitch, 1 the
// PolarityDot, 2 the SectionToggle and 3 the PushSelector.
std::vector<Case> cases()
{
    return {
        { "FreqSwitch", "hfFreqHi",
          [] (Tree& t) { return std::make_unique<FreqSwitch> (t, "hfFreqHi", "8k", "16k", "HF FREQ"); }, 0.0f, 1.0f, "8k", true },
        { "PolarityDot", "polarity", [] (Tree& t) { return std::make_unique<PolarityDot> (t); }, 1.0f, 0.0f, "On", true },
        { "SectionToggle", "compOn",
          [] (Tree& t) { return std::make_unique<SectionToggle> (t, "compOn", ConsolePalette::accent, "", false, false, true); },
          0.0f, 1.0f, "Off", true },
        { "PushSelector", "bloomMode",
          [] (Tree& t) {
              // The selector starts on BODY (2), and a single press takes it to OFF (0), so a
              // press wraps past the last item.
              return std::make_unique<PushSelector> (t, "bloomMode", juce::StringArray { "OFF", "AIR", "BODY" },
                                                     ConsolePalette::accent, 11.0f, juce::Array<juce::Colour>());
          },
          2.0f, 0.0f, "BODY", false },
    };
}
} // namespace

TEST (SwitchesOnTheDesktop, AccessibilityActionsWriteLikeAClick)
{
    for (const auto& c : cases())
        for (const auto action : { juce::AccessibilityActionType::press, juce::AccessibilityActionType::toggle })
        {
            // The selector is not a toggle, so only the press action is tried on it.
            if (action == juce::AccessibilityActionType::toggle && ! c.toggle)
                continue;
            SCOPED_TRACE (juce::String (c.name) + (action == juce::AccessibilityActionType::press ? " press" : " toggle"));

            // Each case and action gets its own processor and window, so a value left over from
            // one run cannot make the next run pass.
            MeridanChannelProcessor processor;
            auto& tree = processor.apvts;
            Window window;
            auto component = c.make (tree);
            component->setSize (90, 30);
            window.show (*component, 10);
            // Written after the component exists, so the value text and checked state have to
            // reflect the current parameter.
            setPlain (tree, c.id, c.before);

            auto* handler = component->getAccessibilityHandler();
            ASSERT_NE (handler, nullptr);
            // The expected title is the parameter's name, read with up to 64 characters.
            EXPECT_EQ (handler->getTitle(), tree.getParameter (c.id)->getName (64));
            ASSERT_NE (handler->getValueInterface(), nullptr);
            // The value is read-only, so it changes only through actions and never by setting a
            // text.
            EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), c.valueTextBefore);
            EXPECT_EQ (handler->getRole(), c.toggle ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button);
            if (c.toggle)
            {
                // A switch counts as checked when its plain value is above 0.5. For example,
                // polarity at 1 is checked and hfFreqHi at 0 is not.
                EXPECT_EQ (handler->getCurrentState().isChecked(), c.before > 0.5f);
            }

            // The recorder is made after the setup write, so only the action's own writes are
            // counted.
            GestureRecorder recorder (processor);
            // invoke returns true when the handler has the action. Each action must write like a
            // click: one begin, one notification, one end, and nothing outside the gesture.
            EXPECT_TRUE (handler->getActions().invoke (action));
            EXPECT_FLOAT_EQ (raw (tree, c.id), c.afterAction);
            EXPECT_EQ (recorder[c.id].begins, 1);
            EXPECT_EQ (recorder[c.id].ends, 1);
            EXPECT_EQ (recorder[c.id].notifications, 1);
            EXPECT_EQ (recorder[c.id].notificationsOutsideGesture, 0);
        }
}

TEST (SwitchesOnTheDesktop, KeyboardReachesThemAndAClickTakesNoFocus)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    Window window;
    std::vector<std::unique_ptr<ParameterSwitch>> components;
    int x = 0;
    for (const auto& c : cases())
    {
        components.push_back (c.make (tree));
        components.back()->setSize (90, 30);
        window.show (*components.back(), x);
        // The switches are 90 wide and placed 95 apart, so none of them overlap.
        x += 95;
    }

    // The traverser lists every component that Tab can reach in the window, and each switch must
    // be among them.
    const auto reachable = window.createKeyboardFocusTraverser()->getAllComponents (&window);
    for (auto& c : components)
    {
        EXPECT_NE (std::find (reachable.begin(), reachable.end(), c.get()), reachable.end()) << c->getTitle();
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << c->getTitle();
    }

    // Space acts on every switch; Left/Right step a selector and pick a two-way switch's side.
    setPlain (tree, "compOn", 0.0f);
    // components[2] is the SectionToggle for compOn, and Space turns its value from 0 to 1.
    EXPECT_TRUE (components[2]->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FLOAT_EQ (raw (tree, "compOn"), 1.0f);

    setPlain (tree, "bloomMode", 0.0f);
    // components[3] is the bloomMode selector. Right steps it from 0 to 1, two more presses of
    // Right stop at 2 rather than wrapping, and Left brings it back to 1.
    EXPECT_TRUE (components[3]->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FLOAT_EQ (raw (tree, "bloomMode"), 1.0f);
    components[3]->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    components[3]->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_FLOAT_EQ (raw (tree, "bloomMode"), 2.0f);
    components[3]->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_FLOAT_EQ (raw (tree, "bloomMode"), 1.0f);

    setPlain (tree, "hfFreqHi", 0.0f);
    // components[0] is the HF frequency switch. Right picks the high side (1) and Left picks the
    // low side (0).
    components[0]->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_FLOAT_EQ (raw (tree, "hfFreqHi"), 1.0f);
    components[0]->keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_FLOAT_EQ (raw (tree, "hfFreqHi"), 0.0f);

    // A click writes and leaves the focus where it was.
    components[1]->mouseDown (SyntheticMouse::at (*components[1], { 10.0f, 10.0f }));
    // The click lands at (10, 10) on the polarity dot, and the dot must not take the focus.
    EXPECT_FALSE (components[1]->hasKeyboardFocus (true));
}

TEST (SwitchesOnTheDesktop, TimerTickRepaintsOnlyAfterTheValueChanged)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    Window window;
    FreqSwitch freq (tree, "lfFreqHi", "60", "150", "");
    PushSelector selector (tree, "vuSource", juce::StringArray { "IN", "OUT", "GR" }, ConsolePalette::accent, 11.0f,
                           juce::Array<juce::Colour>());
    PolarityDot polarity (tree);
    freq.setSize (60, 24);
    selector.setSize (120, 24);
    polarity.setSize (24, 24);
    window.show (freq, 0);
    window.show (selector, 70);
    window.show (polarity, 200);

    // Once set, the components own the counters, so this map only keeps pointers for reading them.
    std::map<juce::Component*, RepaintCounter*> counters;
    for (juce::Component* c : { (juce::Component*) &freq, (juce::Component*) &selector, (juce::Component*) &polarity })
    {
        auto* counter = new RepaintCounter();
        c->setCachedComponentImage (counter); // owned by the component
        counters[c] = counter;
    }

    // Resets the count, runs one poll tick by hand and returns how many repaints that tick asked
    // for.
    const auto tickRepaints = [&] (ParameterSwitch& c) {
        auto* counter = counters[&c];
        counter->requests = 0;
        c.timerCallback();
        return counter->requests;
    };

    // Nothing has changed since the widgets were built, so a tick must not ask for any repaint.
    EXPECT_EQ (tickRepaints (freq), 0);
    EXPECT_EQ (tickRepaints (selector), 0);
    EXPECT_EQ (tickRepaints (polarity), 0);

    // Automation moves the values: the next tick repaints, the one after does not.
    setPlain (tree, "lfFreqHi", 1.0f);
    setPlain (tree, "vuSource", 2.0f);
    setPlain (tree, "polarity", 1.0f);
    // A tick compares the value against what was last drawn. After a change it gives exactly one
    // repaint, and the tick after it finds nothing new.
    EXPECT_EQ (tickRepaints (freq), 1);
    EXPECT_EQ (tickRepaints (selector), 1);
    EXPECT_EQ (tickRepaints (polarity), 1);
    EXPECT_EQ (tickRepaints (freq), 0);
    EXPECT_EQ (tickRepaints (selector), 0);
    EXPECT_EQ (tickRepaints (polarity), 0);

    // A change that lights nothing new (1.2 still selects item 1) repaints nothing.
    setPlain (tree, "vuSource", 1.0f);
    EXPECT_EQ (tickRepaints (selector), 1);
    // 1.2 is stored straight into the raw atomic, without going through the host. The selector
    // still lights item 1, so the tick must not repaint.
    tree.getRawParameterValue ("vuSource")->store (1.2f);
    EXPECT_EQ (tickRepaints (selector), 0);

    // A press repaints at once; the following tick has nothing left to repaint.
    counters[&freq]->requests = 0;
    // The press writes the parameter and repaints at once, so the following tick finds that value
    // already drawn.
    freq.mouseDown (SyntheticMouse::at (freq, { 5.0f, 5.0f }));
    EXPECT_EQ (counters[&freq]->requests, 1);
    EXPECT_EQ (tickRepaints (freq), 0);

    // Poll intervals in milliseconds: the frequency switch polls faster than the selector and the
    // polarity dot.
    EXPECT_EQ (freq.getTimerInterval(), 66);
    EXPECT_EQ (selector.getTimerInterval(), 83);
    EXPECT_EQ (polarity.getTimerInterval(), 83);
}

TEST (EqCurveOnTheDesktop, IsADisplayForAssistiveToolsWithoutActions)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    Window window;
    // Built without a MeterState, so this display has no spectrum to draw.
    EQCurveDisplay display (tree, nullptr);
    display.setSize (300, 100);
    window.show (display, 0);

    auto* handler = display.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "EQ Curve");
    // The curve is a display only, with no press or toggle action and no keyboard focus.
    EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::press));
    EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (display.getWantsKeyboardFocus());

    setPlain (tree, "lfGain", 3.0f);
    setPlain (tree, "mfFreq", 2000.0f);
    setPlain (tree, "hfFreqHi", 1.0f);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    // The text sums up all three bands: lfGain 3 reads +3.0 dB at LF's 60 Hz, mfFreq 2000 reads
    // 2.00 kHz, and hfFreqHi 1 reads 16 kHz.
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(),
               "LF +3.0 dB at 60 Hz, MF 0.0 dB at 2.00 kHz, HF 0.0 dB at 16 kHz");
    setPlain (tree, "eqOn", 0.0f);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "EQ off");
    EXPECT_EQ (display.getTimerInterval(), 33);

    // With or without a MeterState, the first tick repaints, ticks that change nothing drawn
    // repaint nothing, and a tick after the curve changed repaints again.
    auto meters = makeMeterState();
    EQCurveDisplay withMeters (tree, meters);
    withMeters.setSize (300, 100);
    window.show (withMeters, 0);
    // For the first display the real change is eqOn going back to 1, since lfGain is already 3.
    // For the second display it is lfGain moving from 3 to 4.
    float lfGain = 2.0f;
    for (auto* d : { &display, &withMeters })
    {
        auto* counter = new RepaintCounter();
        d->setCachedComponentImage (counter);
        counter->requests = 0;
        // Three ticks after the counter is attached must give exactly one repaint: the first tick
        // draws, and the later two find nothing changed.
        for (int tick = 0; tick < 3; ++tick)
            d->timerCallback();
        EXPECT_EQ (counter->requests, 1);
        setPlain (tree, "eqOn", 1.0f);
        setPlain (tree, "lfGain", lfGain += 1.0f);
        d->timerCallback();
        EXPECT_EQ (counter->requests, 2);
    }
    // After these ticks, only the display that was given a MeterState reports having a spectrum.
    EXPECT_FALSE (display.hasSpectrumYet());
    EXPECT_TRUE (withMeters.hasSpectrumYet());
}
