// Switches and selectors bound to a real processor's tree: presses, what they light, and how
// they look at 100 % and 200 %.

#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/SyntheticMouse.h"
#include "tests/unit/widgets/widget_test_support.h"
#include "widgets/ConsolePalette.h"
#include "widgets/controls/ButtonFace.h"
#include "widgets/controls/FreqSwitch.h"
#include "widgets/controls/PolarityDot.h"
#include "widgets/controls/PushSelector.h"
#include "widgets/controls/SectionToggle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace WidgetTest;

namespace
{
using Tree = juce::AudioProcessorValueTreeState;
using Maker = std::function<std::unique_ptr<ParameterSwitch> (Tree&)>;

// Each Maker builds a fresh control bound to whatever tree it is given, so every case below can
// pair one control with its own new processor. This one is bound to "lfFreqHi", with "60" as the
// left segment and "150" as the right.
const Maker makeFreqSwitch = [] (Tree& t) { return std::make_unique<FreqSwitch> (t, "lfFreqHi", "60", "150", "LF FREQ"); };
const Maker makePolarity = [] (Tree& t) { return std::make_unique<PolarityDot> (t); };
// The later slide test builds a SectionToggle with these same arguments and finds its knob at the
// left or right of the track. The LED maker below differs only in the caption and the last three
// flags.
const Maker makeSlide = [] (Tree& t) {
    return std::make_unique<SectionToggle> (t, "eqOn", ConsolePalette::accent, "", false, false, true);
};
const Maker makeLed = [] (Tree& t) {
    return std::make_unique<SectionToggle> (t, "compLink", ConsolePalette::accent, "LINK", false, true, false);
};
const Maker makeVuSelector = [] (Tree& t) {
    return std::make_unique<PushSelector> (t, "vuSource", juce::StringArray { "IN", "OUT", "GR" }, ConsolePalette::accent,
                                           11.0f, juce::Array<juce::Colour>());
};

// Index-matched to the OFF, AIR and BODY items of "bloomMode". The selector test reads
// bloomColours[item] to learn which channel each lit item should lean toward.
const juce::Array<juce::Colour> bloomColours { bloomOffColour, bloomAirColour, bloomBodyColour };

// Reads the atomic value the controls read, so a test sees exactly what was stored or written. It
// is called only with ids that exist in the channel processor's tree.
float rawOf (Tree& t, const char* id)
{
    return t.getRawParameterValue (id)->load();
}
} // namespace

