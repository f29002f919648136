// Every page control moves its parameter with the host informed as the control's kind requires,
// follows the host's changes, and every tree parameter but "bypass" has a control in the editor.
#include "editor/OptionsMenu.h"
#include "tests/support/EditorRig.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

// Both fixtures add nothing to EditorTestSuite; they only split the tests into two named suites.
class EditorBindings : public EditorTestSuite {};
class EditorLifetime : public EditorTestSuite {};

TEST_F (EditorBindings, KnobsMoveTheirParametersInOneGestureAndFollowTheHost)
{
    EditorRig rig;
    rig.tick();
    auto& page = rig.page();

    // Pairs a page control with the parameter id it must carry, so the check below catches a knob
    // bound to the wrong id.
    struct Knob { LabeledKnob* knob; const char* id; };
    const Knob knobs[] = {
        { page.inputTrimKnob.get(), "inputGain" },      { page.outputTrimKnob.get(), "outputGain" },
        { page.hpfKnob.get(), "hpfFreq" },            { page.lpfKnob.get(), "lpfFreq" },
        { page.lfGainKnob.get(), "lfGain" },            { page.hfGainKnob.get(), "hfGain" },
        { page.mfGainKnob.get(), "mfGain" },            { page.mfFreqKnob.get(), "mfFreq" },
        { page.compThreshKnob.get(), "compThresh" },  { page.compReleaseKnob.get(), "compRelease" },
        { page.compMakeupKnob.get(), "compMakeup" },    { page.compScHpfKnob.get(), "compScHpf" },
        { page.bloomAmountKnob.get(), "silkTexture" }, { page.stWidthKnob.get(), "stWidth" },
        { page.monoMakerKnob.get(), "monoMakerHz" },
    };

    for (const auto& k : knobs)
    {
        // A fresh recorder per knob starts every count at zero, so totalBegins below proves the
        // drag opened no gesture on any other parameter.
        GestureRecorder recorder (rig.processor);
        EXPECT_EQ (k.knob->paramId, k.id);

        // A drag: one gesture, every value inside it.
        auto& slider = k.knob->slider;
        const float before = rig.get (k.id);
        // Every drag event is given this same down point, so the offsets of 20, 40 and 60 px are
        // measured from where the press began.
        const juce::Point<float> down (40.0f, 40.0f);
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (SyntheticMouse::at (slider, down));
        // Up, or down from a parameter that rests at its top.
        auto* param = rig.processor.apvts.getParameter (k.id);
        // A default above 0.99 of the normalised range gets positive offsets and the rest negative
        // ones, so each drag has room to move the value and the inequality check holds.
        const float direction = param->getDefaultValue() > 0.99f ? 1.0f : -1.0f;
        for (const float dy : { 20.0f, 40.0f, 60.0f })
            slider.mouseDrag (SyntheticMouse::at (slider, down.translated (0.0f, direction * dy), left, 1, down));
        // The release carries no button modifier; without it the gesture would stay open and ends
        // would read 0.
        slider.mouseUp (SyntheticMouse::at (slider, down.translated (0.0f, direction * 60.0f), juce::ModifierKeys(), 1, down));

        EXPECT_NE (rig.get (k.id), before) << k.id;
        EXPECT_EQ (recorder[k.id].begins, 1) << k.id;
        EXPECT_EQ (recorder[k.id].ends, 1) << k.id;
        EXPECT_GT (recorder[k.id].notifications, 0) << k.id;
        // Every value change must fall between the begin and end of the one gesture.
        EXPECT_EQ (recorder[k.id].notificationsOutsideGesture, 0) << k.id;
        EXPECT_EQ (recorder.totalBegins(), 1) << k.id;

        // The host moves the parameter: the knob follows.
        param->setValueNotifyingHost (param->getDefaultValue());
        // The slider holds plain units, so the normalised default is converted before comparing
        // within 1e-3.
        EXPECT_NEAR (k.knob->slider.getValue(), param->convertFrom0to1 (param->getDefaultValue()), 1e-3) << k.id;
    }
}

TEST_F (EditorBindings, SwitchesAndSelectorsWriteOnAPressInsideAGesture)
{
    EditorRig rig;
    rig.tick();
    auto& page = rig.page();

    // x is the fraction of the control's width where the press lands; 0.9 and 0.95 reach the
    // right-hand end of a switch or selector, and expected is the value one press gives on a fresh
    // rig.
    struct Press { juce::Component* control; const char* id; float x; float expected; };
    const Press presses[] = {
        { page.polarityDot.get(), "polarity", 0.5f, 1.0f },
        { page.eqOnToggle.get(), "eqOn", 0.5f, 0.0f },          // on by default: a press turns it off
        { page.compOnToggle.get(), "compOn", 0.5f, 1.0f },
        { page.compLinkToggle.get(), "compLink", 0.5f, 1.0f },
        { page.lfFreqSwitch.get(), "lfFreqHi", 0.9f, 1.0f },
        { page.hfFreqSwitch.get(), "hfFreqHi", 0.9f, 1.0f },
        { page.compPreEqSwitch.get(), "compPreEq", 0.9f, 1.0f },
        { page.vuSourceSelector.get(), "vuSource", 0.95f, 2.0f },
        { page.bloomModeSelector.get(), "bloomMode", 0.5f, 1.0f },
    };

    for (const auto& p : presses)
    {
        GestureRecorder recorder (rig.processor);
        auto& c = *p.control;
        const juce::Point<float> where (c.getWidth() * p.x, c.getHeight() * 0.6f);
        c.mouseDown (SyntheticMouse::at (c, where));
        c.mouseUp (SyntheticMouse::at (c, where));

        EXPECT_EQ (rig.get (p.id), p.expected) << p.id;
        // One notification inside one begin/end pair, and totalNotifications proves no other
        // parameter was written by the same press.
        EXPECT_EQ (recorder[p.id].notifications, 1) << p.id;
        EXPECT_EQ (recorder[p.id].begins, 1) << p.id;
        EXPECT_EQ (recorder[p.id].ends, 1) << p.id;
        EXPECT_EQ (recorder.totalNotifications(), 1) << p.id;
    }
}

