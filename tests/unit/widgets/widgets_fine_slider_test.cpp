// Fine stepping: the legal-step search on linear ranges and on the real parameters, and the
// mouse, wheel and keyboard paths on knobs bound to a processor's tree, with the change
// gestures a host sees.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/PageKnobs.h"
#include "tests/support/ProcessorSettings.h"
#include "widgets/controls/FineSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One row of the linear step table: a fresh slider gets this range, step kind and optional off
// zone, is set to value, and must return expected from one nextLegalValue call in direction.
struct StepCase
{
    // Label streamed with a failing expectation so the row can be found.
    const char* what;
    // First argument of setStepTable; rows with 0 show that no table makes a step go straight to
    // the range end in that direction.
    int kind;
    double start, end;
    int zone;              // 0 none, -1 lower, +1 upper
    // Passed to setOffZone only when zone is not 0; otherwise ignored.
    double threshold;
    // Set without notification, so no listener runs before the step is asked for.
    double value;
    // +1 steps up and -1 down; it is handed to nextLegalValue unchanged.
    int direction;
    double expected;
};

// Legal steps on linear ranges without an interval of their own.
const StepCase linearCases[] = {
    { "kind 1 up from between steps",         1, -12, 12, 0, 0, 3.04, +1, 3.1 },
    { "kind 1 down from between steps",       1, -12, 12, 0, 0, 3.04, -1, 3.0 },
    { "kind 1 up from a step",                1, -12, 12, 0, 0, 3.1,  +1, 3.2 },
    { "kind 1 down from a step",              1, -12, 12, 0, 0, 3.1,  -1, 3.0 },
    { "kind 1 just below a step goes up one", 1, -12, 12, 0, 0, 3.09999, +1, 3.2 },
    { "kind 1 negative values",               1, -12, 12, 0, 0, -0.05, -1, -0.1 },
    { "kind 2 up from the band edge",         2, 0, 560, 0, 0, 10.0, +1, 11.0 },
    { "kind 2 down from the band edge",       2, 0, 560, 0, 0, 10.0, -1, 9.9 },
    { "kind 2 up onto the band edge",         2, 0, 560, 0, 0, 9.95, +1, 10.0 },
    { "kind 2 down onto the band edge",       2, 0, 560, 0, 0, 10.5, -1, 10.0 },
    { "kind 3 steps of one",                  3, 0, 200, 0, 0, 99.5, +1, 100.0 },
    { "kind 4 below 1000",                    4, 20, 20000, 0, 0, 990, +1, 991 },
    { "kind 4 from 1000 up",                  4, 20, 20000, 0, 0, 1000, +1, 1010 },
    { "kind 4 down onto 1000",                4, 20, 20000, 0, 0, 1005, -1, 1000 },
    { "kind 4 within tolerance of 1000",      4, 20, 20000, 0, 0, 1000.0 - 1.0e-7, +1, 1010 },
    { "top of a range stays",                 1, -12, 12, 0, 0, 12.0, +1, 12.0 },
    { "bottom of a range stays",              1, -12, 12, 0, 0, -12.0, -1, -12.0 },
    { "last step short of the end",           1, -12, 12, 0, 0, 11.95, +1, 12.0 },
    { "lower zone: a step into it jumps to the start", 1, -60, 10, -1, -59.5, -59.4, -1, -60.0 },
    { "lower zone: out of it restarts at the threshold", 1, -60, 10, -1, -59.5, -60.0, +1, -59.4 },
    { "lower zone: further in stays",         1, -60, 10, -1, -59.5, -60.0, -1, -60.0 },
    { "lower zone: inside but not at the end", 1, -60, 10, -1, -59.5, -59.8, +1, -59.4 },
    { "upper zone: a step into it jumps to the end", 4, 1500, 20000, +1, 19500, 19490, +1, 20000 },
    { "upper zone: out of it restarts at the threshold", 4, 1500, 20000, +1, 19500, 20000, -1, 19490 },
    { "upper zone: further in stays",         4, 1500, 20000, +1, 19500, 20000, +1, 20000 },
    { "release zone up",                      2, 50, 560, +1, 500.5, 500, +1, 560 },
    { "release zone down",                    2, 50, 560, +1, 500.5, 560, -1, 500 },
    { "release zone away from it",            2, 50, 560, +1, 500.5, 499, -1, 498 },
    { "no step table: the range end",         0, -12, 12, 0, 0, 3.0, +1, 12.0 },
    { "no step table: the range start",       0, -12, 12, 0, 0, 3.0, -1, -12.0 },
};