// A press must write its value between exactly one begin and one end of a gesture, with exactly
// one change notification and none for any other parameter. Drags, releases and double-clicks
// afterwards must write nothing at all.
TEST (Switches, PressesWriteOneValueInOneGesture)
{
    struct Case
    {
        const char* name;
        Maker make;
        const char* id;
        int width;
        float before;  // stored raw, as automation leaves it
        // A component x coordinate. The y coordinate is always 12, the vertical middle of the 24
        // px height set below.
        float pressX;
        float expected;
    };

    // Worked boundaries. On the 70 px FreqSwitch, x 35 still picks the left segment (0) and x 36
    // the right (1). For PolarityDot and the LED, a raw 0.5 reads as off, so a press turns it on,
    // while 0.5001 reads as on and is turned off. The 120 px selector has three 40 px items: 39.99
    // gives item 0 and 40 gives item 1. Presses beyond either edge clamp to items 0 and 2. The
    // boundary case writes 0 over 0 and must still count as one notification.
    const Case cases[] = {
        { "FreqSwitch left half", makeFreqSwitch, "lfFreqHi", 70, 1.0f, 10.0f, 0.0f },
        { "FreqSwitch right half", makeFreqSwitch, "lfFreqHi", 70, 0.0f, 36.0f, 1.0f },
        { "FreqSwitch exact middle", makeFreqSwitch, "lfFreqHi", 70, 1.0f, 35.0f, 0.0f },
        { "FreqSwitch last pixel", makeFreqSwitch, "lfFreqHi", 70, 0.0f, 69.0f, 1.0f },
        { "PolarityDot off to on", makePolarity, "polarity", 26, 0.0f, 13.0f, 1.0f },
        { "PolarityDot on to off", makePolarity, "polarity", 26, 1.0f, 13.0f, 0.0f },
        { "PolarityDot at 0.5", makePolarity, "polarity", 26, 0.5f, 13.0f, 1.0f },
        { "slide toggle on to off", makeSlide, "eqOn", 40, 1.0f, 5.0f, 0.0f },
        { "LED toggle at 0.5", makeLed, "compLink", 64, 0.5f, 60.0f, 1.0f },
        { "LED toggle just above 0.5", makeLed, "compLink", 64, 0.5001f, 60.0f, 0.0f },
        { "selector first item", makeVuSelector, "vuSource", 120, 2.0f, 0.0f, 0.0f },
        { "selector middle item", makeVuSelector, "vuSource", 120, 0.0f, 40.0f, 1.0f },
        { "selector item boundary", makeVuSelector, "vuSource", 120, 0.0f, 39.99f, 0.0f },
        { "selector last pixel", makeVuSelector, "vuSource", 120, 0.0f, 119.0f, 2.0f },
        { "selector left of the component", makeVuSelector, "vuSource", 120, 2.0f, -5.0f, 0.0f },
        { "selector beyond the right edge", makeVuSelector, "vuSource", 120, 0.0f, 150.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for every case keeps earlier values and gestures from leaking into the
        // counts.
        MeridanChannelProcessor processor;
        auto& tree = processor.apvts;
        auto component = c.make (tree);
        component->setSize (c.width, 24);

        // storeRaw writes the atomic directly, so this setup sends no notification. The recorder
        // is also created only after it.
        storeRaw (tree, c.id, c.before);
        GestureRecorder recorder (processor);
        component->mouseDown (SyntheticMouse::at (*component, { c.pressX, 12.0f }));

        // Compared as a plain value: 0 or 1 for the switches, and the item index for the selector.
        EXPECT_FLOAT_EQ (rawOf (tree, c.id), c.expected);
        const auto counts = recorder[c.id];
        EXPECT_EQ (counts.begins, 1);
        EXPECT_EQ (counts.ends, 1);
        EXPECT_EQ (counts.notifications, 1);
        // The single change must fall between the begin and the end, not before or after them.
        EXPECT_EQ (counts.notificationsOutsideGesture, 0);
        // Nothing but the pressed parameter may change, so the total also equals one.
        EXPECT_EQ (recorder.totalNotifications(), 1);

        // Drags, releases and double-clicks add nothing.
        recorder.clear();
        // x 0 would choose a different value for several cases if it acted like a press. These
        // events must still add no notifications and no gestures.
        component->mouseDrag (SyntheticMouse::at (*component, { 0.0f, 12.0f }));
        component->mouseUp (SyntheticMouse::at (*component, { 0.0f, 12.0f }));
        // The final argument gives this event a click count of 2.
        component->mouseDoubleClick (SyntheticMouse::at (*component, { 0.0f, 12.0f }, {}, 2));
        EXPECT_EQ (recorder.totalNotifications(), 0);
        EXPECT_EQ (recorder.totalBegins(), 0);
    }
}

// Controls bound to a tree without their parameter, or a PushSelector bound to a parameter that is
// not a choice, must ignore presses and activation. They must also read as value 0.
TEST (Switches, MissingAndNonChoiceParametersIgnorePressesAndDrawAsZero)
{
    // OtherProcessor's tree holds only "other", so every channel id is missing from it.
    OtherProcessor other;
    MeridanChannelProcessor processor;

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ParameterSwitch>()> make;
    };
    const Case cases[] = {
        { "FreqSwitch, missing", [&] { return std::make_unique<FreqSwitch> (other.tree, "lfFreqHi", "60", "150", ""); } },
        { "PolarityDot, missing", [&] { return std::make_unique<PolarityDot> (other.tree); } },
        { "SectionToggle, missing", [&] { return makeSlide (other.tree); } },
        { "PushSelector, missing", [&] { return makeVuSelector (other.tree); } },
        { "PushSelector, not a choice",
          [&] { return std::make_unique<PushSelector> (processor.apvts, "eqOn", juce::StringArray { "A", "B" },
                                                       ConsolePalette::accent, 11.0f, juce::Array<juce::Colour>()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto component = c.make();
        component->setSize (80, 24);
        // The recorder watches the channel processor. For the missing cases this checks that the
        // channel's tree is left untouched. For the "eqOn" case it checks that the non-choice
        // parameter is never written.
        GestureRecorder recorder (processor);

        // Presses near the left edge, the middle and the right edge of the 80 px control, so any
        // segment or item that could be picked is tried.
        for (const float x : { 2.0f, 40.0f, 78.0f })
            component->mouseDown (SyntheticMouse::at (*component, { x, 12.0f }));
        // activate() is a second route to a change, and it must be ignored too.
        component->activate();
        EXPECT_EQ (recorder.totalNotifications(), 0);
        EXPECT_EQ (recorder.totalBegins(), 0);
    }

    // Drawn as for 0: the left segment, off, the first item.
    FreqSwitch freq (other.tree, "lfFreqHi", "60", "150", "");
    // For a missing parameter the left label is shown, as for a value of 0.
    EXPECT_EQ (freq.getValueText(), "60");
    EXPECT_FALSE (PolarityDot (other.tree).readOn());
    EXPECT_EQ (PushSelector (other.tree, "vuSource", { "IN", "OUT" }, ConsolePalette::accent, 11.0f, {}).getSelectedIndex(), 0);
}

// Each control decides its lit state from the raw value alone. A switch is on only above 0.5, a
// selector rounds to the nearest item, and values that are not finite read as the default.
TEST (Switches, LitStateFollowsTheRawValue)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    FreqSwitch preEq (tree, "compPreEq", "PRE", "POST", "");
    PushSelector selector (tree, "bloomMode", { "OFF", "AIR", "BODY" }, ConsolePalette::accent, 11.0f, bloomColours);
    SectionToggle toggle (tree, "compOn", ConsolePalette::accent, "", false, false, true);

    struct Case { const char* id; float raw; std::function<juce::String()> shown; const char* expected; };
    const Case cases[] = {
        { "compPreEq", 0.5f, [&] { return preEq.getValueText(); }, "PRE" },
        { "compPreEq", 0.51f, [&] { return preEq.getValueText(); }, "POST" },
        { "compPreEq", 1.0f, [&] { return preEq.getValueText(); }, "POST" },
        { "bloomMode", 1.49f, [&] { return selector.getValueText(); }, "AIR" },
        { "bloomMode", 1.5f, [&] { return selector.getValueText(); }, "BODY" },
        { "bloomMode", 0.49f, [&] { return selector.getValueText(); }, "OFF" },
        // Values that are not finite read as the default.
        { "bloomMode", std::numeric_limits<float>::quiet_NaN(), [&] { return selector.getValueText(); }, "OFF" },
        { "compPreEq", std::numeric_limits<float>::infinity(), [&] { return preEq.getValueText(); }, "PRE" },
        { "compOn", std::numeric_limits<float>::quiet_NaN(), [&] { return toggle.readOn() ? "on" : "off"; }, "off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.raw));
        // storeRaw skips the parameter's snapping, so fractional and non-finite values reach the
        // controls unchanged.
        storeRaw (tree, c.id, c.raw);
        EXPECT_EQ (c.shown(), c.expected);
    }
}

TEST (ButtonFace, GeometryOfATwentyPixelFace)
{
    // A 40 by 20 face placed at (10, 5).
    const juce::Rectangle<float> area (10.0f, 5.0f, 40.0f, 20.0f);
    const auto off = buttonFaceGeometry (area, false);
    const auto on = buttonFaceGeometry (area, true);

    // 3.4 is 0.17 of the 20 px height, and 2.496 is 0.16 of the 15.6 px cap height.
    EXPECT_FLOAT_EQ (off.wellCorner, 3.4f);
    EXPECT_FLOAT_EQ (off.capCorner, 2.496f);
    // The cap is inset 2.2 px on every side: 10 + 2.2 = 12.2 and 40 - 4.4 = 35.6.
    EXPECT_FLOAT_EQ (off.cap.getX(), 12.2f);
    EXPECT_FLOAT_EQ (off.cap.getY(), 7.2f);
    EXPECT_FLOAT_EQ (off.cap.getWidth(), 35.6f);
    EXPECT_FLOAT_EQ (off.cap.getHeight(), 15.6f);
    // When on, the cap drops 1.7 px but keeps its size and corner.
    EXPECT_FLOAT_EQ (on.cap.getY() - off.cap.getY(), 1.7f);
    EXPECT_FLOAT_EQ (on.capCorner, off.capCorner);

    // What drawButtonFace returns is that cap.
    juce::Image image (juce::Image::ARGB, 60, 30, true);
    juce::Graphics g (image);
    // The rectangle drawButtonFace returns must equal the geometry exactly, not only nearly.
    EXPECT_EQ (drawButtonFace (g, area, true, ConsolePalette::accent), on.cap);
    EXPECT_EQ (drawButtonFace (g, area, false, ConsolePalette::accent), off.cap);
}

TEST (ButtonFace, GlowsInItsAccentOnlyWhenOn)
{
    // A bare component that paints only the face, so the sampled pixels come from drawButtonFace
    // alone.
    struct Face : juce::Component
    {
        bool on = false;
        juce::Colour accent;
        void paint (juce::Graphics& g) override { drawButtonFace (g, getLocalBounds().toFloat(), on, accent); }
    };

    for (const float scale : { 1.0f, 2.0f })
        for (const auto accent : { ConsolePalette::accent, ConsolePalette::red, ConsolePalette::steelBlue })
        {
            SCOPED_TRACE (accent.toDisplayString (true) + " at " + juce::String (scale));
            Face face;
            face.setSize (40, 20);
            face.accent = accent;
            // A 12 by 6 patch at the centre of the 40 by 20 face, well inside the cap, which spans
            // 2.2 to 37.8 across and 2.2 to 17.8 down.
            const auto capCentre = juce::Rectangle<float> (14.0f, 8.0f, 12.0f, 6.0f);

            const auto off = meanIn (render (face, scale), capCentre, scale);
            face.on = true;
            const auto on = meanIn (render (face, scale), capCentre, scale);

            // Off: a neutral grey cap. On: tinted toward the accent's strongest channel.
            EXPECT_LT (std::max ({ off.r, off.g, off.b }) - std::min ({ off.r, off.g, off.b }), 12.0);
            const double tint[3] = { on.r - off.r, on.g - off.g, on.b - off.b };
            const int accentChannels[3] = { accent.getRed(), accent.getGreen(), accent.getBlue() };
            // std::max_element returns the first of any tied channels, so ties resolve toward red,
            // then green.
            const int strongest = (int) (std::max_element (accentChannels, accentChannels + 3) - accentChannels);
            const int strongestTint = (int) (std::max_element (tint, tint + 3) - tint);
            // The channel that gains the most when the face turns on must be the accent's
            // strongest channel.
            EXPECT_EQ (strongestTint, strongest);
        }
}

TEST (Switches, SlideKnobSitsLeftWhenOffAndRightWhenOn)
{
    MeridanChannelProcessor processor;
    SectionToggle slide (processor.apvts, "eqOn", ConsolePalette::accent, "", false, false, true);
    slide.setSize (40, 20);

    for (const float scale : { 1.0f, 2.0f })
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (on ? "on" : "off") + " at " + juce::String (scale));
            // setPlain goes through the parameter, so it converts the plain value to the
            // parameter's 0 to 1 range before setting it.
            setPlain (processor.apvts, "eqOn", on ? 1.0f : 0.0f);
            const auto image = render (slide, scale);
            // The knob's face is the brightest part: compare the outer quarters of the track.
            const double left = brightness (meanIn (image, { 3.0f, 4.0f, 8.0f, 6.0f }, scale));
            const double right = brightness (meanIn (image, { 29.0f, 4.0f, 8.0f, 6.0f }, scale));
            if (on)
                EXPECT_GT (right, left + 15.0);
            else
                EXPECT_GT (left, right + 15.0);
        }
}

TEST (Switches, LedLensIsBrightOnlyWhenOn)
{
    MeridanChannelProcessor processor;
    SectionToggle led (processor.apvts, "compLink", ConsolePalette::accent, "LINK", false, true, false);
    led.setSize (64, 22);

    for (const float scale : { 1.0f, 2.0f })
    {
        double lens[2] {};
        for (const int on : { 0, 1 })
        {
            setPlain (processor.apvts, "compLink", (float) on);
            // The button's face fills the LED control inset by 1 px. This matches how the control
            // is expected to lay out its face, and the on state lowers the cap by 1.7 px.
            const auto cap = buttonFaceGeometry ({ 1.0f, 1.0f, 62.0f, 20.0f }, on != 0).cap;
            // Worked numbers for off: cap x 3.2, y 3.2, height 15.6, so the lens is sampled at x
            // 3.2 + 8.58 = 11.78 and y 3.2 + 7.8 = 11.0. When on, y becomes 12.7.
            const float n = cap.getX() + 0.55f * cap.getHeight(), o = cap.getY() + 0.5f * cap.getHeight();
            // A 2 by 2 patch around that point, re-rendered for each state.
            lens[on] = brightness (meanIn (render (led, scale), { n - 1.0f, o - 0.5f, 2.0f, 2.0f }, scale));
        }
        EXPECT_LT (lens[0], 60.0) << scale;
        EXPECT_GT (lens[1], 110.0) << scale;
    }
}

TEST (Switches, SelectorLightsEachItemInItsColour)
{
    MeridanChannelProcessor processor;
    PushSelector selector (processor.apvts, "bloomMode", { "OFF", "AIR", "BODY" }, ConsolePalette::accent, 11.0f,
                           bloomColours);
    selector.setSize (150, 26);
    // Three 48 px segments with two 3 px gaps fill the 150 px width: 3 × 48 + 2 × 3 = 150.
    const float segment = (150.0f - 6.0f) / 3.0f;

    for (const float scale : { 1.0f, 2.0f })
        for (int lit = 0; lit < 3; ++lit)
        {
            SCOPED_TRACE ("item " + juce::String (lit) + " at " + juce::String (scale));
            setPlain (processor.apvts, "bloomMode", (float) lit);
            const auto image = render (selector, scale);

            for (int item = 0; item < 3; ++item)
            {
                // The cap's lower band, below the caption.
                const float x = (float) item * (segment + 3.0f);
                // The patch is inset 6 px on each side (36 px wide) and sits at rows 19 to 21 of
                // the 26 px height.
                const auto c = meanIn (image, { x + 6.0f, 19.0f, segment - 12.0f, 2.0f }, scale);
                const double spread = std::max ({ c.r, c.g, c.b }) - std::min ({ c.r, c.g, c.b });

                if (item != lit)
                {
                    // Unlit items must stay close to grey, whatever the lit item's colour.
                    EXPECT_LT (spread, 10.0) << "unlit item " << item;
                    continue;
                }

                const auto colour = bloomColours[item];
                const int channels[3] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
                const double measured[3] = { c.r, c.g, c.b };
                const int strongest = (int) (std::max_element (channels, channels + 3) - channels);
                // The lit item must lean toward the strongest channel of its own entry in
                // bloomColours.
                EXPECT_EQ ((int) (std::max_element (measured, measured + 3) - measured), strongest) << "lit item " << item;
            }
        }
}

TEST (Switches, FreqSwitchSegmentsWithAndWithoutTitle)
{
    MeridanChannelProcessor processor;
    FreqSwitch titled (processor.apvts, "lfFreqHi", "60", "150", "LF FREQ");
    FreqSwitch bare (processor.apvts, "compPreEq", "PRE", "POST", "");

    bare.setSize (64, 24);
    auto [left, right] = bare.getSegmentAreas();
    // Both segments are inset 1 px, and the width is split as (62 - 3) / 2 = 29.5 each.
    EXPECT_EQ (left, juce::Rectangle<float> (1.0f, 1.0f, 29.5f, 22.0f));
    // The right segment starts at 1 + 29.5 + 3 = 33.5.
    EXPECT_EQ (right, juce::Rectangle<float> (33.5f, 1.0f, 29.5f, 22.0f));
    EXPECT_FLOAT_EQ (right.getX() - left.getRight(), 3.0f);

    titled.setSize (70, 44);
    std::tie (left, right) = titled.getSegmentAreas();
    // The bottom 19 px are kept clear: 13 for the title, 5 for the gap and 1 for the edge.
    EXPECT_FLOAT_EQ (left.getBottom(), 44.0f - 19.0f);
    EXPECT_FLOAT_EQ (right.getBottom(), 44.0f - 19.0f);
    EXPECT_FLOAT_EQ (right.getRight(), 69.0f);

    // The title row (13 px above the last pixel row) holds text; the 5 px gap holds nothing.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (titled, scale);
        // Rows 30 to 43 hold the title text.
        EXPECT_GT (brightness (meanIn (image, { 15.0f, 30.0f, 40.0f, 13.0f }, scale)), 8.0) << scale;
        // Rows 25.6 to 29.4 sit inside the 25 to 30 gap, 0.6 px in from each side. On a black
        // background they must stay exactly black.
        EXPECT_EQ (brightness (meanIn (image, { 1.0f, 25.6f, 68.0f, 3.8f }, scale)), 0.0) << scale;
    }

    // Too narrow for two segments: no negative widths.
    bare.setSize (2, 24);
    std::tie (left, right) = bare.getSegmentAreas();
    EXPECT_GE (left.getWidth(), 0.0f);
    EXPECT_GE (right.getWidth(), 0.0f);
}

