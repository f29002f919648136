// The console editor: size and scale, compact view, layout, the 33 ms tick and the panel colours.
#include "tests/support/EditorRig.h"
#include "tests/support/GestureRecorder.h"
#include "widgets/meters/AnalogVU.h"

#include <gtest/gtest.h>

// Empty fixtures over EditorTestSuite that only give each group of tests its own suite name.
class EditorWindow : public EditorTestSuite {};
class ChannelPageLayout : public EditorTestSuite {};
class EditorTick : public EditorTestSuite {};
class EditorPaint : public EditorTestSuite {};

namespace
{
// One opening case: the scale and view stored on the processor before the editor exists, and the
// size expected from them.
struct SizeCase
{
    int storedScale;
    bool storedCompact;
    int expectedWidth, expectedHeight;
};
} // namespace

TEST_F (EditorWindow, OpensAtTheStoredScaleAndViewClampedTo100To200)
{
    // Width is 1524, and height is 680 in full view or 404 compact, both times the clamped scale /
    // 100; e.g. 125% compact gives 1905 x 505. The rows storing 50 and 250 expect the 100% and
    // 200% sizes.
    const SizeCase cases[] = {
        { 100, false, 1524, 680 }, { 125, false, 1905, 850 }, { 150, false, 2286, 1020 },
        { 175, false, 2667, 1190 }, { 200, false, 3048, 1360 }, { 100, true, 1524, 404 },
        { 125, true, 1905, 505 }, { 150, true, 2286, 606 }, { 175, true, 2667, 707 },
        { 200, true, 3048, 808 }, { 50, false, 1524, 680 }, { 250, false, 3048, 1360 },
    };

    for (const auto& c : cases)
    {
        MeridanChannelProcessor p;
        p.uiScalePct = c.storedScale;
        p.compactView = c.storedCompact;
        MeridanChannelEditor editor (p);

        EXPECT_EQ (editor.getWidth(), c.expectedWidth) << c.storedScale << " " << c.storedCompact;
        EXPECT_EQ (editor.getHeight(), c.expectedHeight) << c.storedScale << " " << c.storedCompact;
        // The toolbar gets the clamped percent: 50 shows as 100, and 250 as 200.
        EXPECT_EQ (editor.getToolbar().uiScalePercent, juce::jlimit (100, 200, c.storedScale));
        // Opening never writes the stored value back.
        EXPECT_EQ (p.uiScalePct.load(), c.storedScale);
        EXPECT_FALSE (editor.isResizable());
    }
}

TEST_F (EditorWindow, ScaleAndCompactActionsWriteTheProcessorAndResize)
{
    MeridanChannelProcessor p;
    p.uiScalePct = 150;
    p.compactView = true;
    MeridanChannelEditor editor (p);
    EXPECT_EQ (editor.getWidth(), 2286);
    EXPECT_EQ (editor.getHeight(), 606);

    // Leaving compact view at 150% gives a height of 680 x 1.5 = 1020, and the new view is written
    // to both the processor and the page.
    editor.toggleCompact();
    EXPECT_EQ (editor.getHeight(), 1020);
    EXPECT_FALSE (p.compactView.load());
    EXPECT_FALSE (editor.getPage().isCompact());

    editor.getToolbar().onScaleChange (175);
    EXPECT_EQ (editor.getWidth(), 2667);
    EXPECT_EQ (editor.getHeight(), 1190);
    EXPECT_EQ (p.uiScalePct.load(), 175);
    EXPECT_EQ (editor.getToolbar().uiScalePercent, 175);

    // Unlike opening, setScale stores the clamped value: 20 is written as 100, and the width
    // returns to 1524.
    editor.setScale (20);
    EXPECT_EQ (p.uiScalePct.load(), 100);
    EXPECT_EQ (editor.getWidth(), 1524);

    // Setting the current view does nothing.
    p.compactView = true; // changed behind the editor's back: setCompact (false) must not write it
    // The editor is already in full view, so the call changes nothing and the processor's true
    // stays.
    editor.setCompact (false);
    EXPECT_TRUE (p.compactView.load());

    // Children are scaled by width / 1524 on both axes.
    editor.setScale (200);
    EXPECT_EQ (editor.getPage().getTransform().getScaleFactor(), 2.0f);
    // Bounds stay in 1524-wide design units and only the transform scales them: at 200% the page's
    // 68 and 612 double to 136 and 1224 in the parent.
    EXPECT_EQ (editor.getToolbar().getBounds(), juce::Rectangle<int> (210, 0, 1314, 68));
    EXPECT_EQ (editor.getPage().getBounds(), juce::Rectangle<int> (0, 68, 1524, 612));
    EXPECT_EQ (editor.getPage().getBoundsInParent(), juce::Rectangle<int> (0, 136, 3048, 1224));
}