// A press, drag, release or wheel event on a component, as the framework would deliver it.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                             juce::Point<float> downPos, juce::Time time, int clicks = 1)
{
    // The same component is both the event's component and its originator, and the event time is
    // also used as the press time. The dragged flag is true whenever pos differs from downPos, so
    // a release at the press point counts as a click.
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, time, downPos, time, clicks, pos != downPos };
}

// Ctrl is paired with the left button so that drags carry a held button; a plain drag uses the
// button alone.
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
// Point inside the 86 x 86 knob that every press, drag and wheel event starts from; drag offsets
// are added to it.
const juce::Point<float> centre { 43.0f, 35.0f };

// Wheel with only a vertical delta and none of the smooth, inertial or reversed flags; a positive
// delta moves the value up.
juce::MouseWheelDetails wheelOf (float deltaY)
{
    // Brace initialisation zeroes every field before the ones that matter are set.
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}
} // namespace

TEST (FineSliderSteps, LegalStepsOnLinearRanges)
{
    for (const auto& c : linearCases)
    {
        // A new slider for each row, so a step table or off zone from an earlier row cannot leak
        // into the next.
        FineSlider slider;
        // An interval of 0 means the step has to come from the step table and not from the range.
        slider.setRange (c.start, c.end, 0.0);
        // Empty maps: steps are taken directly on the linear value.
        slider.setStepTable (c.kind, {}, {});
        // A positive zone places the off zone at the top of the range; a negative one places it at
        // the bottom.
        if (c.zone != 0)
            slider.setOffZone (c.threshold, c.zone > 0);
        slider.setValue (c.value, juce::dontSendNotification);

        // Relative tolerance with a floor of 1e-5: expected 20000 allows 0.2, while expected 3.1
        // still allows 1e-5.
        EXPECT_NEAR (slider.nextLegalValue (c.direction), c.expected, 1.0e-5 * juce::jmax (1.0, std::abs (c.expected))) << c.what;
    }
}

TEST (FineSliderSteps, CtrlSwapsIntoVelocityModeOnlyWithoutAStepTable)
{
    FineSlider slider;
    // A slider that has never had a step table can swap into velocity mode.
    EXPECT_TRUE (slider.getVelocityModeIsSwappable());

    // Kinds 1 and 4 block the swap; kinds 0 and 7 allow it. Setting a table never switches
    // velocity mode on.
    for (const auto& [kind, swappable] : { std::pair { 1, false }, std::pair { 4, false }, std::pair { 0, true }, std::pair { 7, true } })
    {
        slider.setStepTable (kind, {}, {});
        EXPECT_EQ (slider.getVelocityModeIsSwappable(), swappable) << kind;
        EXPECT_FALSE (slider.getVelocityBasedMode());
    }
}

