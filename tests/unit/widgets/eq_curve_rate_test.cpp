// The prepared sample rate reaches the meters, and through them the equaliser curve's spectrum:
// a tone played through a processor prepared at 44.1, 48 or 96 kHz is drawn at its frequency.

#include "plugin/MeridanChannelProcessor.h"
#include "tests/support/ProcessorRig.h"
#include "tests/support/Signals.h"
#include "tests/unit/widgets/widget_test_support.h"
#include "widgets/meters/EQCurveDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
TEST (MeterSampleRate, FollowsEveryPrepareToPlay)
{
    ProcessorRig rig;
    for (const double rate : { 44100.0, 96000.0, 48000.0, 44100.0 })
    {
        rig.prepare (rate, 512);
        EXPECT_EQ (rig.meters().sampleRate.load(), rate);
    }
}

TEST (EqCurveSpectra, ToneThroughAProcessorIsDrawnAtItsFrequencyAtEveryRate)
{
    constexpr double toneHz = 2000.0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ProcessorRig rig;
        rig.prepare (rate, 512);
        auto buffer = Signals::onChannels (2, Signals::sine ((int) rate / 2, toneHz, rate, 0.5f));
        rig.run (buffer);
        ASSERT_EQ (rig.meters().sampleRate.load(), rate);

        EQCurveDisplay display (rig.processor.apvts, rig.processor.meterState);
        display.setSize (420, 200);
        for (int tick = 0; tick < 15; ++tick)
            display.timerCallback();
        ASSERT_TRUE (display.hasSpectrumYet());

        const float* spectrum = display.getOutputSpectrumDb();
        const auto peak = (int) (std::max_element (spectrum, spectrum + ScopeAnalyser::numBins) - spectrum);
        const double binHz = rate / 2048.0;
        EXPECT_NEAR (peak * binHz, toneHz, binHz);

        // The highest drawn point of the spectrum is at the tone's frequency on the plot.
        const auto best = WidgetTest::highestDrawnSpectrumPoint (display, spectrum);
        EXPECT_NEAR (best.x, display.xForFrequency ((float) toneHz), 3.0f);
    }
}
} // namespace