TEST_F (ChannelPageLayout, MatchesTheDesignSizeTableInEveryView)
{
    struct Case
    {
        bool compact;
        int channels;
    };

    for (const Case c : { Case { false, 1 }, Case { false, 2 }, Case { true, 1 }, Case { true, 2 } })
    {
        EditorRig rig (c.channels);
        rig.editor->setCompact (c.compact);
        rig.tick();
        auto& page = rig.page();
        // Compact view drops the 276-high rack and moves everything below it up by 276, so the
        // page becomes 612 - 276 = 336 high.
        const int dy = c.compact ? -276 : 0;
        const bool stereo = c.channels == 2;
        const auto where = juce::String (c.compact ? "compact " : "full ") + (stereo ? "stereo" : "mono");

        EXPECT_EQ (page.getBounds().getHeight(), c.compact ? 336 : 612) << where;
        // In full view the controls start at 306, where the rack running from 30 with height 276
        // ends.
        EXPECT_EQ (page.controlsArea, juce::Rectangle<int> (48, 306 + dy, 1428, 276)) << where;

        if (! c.compact)
        {
            EXPECT_EQ (page.rackArea, juce::Rectangle<int> (48, 30, 1428, 276));
            // Rack children left to right, at y 42 and 252 high: the curve ends at 737, the
            // history runs from 743 to 1099, and the meters start at 1107, 1197 and 1287.
            EXPECT_EQ (page.eqCurve.getBounds(), juce::Rectangle<int> (148, 42, 589, 252));
            EXPECT_EQ (page.grHistory.getBounds(), juce::Rectangle<int> (743, 42, 356, 252));
            EXPECT_EQ (page.inMeter.getBounds(), juce::Rectangle<int> (1107, 42, 86, 252));
            EXPECT_EQ (page.grMeter.getBounds(), juce::Rectangle<int> (1197, 42, 86, 252));
            EXPECT_EQ (page.outMeter.getBounds(), juce::Rectangle<int> (1287, 42, 87, 252));
            // The frame runs from the curve's left edge at 148 to the out meter's right edge at
            // 1287 + 87 = 1374.
            EXPECT_EQ (page.rackFrame, juce::Rectangle<int> (148, 42, 1226, 252));
        }
        else
        {
            EXPECT_TRUE (page.rackArea.isEmpty());
            EXPECT_TRUE (page.rackFrame.isEmpty());
            EXPECT_FALSE (page.eqCurve.isVisible());
            EXPECT_FALSE (page.outMeter.isVisible());
        }

        // Seven sections tile the controls without gaps: 148 + 102 = 250, 250 + 90 = 340, and so
        // on up to 1286 + 90 = 1376, where the right strip starts.
        const int xs[] = { 148, 250, 340, 635, 882, 1077, 1286 };
        const int ws[] = { 102, 90, 295, 247, 195, 209, 90 };
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ (page.sections[i], juce::Rectangle<int> (xs[i], 318 + dy, ws[i], 252)) << where << " " << i;

        EXPECT_EQ (page.leftStrip, juce::Rectangle<int> (48, 318 + dy, 100, 252)) << where;
        EXPECT_EQ (page.rightStrip, juce::Rectangle<int> (1376, 318 + dy, 100, 252)) << where;

        // ky = 418 (142 compact): row 1 knobs have their top at ky - 43.
        EXPECT_EQ (page.inputTrimKnob->getBounds(), juce::Rectangle<int> (148 + 51 - 43, 375 + dy, 86, 86)) << where;
        // Row 2 tops sit 84 below row 1: 459 against 375 in full view, and 183 against 99 in
        // compact view.
        EXPECT_EQ (page.lpfKnob->getBounds().getY(), 459 + dy) << where;
        // In full view both VU sizes are centred on y 456: 356 + 200 / 2 and 406 + 100 / 2.
        EXPECT_EQ (page.vu->getBounds(), stereo ? juce::Rectangle<int> (886, 356 + dy, 187, 200)
                                                : juce::Rectangle<int> (886, 406 + dy, 187, 100)) << where;

        EXPECT_EQ (page.compLinkToggle->isVisible(), stereo) << where;
        EXPECT_EQ (page.stWidthKnob->isVisible(), stereo) << where;
        EXPECT_EQ (page.monoMakerKnob->isVisible(), stereo) << where;

        // Header groups are centred on their sections; COMP is 56 wider in stereo (LINK).
        const auto titleFont = makeFont (11.0f, true);
        const int compW = ChannelPage::measureTextWidth (titleFont, "COMP");
        // The COMP group is compW + 108 wide in mono and compW + 164 in stereo, centred on 635 +
        // 247 / 2 = 758.
        const int compLeft = 635 + 247 / 2 - (stereo ? compW + 164 : compW + 108) / 2;
        EXPECT_EQ (page.titles[3], juce::Rectangle<int> (compLeft, 332 + dy, compW, 18)) << where;
        EXPECT_EQ (page.compOnToggle->getBounds(), juce::Rectangle<int> (compLeft + compW + 6, 332 + dy, 34, 18)) << where;
        if (stereo)
        {
            // The link toggle ends at compLeft + compW + 164, the right edge of the stereo group.
            EXPECT_EQ (page.compLinkToggle->getBounds(), juce::Rectangle<int> (compLeft + compW + 114, 332 + dy, 50, 18));
        }

        const int bloomW = ChannelPage::measureTextWidth (titleFont, "BLOOM");
        // The BLOOM group is the title, a gap of 6 and the 110-wide selector, bloomW + 116 in all,
        // centred on 1077 + 104 = 1181.
        const int bloomLeft = 1077 + 209 / 2 - (bloomW + 116) / 2;
        EXPECT_EQ (page.bloomModeSelector->getBounds(), juce::Rectangle<int> (bloomLeft + bloomW + 6, 332 + dy, 110, 18)) << where;

        // The AMOUNT knob sits midway between the two row-2 knobs and does not move with stereo.
        const int g = std::max ((209 - 172) / 3, 6);
        // g = max (37 / 3, 6) = 12, so the row-2 knobs span 1089 to 1175 and 1187 to 1273. The
        // AMOUNT knob's x of (36 + 2154 + 172) / 2 - 43 = 1138 centres it on 1181, between them.
        EXPECT_EQ (page.bloomAmountKnob->getX(), (3 * g + 2 * 1077 + 172) / 2 - 43) << where;
        if (stereo)
        {
            EXPECT_EQ (page.stWidthKnob->getBounds(), juce::Rectangle<int> (1077 + g, 459 + dy, 86, 86));
            EXPECT_EQ (page.monoMakerKnob->getBounds(), juce::Rectangle<int> (1077 + 2 * g + 86, 459 + dy, 86, 86));
        }
    }
}