TEST (FineSliderSteps, StepSpaceMapsAndTheBisectionInverse)
{
    // to maps a value into the space where steps of kind 1 are taken, and from maps back; an empty
    // from leaves the slider to find the inverse by bisection.
    struct Case { const char* what; std::function<double (double)> to, from; double value; int direction; double expected; };
    // 3.0 maps to 1.5, one step up is 1.6, and mapping back gives 3.2.
    const auto half = [] (double v) { return v / 2.0; };
    const auto twice = [] (double x) { return x * 2.0; };
    // Falling map: 30 maps to 70. Up in value is down in step space, so 69.9 maps back to 30.1.
    const auto mirrored = [] (double v) { return 100.0 - v; };
    // 16 maps to 4, the next step is 4.1, and that maps back to 16.81. 100 maps to 10 at the range
    // top, so the value stays.
    const auto root = [] (double v) { return std::sqrt (v); };

    const Case cases[] = {
        { "both maps",                       half, twice, 3.0, +1, 3.2 },
        { "inverse by bisection",            half, {},    3.0, +1, 3.2 },
        { "inverse by bisection, down",      half, {},    3.0, -1, 2.8 },
        { "falling map steps the other way", mirrored, {}, 30.0, +1, 30.1 },
        { "falling map, down",               mirrored, {}, 30.0, -1, 29.9 },
        { "curved map",                      root, {},    16.0, +1, 4.1 * 4.1 },
        { "curved map at the top stays",     root, {},    100.0, +1, 100.0 },
    };

    for (const auto& c : cases)
    {
        FineSlider slider;
        slider.setRange (0.0, 100.0, 0.0);
        slider.setStepTable (1, c.to, c.from);
        slider.setValue (c.value, juce::dontSendNotification);
        // 1e-4 leaves room for the bisection inverse, which only comes close to the exact value.
        EXPECT_NEAR (slider.nextLegalValue (c.direction), c.expected, 1.0e-4) << c.what;
    }
}

// The real parameters: skewed ranges with an interval, stored as a float proportion.
class BoundKnob : public ::testing::Test
{
protected:
    // PageKnobs::find is dereferenced without a check, so id must be one of the page's knobs. The
    // caller owns the knob, and each test destroys it before the fixture's processor.
    std::unique_ptr<LabeledKnob> knob (const char* id)
    {
        auto made = PageKnobs::make (processor.apvts, *PageKnobs::find (id));
        made->setSize (86, 86);
        return made;
    }

    // Its apvts is the tree every knob binds to; each test gets a fresh processor with default
    // values.
    MeridanChannelProcessor processor;
};

TEST_F (BoundKnob, LegalStepsOnTheRealParameters)
{
    struct Case { const char* id; float value; int direction; double expected; };
    // The linear table's rules on real parameters. Off zones sit at lpfFreq 19490/20000 and
    // outputGain -59.4/-60, the compRelease zone at 500/560, and values at a range end stay put
    // (hpfFreq 250, mfFreq 7000).
    const Case cases[] = {
        { "lpfFreq",     19490.0f, +1, 20000.0 },
        { "lpfFreq",     20000.0f, -1, 19490.0 },
        { "lpfFreq",     1500.0f,  +1, 1510.0 },
        { "lpfFreq",     1500.0f,  -1, 1500.0 },
        { "hpfFreq",     20.0f,    +1, 21.0 },
        { "hpfFreq",     21.0f,    -1, 20.0 },
        { "hpfFreq",     250.0f,   +1, 250.0 },
        { "monoMakerHz", 20.0f,    +1, 21.0 },
        { "monoMakerHz", 999.0f,   +1, 500.0 },   // clamped to the range by the host
        { "mfFreq",      990.0f,   +1, 991.0 },
        { "mfFreq",      1000.0f,  +1, 1010.0 },
        { "mfFreq",      1000.0f,  -1, 999.0 },
        { "mfFreq",      7000.0f,  +1, 7000.0 },
        { "compRelease", 500.0f,   +1, 560.0 },
        { "compRelease", 560.0f,   -1, 500.0 },
        { "compRelease", 50.0f,    +1, 51.0 },
        { "outputGain",  -59.4f,   -1, -60.0 },
        { "outputGain",  -60.0f,   +1, -59.4 },
        { "inputGain",   0.0f,     +1, 0.1 },
        { "compScHpf",   0.0f,     +1, 1.0 },
        { "silkTexture", 30.0f,    -1, 29.0 },
    };

    for (const auto& c : cases)
    {
        // The knob is made before the parameter is set, so the slider is already bound and follows
        // the new value.
        auto k = knob (c.id);
        ProcessorSettings::setPlain (processor, c.id, c.value);
        // 1e-3 allows for the value being stored as a float proportion and converted back.
        EXPECT_NEAR (k->slider.nextLegalValue (c.direction), c.expected, 1.0e-3) << c.id << " " << c.value << " " << c.direction;
    }
}

