// Dragging an equaliser handle from a point beside it: the values move by the pointer's travel,
// so the handle keeps its offset to the pointer instead of jumping to it.
#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/GestureRecorder.h"
#include "tests/support/ProcessorSettings.h"
#include "tests/support/SyntheticMouse.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <gtest/gtest.h>

namespace
{
class EqCurveDragOffset : public ::testing::Test
{
protected:
    EqCurveDragOffset() { display.setSize (420, 200); }

    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    float dbPerPixel() { return 24.0f / display.getPlotHeight(); }

    MeridanChannelProcessor processor;
    GestureRecorder recorder { processor };
    EQCurveDisplay display { processor.apvts, nullptr };
};
} // namespace

TEST_F (EqCurveDragOffset, AOnePixelMoveFromBesideAHandleChangesLittle)
{
    ProcessorSettings::setPlain (processor, "mfGain", 3.0f);
    ProcessorSettings::setPlain (processor, "mfFreq", 1000.0f);
    ProcessorSettings::setPlain (processor, "hfGain", -4.0f);

    struct Case { int band; const char* gainId; float gain; juce::Point<float> offset; };
    const Case cases[] = {
        { 2, "mfGain", 3.0f, { 12.0f, 30.0f } },   // below and right of the MF handle
        { 2, "mfGain", 3.0f, { -15.0f, -35.0f } }, // above and left
        { 3, "hfGain", -4.0f, { 8.0f, -25.0f } },
    };

    for (const auto& c : cases)
    {
        const auto press = display.getHandlePosition (c.band) + c.offset;
        display.mouseDown (SyntheticMouse::at (display, press));
        ASSERT_EQ (display.getDragBand(), c.band);

        display.mouseDrag (SyntheticMouse::at (display, press + juce::Point<float> (1.0f, 1.0f)));
        EXPECT_NEAR (raw (c.gainId), c.gain - dbPerPixel(), 0.11f) << c.band;
        if (c.band == 2)
            EXPECT_NEAR (raw ("mfFreq"), 1000.0f, 20.0f);

        // Forty pixels up raises the gain by forty pixels' worth.
        display.mouseDrag (SyntheticMouse::at (display, press + juce::Point<float> (0.0f, -40.0f)));
        EXPECT_NEAR (raw (c.gainId), c.gain + 40.0f * dbPerPixel(), 0.11f) << c.band;

        // Back to the press point: back to where it started.
        display.mouseDrag (SyntheticMouse::at (display, press));
        EXPECT_NEAR (raw (c.gainId), c.gain, 0.051f) << c.band;
        if (c.band == 2)
            EXPECT_NEAR (raw ("mfFreq"), 1000.0f, 1.0f);

        display.mouseUp (SyntheticMouse::at (display, press));
    }

    // One gesture per drag, none left open.
    EXPECT_EQ (recorder["mfGain"].begins, 2);
    EXPECT_EQ (recorder["hfGain"].begins, 1);
    EXPECT_FALSE (recorder.anyGestureOpen());
}