TEST_F (EditorTick, FeedsTheMetersAndTheStereoControls)
{
    EditorRig rig (1);
    auto& page = rig.page();
    rig.tick();

    // Mono: one bar each, no stereo controls, VU 100 high.
    EXPECT_FALSE (page.inMeter.stereo);
    EXPECT_FALSE (page.grMeter.twoBars);
    EXPECT_FALSE (page.compLinkToggle->isVisible());
    EXPECT_EQ (page.vu->getHeight(), 100);

    // Calibration from the raw choice value, truncated.
    struct Calibration { float raw; float db; };
    // The raw values are 0, 1, 1.9 and 2; 1.9 must read like choice 1, so the fraction is dropped,
    // not rounded.
    for (const auto c : { Calibration { 0.0f, -18.0f }, Calibration { 1.0f, -20.0f }, Calibration { 1.9f, -20.0f },
                          Calibration { 2.0f, -14.0f } })
    {
        // Stored straight into the raw atomic, so that 1.9 reaches the tick as written.
        rig.processor.apvts.getRawParameterValue ("vuCalibration")->store (c.raw);
        rig.tick();
        EXPECT_EQ (page.vu->calibrationDb, c.db) << c.raw;
    }

    // The lamp follows bypass.
    rig.set ("bypass", 1.0f);
    rig.tick();
    EXPECT_FALSE (page.vu->lampOn);
    rig.set ("bypass", 0.0f);
    rig.tick();
    EXPECT_TRUE (page.vu->lampOn);

    // Gain reduction on the VU: 30 dB reads -23 VU.
    rig.set ("vuSource", 2.0f);
    rig.processor.meterState->grDb = 30.0f;
    // 60 ticks give the needle time to settle before it is read.
    for (int i = 0; i < 60; ++i)
        rig.tick();
    EXPECT_NEAR (page.vu->needleValue (page.vu->needleDb[0]), -23.0f, 1e-3f);

    // Mono to stereo with channel 72: 71, one host notification, no gesture; link on: one GR bar.
    rig.set ("tmtChannel", 72.0f);
    rig.tick();
    GestureRecorder recorder (rig.processor);
    rig.prepare (2);
    rig.tick();
    EXPECT_EQ (rig.get ("tmtChannel"), 71.0f);
    EXPECT_EQ (recorder["tmtChannel"].notifications, 1);
    EXPECT_EQ (recorder["tmtChannel"].begins, 0);
    EXPECT_TRUE (page.inMeter.stereo);
    EXPECT_TRUE (page.compLinkToggle->isVisible());
    EXPECT_TRUE (page.stWidthKnob->isVisible());
    EXPECT_EQ (page.vu->getHeight(), 200);
    EXPECT_EQ (page.grMeter.twoBars, rig.get ("compLink") < 0.5f);

    rig.set ("compLink", 0.0f);
    rig.tick();
    EXPECT_TRUE (page.grMeter.twoBars);

    // Back to mono and to stereo again at 71: nothing more is sent.
    rig.prepare (1);
    rig.tick();
    rig.prepare (2);
    rig.tick();
    EXPECT_EQ (recorder["tmtChannel"].notifications, 1);
    EXPECT_FALSE (recorder.anyGestureOpen());
}