//==============================================================================
TEST_F (BoundKnob, PlainDragMovesByTheFullRangeIn250PixelsAsOneGesture)
{
    GestureRecorder recorder (processor);
    auto k = knob ("lfGain");
    auto& s = k->slider;
    const auto t = juce::Time::getCurrentTime();

    // Press, two drags and release: 25 px right of the press point. From lfGain's default of 0, 25
    // px out of 250 across the 24 dB range gives 2.4.
    s.mouseDown (mouseEvent (s, centre, button, centre, t));
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (15.0f, 0.0f), button, centre, t));
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (25.0f, 0.0f), button, centre, t));
    s.mouseUp (mouseEvent (s, centre + juce::Point<float> (25.0f, 0.0f), button, centre, t));

    EXPECT_NEAR (s.getValue(), 2.4, 1.0e-4);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("lfGain")->load(), 2.4f, 1.0e-4f);
    // One begin and one end around the whole drag, with each drag event sending its change inside
    // that gesture.
    EXPECT_EQ (recorder["lfGain"].begins, 1);
    EXPECT_EQ (recorder["lfGain"].ends, 1);
    EXPECT_EQ (recorder["lfGain"].notificationsOutsideGesture, 0);
    EXPECT_GE (recorder["lfGain"].notifications, 2);
}

TEST_F (BoundKnob, CtrlDragStepsOneLegalStepPerFourPixelsOrHalfSpeed)
{
    struct Case { const char* id; float start; juce::Point<float> move; double expected; };
    // Pixels count as x right minus y down: (3, -1) is 4 px, one step of 0.1, and (0, 40) is -40
    // px, ten steps down.
    const Case cases[] = {
        { "lfGain",  0.0f,    { 3.0f, -1.0f },  0.1 },     // 4 px: one step
        { "lfGain",  0.0f,    { 3.0f, 0.0f },   0.0 },     // 3 px: not yet
        { "lfGain",  0.0f,    { 40.0f, 0.0f },  1.0 },     // ten steps in one event
        { "lfGain",  0.0f,    { 0.0f, 40.0f }, -1.0 },     // down counts negative
        { "lfGain",  11.8f,   { 40.0f, 0.0f },  12.0 },    // stops at the range end
        // One percent is 2.5 px of a plain drag, so a fine step takes twice that, 5 px.
        { "silkTexture", 30.0f, { 8.0f, 0.0f }, 31.0 },
        { "silkTexture", 30.0f, { 10.0f, 0.0f }, 32.0 },
        { "silkTexture", 30.0f, { 4.0f, 0.0f }, 0.0 },
    };

    for (const auto& c : cases)
    {
        GestureRecorder recorder (processor);
        auto k = knob (c.id);
        auto& s = k->slider;
        ProcessorSettings::setPlain (processor, c.id, c.start);
        // Cleared after setPlain, so the setup's own notifications are not counted against the
        // gesture.
        recorder.clear();
        const double before = s.getValue();
        const auto t = juce::Time::getCurrentTime();

        s.mouseDown (mouseEvent (s, centre, ctrl, centre, t));
        s.mouseDrag (mouseEvent (s, centre + c.move, ctrl, centre, t));
        s.mouseUp (mouseEvent (s, centre + c.move, ctrl, centre, t));

        // An expected value of 0.0 means the value is unchanged. Where the start is 0 both
        // readings agree; for silkTexture it means it stays at 30.
        const double expected = c.expected == 0.0 ? before : c.expected;
        EXPECT_NEAR (s.getValue(), expected, 1.0e-3) << c.id << " " << c.move.toString();
        EXPECT_EQ (recorder[c.id].begins, 1) << c.id;
        EXPECT_EQ (recorder[c.id].ends, 1) << c.id;
        EXPECT_EQ (recorder[c.id].notificationsOutsideGesture, 0) << c.id;
    }
}

