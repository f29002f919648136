// What a screen reader finds on the meters: a title and a read-only value text each, and no
// keyboard focus.
#include "widgets/FilmstripCache.h"
#include "widgets/meters/AnalogVU.h"
#include "widgets/meters/BarMeter.h"
#include "widgets/meters/GRHistoryDisplay.h"
#include "widgets/meters/GRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

TEST (MeterAccessibility, DisplaysReadTheirValuesAndTakeNoFocus)
{
    const auto cache = getSharedFilmstripCache();
    auto state = makeMeterState();

    juce::Component window;
    window.setSize (800, 300);
    window.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    BarMeter inMeter ("IN", -60.0f, 6.0f);
    GRMeter grMeter ("GR");
    AnalogVU vu;
    GRHistoryDisplay history (state);

    inMeter.setBounds (0, 0, 86, 252);
    grMeter.setBounds (90, 0, 86, 252);
    vu.setBounds (180, 0, 187, 100);
    history.setBounds (380, 0, 356, 252);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &inMeter, &grMeter, &vu, &history })
        window.addAndMakeVisible (c);

    window.addToDesktop (0);
    window.setVisible (true);

    // Values as the editor would have fed them.
    inMeter.holdDb[0] = -12.3f;
    grMeter.grLeftDb = 4.5f;
    vu.needleDb[0] = -21.0f; // calibration -18: -3 VU
    MeterPairs::store (state->grHistoryPair, 2.3f, 0.1f);
    history.timerCallback();

    struct Expected { juce::Component* component; const char* title; const char* value; };
    const Expected expected[] = {
        { &inMeter, "IN level meter", "IN -12.3 dB" },
        { &grMeter, "GR gain-reduction meter", "GR 4.5 dB" },
        { &vu, "VU meter", "IN -3.0 VU" },
        { &history, "GR history", "GR -2.3 dB" },
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.title);
        auto* handler = e.component->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), e.title);
        ASSERT_NE (handler->getValueInterface(), nullptr);
        EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), e.value);

        // Setting the value from a screen reader changes nothing.
        handler->getValueInterface()->setValueAsString ("0");
        EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), e.value);

        EXPECT_FALSE (e.component->getWantsKeyboardFocus());
        EXPECT_FALSE (e.component->getMouseClickGrabsKeyboardFocus());
        EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::press));
    }

    // The needle windows are drawing layers only: invisible to screen readers and to the mouse.
    ASSERT_TRUE (vu.hasImages);
    EXPECT_FALSE (vu.layers[0]->isAccessible());
    EXPECT_EQ (vu.getComponentAt (100, 50), &vu);

    // Clicks do not move the keyboard focus to a meter.
    inMeter.grabKeyboardFocus();
    EXPECT_FALSE (inMeter.hasKeyboardFocus (true));

    window.removeFromDesktop();
}