TEST_F (EditorTick, BloomAmountCaptionNamesModeAndEngine)
{
    EditorRig rig;
    auto& knob = *rig.page().bloomAmountKnob;
    EXPECT_EQ (knob.label.getText(), "AMOUNT"); // until the first tick

    struct Case { float mode, engine; const char* caption; bool fitted; };
    // Modes 0, 1 and 2 name OFF, AIR and BODY. Engine 1 adds (SATIN) unless the mode is off, and
    // only the (SATIN) captions get fitWidth.
    const Case cases[] = {
        { 0.0f, 0.0f, "AMOUNT - OFF", false }, { 1.0f, 0.0f, "AMOUNT - AIR", false },
        { 2.0f, 1.0f, "AMOUNT - BODY (SATIN)", true }, { 1.0f, 1.0f, "AMOUNT - AIR (SATIN)", true },
        { 0.0f, 1.0f, "AMOUNT - OFF", false }, { 2.0f, 0.0f, "AMOUNT - BODY", false },
    };

    for (const auto& c : cases)
    {
        rig.set ("bloomMode", c.mode);
        rig.set ("bloomEngine", c.engine);
        rig.tick();
        EXPECT_EQ (knob.caption, c.caption);
        EXPECT_EQ (knob.label.getText(), c.caption);
        EXPECT_EQ (knob.label.getProperties().contains ("fitWidth"), c.fitted) << c.caption;
    }

    // While the knob shows its value, the new caption waits.
    knob.showValue();
    const auto shown = knob.label.getText();
    rig.set ("bloomMode", 1.0f);
    rig.tick();
    EXPECT_EQ (knob.caption, "AMOUNT - AIR");
    EXPECT_EQ (knob.label.getText(), shown);
}

TEST_F (EditorTick, RelabelsTheChannelAfterChangesFromElsewhere)
{
    EditorRig rig (1);
    rig.tick();
    rig.set ("tmtChannel", 17.0f); // automation, a preset or RESET
    rig.tick();
    EXPECT_TRUE (rig.editor->getToolbar().getChannelLabel().getText().contains ("17"));
}

TEST_F (EditorPaint, FixedColoursAtBothScalesAndViews)
{
    for (const int scale : { 100, 200 })
        for (const bool compact : { false, true })
        {
            EditorRig rig;
            rig.editor->setScale (scale);
            rig.editor->setCompact (compact);
            rig.tick (3);
            const auto image = rig.render();
            const float s = (float) scale / 100.0f;
            // Design coordinates are scaled before lookup, so (3, 3) samples pixel (6, 6) at 200%.
            auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * s), (int) (y * s)).getARGB(); };
            const auto where = juce::String (scale) + (compact ? " compact" : " full");

            EXPECT_EQ (at (3.0f, 3.0f), 0xff181a1fu) << where;       // header, logo area
            // 68.2 lands on pixel row 68 at 100% and row 136 at 200%, just under the 68-high
            // header.
            EXPECT_EQ (at (100.0f, 68.2f), 0xff2a2d34u) << where;    // line under the header
            EXPECT_EQ (at (1000.0f, 2.0f), 0xff141519u) << where;    // toolbar
            if (! compact)
            {
                // x 740 lies in the gap between the curve, which ends at 737, and the history,
                // which starts at 743; y 218 is page y 150, inside the rack's span of 30 to 306.
                EXPECT_EQ (at (740.0f, 68.0f + 150.0f), 0xff0a0c0fu) << where; // rack well between curve and history
            }
            else
            {
                // Compact view has no rack at this point, so the well colour must not appear.
                EXPECT_NE (at (740.0f, 68.0f + 150.0f), 0xff0a0c0fu) << where;
            }
        }
}