TEST_F (BoundKnob, ReleasingCtrlMidDragContinuesWithoutAJump)
{
    GestureRecorder recorder (processor);
    auto k = knob ("lfGain");
    auto& s = k->slider;
    const auto t = juce::Time::getCurrentTime();

    s.mouseDown (mouseEvent (s, centre, ctrl, centre, t));
    // 20 px with Ctrl held is five steps of 0.1.
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (20.0f, 0.0f), ctrl, centre, t));
    EXPECT_NEAR (s.getValue(), 0.5, 1.0e-4);

    // Ctrl let go: the first plain event only takes note of where the drag stands.
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (21.0f, 0.0f), button, centre, t));
    EXPECT_NEAR (s.getValue(), 0.5, 1.0e-4);

    // Then the plain drag goes on from 0.5: 10 px more is 10/250 of 24 dB.
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (31.0f, 0.0f), button, centre, t));
    EXPECT_NEAR (s.getValue(), 0.5 + 0.96, 0.051);

    // Ctrl again steps on from there.
    const double before = s.getValue();
    // Four more pixels with Ctrl held again is one step.
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (35.0f, 0.0f), ctrl, centre, t));
    EXPECT_NEAR (s.getValue(), before + 0.1, 1.0e-4);

    s.mouseUp (mouseEvent (s, centre + juce::Point<float> (35.0f, 0.0f), button, centre, t));
    // Ctrl being pressed and released during the drag still leaves one gesture in all.
    EXPECT_EQ (recorder["lfGain"].begins, 1);
    EXPECT_EQ (recorder["lfGain"].ends, 1);
}

TEST_F (BoundKnob, CtrlWheelStepsOnceAndIsOneGesturePerEvent)
{
    GestureRecorder recorder (processor);
    auto k = knob ("lpfFreq");
    auto& s = k->slider;
    // 19480 is one step of 10 below the 19490 off-zone threshold.
    ProcessorSettings::setPlain (processor, "lpfFreq", 19480.0f);
    recorder.clear();
    // Ctrl without a button, since a wheel event comes with no press.
    const auto ctrlOnly = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    auto t = juce::Time::getCurrentTime();

    // One step of 10 per event, whatever the size of the delta.
    s.mouseWheelMove (mouseEvent (s, centre, ctrlOnly, centre, t), wheelOf (0.5f));
    EXPECT_NEAR (s.getValue(), 19490.0, 1.0e-3);
    EXPECT_EQ (recorder["lpfFreq"].begins, 1);

    // The same notch delivered twice carries one time stamp: no second step.
    s.mouseWheelMove (mouseEvent (s, centre, ctrlOnly, centre, t), wheelOf (0.5f));
    EXPECT_NEAR (s.getValue(), 19490.0, 1.0e-3);

    t += juce::RelativeTime::milliseconds (20);
    // Only 0.05 of delta, yet still one step. From the threshold that step goes into the off zone,
    // which jumps it to the range end.
    s.mouseWheelMove (mouseEvent (s, centre, ctrlOnly, centre, t), wheelOf (0.05f));
    EXPECT_NEAR (s.getValue(), 20000.0, 1.0e-3);     // over the off zone to "OFF"
    EXPECT_EQ (recorder["lpfFreq"].begins, 2);

    // At the range end nothing changes and no gesture starts.
    t += juce::RelativeTime::milliseconds (20);
    s.mouseWheelMove (mouseEvent (s, centre, ctrlOnly, centre, t), wheelOf (0.5f));
    EXPECT_NEAR (s.getValue(), 20000.0, 1.0e-3);
    EXPECT_EQ (recorder["lpfFreq"].begins, 2);

    t += juce::RelativeTime::milliseconds (20);
    // Stepping out of the upper zone restarts at the threshold.
    s.mouseWheelMove (mouseEvent (s, centre, ctrlOnly, centre, t), wheelOf (-0.5f));
    EXPECT_NEAR (s.getValue(), 19490.0, 1.0e-3);

    // Three begin/end pairs for the three events that changed the value; the event at the range
    // end added none.
    EXPECT_EQ (recorder["lpfFreq"].begins, 3);
    EXPECT_EQ (recorder["lpfFreq"].ends, 3);
    EXPECT_EQ (recorder["lpfFreq"].notificationsOutsideGesture, 0);

    // Without Ctrl the framework's wheel moves further, also as one gesture.
    t += juce::RelativeTime::milliseconds (20);
    // No modifiers: the wheel goes through the framework slider's own handling.
    s.mouseWheelMove (mouseEvent (s, centre, {}, centre, t), wheelOf (-0.5f));
    EXPECT_LT (s.getValue(), 19000.0);
    EXPECT_EQ (recorder["lpfFreq"].begins, 4);
    EXPECT_EQ (recorder["lpfFreq"].ends, 4);
}