TEST (Switches, TinySizesDrawNothingOutsideTheComponent)
{
    MeridanChannelProcessor processor;
    auto& tree = processor.apvts;
    std::vector<std::unique_ptr<juce::Component>> components;
    components.push_back (makeFreqSwitch (tree));
    components.push_back (std::make_unique<FreqSwitch> (tree, "compPreEq", "PRE", "POST", ""));
    components.push_back (makePolarity (tree));
    components.push_back (makeSlide (tree));
    components.push_back (makeLed (tree));
    components.push_back (std::make_unique<SectionToggle> (tree, "compOn", ConsolePalette::accent, "COMP", true, false, false));
    components.push_back (std::make_unique<SectionToggle> (tree, "compOn", ConsolePalette::accent, "COMP", false, false, false));
    components.push_back (makeVuSelector (tree));

    // Every control is drawn in both states, because a lit face can paint further than an unlit
    // one.
    for (const float on : { 0.0f, 1.0f })
    {
        for (const char* id : { "lfFreqHi", "compPreEq", "polarity", "eqOn", "compLink", "compOn" })
            setPlain (tree, id, on);
        // At the on pass the selector lights its last item, index 2.
        setPlain (tree, "vuSource", 2.0f * on);

        for (auto& c : components)
            for (const int size : { 0, 1, 8 })
                for (const float scale : { 1.0f, 2.0f })
                {
                    // Sizes 0, 1 and 8 are tried for every control, value and scale.
                    c->setSize (size, size);
                    // The face's drop shadow may reach 0.2 px below its area; the LED keeps its
                    // smallest size (halo radius 6.2 px) however small the button.
                    const float slack = c.get() == components[4].get() ? 7.0f : 1.0f;
                    EXPECT_TRUE (nothingDrawnOutside (render (*c, scale), *c, scale, slack))
                        << c->getTitle() << " at " << size << " px, " << scale << "x, value " << on;
                }
    }
}