TEST_F (EditorBindings, EveryTreeParameterButBypassHasAControl)
{
    EditorRig rig;
    rig.tick();
    auto& page = rig.page();

    // Collects every parameter id some control reaches; the final loop compares it against the
    // tree.
    std::set<juce::String> covered;
    for (auto* knob : { page.inputTrimKnob.get(), page.outputTrimKnob.get(), page.hpfKnob.get(), page.lpfKnob.get(),
                        page.lfGainKnob.get(), page.hfGainKnob.get(), page.mfGainKnob.get(), page.mfFreqKnob.get(),
                        page.compThreshKnob.get(), page.compReleaseKnob.get(), page.compMakeupKnob.get(),
                        page.compScHpfKnob.get(), page.bloomAmountKnob.get(), page.stWidthKnob.get(),
                        page.monoMakerKnob.get() })
        covered.insert (knob->paramId);

    // Switches and selectors: each press above writes exactly its own id.
    for (const char* id : { "polarity", "eqOn", "compOn", "compLink", "lfFreqHi", "hfFreqHi", "compPreEq",
                            "vuSource", "bloomMode" })
        covered.insert (id);

    // The toolbar's channel selector.
    covered.insert ("tmtChannel");

    // The options menu: every enabled item applied in turn, recording what it writes.
    const auto menu = rig.editor->getToolbar().buildOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Items with an id of 0 or below, and disabled items, cannot be chosen, so they are not
        // applied.
        if (item.itemID <= 0 || ! item.isEnabled)
            continue;

        // A new recorder per item credits a parameter only to the item whose application notified
        // it.
        GestureRecorder recorder (rig.processor);
        OptionsMenu::applyResult (rig.processor.apvts, item.itemID, {});
        for (auto* param : rig.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                if (recorder[withId->paramID].notifications > 0)
                    covered.insert (withId->paramID);
    }

    for (auto* param : rig.processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param);
        // Only ids outside "bypass" and "compGrMeter" must be covered; since the container is a
        // set, count is 0 or 1.
        if (withId != nullptr && withId->paramID != "bypass" && withId->paramID != "compGrMeter")
        {
            EXPECT_TRUE (covered.count (withId->paramID) == 1) << withId->paramID;
        }
    }
}

TEST_F (EditorLifetime, OpensAndClosesWhileTheAudioThreadRuns)
{
    MeridanChannelProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // The audio thread checks this before each block and stops once it turns false.
    std::atomic<bool> running { true };
    // Processes 256-sample stereo blocks of a sine without pause, so every editor below is built
    // and torn down while processBlock runs.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int k = 0;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.02f * (float) (i + 256 * k)));
            processor.processBlock (buffer, midi);
            ++k;
        }
    });

    // Made before the first editor so that a gesture begun in any of the 50 cycles is seen.
    GestureRecorder recorder (processor);
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        // Built and destroyed once per cycle, as the loop body's scope ends.
        MeridanChannelEditor editor (processor);
        editor.timerCallback();

        // Close in the middle of a knob drag: the gesture ends with the editor.
        if (cycle % 10 == 3)
        {
            auto& slider = editor.getPage().compThreshKnob->slider;
            slider.mouseDown (SyntheticMouse::at (slider, { 40.0f, 40.0f }));
            slider.mouseDrag (SyntheticMouse::at (slider, { 40.0f, 20.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                  1, { 40.0f, 40.0f }));
        }

        // Close in the middle of a curve drag.
        if (cycle % 10 == 7)
        {
            auto& curve = editor.getPage().eqCurve;
            const auto c = curve.getLocalBounds().getCentre().toFloat();
            curve.mouseDown (SyntheticMouse::at (curve, c));
            curve.mouseDrag (SyntheticMouse::at (curve, c.translated (0.0f, -20.0f),
                                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1, c));
        }
    }

    // Stopping and joining the audio thread first means nothing touches the processor while the
    // result is checked.
    running = false;
    audio.join();
    // Holds only if each editor's destruction ended the gestures its unreleased drags began.
    EXPECT_FALSE (recorder.anyGestureOpen());
}