TEST_F (BoundKnob, CtrlWheelDuringADragStepsInsideTheDragGesture)
{
    GestureRecorder recorder (processor);
    auto k = knob ("inputGain");
    auto& s = k->slider;
    const auto t = juce::Time::getCurrentTime();

    s.mouseDown (mouseEvent (s, centre, button, centre, t));
    // Ctrl wheel 5 ms after the press, while the button is still held: inputGain goes from 0 to
    // 0.1.
    s.mouseWheelMove (mouseEvent (s, centre, ctrl, centre, t + juce::RelativeTime::milliseconds (5)), wheelOf (0.5f));
    EXPECT_NEAR (s.getValue(), 0.1, 1.0e-4);
    s.mouseUp (mouseEvent (s, centre, button, centre, t));

    // Only the drag's gesture is recorded; the wheel step did not open a second one.
    EXPECT_EQ (recorder["inputGain"].begins, 1);
    EXPECT_EQ (recorder["inputGain"].ends, 1);
}

TEST_F (BoundKnob, DoubleClickAndAltClickReturnToTheDefaultInOneGesture)
{
    for (const bool alt : { false, true })
    {
        GestureRecorder recorder (processor);
        auto k = knob ("hfGain");
        auto& s = k->slider;
        // Moved off hfGain's default of 0, so the return to it can be seen.
        ProcessorSettings::setPlain (processor, "hfGain", 5.0f);
        const auto t = juce::Time::getCurrentTime();
        recorder.clear();

        if (alt)
        {
            // Alt with the left button, pressed and released at the same point.
            const auto altClick = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
            s.mouseDown (mouseEvent (s, centre, altClick, centre, t));
            s.mouseUp (mouseEvent (s, centre, altClick, centre, t));
            EXPECT_EQ (recorder["hfGain"].begins, 1);
        }
        else
        {
            // The sequence the framework delivers: press, release, press, double-click, release.
            s.mouseDown (mouseEvent (s, centre, button, centre, t));
            s.mouseUp (mouseEvent (s, centre, button, centre, t));
            // The first press and release are cleared so that only the double-click sequence is
            // counted.
            recorder.clear();
            s.mouseDown (mouseEvent (s, centre, button, centre, t, 2));
            s.mouseDoubleClick (mouseEvent (s, centre, button, centre, t, 2));
            s.mouseUp (mouseEvent (s, centre, button, centre, t, 2));
            EXPECT_EQ (recorder["hfGain"].begins, 1);
        }

        EXPECT_NEAR (s.getValue(), 0.0, 1.0e-6) << (alt ? "alt" : "double");
        // Every gesture that was opened was also closed.
        EXPECT_EQ (recorder["hfGain"].ends, recorder["hfGain"].begins);
        EXPECT_GE (recorder["hfGain"].notifications, 1);
        EXPECT_EQ (recorder["hfGain"].notificationsOutsideGesture, 0);
    }

    // A double-click that arrives without a press (as from an assistive tool) is one gesture too.
    GestureRecorder recorder (processor);
    auto k = knob ("hfGain");
    ProcessorSettings::setPlain (processor, "hfGain", 5.0f);
    recorder.clear();
    // The double-click is the only event the slider receives here.
    k->slider.mouseDoubleClick (mouseEvent (k->slider, centre, button, centre, juce::Time::getCurrentTime(), 2));
    EXPECT_NEAR (k->slider.getValue(), 0.0, 1.0e-6);
    EXPECT_EQ (recorder["hfGain"].begins, 1);
    EXPECT_EQ (recorder["hfGain"].ends, 1);
}

TEST_F (BoundKnob, ArrowKeysMoveOneLegalStepAsOneGesture)
{
    struct Case { const char* id; float start; int key; double expected; };
    const Case cases[] = {
        { "hpfFreq",    20.0f,    juce::KeyPress::upKey,    21.0 },     // not the 0.1 Hz interval
        { "hpfFreq",    21.0f,    juce::KeyPress::leftKey,  20.0 },
        { "lpfFreq",    19490.0f, juce::KeyPress::rightKey, 20000.0 },
        { "lpfFreq",    20000.0f, juce::KeyPress::downKey,  19490.0 },
        { "outputGain", -59.4f,   juce::KeyPress::downKey,  -60.0 },
        { "lfGain",     3.0f,     juce::KeyPress::upKey,    3.1 },
    };

    for (const auto& c : cases)
    {
        GestureRecorder recorder (processor);
        auto k = knob (c.id);
        ProcessorSettings::setPlain (processor, c.id, c.start);
        recorder.clear();

        // true means the slider used the key.
        EXPECT_TRUE (k->slider.keyPressed (juce::KeyPress (c.key)));
        EXPECT_NEAR (k->slider.getValue(), c.expected, 1.0e-3) << c.id;
        // Reads the parameter's own normalised value through convertFrom0to1, so this checks the
        // tree as well as the slider.
        EXPECT_NEAR (processor.apvts.getParameter (c.id)->convertFrom0to1 (processor.apvts.getParameter (c.id)->getValue()),
                     c.expected, 1.0e-2) << c.id;
        EXPECT_EQ (recorder[c.id].begins, 1) << c.id;
        EXPECT_EQ (recorder[c.id].ends, 1) << c.id;
        EXPECT_EQ (recorder[c.id].notificationsOutsideGesture, 0) << c.id;
    }

    // At the end of the range a key changes nothing and starts no gesture; other keys pass.
    GestureRecorder recorder (processor);
    auto k = knob ("lfGain");
    ProcessorSettings::setPlain (processor, "lfGain", 12.0f);
    recorder.clear();
    // The up key is still reported as handled at 12 dB, even though nothing moves and no gesture
    // opens.
    EXPECT_TRUE (k->slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (recorder["lfGain"].begins, 0);
    // A key that is not an arrow is declined, so it can go on to other components.
    EXPECT_FALSE (k->slider.keyPressed (juce::KeyPress ('a')));
}

TEST_F (BoundKnob, DestroyingTheKnobMidDragEndsTheGesture)
{
    GestureRecorder recorder (processor);
    auto k = knob ("compThresh");
    auto& s = k->slider;
    const auto t = juce::Time::getCurrentTime();

    s.mouseDown (mouseEvent (s, centre, button, centre, t));
    // 30 px down opens a gesture that is still running when the knob goes away.
    s.mouseDrag (mouseEvent (s, centre + juce::Point<float> (0.0f, 30.0f), button, centre, t));
    EXPECT_TRUE (recorder.anyGestureOpen());
    EXPECT_TRUE (s.isDragInProgress());

    // Destroying the knob destroys its slider too; the open gesture has to be ended by that
    // teardown.
    k.reset();
    EXPECT_FALSE (recorder.anyGestureOpen());
    EXPECT_EQ (recorder["compThresh"].begins, 1);
    EXPECT_EQ (recorder["compThresh"].ends, 1);
}

TEST_F (BoundKnob, UnknownParameterLeavesAFreeKnob)
{
    // An id that is not in the tree: the knob is built without a parameter to bind to.
    LabeledKnob k (processor.apvts, "noSuchParameter", "NONE", ConsolePalette::green);
    k.setSize (86, 86);
    // Kind 3 steps by one, so 4.0 goes to 5.0.
    k.slider.setStepTable (3, {}, {});
    // 0 to 10 is the framework slider's default range, left because nothing was bound.
    EXPECT_EQ (k.slider.getMinimum(), 0.0);
    EXPECT_EQ (k.slider.getMaximum(), 10.0);
    k.slider.setValue (4.0);
    EXPECT_NEAR (k.slider.nextLegalValue (+1), 5.0, 1.0e-6);
    EXPECT_TRUE (k.slider.getDescription().isEmpty());
}
